#pragma once
// Four small records of mission-wide state that the mission logic sets, the battle interface shows
// and a saved game restores: the mission timer, the objective progress, the game progress and the
// fog-of-war state. Each is written into the scene files as a block of its own ("Timer",
// "ObjectiveProgress", "GameProgress" in the game file, "Fog" in the mission file). The scene resets
// them when it is created (and listed in ResetBattleState); the timer is ticked at the start of
// every step. The synchronised part (timer end, objective value, game progress, the fog's mission
// setting) enters the scene's synchronisation check.
//
// Threads: set in the simulation step ("quant", mission commands) or on main_loop while no step
// runs; the fog-of-war state is also read by the render threads and takes its own lock.

#include "base/event.h"
#include "scene/scene_events.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

class eSDLReader;
class eSDLWriter;
class eSyncer;

namespace Scene
{
    class eMissionTimer
    {
    public:
        // The end is the current quant plus the duration.
        void SetTimer(uint32_t duration, const std::string& text);
        // Sends cmSC_Timer only when a timer was set.
        void ClearTimer();
        // The step: a timer whose end is reached is cleared (one cmSC_Timer).
        void TickTimer();
        void ReadTimer(eSDLReader& reader);
        void WriteTimer(eSDLWriter& writer) const;

        bool IsSet() const { return end != 0; }
        uint32_t End() const { return end; }
        const std::string& Text() const { return text; }

    private:
        uint32_t end = 0;
        std::string text;
    };
    eMissionTimer& MissionTimer();

    class eObjectiveProgress
    {
    public:
        void SetObjectiveProgress(const std::string& text, int32_t value);
        void AddObjectiveProgress(int32_t delta);
        void ClearObjectiveProgress();
        // A new battle: cleared as above, and the value 0.
        void Reset();
        // The localised text of the key with "%1%" replaced by the value.
        std::string ObjectiveProgressText() const;
        void ReadObjectiveProgress(eSDLReader& reader);
        void WriteObjectiveProgress(eSDLWriter& writer) const;

        bool IsSet() const { return !text.empty(); }
        const std::string& Text() const { return text; }
        int32_t Value() const { return value; }

    private:
        std::string text;
        int32_t value = 0;
    };
    eObjectiveProgress& ObjectiveProgress();

    class eGameProgress
    {
    public:
        // 0 running, 1 completed, 2 failed.
        uint32_t outcome = 0;
        uint32_t status = 0;

        void Reset() { outcome = status = 0; }
        void ReadGameProgress(eSDLReader& reader);
        void WriteGameProgress(eSDLWriter& writer) const;
        bool IsSet() const { return outcome != 0 || status != 0; }
    };
    eGameProgress& GameProgress();

    // The fog-of-war switches: a never-empty stack whose bottom entry is the mission's setting and
    // whose top decides; the scenario player, the direct control of a unit and the replay controls
    // push temporary overrides. Mode: 0 off, 1 realistic, -1 unknown.
    class eFogOfWarState
    {
    public:
        void ResetFog();
        void SetFogBase(int32_t value);
        void PushFog(int32_t value);
        void PopFog();
        void SetFogMode(int32_t value);
        int32_t FogMode() const;
        int32_t Top() const;
        int32_t Bottom() const;
        size_t Depth() const;
        bool IsFogOfWarActive() const;
        void ReadFog(eSDLReader& reader);
        void WriteFog(eSDLWriter& writer) const;

    private:
        mutable std::mutex lock;
        std::vector<int32_t> stack{1};
        int32_t mode = 0;
    };
    eFogOfWarState& FogOfWarState();
    bool IsFogOfWarActive();

    // True while a multiplayer game is started; the multiplayer game sets it.
    bool SceneIsMultiplayer();
    void SetSceneIsMultiplayer(bool on);

    // Scene creation: timer and objective cleared (with their events when they were set), game
    // progress 0, the fog stack reset and its mode set.
    void ResetMissionRecords(int32_t fogMode);
    // The synchronised part, in a fixed order.
    void CheckMissionRecords(eSyncer& syncer);
}
