// Extenders on game entities: subscriptions and dispatch, direct slots, the registry, scene blocks,
// copies of definitions (shared and copied extenders), saved blocks, automatic extenders,
// reflected properties and interaction hooks.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/dda/dda.h"
#include "data/sdl_parser.h"
#include "data/sdl_writer.h"
#include "entity/game_entity.h"
#include "entity/interaction/interaction_handler.h"
#include "entity/interaction/interaction_info.h"
#include "entity_test_support.h"
#include "io/stream.h"

namespace ExtenderTest
{
    using Entity::eExtender;
    using Entity::eExtenderEventRecord;
    using KvEntityTest::eHeld;

    // Everything the extenders of a test heard, in order: "name:id:payload".
    std::vector<std::string>& Heard()
    {
        static std::vector<std::string> heard;
        return heard;
    }

    struct eProbe : eExtender
    {
        static inline int living = 0;
        eProbe() { ++living; }
        ~eProbe() override { --living; }
        void OnEvent(const eExtenderEventRecord& record) override
        {
            Heard().push_back(name.ToString() + ":" + std::to_string(record.id) + ":" + std::to_string(record.payload));
            if (spawnOnEvent && owner)
            {
                spawnOnEvent = false;
                eExtender* late = eReferenced::New<eProbe>();
                late->name = eTag("late");
                late->Subscribe(record.id, true);
                owner->AddExtender(late);
            }
        }
        void OnInteraction(uint16_t eventId, Interaction::eInfo& info) override
        {
            Heard().push_back(name.ToString() + ":interaction:" + std::to_string(eventId));
        }
        int32_t DirectIndex() const override { return slot; }
        bool IsFixed() const override { return fixed; }
        eResource* CreateSameClass() const override { return eReferenced::New<eProbe>(); }
        void CopyFrom(const eResource& source, uint32_t mode) override
        {
            eExtender::CopyFrom(source, mode);
            const auto& from = static_cast<const eProbe&>(source);
            value = from.value;
            slot = from.slot;
            fixed = from.fixed;
        }
        void Properties() override { DDA::Property("value", value); }
        void ReadBlock(int32_t phase, eSDLReader& reader) override
        {
            if (phase != 0)
                return;
            if (reader.ReadIdentifier(true) == "value")
                value = reader.ReadInteger();
            else
                reader.SkipBlock(true);
        }
        void Write(eSDLWriter& writer, const eResource* prototype) override
        {
            const auto* base = static_cast<const eProbe*>(prototype);
            if (Has(Entity::EXT_REFLECTED))
                eExtender::Write(writer, prototype);
            else if (!base || base->value != value)
                writer.BeginBlock().WriteWord("value").WriteInt32(value).EndBlock();
        }

        int32_t value = 0;
        int32_t slot = -1;
        bool fixed = true;
        bool spawnOnEvent = false;
    };

    eExtender* MakeProbe() { return eReferenced::New<eProbe>(); }
    eExtender* MakeLoose()
    {
        auto* probe = eReferenced::New<eProbe>();
        probe->fixed = false;
        return probe;
    }

    class Extenders : public KvEntityTest::eEntityFixture
    {
    protected:
        void SetUp() override
        {
            eEntityFixture::SetUp();
            Heard().clear();
        }

        static eGameEntity* Instance()
        {
            eGameEntity* entity = eReferenced::New<eGameEntity>();
            entity->flags &= ~eEntity::RAW;
            return entity;
        }

        static eProbe* Add(eGameEntity& entity, const char* name, uint32_t flags, int32_t slot = -1)
        {
            auto* probe = eReferenced::New<eProbe>();
            probe->name = eTag(name);
            probe->flags = flags;
            probe->slot = slot;
            entity.AddExtender(probe);
            return probe;
        }

        static std::string Written(eGameEntity& entity, const eGameEntity* prototype)
        {
            IO::eMemoryStream out;
            {
                eSDLWriter writer(out);
                entity.Write(writer, prototype);
                writer.Close();
            }
            return out.Content();
        }

