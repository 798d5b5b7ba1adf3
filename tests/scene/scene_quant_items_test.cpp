#include "scene_test_support.h"

#include "base/task_thread.h"

#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <thread>

namespace KvSceneItemsTest
{
    using namespace KvSceneTest;
    using Scene::eScene;

    class SceneItems : public eRunningSceneFixture
    {
    };

    TEST_F(SceneItems, SerialItemsRunByAscendingOwnerIdInQueueOrder)
    {
        std::vector<std::string> ran;
        std::map<uint32_t, uint8_t> doneFlags{{3, 0}, {5, 0}, {7, 0}};
        for (uint32_t id : {7u, 3u, 5u})
        {
            Add(id).onMain = [&, id](eTestEntity&) {
                scene->PostQuantItem([&ran, id] { ran.push_back(std::to_string(id) + "a"); });
                scene->PostQuantItemWithFlag(&doneFlags[id], [&ran, &doneFlags, id] {
                    EXPECT_EQ(doneFlags[id], 0) << "the flag is set after the callable returns";
                    ran.push_back(std::to_string(id) + "b @" + TopScope());
                });
            };
        }
        Step();
        EXPECT_EQ(ran, (std::vector<std::string>{"3a", "3b @sqi:exec", "5a", "5b @sqi:exec", "7a", "7b @sqi:exec"}));
        EXPECT_EQ(doneFlags, (std::map<uint32_t, uint8_t>{{3, 1}, {5, 1}, {7, 1}}));
        EXPECT_EQ(scene->PendingItemCount(), 0u);
        EXPECT_EQ(Scene::QuantItemPhase(), 0);
    }

    TEST_F(SceneItems, QueueingInTheWrongPhaseOrWithoutOwnerIsFatal)
    {
        eTestEntity& owner = Add(1);
        struct eCase
        {
            int32_t phase;
            bool withCurrentOwner;
            bool followUp;
            const char* message;
        };
        const eCase cases[] = {
            {1, false, false, "incorrect owner"},
            {0, true, false, "incorrect phase"},
            {2, true, false, "incorrect phase"},
            {1, true, true, "incorrect phase"},
            {0, true, true, "incorrect phase"},
            {1, true, false, ""},
            {2, true, true, ""},
        };
        for (const eCase& c : cases)
        {
            Scene::SetQuantItemPhase(c.phase);
            Scene::SetCurrentUpdateEntity(c.withCurrentOwner ? &owner : nullptr);
            std::string message = FatalMessage([&] {
                if (c.followUp)
                    scene->PostFollowUpItem(&owner, [] {});
                else
                    scene->PostQuantItem([] {});
            });
            EXPECT_EQ(message, c.message) << "phase " << c.phase << (c.followUp ? " follow-up" : " item");
        }
        Scene::SetQuantItemPhase(2);
        EXPECT_EQ(FatalMessage([&] { scene->PostFollowUpItem(nullptr, [] {}); }), "incorrect owner");
        Scene::SetQuantItemPhase(0);
        Scene::SetCurrentUpdateEntity(nullptr);
        EXPECT_EQ(scene->PendingItemCount(), 2u);
    }

    TEST_F(SceneItems, WorkerSharesSplitTheOwnerList)
    {
        struct eCase
        {
            int32_t length, count;
            std::vector<std::pair<int32_t, int32_t>> shares;
        };
        const eCase cases[] = {
            {10, 3, {{0, 3}, {3, 6}, {6, 10}}},
            {2, 4, {{0, 0}, {0, 1}, {1, 1}, {1, 2}}},
            {0, 2, {{0, 0}, {0, 0}}},
            {7, 1, {{0, 7}}},
        };
        for (const eCase& c : cases)
        {
            std::vector<std::pair<int32_t, int32_t>> shares;
            for (int32_t i = 0; i < c.count; ++i)
                shares.push_back(Scene::QuantShare(c.length, i, c.count));
            EXPECT_EQ(shares, c.shares) << c.length << " owners on " << c.count;
        }
    }

