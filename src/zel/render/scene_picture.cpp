#include "zel/render/scene_picture.h"

#include "core/report.h"
#include "io/stream.h"
#include "zel/render/device/device_events.h"
#include "zel/render/device/hw_device.h"
#include "zel/render/device/image_codecs.h"

#include <cstdlib>
#include <strings.h>

namespace Scene
{
namespace ScenePictureDetail
{
    // Holds the save picture's target for the device that made it.
    class eTarget : public eEventable
    {
    public:
        eTarget() { Subscribe(Events::cmRenderDeviceRelease::kId); }
        ~eTarget() override { Drop(); }
        void OnEvent(eEvent&) override { Drop(); }

        Render::eHwSurface* Get()
        {
            Render::eHwDevice* device = Render::RenderDevice;
            if (device != owner)
                Drop();
            if (!surface && device)
            {
                device->CreateRenderTarget(kSavePictureWidth, kSavePictureHeight, Render::HWFMT_A8R8G8B8, 0, false, &surface);
                owner = surface ? device : nullptr;
            }
            return surface;
        }

    private:
        void Drop()
        {
            if (surface)
                surface->Release();
            surface = nullptr;
            owner = nullptr;
        }

        Render::eHwSurface* surface = nullptr;
        Render::eHwDevice* owner = nullptr;
    };

    eTarget& Target()
    {
        static eTarget target;
        return target;
    }
}

eScenePicturePainter& ScenePicturePainter()
{
    static eScenePicturePainter painter;
    return painter;
}

uint32_t PictureContainer(const std::string& extension)
{
    if (strcasecmp(extension.c_str(), ".jpg") == 0 || strcasecmp(extension.c_str(), ".jpeg") == 0)
        return Render::Image::CONTAINER_JPEG;
    if (strcasecmp(extension.c_str(), ".png") == 0)
        return Render::Image::CONTAINER_PNG;
    return Render::Image::CONTAINER_BMP;
}

Render::eHwSurface* SavePictureTarget()
{
    return ScenePictureDetail::Target().Get();
}

bool RenderScenePicture(const eScenePictureRequest& request)
{
    Render::eHwDevice* device = Render::RenderDevice;
    if (!device || !request.target || !request.stream)
        return false;
    const eScenePicturePainter& painter = ScenePicturePainter();
    if (painter.finishFrame)
        painter.finishFrame();
    Render::eHwDeviceContext* context = device->GetImmediateContext();
    if (!context)
        return false;
    context->SetRenderTarget(0, request.target);
    const float black[4] = {0, 0, 0, 1};
    context->Clear(1, black, 1.0f, 0);
    if (painter.paint)
        painter.paint(request, *context);
    void* data = nullptr;
    uint64_t size = 0;
    if (!context->SaveSurfaceToImage(&data, &size, request.target, 0, PictureContainer(request.extension), 0) || !data)
    {
        std::free(data);
        KV_WARNING("The picture of the scene could not be encoded");
        return false;
    }
    request.stream->Write(data, uint32_t(size));
    std::free(data);
    return !request.stream->Failed();
}

bool RenderSavePicture(IO::eStream& stream)
{
    eScenePictureRequest request;
    request.extension = ".jpg";
    request.target = SavePictureTarget();
    request.width = kSavePictureWidth;
    request.height = kSavePictureHeight;
    const eCameraState& camera = SceneCameraState();
    request.camera = {camera.position, camera.altitude, camera.distance, camera.viewAngle, camera.yawAngle, camera.fov};
    request.stream = &stream;
    return RenderScenePicture(request);
}
}
