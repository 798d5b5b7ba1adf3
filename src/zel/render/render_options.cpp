#include "zel/render/render_options.h"

#include "base/console_writer.h"
#include "core/report.h"
#include "data/active_template.h"
#include "data/dda/parameter_path.h"
#include "data/dda/scope.h"
#include "data/dda/value.h"
#include "data/user_options.h"
#include "zel/render/device/device_events.h"
#include "zel/render/device/hw_device.h"
#include "zel/render/render_context.h"
#include "zel/render/render_states.h"
#include "zel/render/shader_cache.h"
#include "zel/render/vertex_declaration.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <mutex>
#include <set>
#include <typeinfo>

namespace Render
{
    namespace
    {
        struct eDeviceSteps
        {
            std::array<std::function<void()>, STEP_COUNT> acquire;
            std::array<std::function<void()>, STEP_COUNT> release;
            bool acquired = false;
            int32_t maxAnisotropy = 16;
        };
        eDeviceSteps& Steps()
        {
            static eDeviceSteps steps = [] {
                eDeviceSteps s;
                s.acquire[STEP_SHARED_STATES] = [] {
                    CreateSharedStates();
                    if (RenderDevice)
                        SetFrameSurfaces(static_cast<eHwSurface*>(RenderDevice->GetSurface(2)),
                                         static_cast<eHwSurface*>(RenderDevice->GetSurface(3)));
                };
                s.release[STEP_SHARED_STATES] = [] {
                    if (RenderDevice)
                    {
                        if (eHwSurface* colour = BackBufferSurface())
                            RenderDevice->ReleaseSurface(2, colour);
                        if (eHwSurface* depth = DepthBufferSurface())
                            RenderDevice->ReleaseSurface(3, depth);
                    }
                    SetFrameSurfaces(nullptr, nullptr);
                    ReleaseSharedStates();
                };
                s.acquire[STEP_SHADER_CACHE] = &InitShaderCache;
                s.release[STEP_SHADER_CACHE] = &ReleaseShaderCache;
                return s;
            }();
            return steps;
        }

        // A missing key is read as its No-profile value with one warning per key: an options file of
        // an older version must not end the program.
        std::set<std::string>& WarnedKeys()
        {
            static std::set<std::string> warned;
            return warned;
        }

        template <class T>
        bool ReadKey(const char* path, T& out)
        {
            User::eOptions* options = User::CurrentOptions();
            if (!options)
                return false;
            DDA::eValue holder;
            if (!DDA::GetProperty(*options, DDA::eParameterPath(path), holder, &typeid(T)))
                return false;
            return DDA::Unpack(holder, out);
        }

        // The value at a key: the profile's, else the fallback of a missing key (fatal ones warn
        // once and take the No-profile value), else without a profile the No-profile value.
        template <class T>
        T Option(const char* path, const T& missing, const T& noProfile, bool fatal)
        {
            if (!User::CurrentOptions())
                return noProfile;
            T value{};
            if (ReadKey(path, value))
                return value;
            if (!fatal)
                return missing;
            if (WarnedKeys().insert(path).second)
                WarningString(eReportPlace{"eRenderOptions", 0},
                              std::string("Property \"") + path + "\" not found in class User::eOptions; using its default");
            return noProfile;
        }

        std::string FeatureLevelName()
        {
            return RenderDevice ? RenderDevice->GetFeatureLevelName() : std::string();
        }

        void ReadFiltering() { SetFiltering(Option<int32_t>("video/filtering", 0, 0, true)); }
        void ReadFilmGrain() { RenderOptions().filmGrain = Option<bool>("video/filmGrain", false, false, true); }
        void ReadLensEffects() { RenderOptions().lensEffects = Option<int32_t>("video/lens_effects_options", 0, 0, true); }
        void ReadDof() { RenderOptions().dof = Option<bool>("video/dof", true, false, false); }
        void ReadLensRefraction() { RenderOptions().lensRefraction = Option<bool>("video/lens_refraction", false, false, false); }
        void ReadSoftIntersection() { RenderOptions().softIntersection = Option<bool>("video/softIntersection", true, false, false); }
        void ReadSsao() { SetSsao(Option<int32_t>("video/_ssao", 0, 0, false)); }
        void ReadFakeTranslucency() { RenderOptions().fakeTranslucency = Option<bool>("video/fake_translucency", true, false, false); }
        void ReadGlow() { RenderOptions().glow = Option<bool>("video/glow", true, false, false); }
        void ReadRimLight() { RenderOptions().rimLight = Option<bool>("video/rim_light", true, false, false); }
        void ReadDetail()
        {
            if (User::CurrentOptions())
                RenderOptions().detail = Option<std::string>("video/detail", std::string(), std::string(), true);
        }
        void ReadBump()
        {
            const int32_t bump = Option<int32_t>("video/bumpType", 2, 2, true);
            const bool specular = Option<bool>("video/specular", true, true, true);
            const bool environment = Option<bool>("video/environment", true, true, true);
            SetBumpType(bump > 0, bump == 2, specular, environment);
        }
        void ReadModelQuality() { RenderOptions().modelQuality = Option<int32_t>("video/model_quality", 0, 0, true); }
        void ReadGrass() { SetGrass(Option<bool>("video/grass", true, true, true)); }
        void ReadClipDistance() { SetClipDistance(Option<float>("video/clip_distance", 1.0f, 1.0f, true)); }
        void ReadFxQuality() { SetFxQuality(Option<int32_t>("video/fx_quality", 1, 1, true)); }
        void ReadWaterQuality()
        {
            if (User::CurrentOptions())
                SetWaterQuality(Option<int32_t>("video/water_quality", 0, 0, true));
        }
        void ReadAlphaToCoverage() { RenderOptions().alphaToCoverage = Option<bool>("video/alphaToCoverage", true, false, false); }
        void ReadFxaa() { RenderOptions().fxaa = Option<bool>("video/fxaa", true, false, false); }
        void ReadHdr() { SetHdr(Option<bool>("video/hdr", false, false, false)); }

