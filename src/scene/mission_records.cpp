#include "scene/mission_records.h"

#include "base/quant_control.h"
#include "base/syncer.h"
#include "data/sdl_reader.h"
#include "data/sdl_writer.h"
#include "l10n/localization_manager.h"
#include "scene/scene_console.h"
#include "scene/scene_files.h"
#include "text/format.h"

#include <atomic>

namespace Scene
{
namespace MissionRecordsDetail
{
    const eConsoleRef r_enableFogOfWarOverlay("r_enableFogOfWarOverlay", 1);
    std::atomic<bool> multiplayer{false};

    void AnnounceTimer()
    {
        Events::Scene::cmSC_Timer changed;
        SendEvent(changed);
    }

    void AnnounceObjective()
    {
        Events::Scene::cmSC_ObjectiveProgress changed;
        SendEvent(changed);
    }
}

// ---- timer

void eMissionTimer::SetTimer(uint32_t duration, const std::string& caption)
{
    end = uint32_t(Core::CurrentQuant()) + duration;
    text = caption;
    MissionRecordsDetail::AnnounceTimer();
}

void eMissionTimer::ClearTimer()
{
    if (end == 0)
        return;
    end = 0;
    text.clear();
    MissionRecordsDetail::AnnounceTimer();
}

void eMissionTimer::TickTimer()
{
    if (end != 0 && uint32_t(Core::CurrentQuant()) >= end)
        ClearTimer();
}

void eMissionTimer::ReadTimer(eSDLReader& reader)
{
    end = reader.ReadUInt32();
    text = reader.ReadString();
}

void eMissionTimer::WriteTimer(eSDLWriter& writer) const
{
    if (end == 0)
        return;
    writer.WriteKeywordBlock(kwTimer).WriteUInt64(end).WriteString(text).EndBlock().NewLine();
}

eMissionTimer& MissionTimer()
{
    static eMissionTimer timer;
    return timer;
}

// ---- objective progress

void eObjectiveProgress::SetObjectiveProgress(const std::string& key, int32_t amount)
{
    text = key;
    value = amount;
    MissionRecordsDetail::AnnounceObjective();
}

void eObjectiveProgress::AddObjectiveProgress(int32_t delta)
{
    // Wraps like the 32-bit counter it is, without the undefined overflow of a signed add.
    value = int32_t(uint32_t(value) + uint32_t(delta));
    MissionRecordsDetail::AnnounceObjective();
}

void eObjectiveProgress::ClearObjectiveProgress()
{
    if (text.empty())
        return;
    text.clear();
    MissionRecordsDetail::AnnounceObjective();
}

void eObjectiveProgress::Reset()
{
    ClearObjectiveProgress();
    // The value is checked between machines: one left by an earlier battle would part them.
    value = 0;
}

std::string eObjectiveProgress::ObjectiveProgressText() const
{
    return eFormat(LocalizeUtf8(text)).Arg(value).Text();
}

void eObjectiveProgress::ReadObjectiveProgress(eSDLReader& reader)
{
    value = reader.ReadInteger();
    text = reader.ReadString();
}

void eObjectiveProgress::WriteObjectiveProgress(eSDLWriter& writer) const
{
    if (text.empty())
        return;
    writer.WriteKeywordBlock(kwObjectiveProgress).WriteInt32(value).WriteString(text).EndBlock().NewLine();
}

eObjectiveProgress& ObjectiveProgress()
{
    static eObjectiveProgress progress;
    return progress;
}

// ---- game progress

void eGameProgress::ReadGameProgress(eSDLReader& reader)
{
    outcome = reader.ReadUInt32();
    status = reader.ReadUInt32();
}

void eGameProgress::WriteGameProgress(eSDLWriter& writer) const
{
    if (!IsSet())
        return;
    writer.WriteKeywordBlock(kwGameProgress).WriteUInt64(outcome).WriteUInt64(status).EndBlock().NewLine();
}

eGameProgress& GameProgress()
{
    static eGameProgress progress;
    return progress;
}

// ---- fog of war

void eFogOfWarState::ResetFog()
{
    std::lock_guard<std::mutex> guard(lock);
    stack.assign(1, 1);
}

void eFogOfWarState::SetFogBase(int32_t value)
{
    std::lock_guard<std::mutex> guard(lock);
    stack.front() = value;
}

void eFogOfWarState::PushFog(int32_t value)
{
    std::lock_guard<std::mutex> guard(lock);
    stack.push_back(value);
}

void eFogOfWarState::PopFog()
{
    std::lock_guard<std::mutex> guard(lock);
    if (stack.size() > 1)
        stack.pop_back();
}

void eFogOfWarState::SetFogMode(int32_t value)
{
    std::lock_guard<std::mutex> guard(lock);
    mode = value;
}

int32_t eFogOfWarState::FogMode() const
{
    std::lock_guard<std::mutex> guard(lock);
    return mode;
}

int32_t eFogOfWarState::Top() const
{
    std::lock_guard<std::mutex> guard(lock);
    return stack.back();
}

int32_t eFogOfWarState::Bottom() const
{
    std::lock_guard<std::mutex> guard(lock);
    return stack.front();
}

size_t eFogOfWarState::Depth() const
{
    std::lock_guard<std::mutex> guard(lock);
    return stack.size();
}

bool eFogOfWarState::IsFogOfWarActive() const
{
    if (MissionRecordsDetail::r_enableFogOfWarOverlay.Get() == 0)
        return false;
    std::lock_guard<std::mutex> guard(lock);
    return mode == 1 && stack.back() == 1;
}

void eFogOfWarState::ReadFog(eSDLReader& reader)
{
    const int32_t value = reader.ReadInteger();
    // The mission's setting comes back with the file; overrides belong to the running session.
    std::lock_guard<std::mutex> guard(lock);
    stack.assign(1, value);
}

void eFogOfWarState::WriteFog(eSDLWriter& writer) const
{
    writer.WriteKeywordBlock(kwFog).WriteInt32(Bottom()).EndBlock().NewLine();
}

eFogOfWarState& FogOfWarState()
{
    static eFogOfWarState state;
    return state;
}

bool IsFogOfWarActive()
{
    return FogOfWarState().IsFogOfWarActive();
}

bool SceneIsMultiplayer()
{
    return MissionRecordsDetail::multiplayer.load();
}

void SetSceneIsMultiplayer(bool on)
{
    MissionRecordsDetail::multiplayer.store(on);
}

void ResetMissionRecords(int32_t fogMode)
{
    MissionTimer().ClearTimer();
    ObjectiveProgress().Reset();
    GameProgress().Reset();
    FogOfWarState().ResetFog();
    FogOfWarState().SetFogMode(fogMode);
}

void CheckMissionRecords(eSyncer& syncer)
{
    const uint32_t end = MissionTimer().End();
    syncer.SyncUInt("MissionTimer().End()", &end, __FILE__, __LINE__);
    const int32_t value = ObjectiveProgress().Value();
    syncer.SyncInt("ObjectiveProgress().Value()", &value, __FILE__, __LINE__);
    const uint32_t outcome = GameProgress().outcome;
    syncer.SyncUInt("GameProgress().outcome", &outcome, __FILE__, __LINE__);
    const uint32_t status = GameProgress().status;
    syncer.SyncUInt("GameProgress().status", &status, __FILE__, __LINE__);
    const int32_t fog = FogOfWarState().Bottom();
    syncer.SyncInt("FogOfWarState().Bottom()", &fog, __FILE__, __LINE__);
}
}
