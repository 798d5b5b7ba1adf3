#include "zel/render/scene_layers.h"

#include "base/event.h"
#include "data/registry.h"
#include "zel/render/device/hw_device.h"
#include "zel/render/render_context.h"
#include "zel/render/render_layers.h"
#include "zel/render/render_options.h"

#include <cstdlib>

namespace Render
{
    namespace
    {
        Core::eConsoleFloat r_groundMIPBias("r_groundMIPBias", 0.0f);

        struct eSceneLayerState
        {
            bool occlusionQueries = false;
            float decalBias = 1.0f;
            eMaskQuadSink maskSink;
            eSceneRunning sceneRunning = nullptr;
        };
        eSceneLayerState& State()
        {
            static eSceneLayerState state;
            return state;
        }

        // A layer whose subsystem has not registered its own class: it keeps what is submitted to
        // it (so merging and resetting work) and draws nothing.
        template <class Base>
        class ePendingLayer : public Base
        {
        public:
            explicit ePendingLayer(int32_t id) : Base(id) {}
            bool IsActive() override { return false; }
        };

        template <class Base, uint32_t Flags>
        class eFlagLayer : public Base
        {
        public:
            explicit eFlagLayer(int32_t id, float bias = 0) : Base(id) { this->depthBias = bias; }
            void Setup() override { this->flags = Flags; }
        };

        using eLayer3dFlags = eLayer3d;

        class eOnGroundLayer : public eLayer3d
        {
        public:
            eOnGroundLayer(int32_t id, uint32_t layerFlags) : eLayer3d(id), fixedFlags(layerFlags) {}
            void Setup() override { flags = fixedFlags; }
            void Begin() override
            {
                depthBias = DecalBias();
                eLayer3d::Begin();
            }

        private:
            uint32_t fixedFlags;
        };

        class eGroundLayer : public eLayer3d
        {
        public:
            eGroundLayer() : eLayer3d(4) {}
            void Setup() override { flags = 0x3C0; }
            void Begin() override
            {
                savedBias = RenderOptions().mipBias;
                RenderOptions().mipBias = r_groundMIPBias;
                eLayer3d::Begin();
            }
            void End() override
            {
                RenderOptions().mipBias = savedBias;
                eLayer3d::End();
            }

        private:
            float savedBias = 0;
        };

        class eNearSpaceLayer : public eLayer3d
        {
        public:
            explicit eNearSpaceLayer(int32_t id) : eLayer3d(id) {}
            void Setup() override
            {
                flags = 0x2C4;
                nearPlane = 0.01f;
                depthScale = 1.0f;
                if (eRegistryNode* node = eRegistry::Root().Find("camera/nearspace"))
                {
                    if (eRegistryNode* zNear = node->FindChild("zNear"))
                        nearPlane = std::strtof(zNear->Value().c_str(), nullptr);
                    if (eRegistryNode* scale = node->FindChild("depthScale"))
                        depthScale = std::strtof(scale->Value().c_str(), nullptr);
                }
                if (id == 26)
                    flags = (flags & ~0x40u) | 0x26u;
            }
            void Begin() override
            {
                if (context)
                {
                    own = context->cameras[cameraIndex & 1];
                    own.zNearOverride = nearPlane;
                    own.SetDepthScale(depthScale);
                }
                eLayer3d::Begin();
            }
            eCamera* OwnCamera() override { return &own; }

            float nearPlane = 0.01f;
            float depthScale = 1.0f;
            eCamera own;
        };

        class eSetupHdrLayer : public eLayer2d, public eEventable
        {
        public:
            eSetupHdrLayer() : eLayer2d(0) { Subscribe(1039); }
            ~eSetupHdrLayer() override { Drop(); }
            void Setup() override { eLayer::flags = 0; }
            void OnEvent(eEvent& event) override
            {
                if (event.id == 1039)
                    Drop();
            }
            bool IsActive() override
            {
                eSceneRunning running = State().sceneRunning;
                return RenderOptions().hdr && running && running();
            }
            void Render() override
            {
                if (!context || !RenderDevice)
                    return;
                const int32_t entry = context->boundEntry < 0 ? 0 : context->boundEntry;
                if (!remembered)
                {
                    remembered = context->targets[size_t(entry)].colour;
                    if (remembered)
                        remembered->AddRef();
                }
                if (!remembered)
                    return;
                if (!surface)
                {
                    eHwSurfaceDesc desc;
                    remembered->GetDesc(desc);
                    const uint32_t usage = 256 | (desc.multisampleKind > 1 ? 4096u : 0u);
                    if (!RenderDevice->CreateTexture(desc.width, desc.height, 1, usage, HWFMT_A16B16G16R16F, HWUSAGE_DEFAULT,
                                                     &texture, false, false) || !texture)
                        return;
                    surface = texture->GetSurface(0, 0);
                }
                if (!surface)
                    return;
                context->SetMainTarget(surface, context->targets[size_t(entry)].depth, nullptr);
                context->RestoreMainTarget(false);
                context->Clear();
            }
            void Drop()
            {
                if (remembered)
                    remembered->Release();
                remembered = nullptr;
                surface = nullptr;
                if (texture)
                    texture->Release();
                texture = nullptr;
            }

