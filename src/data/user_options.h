#pragma once
// The current user profile and its options, as far as the engine's lower layers read them: the mod
// selection at "mods" (a list of mod ids in text form) and the switch "game/camera_shakes". The
// options pages and profile storage live higher up; they install the profile (SetCurrentProfile)
// and its saver, and send cmOptionsGameChanged when the game options change.
//
// Set on main_loop; read by the mods (main_loop) and the camera shaker (the step).

#include "base/event.h"
#include "data/dda/server.h"
#include "data/dda/string_list.h"

#include <cstdint>
#include <functional>

namespace Events::Dialog
{
    using cmOptionsGameChanged = eGenericEvent<1127>;
}

namespace User
{
    class eGameOptions : public DDA::eServer
    {
    public:
        const char* GetClassName() const override { return "User::eGameOptions"; }
        void Properties() override;

        bool cameraShakes = true;
    };

    class eOptions : public DDA::eServer
    {
    public:
        const char* GetClassName() const override { return "User::eOptions"; }
        void Properties() override;

        DDA::eStringList mods;
        eGameOptions game;
    };

    // Profile parts written by Save.
    enum eProfilePart : uint32_t
    {
        PROFILE_OPTIONS = 4,
    };

    class eUserProfile
    {
    public:
        // Writes the chosen parts through the installed saver; false without one or when it fails.
        bool Save(uint32_t parts, const char* target = nullptr);

        eOptions options;
        std::function<bool(eUserProfile&, uint32_t parts, const char* target)> saver;
    };

    eUserProfile* CurrentProfile();
    void SetCurrentProfile(eUserProfile* profile);
    // The current profile's options, null without a profile.
    eOptions* CurrentOptions();
}
