// The recording half of the device contexts: what reaches the device at a draw, counted per native call,
// on both devices ("null" and "gl45" share the recorder but each must keep its counts).
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <set>
#include <string>
#include <cstring>
#include <limits>
#include <new>

#include "core/debug_print.h"
#include "render_fixture.h"
#include "zel/render/device/device_common.h"

using namespace Render;

namespace RecordingContextFixture
{
    class RecordingContext : public testing::TestWithParam<const char*>
    {
    protected:
        void SetUp() override
        {
            device = RenderTest::Device(GetParam());
            ASSERT_NE(device, nullptr);
            context = static_cast<eRecordingContext*>(device->CreateDeferredContext());
            for (auto*& t : textures)
                ASSERT_TRUE(device->CreateTexture(4, 4, 1, 0, HWFMT_A8R8G8B8, 1, &t, false, false));
        }
        void TearDown() override
        {
            if (auto* list = context->FinishCommandList())
                list->Release();
            context->Release();
            for (auto* t : textures)
                t->Release();
        }
        void Draw()
        {
            context->ResetStats();
            context->Draw(HWPRIM_TRIANGLELIST, 0, 1);
        }

        eHwDevice* device = nullptr;
        eRecordingContext* context = nullptr;
        eHwTexture* textures[4] = {};
    };
}
using RecordingContextFixture::RecordingContext;

TEST_P(RecordingContext, TextureSlotsGoOutInOneCallPerRunOfChangedSlots)
{
    struct eCase
    {
        const char* name;
        std::vector<std::pair<uint32_t, int>> before;  // slot, texture index (-1 none) applied first
        std::vector<std::pair<uint32_t, int>> set;
        uint32_t calls;
    };
    const eCase cases[] = {
        {"slots 0, 1, 2 and 5 new", {}, {{0, 0}, {1, 1}, {2, 2}, {5, 3}}, 2},
        {"slot re-set to what it has", {{0, 0}}, {{0, 0}}, 0},
        {"unchanged slot splits a run", {{1, 1}}, {{0, 0}, {1, 1}, {2, 2}}, 2},
        {"one contiguous run", {}, {{3, 0}, {4, 1}, {5, 2}, {6, 3}}, 1},
        {"set then set back before the draw", {{7, 0}}, {{7, 1}, {7, 0}}, 0},
    };
    for (const eCase& c : cases)
    {
        context->ExecuteCommandList(nullptr);  // start from the forgotten state
        for (auto [slot, index] : c.before)
            context->SetTexture(slot, index < 0 ? nullptr : textures[index], HWTEXSTAGE_PIXEL);
        Draw();
        for (auto [slot, index] : c.set)
            context->SetTexture(slot, index < 0 ? nullptr : textures[index], HWTEXSTAGE_PIXEL);
        Draw();
        EXPECT_EQ(context->Stats().textureCalls, c.calls) << c.name;
    }
}

TEST_P(RecordingContext, StrideAloneNeverRebindsAStream)
{
    eHwBufferVertex* a = nullptr;
    eHwBufferVertex* b = nullptr;
    device->CreateVertexBuffer(112, 0, 1, &a);
    device->CreateVertexBuffer(112, 0, 1, &b);
    EXPECT_EQ(a->GetSize(), 112u);
    context->SetVertexBuffer(a, 16, 0);
    Draw();
    EXPECT_EQ(context->Stats().vertexBufferCalls, 1u);
    context->SetVertexBuffer(a, 32, 0);
    Draw();
    EXPECT_EQ(context->Stats().vertexBufferCalls, 0u);
    context->SetVertexBuffer(b, 32, 0);
    Draw();
    EXPECT_EQ(context->Stats().vertexBufferCalls, 1u);
    context->SetVertexBuffer(nullptr, 0, 0);
    a->Release();  // the context still holds its own reference until the next draw
    b->Release();
    Draw();
}

