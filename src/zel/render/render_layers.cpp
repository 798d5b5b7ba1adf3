#include "zel/render/render_layers.h"

#include "data/sdl_keyword.h"

#include <iterator>

namespace Render
{
    namespace
    {
        // The layer numbers the frame uses; 17 is the water.
        const char* const kLayerNames[] = {"opaque", "terrain", "decals", "shadow", "sky", "clouds", "grass", "particles",
                                           "sprites", "lines", "interface", "overlay", "haze", "fog", "lights", "glass",
                                           "refraction", "water", "ocean"};

        LayerCreator*& Creators()
        {
            static LayerCreator* head = nullptr;
            return head;
        }

        std::unique_ptr<eLayer> MakeWater()
        {
            return std::make_unique<eLayerWater>();
        }

        LayerCreator waterCreator{nullptr, &MakeWater};
        bool RegisterWater()
        {
            waterCreator.name = LayerName(17);
            RegisterLayerCreator(waterCreator);
            return true;
        }
        const bool waterRegistered = RegisterWater();

        eSDLKeyword* waterHead = nullptr;
        eSDLKeyword waterWords[] = {
            {waterHead, "bumpVolume", 350}, {waterHead, "simple", 351},      {waterHead, "environment", 352},
            {waterHead, "EnvAmount", 353},  {waterHead, "HeightScale", 354}, {waterHead, "Heightmap", 355},
            {waterHead, "Color", 356},      {waterHead, "Period", 357},      {waterHead, "FakeReflection", 358},
        };
    }

    const char* LayerName(int number)
    {
        return number >= 0 && number < int(std::size(kLayerNames)) ? kLayerNames[number] : nullptr;
    }

    void RegisterLayerCreator(LayerCreator& creator)
    {
        creator.next = Creators();
        Creators() = &creator;
    }

    std::unique_ptr<eLayer> CreateLayer(const std::string& name)
    {
        for (LayerCreator* creator = Creators(); creator; creator = creator->next)
            if (creator->name && name == creator->name)
                return creator->create();
        return nullptr;
    }

    const eSDLKeyword* WaterMaterialKeywords()
    {
        return waterHead;
    }
}
