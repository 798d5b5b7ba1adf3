#include "render_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>

#include "support/render_environment.h"
#include "zel/render/device/image_codecs.h"

namespace RenderTest
{
    namespace
    {
        // llvmpipe everywhere (images are compared), a fixed thread count, and Mesa's shader cache kept out
        // of the user's folders. Set before the first EGL call.
        struct eRenderEnvironment : testing::Environment
        {
            void SetUp() override { KvTest::SetUpRenderEnvironment(); }
            void TearDown() override
            {
                for (auto& [name, device] : Devices())
                    device.reset();
                Devices().clear();
            }
            static std::map<std::string, std::unique_ptr<Render::eHwDevice>>& Devices()
            {
                static std::map<std::string, std::unique_ptr<Render::eHwDevice>> devices;
                return devices;
            }
        };
        testing::Environment* const kEnvironment = testing::AddGlobalTestEnvironment(new eRenderEnvironment);

        // The shared devices' immediate contexts keep textures, samplers, states and vertex formats as
        // plain pointers, applied until the next draw. A test that frees them without drawing again
        // leaves pointers that a later test's new objects may reuse, which the context would take for
        // already applied; so every test ends with the immediate contexts forgetting their state.
        struct eForgetAfterEachTest : testing::EmptyTestEventListener
        {
            void OnTestEnd(const testing::TestInfo&) override
            {
                for (auto& [name, device] : eRenderEnvironment::Devices())
                    if (device)
                        if (Render::eHwDeviceContext* context = device->GetImmediateContext())
                            context->ExecuteCommandList(nullptr);
            }
        };
        const bool kForgetListener = [] {
            testing::UnitTest::GetInstance()->listeners().Append(new eForgetAfterEachTest);
            return true;
        }();
    }

    const char* const kColourShader = R"(
struct VSIn { float2 pos : POSITION; float4 col : COLOR0; };
struct VSOut { float4 pos : SV_Position; float4 col : COLOR0; };
VSOut VSMain(VSIn i) { VSOut o; o.pos = float4(i.pos, 0.5, 1); o.col = i.col; return o; }
float4 PSMain(VSOut i) : SV_Target { return i.col; }
)";

    Render::eHwDevice* Device(const std::string& name)
    {
        auto& devices = eRenderEnvironment::Devices();
        auto it = devices.find(name);
        if (it != devices.end())
            return it->second.get();
        std::unique_ptr<Render::eHwDevice> device = Render::CreateRenderDevice(name.c_str(), -1, 0);
        if (device)
        {
            Render::eHwDeviceSettings settings;
            settings.width = 64;
            settings.height = 64;
            device->Init(settings);
        }
        Render::eHwDevice* made = device.get();
        devices[name] = std::move(device);
        return made;
    }

    std::vector<uint8_t> CompileOrFail(Render::eHwDevice* device, const char* source, const char* entry,
                                       const char* profile, const Render::Shader::eDefines& defines)
    {
        const Render::Shader::eCompileData* data =
            device->CompileShader("test.hlsl", entry, profile, source, std::strlen(source), defines, nullptr);
        std::vector<uint8_t> code;
        if (data->code)
            code.assign(static_cast<const uint8_t*>(data->code), static_cast<const uint8_t*>(data->code) + data->size);
        else
            ADD_FAILURE() << entry << ": " << (data->errorText ? data->errorText : "(no message)");
        device->FreeCompileData(data);
        return code;
    }

    Render::eHwShaderVertex* Vertex(Render::eHwDevice* device, const char* source, const char* entry,
                                    const Render::Shader::eDefines& defines)
    {
        auto code = CompileOrFail(device, source, entry, "vs_5_0", defines);
        return code.empty() ? nullptr : device->CreateShaderVertex(code.data(), code.size());
    }

    Render::eHwShaderPixel* Pixel(Render::eHwDevice* device, const char* source, const char* entry,
                                  const Render::Shader::eDefines& defines)
    {
        auto code = CompileOrFail(device, source, entry, "ps_5_0", defines);
        return code.empty() ? nullptr : device->CreateShaderPixel(code.data(), code.size());
    }

    Render::eHwShaderCompute* Compute(Render::eHwDevice* device, const char* source, const char* entry)
    {
        auto code = CompileOrFail(device, source, entry, "cs_5_0");
        return code.empty() ? nullptr : device->CreateShaderCompute(code.data(), code.size());
    }

    std::vector<uint8_t> ReadPixels(Render::eHwDevice* device, Render::eHwResource* resource, uint32_t& pitch)
    {
        Render::eHwMappedSurface mapped;
        std::vector<uint8_t> out;
        auto* context = device->GetImmediateContext();
        if (!context->ReadBack(resource, mapped))
            return out;
        Render::eHwSurfaceDesc desc;
        if (resource->GetType() == Render::HWRES_SURFACE)
            static_cast<Render::eHwSurface*>(resource)->GetDesc(desc);
        else
            static_cast<Render::eHwTexture*>(resource)->GetLevelDesc(0, desc);
        pitch = uint32_t(mapped.rowPitch);
        out.assign(static_cast<uint8_t*>(mapped.data), static_cast<uint8_t*>(mapped.data) + pitch * desc.height);
        context->FreeReadBack(mapped);
        return out;
    }

    std::vector<uint8_t> VolumeDds(uint32_t width, uint32_t height, uint32_t depth, const std::vector<uint8_t>& slices)
    {
        auto dds = Render::Image::WriteDds(Render::HWFMT_A8R8G8B8, width, height, 1, 1, false, {slices});
        auto put = [&](size_t at, uint32_t v) {
            for (int i = 0; i < 4; ++i)
                dds[at + i] = uint8_t(v >> (8 * i));
        };
        put(8, 0x1 | 0x2 | 0x4 | 0x1000 | 0x800000);  // flags: depth present
        put(24, depth);
        put(112, 0x200000);  // caps2: volume
        put(132, 4);         // extension: three-dimensional resource
        return dds;
    }
}
