#include "data/user_options.h"

#include "data/dda/accessors.h"

namespace User
{
    void eGameOptions::Properties()
    {
        DDA::Property("camera_shakes", cameraShakes);
    }

    void eOptions::Properties()
    {
        DDA::Property("mods", mods);
        DDA::Group("game", game);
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
