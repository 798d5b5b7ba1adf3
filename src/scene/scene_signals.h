#pragma once
// Signals and scenario messages.
//
// A signal lets something that happens at a place of the battle (movement, a shot, a hit, an
// explosion, a sound) be noticed by the entities within its radius: EmitSignal asks the scene's
// spatial storage for the areas in a sphere and hands the notice to every listening game entity
// whose threshold the radius exceeds, then to the mission zones. Signals keep no state.
//
// A scenario message is a cut-scene step of a mission: a text, a sound, a video, a camera path, a
// pause of the simulation and the mission events and triggers fired when the player goes on or
// cancels. The mission command "scenario" holds the record and declares its properties; the
// scenario manager shows it and changes ScenarioState, announced with cmScenario.
//
// The spatial storage, the entity model, the mission zones, the camera paths and the sound device
// sit above the scene: they answer through eSignalHooks and eScenarioHooks (empty: nothing found,
// nothing played). Threads: signals are emitted in the simulation step; the scenario runs on
// main_loop.

#include "base/event.h"
#include "geometry/vector.h"
#include "io/resource_name.h"
#include "scene/remapable_id.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class eSDLReader;

namespace Events::Dialog
{
    using cmScenario = eGenericEvent<1071, bool>;
}

namespace Scene
{
    class eRegisteredEntity;

    enum SignalKind : int32_t
    {
        SIGNAL_NONE = 0, SIGNAL_MOVEMENT, SIGNAL_SHOT, SIGNAL_HIT, SIGNAL_INJURE, SIGNAL_EXPLOSION,
        SIGNAL_MANDIE, SIGNAL_SOUND, SIGNAL_ALLY_INFO,
    };
    // The kind of a name (any case), SIGNAL_NONE when it is not one; and the name of a kind.
    SignalKind SignalKindOf(const std::string& name);
    const char* SignalKindName(int32_t kind);

    struct SceneSignal
    {
        int32_t kind = SIGNAL_NONE;
        // World units.
        float radius = 0.0f;
    };

    struct SignalNotice
    {
        int32_t kind = SIGNAL_NONE;
        float radius = 0.0f;
        GenericVec3 point{};
        // The source when it is a game entity.
        eRegisteredEntity* source = nullptr;
        const void* extra = nullptr;
    };

    struct eSignalHooks
    {
        // The owners of the areas met by the sphere, in the storage's order; sourceArea is the
        // source's area key or -1.
        std::function<void(const GenericVec3& centre, float radius, int32_t sourceArea, std::vector<eRegisteredEntity*>& owners)> query;
        // The entity carries the signal-listener flag.
        std::function<bool(const eRegisteredEntity& entity)> listens;
        // The signal threshold of the entity's definition (world units).
        std::function<float(const eRegisteredEntity& entity)> threshold;
        // The entity's OnSignal, which passes the notice to its extenders.
        std::function<void(eRegisteredEntity& entity, const SignalNotice& notice)> deliver;
        // The mission zones.
        std::function<void(const SignalNotice& notice)> zones;
    };
    eSignalHooks& SignalHooks();

    // An identifier and a number in length units (20 world units each); an unknown name is the
    // data error "Unknown signal".
    void ReadSignal(SceneSignal& signal, eSDLReader& reader);
    void EmitSignal(const SceneSignal& signal, eRegisteredEntity* source, const GenericVec3& point, const void* extra = nullptr);

    struct eScenarioHooks
    {
        std::function<void(const eResourceName& sound)> playSound2D;
        // The camera paths: store the current camera as the stored key frame (its parameter set to
        // 2.0), play a path with flags (bit 0 loop, 1 synchronised, 2 smooth begin), stop, restore
        // the stored key frame (smoothly or at once), whether a path runs, the paths' names.
        std::function<void()> storeCamera;
        std::function<void(const eTag& path, uint32_t flags)> playPath;
        std::function<void()> stopPath;
        std::function<void(bool smooth)> restoreCamera;
        std::function<bool()> pathRunning;
        std::function<std::vector<std::string>()> pathNames;
        // The live game client service, on the master of a server-process game: it pauses and
        // resumes the battle for everyone (true when it took the request).
        std::function<bool(bool pause)> gameClientServicePause;
    };
    eScenarioHooks& ScenarioHooks();

    struct ScenarioMessage
    {
        std::string text;
        eResourceName sound;
        eResourceName video;
        Helper::eRemapableId cameraPath;
        bool loop = false;
        bool notSynced = false;
        bool disableCancel = false;
        bool smoothBegin = true;
        bool smoothEnd = true;
        // 0 "disable" (the battle pauses), 1 "enable".
        int32_t quantMode = 1;
        Helper::eRemapableId eventOnNext;
        Helper::eRemapableId eventOnCancel;
        Helper::eRemapableId triggerOnNext;
        Helper::eRemapableId triggerOnCancel;
        bool doNotRestoreCamera = false;
        bool doNotStoreCamera = false;
        bool forceAutoComplete = false;

        // Declared inside the property function of the object that holds the message; only
        // values other than the defaults are marked as written.
        void Properties();
        void Reset() { *this = ScenarioMessage(); }
        void Begin();
        void End();
        bool CameraFinished() const;
    };

    // The camera-path browser: an empty first entry, then the mission's paths in order.
    std::vector<std::string> CameraPathList();

    // The scenario manager's steps around a message: the state, the pause of a "disable" message
    // (owned by the given owner), then the message's own Begin / End.
    void StartScenarioMessage(ScenarioMessage& message, const void* owner);
    void FinishScenarioMessage(ScenarioMessage& message, const void* owner);

    bool ScenarioState();
    // Stores the state and sends cmScenario with it to every subscriber at once.
    void SetScenarioState(bool on);
}
