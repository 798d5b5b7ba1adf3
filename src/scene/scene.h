#pragma once
// The scene: the world of one battle. There is at most one at a time. Its owner (the scene manager)
// constructs it, calls SceneCreate, keeps it as the current scene, loads the scene files into it,
// calls SceneInit, and at the end calls SceneDestroy and drops its reference. Between SceneInit and
// SceneDestroy the scene runs one update step (SceneQuant) on every cmQuant, on the "quant" thread,
// and its post-step phases (ScenePostQuant) on main_loop at every cmFrameFinallyQuant whose frame
// flags carry FRAME_SIMULATE.
//
// The order of every phase is fixed, because two machines of a networked battle must do the same
// work in the same order to stay in lock-step: entity updates walk updateList in order, quant items
// run per owner in ascending entity id, and CheckSyncedSceneState feeds the synchronised state in a
// fixed order. The scene calls the services of other subsystems through the slots of
// scene/scene_services.h.
//
// State that lives for one battle belongs to the scene. Saving and loading mid-battle, a second scene
// in the same process (tests, the encyclopedia preview, a replay beside a live game) and replay
// seeking all need one owner of it. A module that keeps per-battle state outside the scene object
// gives it one reset and lists that reset in ResetBattleState, which SceneDestroy calls last, so that
// the next battle starts from clean state however the last one ended; the scene test of a second
// battle checks every listed module. New per-battle state follows this rule.
//
// Threads: SceneCreate and SceneDestroy on main_loop; SceneInit on the loading thread (or main_loop)
// inside the in-quant state; SceneQuant on "quant", its first item pass optionally on the
// "scene_quant_job" workers; ScenePostQuant on main_loop. `lock` guards only the pending items.

#include "base/event.h"
#include "base/task_thread.h"
#include "data/resource.h"
#include "scene/scene_entity.h"
#include "scene/scene_services.h"
#include "text/inline_arena.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

class eSyncer;

namespace Scene
{
    class eRegisteredEntity;

    enum eSceneStage : int32_t
    {
        None = 0,
        Running = 1,
        Loading = 2,
        Destroying = 3,
    };

    // Process-wide scene values.
    eSceneStage SceneStage();
    void SetSceneStage(eSceneStage stage);
    bool IsDeletingEntities();
    eSceneEntity* CurrentUpdateEntity();
    void SetCurrentUpdateEntity(eSceneEntity* entity);
    int32_t QuantItemPhase();
    eSceneEntity* LandEntity();
    void SetLandEntity(eSceneEntity* entity);
    // The deletion-pending flag, set by entity deletion and consumed by ScenePostQuant.
    void SetDeletionPending();
    bool DeletionPending();
    // Clears the flag and tells whether it was set.
    bool TakeDeletionPending();
    void SetDeletingEntities(bool on);
    void SetQuantItemPhase(int32_t phase);

    // Pool sizes: the paint pool has min(cores, 8) threads; the quant pool follows
    // "dev_maxClientQuantThreads" (0 none, negative cores / 2 + 1, at most 4).
    int32_t PaintPoolSize(int32_t processors);
    int32_t QuantWorkerCount(int32_t setting, int32_t processors);
    // The share [floor(L*i/n), floor(L*(i+1)/n)) of worker i out of n, computed in float.
    std::pair<int32_t, int32_t> QuantShare(int32_t length, int32_t index, int32_t count);

    // Ids that restart with every scene: -1 outside a scene, 0 after cmSceneCreate; Next gives 1 first.
    class eSceneIdGenerator : public eEventable
    {
    public:
        eSceneIdGenerator();
        int32_t Next() { return ++counter; }
        int32_t Value() const { return counter; }
        void OnEvent(eEvent& event) override;

    private:
        int32_t counter = -1;
    };
    eSceneIdGenerator& SceneIds();

    // A named section of the step: the name and the draw count of the thread's current randomizer
    // when it starts. An observer (diagnostics, tests) sees each section start.
    class eSceneRandomSection
    {
    public:
        explicit eSceneRandomSection(const char* name);
        const char* name;
        uint32_t drawCount;
    };
    using eSectionObserver = std::function<void(const char* name, uint32_t drawCount)>;
    void SetSectionObserver(eSectionObserver observer);

    struct eSceneQuantItem
    {
        eSceneEntity* owner = nullptr;
        std::function<void()> callable;
        uint8_t* done = nullptr;
    };

    // One owner's items in queue order. The first 16 live inside the node (map nodes never move), so
    // the common owner queues its step's items without a heap allocation.
    struct eOwnerItems
    {
        static constexpr size_t kInlineItems = 16;
        using eAllocator = eInlineArenaAllocator<eSceneQuantItem, kInlineItems>;

