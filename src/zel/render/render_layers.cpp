#include "zel/render/render_layers.h"

#include "base/console_writer.h"
#include "data/active_template.h"
#include "data/sdl_keyword.h"
#include "zel/render/device/hw_device.h"
#include "zel/render/haze.h"
#include "zel/render/material.h"
#include "zel/render/render_context.h"
#include "zel/render/render_options.h"
#include "zel/render/render_primitive.h"
#include "zel/render/render_state_cache.h"
#include "zel/render/render_states.h"
#include "zel/render/scene_layers.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <mutex>
#include <strings.h>

namespace Render
{
    Core::eConsoleInt r_wireframe("r_wireframe", 0);

    namespace
    {
        struct eLayerNameEntry
        {
            int32_t id;
            const char* name;
        };
        const eLayerNameEntry kLayerNames[] = {
            {0, "setup_hdr"},          {1, "background"},          {2, "entity_opaque"},
            {3, "entity_opaque_biased"}, {4, "ground"},            {5, "entity_alphatest"},
            {6, "entity_alphatest_no_AO"}, {7, "groundstatic"},    {8, "grounddynamic"},
            {9, "grounddecal"},        {10, "groundshadow"},       {11, "silhouette_inv"},
            {12, "silhouette_forw"},   {13, "waterscissor"},       {14, "reconstructVSZ_full"},
            {15, "reconstructVSZ_ao"}, {16, "ocean_water"},        {17, "water"},
            {18, "alpha"},             {19, "alphasort"},          {20, "alphazwrite"},
            {21, "highlight"},         {22, "glow"},               {23, "multiMask"},
            {24, "halo"},              {25, "nearspace"},          {26, "nearspace_blend"},
            {27, "fogofwar"},          {28, "color_tune"},         {29, "hdr"},
            {30, "lens_effects"},      {31, "depthOfField"},       {32, "ssao"},
            {33, "debug"},             {34, "info"},               {35, "dialog"},
            {-2, "shadowcaster"},      {-4, "occlusion_test"},     {-5, "water_reflection"},
        };

        LayerCreator*& Creators()
        {
            static LayerCreator* head = nullptr;
            return head;
        }

        struct eHiddenLayers
        {
            std::mutex lock;
            std::vector<int32_t> ids;
        };
        eHiddenLayers& Hidden()
        {
            static eHiddenLayers hidden;
            return hidden;
        }

        std::unique_ptr<eLayer> MakeWater()
        {
            return std::make_unique<eLayerWater>();
        }
        LayerCreator waterCreator{"water", &MakeWater};
        const bool waterRegistered = (RegisterLayerCreator(waterCreator), true);

        eSDLKeyword* waterHead = nullptr;
        eSDLKeyword waterWords[] = {
            {waterHead, "bumpVolume", 350}, {waterHead, "simple", 351},      {waterHead, "environment", 352},
            {waterHead, "EnvAmount", 353},  {waterHead, "HeightScale", 354}, {waterHead, "Heightmap", 355},
            {waterHead, "Color", 356},      {waterHead, "Period", 357},      {waterHead, "FakeReflection", 358},
        };

        void LayerAtom(ActiveTemplate::eArgs& args)
        {
            args.Next();
            std::string mode;
            if (args.Kind() == ActiveTemplate::eArgs::IDENTIFIER)
            {
                mode = args.Text();
                args.Next();
            }
            std::string name = args.GetString();
            if (!args.Error().empty())
                return;
            args.Next();
            if (!args.ExpectEnd())
                return;
            std::string error;
            std::string text = LayerCommand(mode, name, error);
            if (error == "layer not found")
                Console::eWriter(Console::e_error) << error << "\n";
            else if (!error.empty())
                args.SetError(error);
            else if (!text.empty())
                Console::eWriter(Console::e_message) << text;
        }
        const ActiveTemplate::eAtomRegistration layerAtom("r_layer", &LayerAtom, "r_layer [show|hide] \"layer_name\"");

        void SetRegisters(bool pixel, uint16_t reg, const float* values, uint32_t count)
        {
            eHwDeviceContext* device = CurrentDeviceContext();
            if (!device)
                return;
            if (pixel)
                device->SetConstantsPixel(eHwConstantHandle{0, reg}, values, count);
            else
                device->SetConstantsVertex(eHwConstantHandle{0, reg}, values, count);
        }

