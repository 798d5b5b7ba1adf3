// Render layers: the id and name table, the registry, sorting, material binding, the camera a layer
// restores, and the console command "r_layer".
#include "renderer_fixture.h"

#include "core/console_variable.h"
#include "data/active_template.h"
#include "data/sdl_keyword.h"
#include "zel/render/material.h"
#include "zel/render/render_context.h"
#include "zel/render/render_layers.h"
#include "zel/render/render_options.h"
#include "zel/render/render_primitive.h"
#include "zel/render/scene_layers.h"

#include <cstring>
#include <string>
#include <vector>

namespace RenderLayersTests
{
    using namespace Render;

    TEST(RenderLayers, TheWaterLayerAndItsMaterialWords)
    {
        EXPECT_STREQ(LayerName(17), "water");
        auto layer = CreateLayer(LayerName(17));
        ASSERT_NE(layer, nullptr);
        EXPECT_NE(dynamic_cast<eLayerWater*>(layer.get()), nullptr);
        EXPECT_EQ(CreateLayer("nothing"), nullptr);
        EXPECT_EQ(FindKeywordId(WaterMaterialKeywords(), "HEIGHTMAP"), 355);
        EXPECT_EQ(FindKeywordId(WaterMaterialKeywords(), "bumpVolume"), 350);
        EXPECT_EQ(FindKeywordId(WaterMaterialKeywords(), "FakeReflection"), 358);
        EXPECT_EQ(FindKeywordId(WaterMaterialKeywords(), "Extension"), 0);
    }

    TEST(RenderLayers, TheStandardClassesCarryTheirFlagsAndCameras)
    {
        struct Case
        {
            int32_t id;
            uint32_t flags;
            int32_t camera;
            float bias;
        };
        const Case cases[] = {
            {0, 0, 0, 0},        {1, 0, 1, 0},       {2, 0x3C4, 1, 0},   {3, 0x3C4, 1, 0.2f}, {4, 0x3C0, 1, 0},
            {5, 0x3C2, 1, 0},    {6, 0x3C2, 1, 0},   {7, 0x3A2, 1, 0},   {9, 0x3A0, 1, 0},    {10, 0x3A2, 1, 1.0f},
            {13, 0x43, 1, 1.0f}, {18, 0x3A6, 1, 1.0f}, {19, 0x3A0, 1, 0}, {20, 0x3C6, 1, 0},  {24, 0x06, 1, 0},
            {25, 0x2C4, 1, 0},   {26, 0x2A6, 1, 0},  {33, 0, 1, 0},      {34, 0x18, 0, 0},    {35, 0x18, 0, 0},
        };
        eContext context(0, 0, 0);
        for (const Case& c : cases)
        {
            eLayer* layer = AddLayerById(context, c.id, -1);
            ASSERT_NE(layer, nullptr) << c.id;
            EXPECT_EQ(layer->flags, c.flags) << c.id;
            EXPECT_EQ(layer->cameraIndex, c.camera) << c.id;
            EXPECT_FLOAT_EQ(layer->depthBias, c.bias) << c.id;
        }
        int32_t id = 0;
        EXPECT_TRUE(LayerIdOfName("ENTITY_ALPHATEST_NO_ao", id));
        EXPECT_EQ(id, 6);
        EXPECT_TRUE(LayerIdOfName("water_reflection", id));
        EXPECT_EQ(id, -5);
        EXPECT_EQ(LayerName(36), nullptr);
    }

    struct eCountingMaterial : eMaterial
    {
        int begins = 0, ends = 0;
        void Begin(uint32_t) override { ++begins; }
        void End(uint32_t) override { ++ends; }
        void Apply(int32_t, ePrimitive&) override {}
    };

    struct eOrder : eDrawable
    {
        std::vector<uint16_t> order;
        void Draw(eContext&, ePrimitive& p) override { order.push_back(p.sortValue); }
    };

    class Layers : public KvRenderTest::eRendererFixture
    {
    protected:
        ePrimitive* Add(eLayer& layer, uint16_t sort, eMaterial* material, uint32_t mode = 0)
        {
            ePrimitive* p = context.NewPrimitive();
            p->layerId = layer.id;
            p->sortValue = sort;
            p->material = material;
            p->materialMode = mode;
            p->mesh = &drawn;
            layer.operations.push_back(p);
            return p;
        }
        eContext context{0, 0, 0};
        eOrder drawn;
    };