TEST_P(RecordingContext, ConstantsUploadOnlyWhenAValueChanges)
{
    const eHwConstantHandle declared{3, 4};
    device->DeclareConstantsPixel(declared);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float values[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    const float nans[4] = {nan, 0, 0, 0};
    context->SetConstantsPixel({3, 1}, values, 2);
    Draw();
    EXPECT_EQ(context->Stats().constantUploads, 1u);
    context->SetConstantsPixel({3, 1}, values, 2);  // the same values
    Draw();
    EXPECT_EQ(context->Stats().constantUploads, 0u);
    context->SetConstantsPixel({3, 0}, nans, 1);
    Draw();
    EXPECT_EQ(context->Stats().constantUploads, 1u);
    context->SetConstantsPixel({3, 0}, nans, 1);  // a NaN never equals itself, even in the same bits
    Draw();
    EXPECT_EQ(context->Stats().constantUploads, 1u);
    device->RemoveConstantsPixel(declared);
}

TEST_P(RecordingContext, ForgottenStateRebindsDeclaredBuffersAndTopology)
{
    device->DeclareConstantsVertex({0, 4});
    device->DeclareConstantsPixel({1, 2});  // slot 1 of the pixel set also goes to the vertex stage
    const float v[4] = {1, 1, 1, 1};
    context->SetConstantsVertex({0, 0}, v, 1);  // builds the shadows for this generation
    Draw();
    EXPECT_EQ(context->Stats().topologyCalls, 1u);
    EXPECT_EQ(context->Stats().declaredBufferBinds, 2u);
    Draw();
    EXPECT_EQ(context->Stats().topologyCalls, 0u);
    EXPECT_EQ(context->Stats().declaredBufferBinds, 0u);
    if (auto* list = context->FinishCommandList())
        list->Release();
    Draw();
    EXPECT_EQ(context->Stats().topologyCalls, 1u);
    EXPECT_EQ(context->Stats().declaredBufferBinds, 2u);
    // Every shadow was zeroed and marked dirty by the forget: both buffers go up again.
    EXPECT_EQ(context->Stats().constantUploads, 2u);
    device->RemoveConstantsVertex({0, 0});
    device->RemoveConstantsPixel({1, 0});
}

TEST_P(RecordingContext, DeclarationAfterSettingLosesTheEarlierValues)
{
    device->DeclareConstantsVertex({0, 1});
    const float v[4] = {9, 9, 9, 9};
    context->SetConstantsVertex({0, 0}, v, 1);
    device->DeclareConstantsVertex({2, 1});  // a new generation: shadows are rebuilt at the next setter
    context->SetConstantsVertex({2, 0}, v, 1);
    Draw();
    EXPECT_EQ(context->Stats().constantUploads, 1u) << "only the value set after the rebuild goes up";
    // Registers of a rebuilt shadow start at zero, so writing zeros changes nothing.
    device->DeclareConstantsVertex({3, 64});
    const float zeros[64 * 4] = {};
    context->SetConstantsVertex({3, 0}, zeros, 64);
    Draw();
    EXPECT_EQ(context->Stats().constantUploads, 0u);
    device->RemoveConstantsVertex({0, 0});
    device->RemoveConstantsVertex({2, 0});
    device->RemoveConstantsVertex({3, 0});
}

TEST_P(RecordingContext, DrawCountsFollowThePrimitiveType)
{
    struct eCase
    {
        uint32_t type, primitives, vertices;
    };
    const eCase draws[] = {{HWPRIM_POINTLIST, 5, 5},     {HWPRIM_LINELIST, 5, 10}, {HWPRIM_LINESTRIP, 5, 6},
                           {HWPRIM_TRIANGLELIST, 5, 15}, {HWPRIM_TRIANGLESTRIP, 2, 4}, {HWPRIM_PATCHLIST3, 5, 0}};
    for (const eCase& c : draws)
    {
        context->Draw(c.type, 0, c.primitives);
        EXPECT_EQ(context->Stats().lastDrawCount, c.vertices) << c.type;
    }
    for (uint32_t type : {HWPRIM_TRIANGLELIST, HWPRIM_TRIANGLESTRIP, HWPRIM_LINELIST})
    {
        context->DrawIndexed(type, 0, 0, 0, 10);
        EXPECT_EQ(context->Stats().lastDrawCount, 30u) << type;
    }
}

TEST_P(RecordingContext, SamplerOfAnUnknownStageEndsTheProgramAtTheDraw)
{
    eHwSamplerDesc desc;
    desc.stage = 3;
    eHwStateSampler* sampler = device->CreateStateSampler(desc);
    context->SetSampler(0, sampler);  // recording alone is fine
    EXPECT_DEATH(context->Draw(HWPRIM_TRIANGLELIST, 0, 1), "Related shader stage for sampler state is unknown");
    if (auto* list = context->FinishCommandList())
        list->Release();
    sampler->Release();
}

TEST_P(RecordingContext, PixelBoolSetIsSizedInWholeRegisters)
{
    eRecordingContext* immediate = static_cast<eRecordingContext*>(device->GetImmediateContext());
    ASSERT_TRUE(immediate->IsImmediate());
    EXPECT_FALSE(context->IsImmediate());
    struct eCase
    {
        uint16_t count;
        uint64_t bytes;
    };
    for (eCase c : {eCase{5, 32}, eCase{4, 16}, eCase{1, 16}})
    {
        device->DeclareConstantsPixelBool({0, c.count});
        auto& entry = static_cast<eDeviceCommon*>(device)->Registry().sets[CSET_PIXEL_BOOL][0];
        EXPECT_EQ(static_cast<eConstantBufferObject*>(entry.buffer)->core.size, c.bytes) << c.count;
        device->RemoveConstantsPixelBool({0, 0});
    }
}

// Every slot, stream, target index, constant handle and register range outside its table is refused:
// nothing is recorded or written (slot 32 used to write past the texture table, slot 1 << 28 and
// constant slot 9000 crashed), a warning names the first of each kind, and drawing goes on.
TEST_P(RecordingContext, NumbersOutsideTheirTablesAreRefusedWithOneWarningPerKind)
{
    device->DeclareConstantsPixel({2, 4});
    device->DeclareConstantsPixelBool({0, 5});
    eHwConstantBuffer* buffer = device->CreateConstantBuffer(64);
    const float values[4 * 8] = {1, 2, 3, 4};
    struct eCase
    {
        const char* kind;  // the start of its warning
        std::function<void(uint32_t)> call;  // with a bad number
        std::vector<uint32_t> numbers;
    };
    const eCase cases[] = {
        {"Texture slot", [&](uint32_t n) { context->SetTexture(n, textures[0], HWTEXSTAGE_PIXEL); }, {32, 1u << 28}},
        {"Sampler slot", [&](uint32_t n) { context->SetSampler(n, nullptr); }, {16, 0xFFFFFFFF}},
        {"Unordered-access slot", [&](uint32_t n) { context->SetUnorderedAccess(n, textures[0]); }, {8, 1u << 28}},
        {"Vertex stream", [&](uint32_t n) { context->SetVertexBuffer(nullptr, 16, n); }, {2, 1u << 31}},
        {"Render target", [&](uint32_t n) { context->SetRenderTarget(n, nullptr); }, {2, 7}},
        {"Constant buffer slot", [&](uint32_t n) { context->BindConstantBufferPixel(n, buffer); }, {14, 9000}},
        {"Constant slot", [&](uint32_t n) { context->SetConstantsPixel({uint16_t(n), 0}, values, 1); }, {9000, 3}},
        {"Constants", [&](uint32_t n) { context->SetConstantsPixel({2, uint16_t(n)}, values, 2); }, {3, 0xFFFF}},
        {"Constants", [&](uint32_t n) { context->SetConstantPixelBool({0, uint16_t(n)}, true); }, {5, 9000}},
    };
    uint32_t refused = 0;
    std::set<std::string> warned;
    for (const eCase& c : cases)
    {
        for (uint32_t n : c.numbers)
        {
            Debug::eOutputCapture capture;
            c.call(n);
            EXPECT_EQ(context->Refused().Count(), ++refused) << c.kind << " " << n;
            bool first = warned.insert(c.kind).second;
            EXPECT_EQ(capture.Text().find(std::string(c.kind) + " " + std::to_string(n)) != std::string::npos, first)
                << c.kind << " " << n << ": " << capture.Text();
        }
    }
    // Numbers at the ends of the tables are taken.
    context->SetTexture(31, textures[0], HWTEXSTAGE_PIXEL);
    context->SetUnorderedAccess(7, nullptr);
    context->SetSampler(15, nullptr);
    context->SetVertexBuffer(nullptr, 16, 1);
    context->BindConstantBufferPixel(13, nullptr);
    context->SetConstantsPixel({2, 2}, values, 2);
    context->SetConstantPixelBool({0, 4}, true);
    Draw();
    EXPECT_EQ(context->Refused().Count(), refused);
    EXPECT_EQ(context->Stats().textureCalls, 1u);
    EXPECT_EQ(context->Stats().constantUploads, 2u);
    context->SetTexture(31, nullptr, HWTEXSTAGE_PIXEL);
    Draw();

    // Declarations outside the stage's bindings or larger than a buffer are refused by the device.
    auto* common = static_cast<eDeviceCommon*>(device);
    uint32_t before = common->Refused().Count();
    size_t declared = common->Registry().sets[CSET_VERTEX].size();
    device->DeclareConstantsVertex({14, 4});
    device->DeclareConstantsVertex({9000, 4});
    device->DeclareConstantsVertex({0, 4097});
    EXPECT_EQ(common->Refused().Count(), before + 3);
    EXPECT_EQ(common->Registry().sets[CSET_VERTEX].size(), declared);
    device->DeclareConstantsVertex({13, 4096});
    EXPECT_EQ(common->Refused().Count(), before + 3);
    device->RemoveConstantsVertex({13, 0});
    device->RemoveConstantsPixel({2, 0});
    device->RemoveConstantsPixelBool({0, 0});
    buffer->Release();
}

INSTANTIATE_TEST_SUITE_P(Devices, RecordingContext, testing::Values("null", "gl45"));

// Objects kept without a reference are told apart by their binding serial: a new object made at the
// address of a freed one that was applied is a change, not a repeat.
TEST_P(RecordingContext, NewObjectsAtAFreedObjectsAddressAreApplied)
{
    alignas(eHwVertexFormat) unsigned char storage[sizeof(eHwVertexFormat)];
    auto* first = new (storage) eHwVertexFormat;
    first->elements = {{1, 0, 0, 0, 0, 0}};
    context->SetVertexFormat(first);
    Draw();
    EXPECT_EQ(context->Stats().inputLayoutCalls, 1u);
    first->~eHwVertexFormat();
    auto* second = new (storage) eHwVertexFormat;
    second->elements = {{3, 0, 0, 0, 0, 0}};
    context->SetVertexFormat(second);
    Draw();
    EXPECT_EQ(context->Stats().inputLayoutCalls, 1u) << "same address, another format";
    context->SetVertexFormat(second);
    Draw();
    EXPECT_EQ(context->Stats().inputLayoutCalls, 0u) << "the same format again";
    // A copy is another format with its own declaration (made on its first use), never a shared one.
    eHwVertexFormat copy = *second;
    EXPECT_EQ(copy.elements.size(), 1u);
    EXPECT_EQ(copy.declaration, nullptr);
    context->SetVertexFormat(&copy);
    Draw();
    EXPECT_EQ(context->Stats().inputLayoutCalls, 1u);
    EXPECT_NE(copy.declaration, nullptr);
    EXPECT_NE(copy.declaration, second->declaration);
    copy = *second;
    EXPECT_EQ(copy.declaration, nullptr);
    context->SetVertexFormat(nullptr);
    Draw();
    second->~eHwVertexFormat();

    // Textures and states come from the allocator; when it hands out the freed address again (it
    // usually does at once), the new object still goes out.
    eHwTexture* old = nullptr;
    ASSERT_TRUE(device->CreateTexture(4, 4, 1, 0, HWFMT_A8R8G8B8, 1, &old, false, false));
    eHwRasterizerDesc rd;
    eHwStateRasterizer* oldState = device->CreateStateRasterizer(rd);
    context->SetTexture(0, old, HWTEXSTAGE_PIXEL);
    context->SetStateRasterizer(oldState);
    Draw();
    old->Release();
    oldState->Release();
    eHwTexture* fresh = nullptr;
    ASSERT_TRUE(device->CreateTexture(4, 4, 1, 0, HWFMT_A8R8G8B8, 1, &fresh, false, false));
    eHwStateRasterizer* freshState = device->CreateStateRasterizer(rd);
    context->SetTexture(0, fresh, HWTEXSTAGE_PIXEL);
    context->SetStateRasterizer(freshState);
    Draw();
    EXPECT_EQ(context->Stats().textureCalls, 1u);
    EXPECT_EQ(context->Stats().stateCalls, 1u);
    context->SetTexture(0, nullptr, HWTEXSTAGE_PIXEL);
    context->SetStateRasterizer(nullptr);
    Draw();
    fresh->Release();
    freshState->Release();
}