        struct eReader
        {
            const char* name;
            void (*read)();
        };
        const eReader kReaders[] = {
            {"filtering", &ReadFiltering},         {"filmGrain", &ReadFilmGrain},
            {"lens_effects_options", &ReadLensEffects}, {"dof", &ReadDof},
            {"lens_refraction", &ReadLensRefraction}, {"softIntersection", &ReadSoftIntersection},
            {"_ssao", &ReadSsao},                  {"fake_translucency", &ReadFakeTranslucency},
            {"glow", &ReadGlow},                   {"rim_light", &ReadRimLight},
            {"detail", &ReadDetail},               {"bumpType", &ReadBump},
            {"model_quality", &ReadModelQuality},  {"grass", &ReadGrass},
            {"clip_distance", &ReadClipDistance},  {"fx_quality", &ReadFxQuality},
            {"water_quality", &ReadWaterQuality},  {"alphaToCoverage", &ReadAlphaToCoverage},
            {"fxaa", &ReadFxaa},                   {"hdr", &ReadHdr},
        };

        void MipBiasAtom(ActiveTemplate::eArgs& args)
        {
            args.Next();
            bool print = true;
            if (args.Kind() == ActiveTemplate::eArgs::INTEGER || args.Kind() == ActiveTemplate::eArgs::FLOAT)
            {
                print = args.Kind() == ActiveTemplate::eArgs::FLOAT;
                RenderOptions().mipBias = args.GetFloat();
                args.Next();
                if (!args.ExpectEnd())
                    return;
            }
            if (print)
            {
                char text[32];
                std::snprintf(text, sizeof text, "%g", double(RenderOptions().mipBias));
                Console::eWriter(Console::e_message) << text;
            }
        }
        const ActiveTemplate::eAtomRegistration mipBiasAtom("r_mipbias", &MipBiasAtom, "[float value] - set MIP level bias");

        void ResetAtom(ActiveTemplate::eArgs&)
        {
            ScreenDevice().resetRequested = true;
        }
        const ActiveTemplate::eAtomRegistration resetAtom("r_reset", &ResetAtom, "");

        constexpr eDeviceStep kAcquireOrder[] = {STEP_SHARED_STATES, STEP_SHADER_CACHE,   STEP_SHADOW_MAPS,
                                                 STEP_POST_PROCESS,  STEP_FOG_OF_WAR,     STEP_MATERIALS,
                                                 STEP_OCCLUSION_TEST, STEP_WATER_REFLECTION};
        constexpr eDeviceStep kReleaseOrder[] = {STEP_WATER_REFLECTION, STEP_OCCLUSION_TEST, STEP_FOG_OF_WAR,
                                                 STEP_POST_PROCESS,     STEP_MATERIALS,      STEP_SHADOW_MAPS,
                                                 STEP_RENDER_TARGETS,   STEP_SHADER_CACHE,   STEP_SHARED_STATES,
                                                 STEP_DUMMY_TEXTURE};
    }

    eRenderOptions& RenderOptions()
    {
        static eRenderOptions options;
        return options;
    }

    void ReadRenderOptions()
    {
        for (const eReader& reader : kReaders)
            reader.read();
    }

    bool ReadRenderOption(const std::string& name)
    {
        const std::string key = name.rfind("video/", 0) == 0 ? name.substr(6) : name;
        for (const eReader& reader : kReaders)
            if (key == reader.name || (reader.read == &ReadBump && (key == "specular" || key == "environment")))
            {
                reader.read();
                return true;
            }
        return false;
    }

    int32_t MaxAnisotropy()
    {
        return Steps().maxAnisotropy;
    }

    void SetMaxAnisotropy(int32_t value)
    {
        Steps().maxAnisotropy = value;
    }