        eOwnerItems() : items(eAllocator(arena)) { items.reserve(kInlineItems); }
        eOwnerItems(const eOwnerItems&) = delete;
        eOwnerItems& operator=(const eOwnerItems&) = delete;

        eSceneEntity* owner = nullptr;
        eInlineArena<eSceneQuantItem, kInlineItems> arena;
        std::vector<eSceneQuantItem, eAllocator> items;
    };
    using eQuantItemMap = std::map<uint32_t, eOwnerItems>;
    using eOwnerList = std::vector<std::pair<eSceneEntity*, eOwnerItems*>>;

    void RunQuantItem(eSceneQuantItem& item);

    class eSceneQuantTask : public Core::eTaskThread::eTask
    {
    public:
        // The argument is the address of the owner list.
        void Run(uint64_t argument) override { Execute(*reinterpret_cast<const eOwnerList*>(argument)); }
        virtual void Execute(const eOwnerList& owners);

        int32_t index = -1;
        int32_t count = -1;
    };

    class eScene : public eResource, public eEventable
    {
    public:
        eScene();
        ~eScene() override;

        void SceneCreate();
        void SceneInit();
        void SceneDestroy();

        void OnEvent(eEvent& event) override;

        // One simulation step and the post-step phases.
        void SceneQuant();
        void ScenePostQuant();
        void SceneDeleteMarkedEntities();
        void RunEntityUpdate(int32_t kind, eSceneEntity* entity);
        void SpawnSceneEntities(const std::vector<eSceneEntity*>& list);

        // Adds an entity (one reference held) and puts it into the update list when it wants updates.
        void AddEntity(eSceneEntity* entity);
        void AddToUpdateList(eSceneEntity* entity);
        // The master broadcasts the entity's state at the end of the step.
        void MarkStateChanged(eSceneEntity* entity);
        void QueueSound(const std::string& name, const float position[3], eSceneEntity* entity, bool looped);

        // Quant items: phase-1 items of CurrentUpdateEntity, follow-ups (phase 2) of a given owner.
        void PostQuantItem(std::function<void()> callable);
        void PostQuantItemWithFlag(uint8_t* done, std::function<void()> callable);
        void PostFollowUpItem(eSceneEntity* owner, std::function<void()> callable);
        void QueueQuantItem(eSceneQuantItem item, int32_t phase);
        void RunQuantItems();

        void ApplyPlaceEnteringRule();
        bool NoFlaggedActorOfPlayer(uint8_t player) const;

        // The actors by id: the actor registrator's map, which the scene walks.
        const std::map<uint16_t, eRegisteredEntity*>& Actors() const;

        // The entities painted this frame, with their paint flags; rebuilt by the paint task.
        struct ePaintEntry
        {
            eSceneEntity* entity = nullptr;
            uint32_t flags = 0;
        };
        std::vector<ePaintEntry>& PaintList() { return paintList; }

        const std::vector<eSceneEntity*>& Entities() const { return entities; }
        const std::vector<eSceneEntity*>& UpdateList() const { return updateList; }
        const std::set<eSceneEntity*>& BroadcastSet() const { return broadcastSet; }
        const std::vector<eSoundRequest>& Sounds() const { return sounds; }
        int32_t NextVisibilityQuant() const { return nextVisibilityQuant; }
        bool Destroying() const { return destroying; }
        eTaskExecutor& PaintPool() { return *paintPool; }
        eTaskExecutor& QuantPool() { return *quantPool; }
        size_t PendingItemCount();

    private:
        void EntityUpdatePass(int32_t kind);
        void RefreshVisibility();
        void RunItemsSerially(eQuantItemMap& items);
        void SubscribeScreenMode(bool on);

        std::vector<eSceneEntity*> updateList;
        std::set<eSceneEntity*> broadcastSet;
        std::vector<eSceneEntity*> entities;
        std::vector<eSoundRequest> sounds;
        int32_t nextVisibilityQuant = 0;
        bool destroying = false;
        std::vector<ePaintEntry> paintList;
        std::unique_ptr<eTaskExecutor> paintPool;
        std::mutex lock;
        eQuantItemMap pendingItems;
        eQuantItemMap runningItems;
        std::unique_ptr<eTaskExecutor> quantPool;
        int64_t startTicks = 0;
        bool screenModeSubscribed = false;
    };

    // The current scene (kept by the scene manager), or null.
    eScene* CurrentScene();
    void SetCurrentScene(eScene* scene);
    bool IsSceneDestroying();

    // Forgets every module's per-battle state: the players and their diplomacy, the scene files'
    // bookkeeping and heightmap lands, the trace world's hooks and the scenario records.
    void ResetBattleState();

    // Feeds every value that must be equal on all machines into the checker, in a fixed order.
    void CheckSyncedSceneState(eSyncer& syncer);
}