            eHwSurface* remembered = nullptr;
            eHwTexture* texture = nullptr;
            eHwSurface* surface = nullptr;
        };

        class eDialogLayer : public eLayer2d
        {
        public:
            eDialogLayer() : eLayer2d(35) {}
            void Setup() override { flags = 0x18; }
            void MergeFrom(eLayer& source, bool clearSource) override
            {
                if (auto* dialog = dynamic_cast<eDialogLayer*>(&source); dialog && context)
                    for (ePrimitive* mask : dialog->masks)
                        masks.push_back(context->NewPrimitive(mask));
                eLayer2d::MergeFrom(source, clearSource);
            }
            void Clear() override
            {
                eLayer2d::Clear();
                DropMasks();
            }
            void End() override
            {
                eLayer2d::End();
                DropMasks();
            }
            ~eDialogLayer() override { DropMasks(); }
            void DropMasks()
            {
                if (context)
                    for (ePrimitive* mask : masks)
                        context->ReleasePrimitive(mask);
                masks.clear();
            }

            std::vector<ePrimitive*> masks;
        };

        template <class T, int32_t Id>
        std::unique_ptr<eLayer> Make()
        {
            return std::make_unique<T>(Id);
        }

        struct eStandardLayer
        {
            int32_t id;
            std::unique_ptr<eLayer> (*create)();
        };

        // The standard classes, then the layers whose subsystems register their own classes later.
        const eStandardLayer kStandard[] = {
            {0, [] { return std::unique_ptr<eLayer>(new eSetupHdrLayer); }},
            {1, [] { return std::unique_ptr<eLayer>(new eFlagLayer<eLayer3d, 0>(1)); }},
            {2, [] { return std::unique_ptr<eLayer>(new eFlagLayer<eLayer3d, 0x3C4>(2)); }},
            {3, [] { return std::unique_ptr<eLayer>(new eFlagLayer<eLayer3d, 0x3C4>(3, 0.2f)); }},
            {4, [] { return std::unique_ptr<eLayer>(new eGroundLayer); }},
            {5, [] { return std::unique_ptr<eLayer>(new eFlagLayer<eLayer3d, 0x3C2>(5)); }},
            {6, [] { return std::unique_ptr<eLayer>(new eFlagLayer<eLayer3d, 0x3C2>(6)); }},
            {7, [] { return std::unique_ptr<eLayer>(new eOnGroundLayer(7, 0x3A2)); }},
            {8, [] { return std::unique_ptr<eLayer>(new eOnGroundLayer(8, 0x3A2)); }},
            {9, [] { return std::unique_ptr<eLayer>(new eOnGroundLayer(9, 0x3A0)); }},
            {10, [] { return std::unique_ptr<eLayer>(new eFlagLayer<eLayer3d, 0x3A2>(10, 1.0f)); }},
            {13, [] { return std::unique_ptr<eLayer>(new eFlagLayer<eLayer3d, 0x43>(13, 1.0f)); }},
            {18, [] { return std::unique_ptr<eLayer>(new eFlagLayer<eLayer3d, 0x3A6>(18, 1.0f)); }},
            {19, [] { return std::unique_ptr<eLayer>(new eFlagLayer<eLayer3d, 0x3A0>(19)); }},
            {20, [] { return std::unique_ptr<eLayer>(new eFlagLayer<eLayer3d, 0x3C6>(20)); }},
            {24, [] { return std::unique_ptr<eLayer>(new eFlagLayer<eLayer3d, 0x06>(24)); }},
            {25, [] { return std::unique_ptr<eLayer>(new eNearSpaceLayer(25)); }},
            {26, [] { return std::unique_ptr<eLayer>(new eNearSpaceLayer(26)); }},
            {33, [] { return std::unique_ptr<eLayer>(new eFlagLayer<eLayer3d, 0>(33)); }},
            {34, [] { return std::unique_ptr<eLayer>(new eFlagLayer<eLayer2d, 0x18>(34)); }},
            {35, [] { return std::unique_ptr<eLayer>(new eDialogLayer); }},
            {-2, &Make<ePendingLayer<eLayer3d>, -2>},
            {-4, &Make<ePendingLayer<eLayer3d>, -4>},
            {-5, &Make<ePendingLayer<eLayer3d>, -5>},
            {11, &Make<ePendingLayer<eLayer3d>, 11>},
            {12, &Make<ePendingLayer<eLayer3d>, 12>},
            {14, &Make<ePendingLayer<eLayer2d>, 14>},
            {15, &Make<ePendingLayer<eLayer2d>, 15>},
            {16, &Make<ePendingLayer<eLayer3d>, 16>},
            {21, &Make<ePendingLayer<eLayer3d>, 21>},
            {22, &Make<ePendingLayer<eLayer2d>, 22>},
            {23, &Make<ePendingLayer<eLayer2d>, 23>},
            {27, &Make<ePendingLayer<eLayer3d>, 27>},
            {28, &Make<ePendingLayer<eLayer2d>, 28>},
            {29, &Make<ePendingLayer<eLayer2d>, 29>},
            {30, &Make<ePendingLayer<eLayer2d>, 30>},
            {31, &Make<ePendingLayer<eLayer2d>, 31>},
            {32, &Make<ePendingLayer<eLayer2d>, 32>},
        };

