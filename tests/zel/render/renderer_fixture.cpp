#include "renderer_fixture.h"

#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "base/console_writer.h"
#include "support/render_environment.h"
#include "core/console_variable.h"
#include "io/io_init.h"
#include "io/repository.h"
#include "io/resource_name.h"
#include "zel/render/render_context.h"
#include "zel/render/render_options.h"
#include "zel/render/shader_cache.h"
#include "zel/render/shader_loader.h"

namespace KvRenderTest
{
    namespace
    {
        struct eEnvironment : testing::Environment
        {
            void SetUp() override { KvTest::SetUpRenderEnvironment(); }
        };
        testing::Environment* const kEnvironment = testing::AddGlobalTestEnvironment(new eEnvironment);

        std::mutex linesLock;
        std::vector<std::string>& CapturedLines()
        {
            static std::vector<std::string> lines;
            return lines;
        }
        void Capture(int, const std::string& text)
        {
            std::lock_guard guard(linesLock);
            CapturedLines().push_back(text);
        }
        int32_t& ConsoleSwitch(const char* name)
        {
            return *static_cast<int32_t*>(Core::ConsoleVariable::Find(name)->Value());
        }
    }

    void eRendererFixture::Start(const std::string& deviceName)
    {
        IO::SetRoots(tree.Base().string() + "/", tree.User().string() + "/");
        IO::Repository::Clear();
        std::filesystem::create_directories(tree.Base() / "resource");
        if (!std::filesystem::exists(tree.Base() / "localizations/default/localization.info"))
            tree.Write("base/localizations/default/localization.info", "");
        IO::Init();
        saved = Render::RenderDevice;
        device = Render::CreateRenderDevice(deviceName.c_str(), -1, 0);
        ASSERT_NE(device, nullptr);
        Render::eHwDeviceSettings settings;
        settings.width = 64;
        settings.height = 64;
        device->Init(settings);
        Render::RenderDevice = device.get();
        Render::ScreenDevice().settings = settings;
        Render::ResetShaderCacheRebuild();
        Render::AcquireRenderDevice();
        started = true;
    }

    void eRendererFixture::Stop()
    {
        if (!started)
            return;
        started = false;
        Render::ReleaseRenderDevice();
        Render::DestroyRenderContexts();
        for (Render::ShaderStageCache* cache : {&Render::HullShaderCache(), &Render::DomainShaderCache(),
                                                &Render::GeometryShaderCache(), &Render::ComputeShaderCache()})
            cache->Clear();
        if (device)
            if (Render::eHwDeviceContext* context = device->GetImmediateContext())
                context->ExecuteCommandList(nullptr);
        device.reset();
        Render::RenderDevice = saved;
        IO::Repository::Clear();
    }

    void eRendererFixture::Reacquire()
    {
        Render::ReleaseRenderDevice();
        Render::AcquireRenderDevice();
    }

    const char* const kSwitches[] = {"con_warnings", "con_debugs", "con_errors", "con_messages"};

    eConsoleCapture::eConsoleCapture()
    {
        CapturedLines().clear();
        for (size_t i = 0; i < 4; ++i)
        {
            savedSwitches[i] = ConsoleSwitch(kSwitches[i]);
            ConsoleSwitch(kSwitches[i]) = 1;
        }
        Console::SetInGameConsole(&Capture);
    }

    eConsoleCapture::~eConsoleCapture()
    {
        Console::SetInGameConsole(nullptr);
        for (size_t i = 0; i < 4; ++i)
            ConsoleSwitch(kSwitches[i]) = savedSwitches[i];
    }

    std::vector<std::string> eConsoleCapture::Lines() const
    {
        std::lock_guard guard(linesLock);
        return CapturedLines();
    }

    bool eConsoleCapture::Has(const std::string& text) const
    {
        for (const std::string& line : Lines())
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }

    std::vector<uint8_t> BackBufferPixel(Render::eHwDevice* device, int32_t x, int32_t y)
    {
        Render::eHwSurface* surface = Render::BackBufferSurface();
        Render::eHwMappedSurface mapped;
        Render::eHwDeviceContext* context = device->GetImmediateContext();
        if (!surface || !context->ReadBack(surface, mapped))
            return {};
        const uint8_t* row = static_cast<const uint8_t*>(mapped.data) + size_t(y) * mapped.rowPitch;
        std::vector<uint8_t> pixel(row + size_t(x) * 4, row + size_t(x) * 4 + 4);
        context->FreeReadBack(mapped);
        return pixel;
    }

    void eColourShaderFixture::SetUp()
    {
        Tree().Write("base/resource/shader/colour.hlsl", R"(
struct VSIn { float2 pos : POSITION; float4 col : COLOR0; };
struct VSOut { float4 pos : SV_Position; float4 col : COLOR0; };
VSOut VS(VSIn i) { VSOut o; o.pos = float4(i.pos, 0.5, 1); o.col = i.col; return o; }
float4 PS(VSOut i) : SV_Target { return i.col; }
)");
        Start("gl45");
    }

    bool eColourShaderMaterial::Load()
    {
        vs = Render::LoadVertexShader("colour", "VS", {});
        ps = Render::LoadPixelShader("colour", "PS", {});
        return vs && ps;
    }

    void eColourShaderMaterial::Begin(uint32_t)
    {
        Render::CurrentDeviceContext()->SetShaderVertex(vs);
        Render::CurrentDeviceContext()->SetShaderPixel(ps);
    }

    void eColourShaderMaterial::Drop()
    {
        if (Render::eHwDeviceContext* immediate = Render::RenderDevice ? Render::RenderDevice->GetImmediateContext() : nullptr)
        {
            immediate->SetVertexBuffer(nullptr, 0, 0);
            immediate->SetVertexFormat(nullptr);
            immediate->SetShaderVertex(nullptr);
            immediate->SetShaderPixel(nullptr);
        }
        if (vs)
            vs->Release();
        if (ps)
            ps->Release();
        vs = nullptr;
        ps = nullptr;
    }
}