    TEST_F(SceneItems, PoolRunsEachOwnerOnOneWorkerAndFollowUpsOnTheStepThread)
    {
        Scene::dev_maxClientQuantThreads = 2;
        std::mutex guard;
        std::map<uint32_t, std::vector<int>> order;
        std::map<uint32_t, std::set<std::string>> threads;
        std::vector<std::string> followUpThreads;
        for (uint32_t id = 1; id <= 9; ++id)
        {
            Add(id).onMain = [&, id](eTestEntity& self) {
                for (int k = 0; k < 5; ++k)
                    scene->PostQuantItem([&, id, k] {
                        std::lock_guard<std::mutex> lock(guard);
                        order[id].push_back(k);
                        threads[id].insert(Core::CurrentThreadName());
                        EXPECT_TRUE(Core::IsQuantJobThread());
                        EXPECT_EQ(XRnd::CurrentRandomizer().Name(), "synced_global");
                    });
                scene->PostQuantItem([&, id, owner = &self] {
                    scene->PostFollowUpItem(owner, [&] { followUpThreads.push_back(Core::CurrentThreadName()); });
                });
            };
        }
        Step();
        ASSERT_EQ(order.size(), 9u);
        for (auto& [id, ks] : order)
        {
            EXPECT_EQ(ks, (std::vector<int>{0, 1, 2, 3, 4})) << "owner " << id;
            ASSERT_EQ(threads[id].size(), 1u);
            EXPECT_EQ(threads[id].begin()->rfind("scene_quant_job_", 0), 0u) << *threads[id].begin();
        }
        EXPECT_EQ(followUpThreads, std::vector<std::string>(9, Core::CurrentThreadName()));

        Scene::dev_maxClientQuantThreads = 3;
        Step();
        EXPECT_EQ(scene->QuantPool().WorkerNames().size(), 3u);
        Scene::dev_maxClientQuantThreads = 0;
    }

    // Items (and their follow-ups) draw from their owner's generator whether they run on "quant" or
    // on the pool: a local owner's draws never reach the synchronised generator, and on the pool
    // concurrent draws lose none of their count.
    TEST_F(SceneItems, ItemsDrawFromTheirOwnersGeneratorWithAnyWorkerCount)
    {
        constexpr uint32_t kOwners = 16, kDraws = 2000;
        for (uint32_t id = 1; id <= kOwners; ++id)
            Add(id, Scene::ENTITY_WANTS_UPDATES | (id % 2 ? Scene::ENTITY_LOCAL : 0u)).onMain = [&](eTestEntity& self) {
                scene->PostQuantItem([this, owner = &self] {
                    for (uint32_t k = 0; k < kDraws; ++k)
                        XRnd::CurrentRandomizer().Next();
                    scene->PostFollowUpItem(owner, [] { XRnd::CurrentRandomizer().Next(); });
                });
            };
        for (int32_t workers : {0, 4})
        {
            Scene::dev_maxClientQuantThreads = workers;
            uint32_t synced = XRnd::SyncedGlobalRandomizer().Count();
            uint32_t local = XRnd::EntityLocalRandomizer().Count();
            Step();
            EXPECT_EQ(XRnd::SyncedGlobalRandomizer().Count() - synced, kOwners / 2 * (kDraws + 1)) << workers << " workers";
            EXPECT_EQ(XRnd::EntityLocalRandomizer().Count() - local, kOwners / 2 * (kDraws + 1)) << workers << " workers";
        }
        Scene::dev_maxClientQuantThreads = 0;
    }

    TEST_F(SceneItems, AnOwnerKeepsQueueOrderPastItsInlineRoom)
    {
        for (int32_t workers : {0, 2})
        {
            Scene::dev_maxClientQuantThreads = workers;
            std::vector<int> ran;
            eTestEntity& owner = Add(uint32_t(10 + workers));
            owner.onMain = [&](eTestEntity&) {
                for (int k = 0; k < 40; ++k)
                    scene->PostQuantItem([&ran, k] { ran.push_back(k); });
            };
            Step();
            ASSERT_EQ(ran.size(), 40u) << workers << " workers";
            for (int k = 0; k < 40; ++k)
                EXPECT_EQ(ran[size_t(k)], k) << workers << " workers";
            owner.onMain = nullptr;
        }
        Scene::dev_maxClientQuantThreads = 0;
    }
}