        Entity::eExtenderRegistration probe{"probe", &MakeProbe};
        Entity::eExtenderRegistration loose{"loose", &MakeLoose};
    };

TEST_F(Extenders, DispatchReachesSubscribersInOrderOfAddition)
{
    eHeld<eGameEntity> entity(Instance());
    EXPECT_EQ(entity->FindExtender(eTag("a")), nullptr);
    EXPECT_EQ(entity->extenders, &Entity::EmptyExtenderSet());
    EXPECT_FALSE(entity->NeedsUpdate());

    eProbe* a = Add(*entity, "a", 1u << Entity::EE_MATRIX);
    eProbe* b = Add(*entity, "b", (1u << Entity::EE_MATRIX) | (1u << Entity::EE_NOTICE));
    Add(*entity, "c", 1u << Entity::EE_NOTICE);
    EXPECT_NE(entity->extenders, &Entity::EmptyExtenderSet());
    EXPECT_EQ(entity->extenders->mask, (1u << Entity::EE_MATRIX) | (1u << Entity::EE_NOTICE));

    entity->DispatchToExtenders(Entity::EE_MATRIX, 5);
    entity->NotifyExtenders(9);
    entity->DispatchToExtenders(Entity::EE_PAINT);   // nobody listens
    EXPECT_EQ(Heard(), (std::vector<std::string>{"a:7:5", "b:7:5", "b:10:9", "c:10:9"}));

    // Subscriptions: ids past 31 change nothing; a change is seen by the set's mask at once.
    Heard().clear();
    a->Subscribe(40, true);
    a->Subscribe(Entity::EE_MATRIX, false);
    b->Subscribe(Entity::EE_MATRIX, false);
    EXPECT_EQ(a->flags, 0u);
    EXPECT_EQ(entity->extenders->mask, 1u << Entity::EE_NOTICE);
    entity->DispatchToExtenders(Entity::EE_MATRIX);
    EXPECT_TRUE(Heard().empty());

    // One added while an event is dispatched hears that event in the same dispatch.
    a->Subscribe(Entity::EE_LINK, true);
    a->spawnOnEvent = true;
    entity->DispatchToExtenders(Entity::EE_LINK, 1);
    EXPECT_EQ(Heard(), (std::vector<std::string>{"a:17:1", "late:17:1"}));
    EXPECT_EQ(entity->extenders->IndexOf(eTag("late")), 3);
    EXPECT_EQ(entity->extenders->IndexOf(eTag("nobody")), Entity::eExtenderSet::kNotFound);
}

TEST_F(Extenders, UpdateSubscriptionKeepsTheEntityStepping)
{
    eHeld<eGameEntity> entity(Instance());
    eProbe* a = Add(*entity, "a", Entity::EXT_GROUPED);
    EXPECT_FALSE(entity->NeedsUpdate());
    a->SetUpdate(true);
    a->SetUpdate(true);
    EXPECT_TRUE(entity->NeedsUpdate());
    EXPECT_EQ(a->flags, Entity::EXT_GROUPED | (1u << Entity::EE_UPDATE));
    entity->Quant();
    EXPECT_EQ(Heard(), (std::vector<std::string>{"a:11:0"}));
    a->SetUpdate(false);
    EXPECT_FALSE(entity->NeedsUpdate());

    // Without an owner only the bit changes.
    eHeld<eProbe> alone(eReferenced::New<eProbe>());
    alone->SetUpdate(true);
    EXPECT_TRUE(alone->Listens(Entity::EE_UPDATE));
}

TEST_F(Extenders, DirectSlotsKeepTheLatestOfAnIndex)
{
    eHeld<eGameEntity> entity(Instance());
    eProbe* first = Add(*entity, "first", 0, 2);
    EXPECT_EQ(entity->extenders->direct[2], first);
    eProbe* second = Add(*entity, "second", 0, 2);
    Add(*entity, "none", 0, -1);
    EXPECT_EQ(entity->extenders->direct[2], second);
    EXPECT_EQ(entity->extenders->direct[0], nullptr);
    EXPECT_EQ(entity->extenders->extenders.size(), 3u);
}

TEST_F(Extenders, RegistryNamesIgnoreCaseAndTheNewestWins)
{
    struct eOther : eProbe
    {
    };
    {
        Entity::eExtenderRegistration newer("PROBE", [] { return static_cast<eExtender*>(eReferenced::New<eOther>()); });
        eHeld<eExtender> made(Entity::CreateExtender(eTag("Probe")));
        ASSERT_NE(made.get(), nullptr);
        EXPECT_NE(dynamic_cast<eOther*>(made.get()), nullptr);
        EXPECT_EQ(made->name, eTag("probe"));
    }
    eHeld<eExtender> made(Entity::CreateExtender(eTag("probe")));
    EXPECT_EQ(dynamic_cast<eOther*>(made.get()), nullptr);
    EXPECT_EQ(Entity::CreateExtender(eTag("ghost")), nullptr);
    EXPECT_EQ(Entity::FindExtenderFactory("ghost"), nullptr);
}

TEST_F(Extenders, SceneBlocksAddLooseExtendersAndOverrideCopiedOnes)
{
    eHeld<eGameEntity> entity(Instance());
    eSDLReader scene;
    scene.OpenText("{loose {value 4}} {probe {value 5}} {ghost {value 6}}");
    for (int i = 0; i < 3; ++i)
    {
        scene.ReadBlockStart();
        entity->ReadExtender(scene, eTag());
        scene.ReadBlockEnd();
    }
    auto* added = dynamic_cast<eProbe*>(entity->FindExtender(eTag("loose")));
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->value, 4);
    EXPECT_EQ(entity->FindExtender(eTag("probe")), nullptr);
    EXPECT_EQ(KvEntityTest::CountLines("Fixed extender \"probe\" missed in raw entity"), 1);
    EXPECT_EQ(KvEntityTest::CountLines("Extender \"ghost\" not found"), 1);
    EXPECT_EQ(eProbe::living, 1) << "the refused fixed extender is released";

