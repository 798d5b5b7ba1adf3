#pragma once
// Render layers: the passes of a render context. A layer collects the operations painters submit
// under its id, and when the context draws it prepares the camera and the shared shader constants,
// sorts its operations, sets its depth state and draws each operation with the right rasterizer
// state and material. Ids are small integers with fixed names (LayerName); the layer registry
// makes a layer of the right class for an id from the {name, factory} records each layer class
// registers at start-up (a later registration is found first). The console command "r_layer"
// hides and shows layers by name for debugging.
//
// Layers are used by the thread that holds their context. The hidden-layer list is process-wide
// under a lock of its own: the console changes it while render threads read it.

#include "core/console_variable.h"
#include "zel/render/camera.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct eSDLKeyword;

namespace Render
{
    class eContext;
    class eOperation;
    class ePrimitive;
    class eMaterial;

    extern Core::eConsoleInt r_wireframe;

    enum eLayerFlag : uint32_t
    {
        LAYER_DEPTH_ONLY = 0x1,
        LAYER_SORT_MASK = 0x6,
        LAYER_NO_MULTISAMPLE = 0x8,
        LAYER_NO_WIREFRAME = 0x10,
        LAYER_DEPTH_MASK = 0x60,
        LAYER_SHADOWS = 0x80,
        LAYER_FOG = 0x100,
        LAYER_HAZE = 0x200,
    };

    class eLayer
    {
    public:
        explicit eLayer(int32_t layerId = 0) : id(layerId) {}
        virtual ~eLayer();
        eLayer(const eLayer&) = delete;
        eLayer& operator=(const eLayer&) = delete;

        // Primitives are copied into this layer's context, target operations moved; plain
        // operations stay in the source.
        virtual void MergeFrom(eLayer& source, bool clearSource);
        // Primitives go back to the context's heap, other operations are deleted.
        virtual void Clear();
        virtual void BeginPaint() {}
        virtual bool IsActive() { return !operations.empty(); }
        virtual void Render();
        virtual void Begin();
        virtual void BindOperation(eOperation& operation);
        virtual void End();
        virtual eCamera* OwnCamera() { return nullptr; }
        virtual void Setup() {}

        // The camera painters and materials draw with: OwnCamera, else the context's camera.
        eCamera* ActiveCamera();
        int32_t SortMode() const { return int32_t((flags >> 1) & 3); }
        int32_t DepthMode() const { return int32_t((flags >> 5) & 3); }
        // The shared-constant part of Begin (view-projection and eye position), also run again
        // after a target operation overwrote them.
        void SetCameraConstants();

        int32_t id = 0;
        int32_t cameraIndex = 0;
        std::vector<eOperation*> operations;
        eContext* context = nullptr;
        eCamera* activeCamera = nullptr;
        eCamera savedCamera;
        bool cameraSaved = false;
        eMaterial* boundMaterial = nullptr;
        uint64_t boundKey = 0;
        uint32_t boundMode = 0;
        bool hasBoundKey = false;
        // The rasterizer state set last in this pass (cull, wireframe, multisampling), so that a
        // run of like primitives looks it up once.
        int32_t boundRasterizer = -1;
        uint32_t flags = 0;
        float depthBias = 0;

    protected:
        void SortOperations();
        void SetDepthState(int32_t mode);
    };

    class eLayer2d : public eLayer
    {
    public:
        explicit eLayer2d(int32_t layerId = 0) : eLayer(layerId) { cameraIndex = 0; }
        void Begin() override;
        void Setup() override;
    };

    class eLayer3d : public eLayer
    {
    public:
        explicit eLayer3d(int32_t layerId = 0) : eLayer(layerId) { cameraIndex = 1; }
        void Begin() override;
        void End() override;
        void Setup() override;
    };

    // The 64-bit material key of a primitive: (material mode << 32) | the material's flags.
    uint64_t MaterialKey(const ePrimitive& primitive);

    // The table name of a layer id ("ground" for 4, "shadowcaster" for -2); null outside the table.
    const char* LayerName(int32_t id);
    // The id of a table name, ignoring case; false when the name is not in the table.
    bool LayerIdOfName(const std::string& name, int32_t& id);

    struct LayerCreator
    {
        const char* name;
        std::unique_ptr<eLayer> (*create)();
        LayerCreator* next = nullptr;
    };
    // Pushes the creator on the front of the list (a later one is found first).
    void RegisterLayerCreator(LayerCreator& creator);
    // The first creator whose name equals the name ignoring case; null when none.
    std::unique_ptr<eLayer> CreateLayer(const std::string& name);
    // The layer of a table id, made by the factory registered under the id's name; null when none.
    std::unique_ptr<eLayer> CreateLayer(int32_t id);
    // Creates the layer, runs its Setup and inserts it before the first layer of id beforeId (at the
    // end for -1 or an id the context lacks). Null when no factory makes the id.
    eLayer* AddLayerById(eContext& context, int32_t id, int32_t beforeId);

    bool IsLayerShown(int32_t id);
    void ShowLayer(int32_t id, bool show);
    // The console command "r_layer"'s work on its arguments: "" for a missing mode. Returns the
    // console text it writes ("1", "0", or nothing) and sets error for "layer not found" and
    // "invalid layer mode".
    std::string LayerCommand(const std::string& mode, const std::string& name, std::string& error);

    class eLayerWater : public eLayer3d
    {
    public:
        eLayerWater() : eLayer3d(17) {}
    };

    // "bumpVolume" 350 ... "FakeReflection" 358, in the order of their ids.
    const eSDLKeyword* WaterMaterialKeywords();
}
