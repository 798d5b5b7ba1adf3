#pragma once
// The picture of a saved game: the scene renders itself once more, off screen, through the current
// camera into a render target of 1920 x 1080 and encodes the result into the stream the save writer
// provides (".jpg"). The target is made on first use and dropped when the render device releases
// its resources (cmRenderDeviceRelease).
//
// Painting the scene into a context belongs to the renderer, which answers through
// eScenePicturePainter; without it the picture is the cleared target. Runs on main_loop, between
// frames.

#include "scene/scene_files.h"

#include <cstdint>
#include <functional>
#include <string>

namespace IO
{
    class eStream;
}

namespace Render
{
    class eHwSurface;
    class eHwDeviceContext;
}

namespace Scene
{
    struct eScenePictureCamera
    {
        GenericVec3 position{};
        float altitude = 0, distance = 0, viewAngle = 0, yawAngle = 0, fov = 0;
    };

    struct eScenePictureRequest
    {
        // Selects the encoding: ".jpg", ".png", anything else a bitmap.
        std::string extension;
        Render::eHwSurface* target = nullptr;
        uint32_t width = 0, height = 0;
        eScenePictureCamera camera;
        IO::eStream* stream = nullptr;
    };

    struct eScenePicturePainter
    {
        // The render executor waits for its render threads when a frame is being drawn.
        std::function<void()> finishFrame;
        // A paint context for the whole scene, the request's camera, the target bound: the scene
        // view and its second pass painted and executed.
        std::function<void(const eScenePictureRequest& request, Render::eHwDeviceContext& context)> paint;
    };
    eScenePicturePainter& ScenePicturePainter();

    constexpr uint32_t kSavePictureWidth = 1920;
    constexpr uint32_t kSavePictureHeight = 1080;

    // False when nothing could be written (no device, no target, an encoder or stream failure).
    bool RenderScenePicture(const eScenePictureRequest& request);
    bool RenderSavePicture(IO::eStream& stream);
    // The image container of an extension (any case).
    uint32_t PictureContainer(const std::string& extension);
    // The persistent target of the save picture (made on first use), or null without a device.
    Render::eHwSurface* SavePictureTarget();
}