    // A block for an extender the instance has already reads into it.
    eSDLReader again;
    again.OpenText("{value 8}");
    entity->ReadExtender(again, eTag("loose"));
    EXPECT_EQ(added->value, 8);
    EXPECT_EQ(entity->extenders->extenders.size(), 1u);
}

TEST_F(Extenders, CopiesGetOwnExtendersExceptSharedOnes)
{
    eHeld<eEntity> raw(FromText(R"({game_entity {Extender "probe" {value 3}}})"));
    auto* definition = static_cast<eGameEntity*>(raw.get());
    auto* original = static_cast<eProbe*>(definition->FindExtender(eTag("probe")));
    ASSERT_NE(original, nullptr);
    EXPECT_EQ(original->value, 3);
    original->slot = 1;
    original->Subscribe(Entity::EE_LINK, true);
    eProbe* shared = Add(*definition, "shared", Entity::EXT_SHARED);

    {
    eHeld<eGameEntity> copy(static_cast<eGameEntity*>(definition->Instantiate(2)));
    ASSERT_EQ(copy->extenders->extenders.size(), 2u);
    auto* own = static_cast<eProbe*>(copy->extenders->extenders[0]);
    EXPECT_NE(own, original);
    EXPECT_EQ(own->owner, copy.get());
    EXPECT_EQ(own->value, 3);
    EXPECT_EQ(own->name, eTag("probe"));
    EXPECT_EQ(copy->extenders->direct[1], own);
    EXPECT_TRUE(copy->extenders->Listens(Entity::EE_LINK));
    EXPECT_EQ(copy->extenders->extenders[1], shared);
    EXPECT_EQ(shared->owner, definition) << "a shared extender keeps its first owner";
    }
    EXPECT_EQ(eProbe::living, 2) << "the copy released its own extender and its share";
}