    TEST_F(Layers, SortModesOrderTheirOperations)
    {
        eCountingMaterial a, b;
        a.flags = 1;
        b.flags = 2;
        struct Case
        {
            int32_t id;  // 24: mode 3, 5: mode 1, 2: mode 2, 1: none
            std::vector<uint16_t> expected;
        };
        const Case cases[] = {
            {24, {9, 7, 5, 5, 1}},  // largest first; the two 5s in submission order (b's, then a's)
            {5, {7, 1, 5, 9, 5}},   // by material only; stable inside
            {2, {1, 7, 5, 5, 9}},   // material, then sort value
            {1, {7, 5, 9, 1, 5}},   // as submitted
        };
        for (const Case& c : cases)
        {
            eLayer* layer = AddLayerById(context, c.id, -1);
            ASSERT_NE(layer, nullptr);
            Add(*layer, 7, &a);
            Add(*layer, 5, &b);
            Add(*layer, 9, &b, 0);
            Add(*layer, 1, &a);
            Add(*layer, 5, &b);
            drawn.order.clear();
            layer->Render();
            EXPECT_EQ(drawn.order, c.expected) << c.id;
            layer->Clear();
        }
    }

    TEST_F(Layers, OneMaterialBeginPerRunOfEqualKeys)
    {
        eLayer* layer = AddLayerById(context, 1, -1);
        eCountingMaterial a, twin, other;
        a.flags = twin.flags = 4;
        other.flags = 4;
        Add(*layer, 0, &a);
        Add(*layer, 0, &twin);       // same flags, same mode: the bound material stays
        Add(*layer, 0, &other, 1);   // another mode: another key
        layer->Render();
        EXPECT_EQ(a.begins, 1);
        EXPECT_EQ(twin.begins, 0);
        EXPECT_EQ(other.begins, 1);
        EXPECT_EQ(a.ends, 1);
        EXPECT_EQ(other.ends, 1) << "End closes the last material";
        EXPECT_EQ(MaterialKey(*static_cast<ePrimitive*>(layer->operations[2])), (uint64_t(1) << 32) | 4);
    }

    TEST_F(Layers, EndRestoresTheContextCamera)
    {
        eLayer* near = AddLayerById(context, 25, -1);
        eLayer* biased = AddLayerById(context, 3, -1);
        context.cameras[1].fov = 0.8f;
        context.cameras[1].Update();
        const Matrix4 before = context.cameras[1].viewProjection;
        for (eLayer* layer : {near, biased})
        {
            Add(*layer, 0, nullptr);
            layer->Begin();
            EXPECT_NE(std::memcmp(&context.cameras[1].viewProjection, &before, sizeof before), 0) << layer->id;
            layer->End();
            EXPECT_EQ(std::memcmp(&context.cameras[1].viewProjection, &before, sizeof before), 0) << layer->id;
            EXPECT_EQ(context.cameras[1].depthBias, 0.0f);
            layer->Clear();
        }
    }

    TEST_F(Layers, MergeCopiesPrimitivesAndMovesTargetOperations)
    {
        eContext source(0, 0, 0);
        eLayer* from = AddLayerById(source, 18, -1);
        eLayer* to = AddLayerById(context, 18, -1);
        ePrimitive* p = source.NewPrimitive();
        p->layerId = 18;
        p->sortValue = 77;
        from->operations.push_back(p);
        auto* plain = new eOperation;
        from->operations.push_back(plain);
        auto* target = new eTargetRc(nullptr, nullptr);
        from->operations.push_back(target);
        to->MergeFrom(*from, false);
        ASSERT_EQ(to->operations.size(), 2u);
        EXPECT_NE(to->operations[0], p);
        EXPECT_EQ(static_cast<ePrimitive*>(to->operations[0])->sortValue, 77);
        EXPECT_EQ(to->operations[1], target);
        EXPECT_EQ(from->operations[1], plain) << "plain operations stay";
        EXPECT_EQ(from->operations[2], nullptr);
        EXPECT_EQ(context.heap.LiveCount(), 1u);
        to->Clear();
        from->Clear();
        EXPECT_EQ(source.heap.LiveCount(), 0u);
    }

