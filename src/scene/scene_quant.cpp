// One simulation step of the scene (SceneQuant, on "quant") and its post-step phases
// (ScenePostQuant, on main_loop). The phase order is fixed: every machine of a battle runs it alike.

#include "scene/scene.h"

#include "base/debug_stack.h"
#include "base/quant_control.h"
#include "platform/perf_counter.h"
#include "scene/map_border.h"
#include "scene/mission_records.h"
#include "scene/scene_events.h"
#include "scene/scene_variables.h"
#include "text/format.h"
#include "text/randomizer.h"

namespace Scene
{
    namespace SceneQuantDetail
    {
        std::atomic<int32_t> itemPhase{0};
        eSectionObserver sectionObserver;

        constexpr float kVisibilityPeriodSeconds = 0.25f;
    }

    int32_t QuantItemPhase() { return SceneQuantDetail::itemPhase.load(); }
    void SetQuantItemPhase(int32_t phase) { SceneQuantDetail::itemPhase.store(phase); }

    void SetSectionObserver(eSectionObserver observer) { SceneQuantDetail::sectionObserver = std::move(observer); }

    eSceneRandomSection::eSceneRandomSection(const char* sectionName)
        : name(sectionName), drawCount(XRnd::CurrentRandomizer().Count())
    {
        if (SceneQuantDetail::sectionObserver)
            SceneQuantDetail::sectionObserver(name, drawCount);
    }

    void eScene::RunEntityUpdate(int32_t kind, eSceneEntity* entity)
    {
        XRnd::eRandomizer& previous =
            XRnd::SetCurrentRandomizer(entity->IsLocal() ? static_cast<XRnd::eRandomizer&>(XRnd::EntityLocalRandomizer())
                                                         : static_cast<XRnd::eRandomizer&>(XRnd::SyncedGlobalRandomizer()));
        SetCurrentUpdateEntity(entity);
        switch (kind)
        {
        case 1:
            entity->EarlyUpdate();
            break;
        case 0:
            entity->MainUpdate();
            break;
        default:
            entity->Quant();
            entity->DeltaQuant();
            break;
        }
        if (!entity->HasFlag(ENTITY_WANTS_UPDATES) || entity->HasFlag(ENTITY_DELETED))
            entity->SetFlag(ENTITY_IN_UPDATE_LIST, false);
        else
            updateList.push_back(entity);
        SetCurrentUpdateEntity(nullptr);
        XRnd::SetCurrentRandomizer(previous);
    }

    void eScene::EntityUpdatePass(int32_t kind)
    {
        // The swap keeps the capacity of both lists, so a pass allocates nothing once warm.
        thread_local std::vector<eSceneEntity*> taken;
        taken.clear();
        taken.swap(updateList);
        for (eSceneEntity* entity : taken)
            RunEntityUpdate(kind, entity);
        taken.clear();
    }

    void eScene::RefreshVisibility()
    {
        for (eSceneEntity* entity : entities)
        {
            entity->SetFlag(ENTITY_VISIBLE_SIDE0, entity->IsVisibleToSide(0));
            entity->SetFlag(ENTITY_VISIBLE_SIDE1, entity->IsVisibleToSide(1));
        }
    }

