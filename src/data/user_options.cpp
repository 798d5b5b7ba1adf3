#include "data/user_options.h"

#include "data/dda/accessors.h"
#include "data/sdl_reader.h"
#include "io/repository.h"

namespace User
{
    void eGameOptions::Properties()
    {
        DDA::Property("camera_shakes", cameraShakes);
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
    }

    void eOptions::Properties()
    {
        DDA::Property("mods", mods);
        DDA::Group("game", game);
        DDA::Group("video", video);
    }

    bool ReadBuiltInOptions(eOptions& options)
    {
        const eResourceName name("/interface/profiles/default/options.set");
        if (!IO::Repository::Exists(name))
            return false;
        eSDLReader reader(eSDLReader::ERROR_EXCEPTION);
        try
        {
            reader.OpenResource(name);
            options.Read(reader);
        }
        catch (const std::exception&)
        {
            return false;
        }
        return true;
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
}