        // Registered before any other class can be: static records of this file, pushed in table order.
        std::vector<LayerCreator>& StandardCreators()
        {
            static std::vector<LayerCreator> creators = [] {
                std::vector<LayerCreator> list;
                for (const eStandardLayer& layer : kStandard)
                    list.push_back(LayerCreator{LayerName(layer.id), layer.create});
                return list;
            }();
            return creators;
        }
        const bool standardRegistered = [] {
            // The pending placeholders go first, so that any class registered later replaces them.
            auto& creators = StandardCreators();
            for (auto it = creators.rbegin(); it != creators.rend(); ++it)
                RegisterLayerCreator(*it);
            return true;
        }();

        const std::vector<int32_t> kFullScene = {-2, 0,  -5, 27, 1,  2,  3,  4,  5,  7,  9,  8,  10, 11, 12, 15, 32, 6,  -4, 13,
                                                 14, 17, 16, 18, 19, 20, 21, 24, 25, 26, 23, 28, 29, 22, 31, 30, 33, 34, 35};
        const std::vector<int32_t> kPreview = {1, 2, 3, 4, 5, 7, 9, 8, 10, 11, 12, 6, 13, 18, 19, 20, 21, 24, 25, 26, 23, 33, 34, 35};
    }

    const std::vector<int32_t>& SceneLayerOrder(bool fullScene)
    {
        return fullScene ? kFullScene : kPreview;
    }

    void BuildSceneLayers(eContext& context, bool fullScene)
    {
        (void)standardRegistered;
        context.SetMainTarget(BackBufferSurface(), DepthBufferSurface(), nullptr);
        for (int32_t id : SceneLayerOrder(fullScene))
        {
            if (id == -4 && !OcclusionQueriesAvailable())
                continue;
            AddLayerById(context, id, -1);
        }
    }

    bool OcclusionQueriesAvailable()
    {
        return State().occlusionQueries;
    }

    void SetOcclusionQueriesAvailable(bool available)
    {
        State().occlusionQueries = available;
    }

    float DecalBias()
    {
        return State().decalBias;
    }

    void SetDecalBias(float value)
    {
        State().decalBias = value;
    }

    void SetSceneRunningSource(eSceneRunning source)
    {
        State().sceneRunning = source;
    }

    void SetMaskQuadSink(const eMaskQuadSink& sink)
    {
        State().maskSink = sink;
    }

    void AddDialogMaskQuad(eContext& context, const int32_t rect[4], const float offset[2])
    {
        auto* dialog = dynamic_cast<eDialogLayer*>(context.FindLayer(35));
        if (!dialog || dialog->id != 35)
            return;
        const float l = float(rect[0]), t = float(rect[1]), r = float(rect[2]), b = float(rect[3]);
        const float corners[4][3] = {{l, t, 0}, {l, b, 0}, {r, t, 0}, {r, b, 0}};
        ePrimitive* primitive = context.NewPrimitive();
        primitive->layerId = 35;
        primitive->transform.o = {offset[0], offset[1], 0};
        primitive->flags |= 0x380;
        const eMaskQuadSink& sink = State().maskSink;
        primitive->mesh = sink.drawable;
        primitive->vertexFormat = sink.format;
        primitive->primitiveCount = 2;
        primitive->vertexCount = 4;
        if (sink.write)
            sink.write(corners, 0xFFFFFFFFu, *primitive);
        dialog->masks.push_back(primitive);
    }

    const std::vector<ePrimitive*>* DialogMaskPrimitives(eContext& context)
    {
        auto* dialog = dynamic_cast<eDialogLayer*>(context.FindLayer(35));
        return dialog && dialog->id == 35 ? &dialog->masks : nullptr;
    }

    eHwSurface* HdrResolveTarget(eContext* context)
    {
        if (!context)
            return nullptr;
        auto* layer = dynamic_cast<eSetupHdrLayer*>(context->FindLayer(0));
        return layer && layer->id == 0 ? layer->remembered : nullptr;
    }
}
