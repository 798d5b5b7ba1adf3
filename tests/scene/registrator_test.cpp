#include "core/debug_print.h"
#include "scene/registered_entity.h"
#include "scene/registrator.h"
#include "scene/scene_events.h"
#include "scene/scene_file_events.h"
#include "scene/scene_test_support.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace KvRegistratorTest
{
    using Scene::eRegisteredEntity;

    // A fresh scene's id pools for every test, forgotten again at its end.
    class Registrators : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            Events::Scene::cmSceneCreate created;
            SendEvent(created);
            Scene::ClearRemapTables();
        }
        void TearDown() override
        {
            for (eRegisteredEntity* entity : made)
            {
                if (Scene::FindRegisteredEntity(entity->id) == entity)
                    Scene::RegisterEntity(entity, false);
                entity->Release();
            }
            Scene::ActorRegistrator().actors.clear();
            Events::Scene::cmSceneDestroy destroyed;
            SendEvent(destroyed);
        }

        eRegisteredEntity* Make(int origin, bool actor = false, uint32_t id = Scene::kNoEntityId, uint16_t actorId = 0)
        {
            made.push_back(eReferenced::New<eRegisteredEntity>());
            eRegisteredEntity* e = made.back();
            e->SetOrigin(origin);
            e->isActor = actor;
            e->id = id;
            e->actorId = actorId;
            return e;
        }

        void FileRead(uint32_t loadEvent, bool after)
        {
            if (loadEvent == Events::Scene::cmSC_LoadMap::kId)
            {
                Events::Scene::cmSC_LoadMap event(after);
                SendEvent(event);
            }
            else
            {
                Events::Scene::cmSC_LoadMission event(after);
                SendEvent(event);
            }
        }

        std::vector<eRegisteredEntity*> made;
    };

    TEST_F(Registrators, FirstIdsOfEachRange)
    {
        struct Case
        {
            const char* what;
            int origin;
            bool local, clientSpawned;
            uint32_t entityId;
            uint16_t actorId;
        };
        const Case cases[] = {
            {"mission", 2, false, false, 32768, 1},
            {"map", 1, false, false, 0, 10001},
            {"game", 0, false, false, 32769, 2},
            {"client-spawned", 2, false, true, 98304, 20001},
            {"local", 2, true, false, 65536, 3},
        };
        for (const Case& c : cases)
        {
            eRegisteredEntity* e = Make(c.origin, true);
            e->SetFlag(Scene::ENTITY_LOCAL, c.local);
            Scene::RegisterEntity(e, true, c.clientSpawned);
            EXPECT_EQ(e->id, c.entityId) << c.what;
            EXPECT_EQ(e->actorId, c.actorId) << c.what;
            EXPECT_EQ(Scene::FindRegisteredEntity(e->id), e) << c.what;
            EXPECT_EQ(Scene::FindActorById(e->actorId), e) << c.what;
        }
        EXPECT_EQ(Scene::FindActorById(0), nullptr);
    }

    TEST_F(Registrators, TakenIdsAreRemappedUntilTheirFileEnds)
    {
        FileRead(Events::Scene::cmSC_LoadMission::kId, false);
        eRegisteredEntity* first = Make(2, false, 32770);
        Scene::RegisterEntity(first, true);
        EXPECT_EQ(first->id, 32770u) << "a free id is kept";

        Debug::eOutputCapture quiet;
        eRegisteredEntity* clash = Make(2, false, 32770);
        Scene::RegisterEntity(clash, true);
        EXPECT_EQ(clash->id, 32768u) << "the lowest free id of the same range";
        EXPECT_EQ(quiet.Text().find("Remap actor_id"), std::string::npos) << "entities remap silently";

        uint32_t link = 32770;
        Scene::RemapEntityId(link);
        EXPECT_EQ(link, 32768u) << "a later reference in the same file finds the remapped entity";
        uint32_t other = 32771;
        Scene::RemapEntityId(other);
        EXPECT_EQ(other, 32771u);

        FileRead(Events::Scene::cmSC_LoadMission::kId, true);
        link = 32770;
        Scene::RemapEntityId(link);
        EXPECT_EQ(link, 32770u) << "the table is empty after the file";

        // Map remaps last only while the map is read, and only in range 0.
        eRegisteredEntity* mapEntity = Make(1, false, 5);
        Scene::RegisterEntity(mapEntity, true);
        eRegisteredEntity* mapClash = Make(1, false, 5);
        Scene::RegisterEntity(mapClash, true);
        EXPECT_EQ(mapClash->id, 0u);
        FileRead(Events::Scene::cmSC_LoadMission::kId, true);
        uint32_t mapLink = 5;
        Scene::RemapEntityId(mapLink);
        EXPECT_EQ(mapLink, 0u) << "the mission's end leaves map remaps alone";
        FileRead(Events::Scene::cmSC_LoadMap::kId, true);
        mapLink = 5;
        Scene::RemapEntityId(mapLink);
        EXPECT_EQ(mapLink, 5u);
    }

    TEST_F(Registrators, ActorRemapsWriteOneConsoleLine)
    {
        eRegisteredEntity* a = Make(2, true, Scene::kNoEntityId, 7);
        Scene::RegisterEntity(a, true);
        Debug::eOutputCapture capture;
        eRegisteredEntity* b = Make(2, true, Scene::kNoEntityId, 7);
        Scene::RegisterEntity(b, true);
        EXPECT_EQ(b->actorId, 1);
        const std::string text = capture.Text();
        const size_t at = text.find("Remap actor_id ");
        ASSERT_NE(at, std::string::npos);
        EXPECT_EQ(text.find("Remap actor_id ", at + 1), std::string::npos);
        uint16_t ref = 7;
        Scene::RemapActorId(ref);
        EXPECT_EQ(ref, 1);

        // An actor id outside every range belongs to the mission range and is treated as taken.
        eRegisteredEntity* outside = Make(2, true, Scene::kNoEntityId, 30000);
        Scene::RegisterEntity(outside, true);
        EXPECT_EQ(outside->actorId, 2);
        uint16_t far = 30000;
        Scene::RemapActorId(far);
        EXPECT_EQ(far, 2) << "references to it follow the actor like any remap";
    }

    TEST_F(Registrators, RecyclingAndHoldOff)
    {
        eRegisteredEntity* keeper = Make(2, true);
        Scene::RegisterEntity(keeper, true);
        ASSERT_EQ(keeper->actorId, 1);
        Scene::RegisterEntity(keeper, false);
        eRegisteredEntity* next = Make(2, true);
        Scene::RegisterEntity(next, true);
        EXPECT_EQ(next->actorId, 2) << "an actor without recycling keeps its id out of circulation";

        next->recycleActorId = true;
        Scene::RegisterEntity(next, false);
        eRegisteredEntity* again = Make(2, true);
        Scene::RegisterEntity(again, true);
        EXPECT_EQ(again->actorId, 2) << "a recycled actor id is free at once (no hold-off)";

        // Entity ids are held back for 60 s of steps: a fresh allocation avoids the released one.
        EXPECT_EQ(keeper->id, 32768u);
        eRegisteredEntity* fresh = Make(2);
        Scene::RegisterEntity(fresh, true);
        EXPECT_NE(fresh->id, 32768u);

        // A local entity never keeps its own id.
        eRegisteredEntity* local = Make(2, false, 32800);
        local->SetFlag(Scene::ENTITY_LOCAL, true);
        Scene::RegisterEntity(local, true);
        EXPECT_EQ(local->id, 65536u);
    }

    TEST_F(Registrators, ChangingAndMovingIds)
    {
        eRegisteredEntity* e = Make(2, true);
        Scene::RegisterEntity(e, true, true);
        ASSERT_EQ(e->id, 98304u);
        ASSERT_EQ(e->actorId, 20001);
        Scene::ChangeEntityId(e, 32900, 40);
        EXPECT_EQ(e->id, 32900u);
        EXPECT_EQ(e->actorId, 40);
        EXPECT_EQ(Scene::FindRegisteredEntity(32900), e);
        EXPECT_EQ(Scene::FindRegisteredEntity(98304), nullptr);
        EXPECT_EQ(Scene::FindActorById(40), e);
        EXPECT_EQ(Scene::FindActorById(20001), nullptr);

        Scene::MoveEntityToOrigin(e, 1);
        EXPECT_EQ(e->Origin(), 1);
        EXPECT_EQ(e->id, 0u);
        EXPECT_EQ(e->actorId, 10001);
        EXPECT_EQ(Scene::FindRegisteredEntity(0), e);
    }

    TEST_F(Registrators, ARangeThatRunsOutNamesItself)
    {
        Scene::eActorRegistrator& actors = Scene::ActorRegistrator();
        const std::string message = KvSceneTest::FatalMessage([&] {
            for (int i = 0; i < 10000; ++i)
                actors.Allocate(3);
        });
        EXPECT_NE(message.find("range 3"), std::string::npos) << message;
        EXPECT_NE(message.find("actor"), std::string::npos) << message;
        const std::string mission = KvSceneTest::FatalMessage([&] {
            for (int i = 0; i < 10000; ++i)
                actors.Allocate(1);
        });
        EXPECT_NE(mission.find("range 1 (origin \"mission\")"), std::string::npos) << mission;
    }

    TEST_F(Registrators, RegistrationsAreAnnounced)
    {
        struct eListener : eEventable
        {
            eListener() { Subscribe(Events::Scene::cmSC_EntityRegister::kId); }
            void OnEvent(eEvent& event) override
            {
                auto& typed = static_cast<Events::Scene::cmSC_EntityRegister&>(event);
                seen.push_back({typed.Get<0>(), typed.Get<1>()});
            }
            std::vector<std::pair<eRegisteredEntity*, bool>> seen;
        } listener;
        eRegisteredEntity* e = Make(2);
        Scene::RegisterEntity(e, true);
        Scene::MarkActive(e);
        Scene::MarkActive(e);
        EXPECT_EQ(Scene::EntityRegistrator().activeList.size(), 1u);
        Scene::RegisterEntity(e, false);
        EXPECT_TRUE(Scene::EntityRegistrator().activeList.empty());
        ASSERT_EQ(listener.seen.size(), 2u);
        EXPECT_TRUE(listener.seen[0].second);
        EXPECT_FALSE(listener.seen[1].second);
        EXPECT_EQ(e->id, 32768u) << "an unregistered entity keeps its id";
    }
}
