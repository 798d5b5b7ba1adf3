#include "data/user_options.h"

#include "data/dda/accessors.h"
#include "data/sdl_reader.h"
#include "io/repository.h"

#include <algorithm>
#include <charconv>
#include <string>

namespace User
{
    void eGameOptions::Properties()
    {
        DDA::Property("camera_shakes", cameraShakes);
        DDA::Property("mouseout_camera_movement", mouseOutCameraMovement);
    }

    void eVideoOptions::Properties()
    {
        auto held = [this](const char* key) { return absent.count(key) == 0; };
        auto property = [&](const char* key, auto& field) {
            if (held(key))
                DDA::Property(key, field);
        };
        property("filtering", filtering);
        if (held("detail"))
            DDA::StringProperty("detail", detail);
        property("bumpType", bumpType);
        property("specular", specular);
        property("environment", environment);
        property("grass", grass);
        property("model_quality", modelQuality);
        property("clip_distance", clipDistance);
        property("fx_quality", fxQuality);
        property("filmGrain", filmGrain);
        property("lens_effects_options", lensEffectsOptions);
        property("lens_refraction", lensRefraction);
        property("dof", dof);
        property("softIntersection", softIntersection);
        property("_ssao", ssao);
        property("fake_translucency", fakeTranslucency);
        property("glow", glow);
        property("rim_light", rimLight);
        property("water_quality", waterQuality);
        property("alphaToCoverage", alphaToCoverage);
        property("fxaa", fxaa);
        property("hdr", hdr);
        static const char* const kWindowModes[] = {"fullscreen", "windowed", "windowed_fullscreen",
                                                   "windowed_borderless", nullptr};
        static const char* const kAntialiasing[] = {"none", "nonmaskable", "2x", "4x", "8x", "16x", nullptr};
        static const int32_t kAntialiasingLevels[] = {0, 5, 1, 2, 3, 4};
        if (held("window_mode"))
        {
            int32_t index = std::clamp(windowMode, 1, 4) - 1;
            DDA::EnumProperty("window_mode", index, kWindowModes);
            windowMode = std::clamp(index, 0, 3) + 1;
        }
        if (held("resolution") && DDA::BeginGroup("resolution"))
        {
            DDA::StringProperty("custom_mode", customMode);
            DDA::StringProperty("mode", resolutionMode);
            DDA::EndGroup();
        }
        property("vertical_sync", verticalSync);
        if (held("antialiasing"))
        {
            int32_t index = 0;
            for (int32_t i = 0; i < 6; ++i)
                if (kAntialiasingLevels[i] == antialiasing)
                    index = i;
            DDA::EnumProperty("antialiasing", index, kAntialiasing);
            antialiasing = kAntialiasingLevels[std::clamp(index, 0, 5)];
        }
        property("antialiasing_quality", antialiasingQuality);
        if (held("adapter"))
            DDA::StringProperty("adapter", adapter);
    }

    void eSettings::Properties()
    {
        if (DDA::BeginGroup("window"))
        {
            // The point as its two numbers in one text ("x y"); anything else reads as no location.
            std::string location = std::to_string(windowLocation[0]) + " " + std::to_string(windowLocation[1]);
            DDA::StringProperty("location", location);
            int32_t point[2] = {0, 0};
            const char* at = location.data();
            const char* end = location.data() + location.size();
            bool valid = true;
            for (int32_t& value : point)
            {
                while (at < end && *at == ' ')
                    ++at;
                auto [next, error] = std::from_chars(at, end, value);
                valid = valid && error == std::errc();
                at = next;
            }
            if (valid)
                windowLocation[0] = point[0], windowLocation[1] = point[1];
            else
                windowLocation[0] = windowLocation[1] = 0;
            DDA::Property("maximized", windowMaximized);
            DDA::EndGroup();
        }
    }

    void eOptions::Properties()
    {
        DDA::Property("mods", mods);
        DDA::Group("game", game);
        DDA::Group("video", video);
    }

    namespace
    {
        // A file of the built-in profile read into a reflected object; false when it is missing or
        // does not read.
        bool ReadBuiltIn(DDA::eServer& object, const char* file)
        {
            const eResourceName name(std::string("/interface/profiles/default/") + file);
            if (!IO::Repository::Exists(name))
                return false;
            eSDLReader reader(eSDLReader::ERROR_EXCEPTION);
            try
            {
                reader.OpenResource(name);
                object.Read(reader);
            }
            catch (const std::exception&)
            {
                return false;
            }
            return true;
        }
    }

    bool ReadBuiltInOptions(eOptions& options)
    {
        return ReadBuiltIn(options, "options.set");
    }

    bool ReadBuiltInSettings(eSettings& settings)
    {
        return ReadBuiltIn(settings, "settings.set");
    }

    bool eUserProfile::Save(uint32_t parts, const char* target)
    {
        return saver ? saver(*this, parts, target) : false;
    }

    namespace
    {
        eUserProfile* currentProfile = nullptr;
    }

    eUserProfile* CurrentProfile()
    {
        return currentProfile;
    }

    void SetCurrentProfile(eUserProfile* profile)
    {
        currentProfile = profile;
    }

    eOptions* CurrentOptions()
    {
        return currentProfile ? &currentProfile->options : nullptr;
    }

    eSettings* CurrentSettings()
    {
        return currentProfile ? &currentProfile->settings : nullptr;
    }

    int32_t BoundKey(const std::string& name)
    {
        if (!currentProfile)
            return 0;
        auto found = currentProfile->keyBindings.find(name);
        return found == currentProfile->keyBindings.end() ? 0 : found->second;
    }
}