    void eScene::SceneQuant()
    {
        Core::eScope scope("scene:quant");
        MissionTimer().TickTimer();
        CallService(eService::ScenarioManagerStep);
        if (pro_sleepQuant > 0)
        {
            int64_t until = Platform::PerfCounter() + int64_t(pro_sleepQuant) * (Platform::PerfFrequency() / 1000);
            while (Platform::PerfCounter() < until)
            {
            }
        }
        Events::Scene::cmQuantEntitySync sync;
        SendEvent(sync);
        CallService(eService::RegistratorsStep);
        CallService(eService::GameControlStep);
        {
            Core::eScope visibility("scene:quant.upvbu");
            int32_t now = Core::CurrentQuant();
            int32_t period = Core::SecondsToQuants(SceneQuantDetail::kVisibilityPeriodSeconds);
            bool refresh = true;
            if (nextVisibilityQuant == 0)
                nextVisibilityQuant = now + period;
            else if (now < nextVisibilityQuant)
                refresh = false;
            else
                nextVisibilityQuant += period;
            if (refresh)
                RefreshVisibility();
        }
        {
            eSceneRandomSection section("triggers");
            Core::eScope phase("scene:quant.trig");
            CallService(eService::MissionTriggers);
        }
        {
            eSceneRandomSection section("animation");
            Core::eScope phase("scene:quant.anim");
            CallService(eService::AnimationStep);
        }
        {
            eSceneRandomSection section("SS.Collide");
            Core::eScope phase("scene:quant.collide");
            CallService(eService::CollisionPass);
        }
        {
            Core::eScope phase("scene:async.quant");
        }
        {
            eSceneRandomSection section("entity.before");
            Core::eScope phase("scene:quant.ebf");
            EntityUpdatePass(1);
        }
        if (Ask(Queries().bodyHasContacts))
        {
            eSceneRandomSection section("contacts");
            Core::eScope phase("scene:quant.contacts");
            CallService(eService::ResolveContacts);
        }
        {
            eSceneRandomSection section("bullets");
            Core::eScope phase("scene:quant.bullets");
            CallService(eService::BulletsStep);
        }
        {
            eSceneRandomSection section("damages");
            Core::eScope phase("scene:quant.dmg");
            CallService(eService::DamageQuant);
        }
        SetQuantItemPhase(1);
        EntityUpdatePass(0);
        RunQuantItems();
        {
            Core::eScope phase("scene:quant:entity_1");
            eSceneRandomSection section("entity.after");
            EntityUpdatePass(2);
        }
        if (dbg_inventory != 0)
        {
            for (eSceneEntity* entity : entities)
                if (!entity->HasFlag(ENTITY_DELETED))
                    entity->InventorySelfCheck();
        }
        {
            eSceneRandomSection section("squads");
            CallService(eService::SquadsStep);
        }
        {
            Core::eScope phase("scene:quant.particles");
            eSceneRandomSection section("particles");
            CallService(eService::ParticlesStep);
        }
        {
            eSceneRandomSection section("fogmap");
            Core::eScope phase("scene:quant.fog");
            CallService(eService::FogStep);
        }
        if (Ask(Queries().faderActive))
            CallService(eService::FaderUpdate);
        if (Ask(Queries().serverMaster))
        {
            // The set is keyed by address; peers and replays must see the sends in an order that is
            // the same on every machine, so they go out by entity id.
            std::vector<eSceneEntity*> changed(broadcastSet.begin(), broadcastSet.end());
            std::stable_sort(changed.begin(), changed.end(),
                             [](const eSceneEntity* a, const eSceneEntity* b) { return a->id < b->id; });
            broadcastSet.clear();
            for (eSceneEntity* entity : changed)
                if (!entity->HasFlag(ENTITY_DELETED) && !entity->IsLocal())
                    entity->BroadcastState(entity->flags & ~0xFFFFu);
        }
        if (!Ask(Queries().environmentFrozen))
            CallService(eService::EnvironmentTransition);
        {
            Core::eScope phase("scene:quant.ecexec");
            CallService(eService::ExecuteEntityCommands);
        }
    }

    void eScene::ScenePostQuant()
    {
        Core::QuantControl().PushInQuant(true);
        SwapPendingMapBorder();
        if (!sounds.empty())
        {
            Core::eScope scope("scene:quant.psig");
            std::vector<eSoundRequest> playing;
            playing.swap(sounds);
            for (const eSoundRequest& request : playing)
                if (Queries().playSound)
                    Queries().playSound(request);
        }
        {
            eSceneRandomSection section("entity.cleanup");
            Core::eScope scope("scene:quant.ecl");
            if (TakeDeletionPending())
                SceneDeleteMarkedEntities();
            CallService(eService::RemoveExpiredVisibilityPatches);
            CallService(eService::PathPlannerStep);
        }
        {
            eSceneRandomSection section("light");
            Core::eScope scope("scene:quant.light");
            CallService(eService::GlobalLightUpdate);
        }
        if (!Core::QuantControl().IsPaused())
            CallService(eService::SendGameMessages, eFormat("103 %1%").Arg(Core::CurrentQuant()).c_str());
        if (Ask(Queries().serverMaster))
        {
            Core::eScope scope("scene:quant.ecsend");
            CallService(eService::FlushEntityCommands);
        }
        Core::QuantControl().PopInQuant();
    }

    void eScene::SceneDeleteMarkedEntities()
    {
        SetDeletingEntities(true);
        std::vector<eSceneEntity*> kept;
        std::vector<eSceneEntity*> moved;
        moved.reserve(64);
        kept.reserve(entities.size());
        for (eSceneEntity* entity : entities)
            (entity->HasFlag(ENTITY_MARKED_FOR_DELETION) ? moved : kept).push_back(entity);
        entities.swap(kept);
        for (eSceneEntity* entity : moved)
        {
            // The land entity is compared by address elsewhere; a freed one must not be found again.
            if (entity == LandEntity())
                SetLandEntity(nullptr);
            entity->Destroy();
            std::erase(updateList, entity);
            broadcastSet.erase(entity);
            CallService(eService::UnregisterEntity);
            entity->Release();
        }
        SetDeletingEntities(false);
    }
}
