#pragma once
// Render layers made by name: each layer class registers a creator under its name from the
// renderer's table of layer names, and the frame set-up creates the layers it needs by name. The
// water material's block keywords are registered with it.
//
// Registered before the entry point; read from any thread afterwards.

#include <memory>
#include <string>

struct eSDLKeyword;

namespace Render
{
    class eLayer
    {
    public:
        virtual ~eLayer() = default;
        virtual const char* Name() const = 0;
    };

    class eLayerWater : public eLayer
    {
    public:
        const char* Name() const override { return "water"; }
    };

    // The name of a layer number in the renderer's table; null outside it.
    const char* LayerName(int number);

    struct LayerCreator
    {
        const char* name;
        std::unique_ptr<eLayer> (*create)();
        LayerCreator* next = nullptr;
    };
    // Pushes the creator on the front of the list (a later one is found first).
    void RegisterLayerCreator(LayerCreator& creator);
    std::unique_ptr<eLayer> CreateLayer(const std::string& name);

    // "bumpVolume" 350 ... "FakeReflection" 358, in the order of their ids.
    const eSDLKeyword* WaterMaterialKeywords();
}