        struct eSceneConstants
        {
            ePlayAreaSource playArea = nullptr;
            bool rimActive = false;
            uint32_t rimColour = 0;
            float rimIntensity = 0;
            float wind[4] = {};
            float windFurther[4] = {};
        };
        eSceneConstants& SceneConstants()
        {
            static eSceneConstants constants;
            return constants;
        }
    }

    void SetPlayAreaSource(ePlayAreaSource source)
    {
        SceneConstants().playArea = source;
    }

    void SetWindConstants(const float direction[4], const float further[2])
    {
        eSceneConstants& c = SceneConstants();
        std::memcpy(c.wind, direction, sizeof c.wind);
        c.windFurther[0] = further[0];
        c.windFurther[1] = further[1];
    }

    bool RimLightActive()
    {
        return SceneConstants().rimActive && RenderOptions().rimLight;
    }

    void SetRimLight(bool active, uint32_t colour, float intensity)
    {
        eSceneConstants& c = SceneConstants();
        c.rimActive = active;
        c.rimColour = colour;
        c.rimIntensity = intensity;
    }

    const char* LayerName(int32_t id)
    {
        for (const eLayerNameEntry& e : kLayerNames)
            if (e.id == id)
                return e.name;
        return nullptr;
    }

    bool LayerIdOfName(const std::string& name, int32_t& id)
    {
        for (const eLayerNameEntry& e : kLayerNames)
            if (strcasecmp(e.name, name.c_str()) == 0)
            {
                id = e.id;
                return true;
            }
        return false;
    }

    void RegisterLayerCreator(LayerCreator& creator)
    {
        creator.next = Creators();
        Creators() = &creator;
    }

    std::unique_ptr<eLayer> CreateLayer(const std::string& name)
    {
        for (LayerCreator* creator = Creators(); creator; creator = creator->next)
            if (creator->name && strcasecmp(name.c_str(), creator->name) == 0)
                return creator->create();
        return nullptr;
    }

    std::unique_ptr<eLayer> CreateLayer(int32_t id)
    {
        const char* name = LayerName(id);
        return name ? CreateLayer(std::string(name)) : nullptr;
    }

    eLayer* AddLayerById(eContext& context, int32_t id, int32_t beforeId)
    {
        std::unique_ptr<eLayer> layer = CreateLayer(id);
        if (!layer)
            return nullptr;
        layer->context = &context;
        layer->Setup();
        auto at = context.layers.end();
        if (beforeId != -1)
            at = std::find_if(context.layers.begin(), context.layers.end(),
                              [&](const std::unique_ptr<eLayer>& l) { return l->id == beforeId; });
        eLayer* raw = layer.get();
        context.layers.insert(at, std::move(layer));
        return raw;
    }

    bool IsLayerShown(int32_t id)
    {
        eHiddenLayers& h = Hidden();
        std::lock_guard guard(h.lock);
        return std::find(h.ids.begin(), h.ids.end(), id) == h.ids.end();
    }

    void ShowLayer(int32_t id, bool show)
    {
        eHiddenLayers& h = Hidden();
        std::lock_guard guard(h.lock);
        auto it = std::find(h.ids.begin(), h.ids.end(), id);
        if (show && it != h.ids.end())
            h.ids.erase(it);
        else if (!show && it == h.ids.end())
            h.ids.push_back(id);
    }

    std::string LayerCommand(const std::string& mode, const std::string& name, std::string& error)
    {
        int32_t id = 0;
        if (!LayerIdOfName(name, id))
        {
            error = "layer not found";
            return {};
        }
        if (mode.empty())
            return IsLayerShown(id) ? "1" : "0";
        if (mode == "show")
            ShowLayer(id, true);
        else if (mode == "hide")
            ShowLayer(id, false);
        else
            error = "invalid layer mode";
        return {};
    }

    uint64_t MaterialKey(const ePrimitive& primitive)
    {
        uint64_t materialFlags = primitive.material ? primitive.material->Flags() : 0;
        return (uint64_t(primitive.materialMode) << 32) | materialFlags;
    }

    // ---- eLayer

