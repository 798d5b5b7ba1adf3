#pragma once
// The current user profile and its options, as far as the engine's lower layers read them: the mod
// selection at "mods" (a list of mod ids in text form), the switch "game/camera_shakes" and the
// video options under "video/" that the renderer reads (their values start as the built-in
// profile "/interface/profiles/default/options.set" gives them; ReadBuiltInOptions reads it). The
// options pages and profile storage live higher up; they install the profile (SetCurrentProfile)
// and its saver, and send cmOptionsGameChanged when the game options change.
//
// Set on main_loop; read by the mods (main_loop) and the camera shaker (the step).

#include "base/event.h"
#include "data/dda/server.h"
#include "data/dda/string_list.h"

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>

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
        bool mouseOutCameraMovement = true;
    };

    class eVideoOptions : public DDA::eServer
    {
    public:
        const char* GetClassName() const override { return "User::eVideoOptions"; }
        void Properties() override;

        int32_t filtering = 4;
        std::string detail = "high";
        int32_t bumpType = 2;
        bool specular = true;
        bool environment = true;
        bool grass = true;
        int32_t modelQuality = 2;
        float clipDistance = 1.0f;
        int32_t fxQuality = 1;
        bool filmGrain = false;
        int32_t lensEffectsOptions = 1;
        bool lensRefraction = true;
        bool dof = true;
        bool softIntersection = true;
        int32_t ssao = 1;
        bool fakeTranslucency = true;
        bool glow = true;
        bool rimLight = true;
        int32_t waterQuality = 2;
        bool alphaToCoverage = true;
        bool fxaa = false;
        bool hdr = false;
        // The window and the screen: the mode by name ("fullscreen" 1 .. "windowed_borderless" 4),
        // sizes as "WxH", antialiasing by name ("none" 0, "nonmaskable" 5, "2x" 1 .. "16x" 4).
        int32_t windowMode = 2;
        std::string customMode = "1360x768";
        std::string resolutionMode = "1360x768";
        bool verticalSync = false;
        int32_t antialiasing = 0;
        int32_t antialiasingQuality = 0;
        std::string adapter;
        // Keys this profile does not hold (a profile written by an older version).
        std::set<std::string> absent;
    };

    class eOptions : public DDA::eServer
    {
    public:
        const char* GetClassName() const override { return "User::eOptions"; }
        void Properties() override;

        DDA::eStringList mods;
        eGameOptions game;
        eVideoOptions video;
    };

    // The settings the program keeps for itself (the window's place).
    class eSettings : public DDA::eServer
    {
    public:
        const char* GetClassName() const override { return "User::eSettings"; }
        void Properties() override;

        int32_t windowLocation[2] = {0, 0};
        bool windowMaximized = false;
    };

    // Profile parts written by Save.
    enum eProfilePart : uint32_t
    {
        PROFILE_SETTINGS = 2,
        PROFILE_OPTIONS = 4,
    };

    class eUserProfile
    {
    public:
        // Key bindings by name (chords as the input devices encode them).
        std::map<std::string, int32_t> keyBindings;

        // Writes the chosen parts through the installed saver; false without one or when it fails.
        bool Save(uint32_t parts, const char* target = nullptr);

        eOptions options;
        eSettings settings;
        std::function<bool(eUserProfile&, uint32_t parts, const char* target)> saver;
    };

    eUserProfile* CurrentProfile();
    void SetCurrentProfile(eUserProfile* profile);
    // The current profile's options, null without a profile.
    eOptions* CurrentOptions();
    // The current profile's settings, null without a profile.
    eSettings* CurrentSettings();
    // Reads the built-in profile's settings file; false when it is missing.
    bool ReadBuiltInSettings(eSettings& settings);
    // The chord bound to the name in the current profile; 0 when none.
    int32_t BoundKey(const std::string& name);
    // Reads the built-in profile's options file into the options; false when it is missing.
    bool ReadBuiltInOptions(eOptions& options);
}