    TEST_F(Layers, TheLayerCommandHidesAndShowsByName)
    {
        KvRenderTest::eConsoleCapture console;
        struct Case
        {
            const char* line;
            const char* error;
            const char* printed;
            bool groundShown;
        };
        const Case cases[] = {
            {"r_layer hide \"GROUND\"", "", nullptr, false},
            {"r_layer hide \"ground\"", "", nullptr, false},
            {"r_layer \"ground\"", "", "0", false},
            {"r_layer Hide \"ground\"", "invalid layer mode", nullptr, false},
            {"r_layer show \"ground\"", "", nullptr, true},
            {"r_layer \"ground\"", "", "1", true},
            {"r_layer hide \"nowhere\"", "", "layer not found", true},
            {"r_layer hide ground", "incompatible types, must be string", nullptr, true},
            {"r_layer hide \"ground\" 3", "syntax error", nullptr, true},
        };
        for (const Case& c : cases)
        {
            const size_t before = console.Lines().size();
            ActiveTemplate::eContext at;
            ActiveTemplate::Execute(at, c.line);
            EXPECT_EQ(at.error, c.error) << c.line;
            EXPECT_EQ(IsLayerShown(4), c.groundShown) << c.line;
            const auto lines = console.Lines();
            if (c.printed)
            {
                ASSERT_GT(lines.size(), before) << c.line;
                EXPECT_NE(lines.back().find(c.printed), std::string::npos) << c.line;
            }
        }
        ShowLayer(4, false);
        ShowLayer(4, false);
        ShowLayer(4, true);
        EXPECT_TRUE(IsLayerShown(4)) << "hiding twice keeps one entry";
    }

    TEST(PrimitiveHeap, BlocksOf512ReuseReleasedSlots)
    {
        eHeap heap;
        std::vector<ePrimitive*> made;
        for (int i = 0; i < 512; ++i)
            made.push_back(heap.New());
        EXPECT_EQ(heap.BlockCount(), 1u);
        ePrimitive* extra = heap.New();
        EXPECT_EQ(heap.BlockCount(), 2u);
        heap.Release(made[100]);
        EXPECT_EQ(heap.New(), made[100]);
        EXPECT_EQ(heap.LiveCount(), 513u);
        (void)extra;

        ePrimitive fresh;
        EXPECT_EQ(fresh.passCount, 1);
        EXPECT_EQ(fresh.sortValue, 0xFFFF);
        EXPECT_EQ(fresh.lightSet, 3u);
        EXPECT_EQ(fresh.transform.x.x, 1.0f);
        EXPECT_EQ(fresh.layerId, -1);

        ePrimitive* from = heap.New();
        from->layerId = 9;
        from->sortValue = 3;
        from->flags = 0x20000;
        from->colour = {1, 2, 3, 4};
        from->transform.o = {5, 6, 7};
        ePrimitive* copy = heap.New(from);
        EXPECT_EQ(copy->layerId, 9);
        EXPECT_EQ(copy->sortValue, 3);
        EXPECT_EQ(copy->flags, 0x20000u);
        EXPECT_EQ(copy->colour, from->colour);
        EXPECT_EQ(copy->transform.o, from->transform.o);
    }

    TEST(PrimitiveHeapDeathTest, AStrangersPrimitiveIsRefused)
    {
        eHeap one, other;
        ePrimitive* p = one.New();
        EXPECT_DEATH(other.Release(p), "Attempting to release object that does not belong to this heap");
        one.Release(p);
        EXPECT_DEATH(one.Release(p), "Attempting to release object that does not belong to this heap");
    }
}