    eLayer::~eLayer()
    {
        Clear();
    }

    void eLayer::MergeFrom(eLayer& source, bool clearSource)
    {
        for (eOperation*& operation : source.operations)
        {
            if (!operation)
                continue;
            if (operation->Kind() == eOperation::KIND_PRIMITIVE && context)
            {
                ePrimitive* copy = context->NewPrimitive(static_cast<ePrimitive*>(operation));
                operations.push_back(copy);
            }
            else if (operation->Kind() == eOperation::KIND_TARGET)
            {
                operations.push_back(operation);
                operation = nullptr;
            }
        }
        if (clearSource)
            source.Clear();
    }

    void eLayer::Clear()
    {
        for (eOperation* operation : operations)
        {
            if (!operation)
                continue;
            if (operation->Kind() == eOperation::KIND_PRIMITIVE && context)
                context->ReleasePrimitive(static_cast<ePrimitive*>(operation));
            else
                delete operation;
        }
        operations.clear();
        boundMaterial = nullptr;
        hasBoundKey = false;
    }

    eCamera* eLayer::ActiveCamera()
    {
        if (eCamera* own = OwnCamera())
            return own;
        return context ? &context->cameras[cameraIndex & 1] : nullptr;
    }

    void eLayer::SetCameraConstants()
    {
        eCamera* camera = activeCamera ? activeCamera : ActiveCamera();
        if (!camera)
            return;
        float columns[16];
        for (int c = 0; c < 4; ++c)
            for (int r = 0; r < 4; ++r)
                columns[c * 4 + r] = camera->viewProjection.m[r][c];
        SetRegisters(false, 3, columns, 4);
        const GenericVec3& eye = camera->frame.eye;
        const float eyeRegister[4] = {eye.x, eye.y, eye.z, 1.0f};
        SetRegisters(false, 2, eyeRegister, 1);
        SetRegisters(true, 3, eyeRegister, 1);
    }

    void eLayer::Render()
    {
        if (!context)
            return;
        context->RestoreMainTarget(false);
        Begin();
        for (eOperation* operation : operations)
        {
            if (!operation)
                continue;
            BindOperation(*operation);
            operation->Execute(*context);
        }
        End();
    }

    void eLayer::Begin()
    {
        if (!context)
            return;
        boundRasterizer = -1;
        activeCamera = &context->cameras[cameraIndex & 1];
        savedCamera = *activeCamera;
        cameraSaved = true;
        if (eCamera* own = OwnCamera())
            *activeCamera = *own;
        activeCamera->SetDepthBias(depthBias);
        SetCameraConstants();
        if (operations.empty())
            return;
        SortOperations();
        SetDepthState(DepthMode());
    }

    void eLayer::SetDepthState(int32_t mode)
    {
        if (mode == 3)
            return;
        if (eHwDeviceContext* device = CurrentDeviceContext())
            if (eHwStateDepthStencil* state = SharedDepthState(mode))
                device->SetStateDepthStencil(state);
    }

    void eLayer::SortOperations()
    {
        const int32_t mode = SortMode();
        if (mode == 0)
            return;
        auto primitive = [](const eOperation* o) {
            return o && o->Kind() == eOperation::KIND_PRIMITIVE ? static_cast<const ePrimitive*>(o) : nullptr;
        };
        if (mode == 3)
        {
            std::stable_sort(operations.begin(), operations.end(), [&](const eOperation* a, const eOperation* b) {
                const ePrimitive* pa = primitive(a);
                const ePrimitive* pb = primitive(b);
                return (pa ? pa->sortValue : 0xFFFF) > (pb ? pb->sortValue : 0xFFFF);
            });
            return;
        }
        std::stable_sort(operations.begin(), operations.end(), [&](const eOperation* a, const eOperation* b) {
            const ePrimitive* pa = primitive(a);
            const ePrimitive* pb = primitive(b);
            const uint64_t ka = pa ? MaterialKey(*pa) : 0;
            const uint64_t kb = pb ? MaterialKey(*pb) : 0;
            if (ka != kb)
                return ka < kb;
            const void* ta = pa && pa->material ? pa->material->FirstTexture() : nullptr;
            const void* tb = pb && pb->material ? pb->material->FirstTexture() : nullptr;
            if (ta != tb)
                return std::less<const void*>()(ta, tb);
            if (mode == 2)
                return (pa ? pa->sortValue : 0xFFFF) < (pb ? pb->sortValue : 0xFFFF);
            return false;
        });
    }

