// The scene's synchronisation check: every value that must be equal on all machines of a battle,
// fed into the checker in a fixed order.

#include "scene/scene.h"

#include "base/quant_control.h"
#include "base/quant_task.h"
#include "base/syncer.h"
#include "scene/mission_records.h"
#include "text/randomizer.h"

#include <string>

namespace Scene
{
    void CheckSyncedSceneState(eSyncer& syncer)
    {
        const eSceneQueries& queries = Queries();
        int32_t quant = Core::CurrentQuant();
        syncer.SyncInt("eQuant::Current().GetPureValue()", &quant, __FILE__, __LINE__);
        std::string difficulty = queries.difficulty ? queries.difficulty() : std::string();
        syncer.SyncText("Scene::Manager()->Difficulty()", difficulty, __FILE__, __LINE__);
        int32_t fogType = queries.fogType ? queries.fogType() : 0;
        std::string fogText = std::to_string(fogType);
        syncer.SyncRaw("Scene::Fog().Type()", &fogType, sizeof(fogType), __FILE__, __LINE__, fogText.c_str());
        bool clipEnabled = false;
        syncer.SyncBool("Precision::Details::clipEnabled", &clipEnabled, __FILE__, __LINE__);
        XRnd::eRandomizer& synced = XRnd::SyncedGlobalRandomizer();
        uint32_t count = synced.Count();
        syncer.SyncUInt("XRnd::Synced().Count()", &count, __FILE__, __LINE__);
        int32_t seed = int32_t(synced.Seed());
        syncer.SyncInt("XRnd::Synced().Seed()", &seed, __FILE__, __LINE__);
        if (eScene* scene = CurrentScene())
        {
            for (eSceneEntity* entity : scene->Entities())
                if (!entity->IsLocal())
                    entity->Sync(syncer);
        }
        // The mission records are the scene's own synchronised quantable, registered after the
        // kernel's.
        const int32_t kernelCount = queries.syncedQuantableCount ? queries.syncedQuantableCount() : 0;
        int32_t syncedCount = kernelCount + 1;
        syncer.SyncInt("synced_count", &syncedCount, __FILE__, __LINE__);
        if (kernelCount != 0 && queries.checkQuantables)
            queries.checkQuantables(syncer);
        CheckMissionRecords(syncer);
        if (queries.checkBullets)
            queries.checkBullets(syncer);
        if (queries.checkDamages)
            queries.checkDamages(syncer);
        if (queries.checkCoverCache)
            queries.checkCoverCache(syncer);
        if (queries.checkPather)
            queries.checkPather(syncer);
        if (queries.checkSquads)
            queries.checkSquads(syncer);
        if (queries.checkContacts)
            queries.checkContacts(syncer);
        if (queries.checkMission)
            queries.checkMission(syncer);
        Core::eQuantTaskManager::Instance().DumpState(syncer);
    }
}
