#include "scene/scene_signals.h"

#include "base/quant_control.h"
#include "data/dda/accessors.h"
#include "data/sdl_reader.h"
#include "scene/registered_entity.h"
#include "scene/scene_manager.h"

#include <atomic>
#include <strings.h>

namespace Scene
{
namespace SignalsDetail
{
    const char* const kKindNames[] = {"movement", "shot", "hit", "injure", "explosion", "mandie", "sound", "ally_info"};
    const char* const kQuantModes[] = {"disable", "enable", nullptr};
    // Length units of the data files.
    constexpr float kLengthUnit = 20.0f;

    std::atomic<bool> scenarioState{false};

    void IdProperty(const char* name, Helper::eRemapableId& field, const char* browser)
    {
        DDA::eAttributes attributes = DDA::Attr().Written(!field.IsEmpty());
        if (browser)
            attributes.ListProvider(browser);
        DDA::Property(name, field, attributes);
    }

    void ListCameraPaths(DDA::eBrowseItems& out, const void*, int)
    {
        for (const std::string& name : CameraPathList())
            out.push_back({name});
    }
}

SignalKind SignalKindOf(const std::string& name)
{
    for (int32_t i = 0; i < 8; ++i)
        if (strcasecmp(SignalsDetail::kKindNames[i], name.c_str()) == 0)
            return SignalKind(i + 1);
    return SIGNAL_NONE;
}

const char* SignalKindName(int32_t kind)
{
    return kind >= 1 && kind <= 8 ? SignalsDetail::kKindNames[kind - 1] : "";
}

eSignalHooks& SignalHooks()
{
    static eSignalHooks hooks;
    return hooks;
}

void ReadSignal(SceneSignal& signal, eSDLReader& reader)
{
    const std::string name = reader.ReadIdentifier(true);
    const SignalKind kind = SignalKindOf(name);
    if (kind == SIGNAL_NONE)
        reader.ReportError("eSceneSignal", 38, "Unknown signal");
    const float length = reader.ReadNumber();
    if (!(length >= 0.0f) || length > 1e6f)
        reader.ReportError("eSceneSignal", __LINE__, "a signal radius must be a number from 0 to 1000000");
    signal.kind = kind;
    signal.radius = length * SignalsDetail::kLengthUnit;
}

void EmitSignal(const SceneSignal& signal, eRegisteredEntity* source, const GenericVec3& point, const void* extra)
{
    if (!IsInGameMode() || (source && source->IsLocal()))
        return;
    const eSignalHooks& hooks = SignalHooks();
    SignalNotice notice;
    notice.kind = signal.kind;
    notice.radius = signal.radius;
    notice.point = point;
    notice.source = source && source->isGameEntity ? source : nullptr;
    notice.extra = extra;
    if (hooks.query)
    {
        std::vector<eRegisteredEntity*> owners;
        hooks.query(point, signal.radius, notice.source ? notice.source->AreaId() : -1, owners);
        for (eRegisteredEntity* owner : owners)
        {
            if (!owner || owner == source || owner->IsLocal() || !(hooks.listens && hooks.listens(*owner)))
                continue;
            if (!(signal.radius > (hooks.threshold ? hooks.threshold(*owner) : 0.0f)))
                continue;
            if (hooks.deliver)
                hooks.deliver(*owner, notice);
        }
    }
    if (hooks.zones)
        hooks.zones(notice);
}

eScenarioHooks& ScenarioHooks()
{
    static eScenarioHooks hooks;
    return hooks;
}

void ScenarioMessage::Properties()
{
    if (DDA::BeginGroup("message"))
    {
        DDA::Property("text", text, DDA::Attr().Written(!text.empty()).ListProvider("text_browser"));
        DDA::Property("sound", sound, DDA::Attr().Written(!sound.empty()).ListProvider("sound_browser"));
        DDA::Property("video", video, DDA::Attr().Written(!video.empty()));
        DDA::EndGroup();
    }
    if (DDA::BeginGroup("camera"))
    {
        DDA::Property("name", cameraPath, DDA::Attr().Written(!cameraPath.IsEmpty()).ListFunction(&SignalsDetail::ListCameraPaths));
        DDA::Property("loop", loop, DDA::Attr().Written(loop));
        DDA::Property("not_synced", notSynced, DDA::Attr().Written(notSynced));
        DDA::Property("disable_cancel", disableCancel, DDA::Attr().Written(disableCancel));
        DDA::Property("smooth_begin", smoothBegin, DDA::Attr().Written(!smoothBegin));
        DDA::Property("smooth_end", smoothEnd, DDA::Attr().Written(!smoothEnd));
        DDA::EndGroup();
    }
    DDA::Property("quant_mode", quantMode, DDA::Attr().Written(quantMode != 1).Enumeration(SignalsDetail::kQuantModes));
    SignalsDetail::IdProperty("event_on_next", eventOnNext, "helper_event_browser");
    SignalsDetail::IdProperty("event_on_cancel", eventOnCancel, "helper_event_browser");
    SignalsDetail::IdProperty("trigger_on_next", triggerOnNext, "trigger_browser");
    SignalsDetail::IdProperty("trigger_on_cancel", triggerOnCancel, "trigger_browser");
    DDA::Property("do_not_store_camera", doNotStoreCamera, DDA::Attr().Written(doNotStoreCamera));
    DDA::Property("do_not_restore_camera", doNotRestoreCamera, DDA::Attr().Written(doNotRestoreCamera));
    DDA::Property("force_auto_complete", forceAutoComplete, DDA::Attr().Written(forceAutoComplete));
}

void ScenarioMessage::Begin()
{
    const eScenarioHooks& hooks = ScenarioHooks();
    if (!sound.empty() && hooks.playSound2D)
        hooks.playSound2D(sound);
    if (cameraPath.IsEmpty())
        return;
    if (!doNotStoreCamera && hooks.storeCamera)
        hooks.storeCamera();
    const uint32_t flags = (loop ? 1u : 0u) | (notSynced ? 0u : 2u) | (smoothBegin ? 4u : 0u);
    if (hooks.playPath)
        hooks.playPath(cameraPath.tag, flags);
}

void ScenarioMessage::End()
{
    const eScenarioHooks& hooks = ScenarioHooks();
    if (hooks.stopPath)
        hooks.stopPath();
    if (!doNotRestoreCamera && !cameraPath.IsEmpty() && hooks.restoreCamera)
        hooks.restoreCamera(smoothEnd);
    Reset();
}

bool ScenarioMessage::CameraFinished() const
{
    return !cameraPath.IsEmpty() && !(ScenarioHooks().pathRunning && ScenarioHooks().pathRunning());
}

std::vector<std::string> CameraPathList()
{
    std::vector<std::string> names{std::string()};
    if (ScenarioHooks().pathNames)
        for (std::string& name : ScenarioHooks().pathNames())
            names.push_back(std::move(name));
    return names;
}

void StartScenarioMessage(ScenarioMessage& message, const void* owner)
{
    if (!ScenarioState())
        SetScenarioState(true);
    if (message.quantMode == 0)
    {
        const eScenarioHooks& hooks = ScenarioHooks();
        if (!(hooks.gameClientServicePause && hooks.gameClientServicePause(true)))
            Core::QuantControl().Pause(owner);
    }
    message.Begin();
}

void FinishScenarioMessage(ScenarioMessage& message, const void* owner)
{
    if (ScenarioState())
        SetScenarioState(false);
    if (message.quantMode == 0)
    {
        const eScenarioHooks& hooks = ScenarioHooks();
        if (!(hooks.gameClientServicePause && hooks.gameClientServicePause(false)))
            Core::QuantControl().Unpause(owner);
    }
    message.End();
}

bool ScenarioState()
{
    return SignalsDetail::scenarioState.load();
}

void SetScenarioState(bool on)
{
    SignalsDetail::scenarioState.store(on);
    Events::Dialog::cmScenario changed(on);
    SendEvent(changed);
}
}