TEST_F(Extenders, SavedExtendersWriteTheirBlockEvenWhenEmpty)
{
    eHeld<eGameEntity> prototype(Instance());
    Add(*prototype, "kept", Entity::EXT_SAVED)->value = 2;
    eHeld<eGameEntity> entity(Instance());
    Add(*entity, "kept", Entity::EXT_SAVED)->value = 2;
    Add(*entity, "quiet", 0)->value = 9;
    Add(*entity, "changed", Entity::EXT_SAVED)->value = 7;
    const std::string text = Written(*entity, prototype.get());
    EXPECT_NE(text.find("{Extender \"kept\"}"), std::string::npos) << text;
    EXPECT_NE(text.find("{Extender \"changed\" {value 7}}"), std::string::npos) << text;
    EXPECT_EQ(text.find("quiet"), std::string::npos) << text;

    // Reflected extenders read and write their declared properties.
    eHeld<eGameEntity> reflected(Instance());
    Add(*reflected, "loose", Entity::EXT_SAVED | Entity::EXT_REFLECTED)->value = 12;
    const std::string saved = Written(*reflected, nullptr);
    EXPECT_NE(saved.find("{value 12}"), std::string::npos) << saved;
    eHeld<eGameEntity> back(Instance());
    eProbe* target = Add(*back, "loose", Entity::EXT_REFLECTED);
    eSDLReader reader;
    reader.OpenText("{value 12}");
    back->ReadExtender(reader, eTag("loose"));
    EXPECT_EQ(target->value, 12);
}

TEST_F(Extenders, ReflectedPropertiesJoinTheEntityGroupedOrNot)
{
    eHeld<eGameEntity> entity(Instance());
    Add(*entity, "grouped", Entity::EXT_PROPERTIES | Entity::EXT_GROUPED)->value = 4;
    Add(*entity, "hidden", Entity::EXT_GROUPED)->value = 5;
    Add(*entity, "flat", Entity::EXT_PROPERTIES)->value = 6;
    struct eCase
    {
        const char* path;
        bool found;
        int32_t value;
    };
    for (const eCase& c : {eCase{"grouped/value", true, 4}, eCase{"hidden/value", false, 0}, eCase{"value", true, 6}})
    {
        DDA::eValue holder;
        const bool found = DDA::GetProperty(*entity, DDA::eParameterPath(c.path), holder);
        EXPECT_EQ(found, c.found) << c.path;
        if (found)
        {
            int32_t value = 0;
            DDA::Unpack(holder, value);
            EXPECT_EQ(value, c.value) << c.path;
        }
    }
}

TEST_F(Extenders, AutomaticExtendersJoinTheDefinitionsTheyApplyTo)
{
    Entity::eExtenderRegistration automatic("auto_probe", &MakeProbe, [](const eGameEntity& entity) {
        return entity.generic && entity.generic->genericTags.Contains(eTag("wants_probe"));
    });
    eHeld<eEntity> with(FromText(R"({game_entity {Props "wants_probe"}})", "with"));
    eHeld<eEntity> without(FromText(R"({game_entity})", "without"));
    EXPECT_NE(static_cast<eGameEntity*>(with.get())->FindExtender(eTag("auto_probe")), nullptr);
    EXPECT_EQ(static_cast<eGameEntity*>(without.get())->FindExtender(eTag("auto_probe")), nullptr);
}

TEST_F(Extenders, HookedInteractionEventsReachTheirExtender)
{
    eHeld<eGameEntity> entity(Instance());
    Add(*entity, "a", 0);
    Add(*entity, "b", 0);
    Interaction::eEntityHandler& handler = entity->CreateInteractionHandler();
    handler.AddListener(4, entity->extenders->IndexOf(eTag("b")));
    handler.AddListener(4, entity->extenders->IndexOf(eTag("a")));
    handler.AddListener(5, entity->extenders->IndexOf(eTag("a")));
    handler.AddListener(4, 200);   // past the set: ignored
    Interaction::eInfo info(entity.get());
    handler.NotifyListeners(4, info);
    EXPECT_EQ(Heard(), (std::vector<std::string>{"b:interaction:4", "a:interaction:4"}));
}
}
