#include "io/stream.h"
#include "zel/render/device/device_events.h"
#include "zel/render/device/hw_device.h"
#include "zel/render/scene_picture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace KvScenePictureTest
{
    class ScenePicture : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            saved = Render::RenderDevice;
            device = Render::CreateRenderDevice("null", -1, 0);
            ASSERT_NE(device, nullptr);
            Render::eHwDeviceSettings settings;
            settings.width = 64;
            settings.height = 64;
            device->Init(settings);
            Render::RenderDevice = device.get();
        }
        void TearDown() override
        {
            Scene::ScenePicturePainter() = {};
            Events::cmRenderDeviceRelease release;
            SendEvent(release);
            device.reset();
            Render::RenderDevice = saved;
        }

        std::unique_ptr<Render::eHwDevice> device;
        Render::eHwDevice* saved = nullptr;
    };

    TEST_F(ScenePicture, ASavePictureIsAFullSizeJpegOfTheViewPaintedAfterTheFrame)
    {
        std::vector<std::string> steps;
        Scene::ScenePicturePainter().finishFrame = [&] { steps.push_back("finish"); };
        Scene::ScenePicturePainter().paint = [&](const Scene::eScenePictureRequest& request, Render::eHwDeviceContext&) {
            steps.push_back("paint " + request.extension + " " + std::to_string(request.width) + "x" + std::to_string(request.height));
        };
        IO::eMemoryStream stream;
        ASSERT_TRUE(Scene::RenderSavePicture(stream));
        const std::string bytes = stream.Content();
        ASSERT_GT(bytes.size(), 2u);
        EXPECT_EQ(uint8_t(bytes[0]), 0xFF);
        EXPECT_EQ(uint8_t(bytes[1]), 0xD8) << "a JPEG";
        EXPECT_EQ(steps, (std::vector<std::string>{"finish", "paint .jpg 1920x1080"}));

        // The device lets go of its resources: the target is made again for the next save.
        Events::cmRenderDeviceRelease release;
        SendEvent(release);
        IO::eMemoryStream again;
        EXPECT_TRUE(Scene::RenderSavePicture(again));
        EXPECT_EQ(again.Content().size(), bytes.size());
    }

    TEST_F(ScenePicture, ExtensionsChooseTheEncodingAndNoDeviceWritesNothing)
    {
        struct eCase
        {
            const char* extension;
            uint32_t container;
        };
        for (const eCase& c : {eCase{".jpg", 1}, {".JPG", 1}, {".png", 3}, {".bmp", 0}, {"", 0}})
            EXPECT_EQ(Scene::PictureContainer(c.extension), c.container) << c.extension;

        Scene::eScenePictureRequest request;
        request.extension = ".png";
        request.target = Scene::SavePictureTarget();
        IO::eMemoryStream png;
        request.stream = &png;
        ASSERT_TRUE(Scene::RenderScenePicture(request));
        EXPECT_EQ(png.Content().rfind("\x89PNG", 0), 0u);

        Render::RenderDevice = nullptr;
        IO::eMemoryStream none;
        EXPECT_FALSE(Scene::RenderSavePicture(none));
        EXPECT_TRUE(none.Content().empty());
        Render::RenderDevice = device.get();
    }
}