namespace RenderLayersTests
{
    TEST_F(Layers, TheDialogLayerKeepsMaskQuadsAndMergesThem)
    {
        eContext gui(0, 0, 0);
        AddLayerById(gui, 35, -1);
        AddLayerById(gui, 34, -1);
        eMaskQuadSink sink;
        sink.write = [](const float corners[4][3], uint32_t colour, ePrimitive& p) {
            EXPECT_EQ(colour, 0xFFFFFFFFu);
            p.painterData = const_cast<float*>(&corners[0][0]);
            EXPECT_EQ(corners[1][0], 10.0f);  // (left, bottom)
            EXPECT_EQ(corners[1][1], 40.0f);
            EXPECT_EQ(corners[2][0], 30.0f);  // (right, top)
            EXPECT_EQ(corners[2][1], 20.0f);
        };
        SetMaskQuadSink(sink);
        const int32_t rect[4] = {10, 20, 30, 40};
        const float offset[2] = {5, 6};
        AddDialogMaskQuad(gui, rect, offset);
        SetMaskQuadSink({});
        const std::vector<ePrimitive*>* masks = DialogMaskPrimitives(gui);
        ASSERT_NE(masks, nullptr);
        ASSERT_EQ(masks->size(), 1u);
        const ePrimitive& mask = *masks->front();
        EXPECT_EQ(mask.layerId, 35);
        EXPECT_EQ(mask.flags & 0x380u, 0x380u);
        EXPECT_EQ(mask.transform.o, (GenericVec3{5, 6, 0}));
        EXPECT_EQ(gui.FindLayer(35)->operations.size(), 0u) << "masks are not drawn by the layer";

        eContext frame(0, 0, 0);
        AddLayerById(frame, 35, -1);
        AddLayerById(frame, 34, -1);
        frame.MergeFrom(gui, 1);
        EXPECT_EQ(DialogMaskPrimitives(frame)->size(), 1u);
        EXPECT_TRUE(DialogMaskPrimitives(gui)->empty()) << "the source is reset";
        frame.Reset();
        EXPECT_TRUE(DialogMaskPrimitives(frame)->empty());
        EXPECT_EQ(frame.heap.LiveCount(), 0u);
        EXPECT_EQ(gui.heap.LiveCount(), 0u);

        eContext plain(0, 0, 0);
        AddDialogMaskQuad(plain, rect, offset);
        EXPECT_EQ(DialogMaskPrimitives(plain), nullptr);
    }

    TEST_F(Layers, TheGroundDrawsWithItsOwnMipBiasAndNearSpaceWithItsNearPlane)
    {
        auto* groundBias = static_cast<float*>(Core::ConsoleVariable::Find("r_groundMIPBias")->Value());
        *groundBias = 0.5f;
        RenderOptions().mipBias = 2.0f;
        eLayer* ground = AddLayerById(context, 4, -1);
        float seen = -1;
        struct eBiasProbe : eDrawable
        {
            float* seen;
            void Draw(eContext&, ePrimitive&) override { *seen = RenderOptions().mipBias; }
        } probe;
        probe.seen = &seen;
        ePrimitive* p = Add(*ground, 0, nullptr);
        p->mesh = &probe;
        ground->Render();
        EXPECT_FLOAT_EQ(seen, 0.5f);
        EXPECT_FLOAT_EQ(RenderOptions().mipBias, 2.0f) << "restored after the ground";
        *groundBias = 0;
        RenderOptions().mipBias = 0;

        auto* nearLayer = static_cast<eLayer3d*>(AddLayerById(context, 25, -1));
        context.cameras[1].fov = 1.0f;
        context.cameras[1].Update();
        nearLayer->Begin();
        ASSERT_NE(nearLayer->OwnCamera(), nullptr);
        EXPECT_FLOAT_EQ(nearLayer->OwnCamera()->zNear, 0.01f);
        EXPECT_FLOAT_EQ(context.cameras[1].zNear, 0.01f) << "the layer draws with its own camera";
        nearLayer->End();
        EXPECT_FLOAT_EQ(context.cameras[1].zNear, 0.0f);
    }

    TEST_F(Layers, OnGroundLayersTakeTheDecalBias)
    {
        SetDecalBias(0.75f);
        eLayer* decals = AddLayerById(context, 9, -1);
        Add(*decals, 0, nullptr);
        decals->Begin();
        EXPECT_FLOAT_EQ(decals->depthBias, 0.75f);
        decals->End();
        SetDecalBias(1.0f);
    }
}