    void eLayer::BindOperation(eOperation& operation)
    {
        if (operation.Kind() != eOperation::KIND_PRIMITIVE)
        {
            if (boundMaterial)
                boundMaterial->End(boundMode);
            boundMaterial = nullptr;
            hasBoundKey = false;
            return;
        }
        ePrimitive& primitive = static_cast<ePrimitive&>(operation);
        int32_t wireframe = 0;
        if ((flags & LAYER_NO_WIREFRAME) == 0)
        {
            wireframe = r_wireframe;
            if (wireframe == 0 && (primitive.flags & PRIM_WIREFRAME) != 0)
                wireframe = 1;
        }
        const bool multisample = (flags & LAYER_NO_MULTISAMPLE) == 0 && context && context->multisampled;
        const uint32_t cull = (primitive.flags & PRIM_CULL_2) ? 2 : (primitive.flags & PRIM_CULL_1) ? 1 : 0;
        const int32_t rasterizer = int32_t(cull << 2 | (wireframe == 1 ? 2u : 0u) | (multisample ? 1u : 0u));
        if (rasterizer != boundRasterizer)
        {
            boundRasterizer = rasterizer;
            if (eHwDeviceContext* device = CurrentDeviceContext())
                if (eHwStateRasterizer* state = GetRasterizerState(cull, wireframe == 1 ? 0 : 1, multisample, 0, 0))
                    device->SetStateRasterizer(state);
        }
        const uint64_t key = MaterialKey(primitive);
        if (hasBoundKey && key == boundKey)
            return;
        if (boundMaterial)
            boundMaterial->End(boundMode);
        boundMaterial = primitive.material;
        boundKey = key;
        boundMode = primitive.materialMode;
        hasBoundKey = true;
        if (boundMaterial)
            boundMaterial->Begin(boundMode);
    }

    void eLayer::End()
    {
        if (boundMaterial)
            boundMaterial->End(boundMode);
        boundMaterial = nullptr;
        hasBoundKey = false;
        if (cameraSaved && context)
        {
            context->cameras[cameraIndex & 1] = savedCamera;
            cameraSaved = false;
        }
        activeCamera = nullptr;
    }

    void eLayer2d::Begin()
    {
        eLayer::Begin();
        SetDepthState(0);
    }

    void eLayer2d::Setup()
    {
        flags = (flags & ~LAYER_DEPTH_MASK) | LAYER_NO_MULTISAMPLE | LAYER_NO_WIREFRAME;
    }

    void eLayer3d::Setup()
    {
        flags = (flags & ~LAYER_DEPTH_MASK) | 0x40 | LAYER_HAZE;
    }

    void eLayer3d::Begin()
    {
        eLayer::Begin();
        float area[4] = {-1000000.0f, -1000000.0f, 1000000.0f, 1000000.0f};
        if (ePlayAreaSource source = SceneConstants().playArea)
        {
            float rect[4];
            if (source(rect))
                std::memcpy(area, rect, sizeof area);
        }
        SetRegisters(false, 1, area, 1);
        const eSceneConstants& wind = SceneConstants();
        SetRegisters(false, 24, wind.wind, 1);
        SetRegisters(false, 25, wind.windFurther, 1);
        if (flags & LAYER_HAZE)
            Haze().Apply();
        const eSceneConstants& c = SceneConstants();
        if (c.rimActive)
        {
            const float rim[4] = {float((c.rimColour >> 16) & 0xFF) / 255.0f * c.rimIntensity,
                                  float((c.rimColour >> 8) & 0xFF) / 255.0f * c.rimIntensity,
                                  float(c.rimColour & 0xFF) / 255.0f * c.rimIntensity,
                                  float((c.rimColour >> 24) & 0xFF) / 255.0f};
            SetRegisters(true, 36, rim, 1);
        }
    }

    void eLayer3d::End()
    {
        eLayer::End();
    }

    const eSDLKeyword* WaterMaterialKeywords()
    {
        return waterHead;
    }
}