    void SetFiltering(int32_t value)
    {
        eRenderOptions& o = RenderOptions();
        o.filterMode = std::clamp(value + 2, 2, 4);
        o.anisotropy = 1;
        if (o.filterMode == 4)
        {
            const int32_t shift = std::clamp(value - 2, 0, 15);
            o.anisotropy = std::min(std::max(2 << shift, 1), MaxAnisotropy());
        }
    }

    void SetBumpType(bool bump, bool bump2, bool specular, bool environment)
    {
        eRenderOptions& o = RenderOptions();
        o.bump = bump;
        o.bump2 = bump2;
        o.specular = specular;
        o.environment = environment;
    }

    void SetClipDistance(float value)
    {
        RenderOptions().clipDistance = value;
    }

    void SetFxQuality(int32_t level)
    {
        RenderOptions().fxFactor = 1.0f / float(std::max(level, 1));
    }

    void SetSsao(int32_t value)
    {
        int32_t level = value == 1 || value == 2 ? value : 0;
        if (level == 2)
        {
            const std::string name = FeatureLevelName();
            if (name != "dx11.0" && name != "dx11.1")
                level = 1;
        }
        RenderOptions().ssao = level;
    }

    void SetWaterQuality(int32_t level)
    {
        eRenderOptions& o = RenderOptions();
        if (level == o.waterQuality)
            return;
        eDeviceSteps& s = Steps();
        if (s.acquired && s.release[STEP_WATER_REFLECTION])
            s.release[STEP_WATER_REFLECTION]();
        o.waterQuality = level;
        if (s.acquired && s.acquire[STEP_WATER_REFLECTION])
            s.acquire[STEP_WATER_REFLECTION]();
    }

    void SetHdr(bool value)
    {
        bool on = value;
        if (on)
        {
            eAdapterInfo caps;
            const bool capable = RenderDevice && (RenderDevice->GetCaps(caps), caps.featureLevelIndex >= 0) &&
                                 caps.featureLevelName != "dx9" && caps.featureLevelName != "unknown";
            if (!capable)
            {
                on = false;
                if (User::eOptions* options = User::CurrentOptions())
                {
                    DDA::eValue holder;
                    DDA::Pack(false, holder);
                    if (!DDA::SetProperty(*options, DDA::eParameterPath("video/hdr"), holder, &typeid(bool)))
                        FatalError(eReportPlace{"eRenderOptions", 0},
                                   "Property \"video/hdr\" not found in class User::eOptions", APP_ERROR);
                }
            }
        }
        RenderOptions().hdr = on;
    }

    void SetGrass(bool value)
    {
        RenderOptions().grass = value;
    }

    void SetDeviceStep(eDeviceStep step, std::function<void()> acquire, std::function<void()> release)
    {
        if (step < 0 || step >= STEP_COUNT)
            return;
        Steps().acquire[step] = std::move(acquire);
        Steps().release[step] = std::move(release);
    }

    bool RenderDeviceAcquired()
    {
        return Steps().acquired;
    }

    void AcquireRenderDevice()
    {
        eDeviceSteps& s = Steps();
        if (ScreenDevice().debugLayer)
            Warning(eReportPlace{"eRenderOptions", 132}, "Please, turn off D3D debug runtime for best performance.");
        ReadRenderOptions();
        if (s.acquire[STEP_DUMMY_TEXTURE])
            s.acquire[STEP_DUMMY_TEXTURE]();
        for (eDeviceStep step : kAcquireOrder)
            if (s.acquire[step])
                s.acquire[step]();
        s.acquired = true;
        Events::cmRenderDeviceAcquire acquired;
        SendEvent(acquired);
    }

    void ReleaseRenderDevice()
    {
        eDeviceSteps& s = Steps();
        Events::cmRenderDeviceRelease release;
        SendEvent(release);
        for (eDeviceStep step : kReleaseOrder)
            if (s.release[step])
                s.release[step]();
        ReleaseVertexDeclarationLayouts();
        s.acquired = false;
    }

    eScreenDevice& ScreenDevice()
    {
        static eScreenDevice screen;
        return screen;
    }

    void ApplyScreenReset()
    {
        eScreenDevice& screen = ScreenDevice();
        if (!screen.resetRequested)
            return;
        screen.resetRequested = false;
        ReleaseRenderDevice();
        if (RenderDevice)
            RenderDevice->Reset(screen.settings);
        AcquireRenderDevice();
    }

    namespace
    {
        std::set<int32_t>& HiddenLayers()
        {
            static std::set<int32_t> hidden;
            return hidden;
        }
    }

    bool IsRenderLayerShown(int32_t layer)
    {
        return HiddenLayers().count(layer) == 0;
    }

    void SetRenderLayerShown(int32_t layer, bool shown)
    {
        if (shown)
            HiddenLayers().erase(layer);
        else
            HiddenLayers().insert(layer);
    }
}
