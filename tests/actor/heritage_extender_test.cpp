// The heritage extender: children added once, forwarding tables, destroyed children dropped as
// events pass, the saved "Children" block and the parents' notices after loading.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "actor/heritage_extender.h"
#include "data/sdl_reader.h"
#include "data/sdl_writer.h"
#include "entity/entity_network.h"
#include "entity/entity_test_support.h"
#include "io/stream.h"

namespace KvHeritageTest
{
    using Entity::eExtenderEventRecord;
    using Entity::eHeritageExtender;
    using KvEntityTest::eHeld;

    std::vector<std::string>& Heard()
    {
        static std::vector<std::string> heard;
        return heard;
    }

    // Notes every event it gets as "owner-id/name:event:payload"; on notice 23 (a parent calls) it
    // registers with the parent as a child whose event 21 it wants.
    struct eListener : Entity::eExtender
    {
        void OnEvent(const eExtenderEventRecord& record) override
        {
            Heard().push_back(std::to_string(owner ? owner->id : 0) + "/" + name.ToString() + ":" + std::to_string(record.id) + ":" +
                              std::to_string(record.payload));
            if (record.id == Entity::EE_NOTIFY_2 && record.payload)
                if (eHeritageExtender* heritage = Entity::GetHeritageExtender(*reinterpret_cast<eGameEntity*>(record.payload), false))
                {
                    heritage->AddChild(owner);
                    heritage->AddForward({Entity::EE_PLAYER, 0}, owner, name);
                }
        }
    };

    class Heritage : public KvEntityTest::eEntityFixture
    {
    protected:
        void SetUp() override
        {
            eEntityFixture::SetUp();
            Heard().clear();
        }
        void TearDown() override
        {
            for (eGameEntity* entity : registered)
                Entity::UnregisterEntity(entity);
            for (eGameEntity* entity : made)
                entity->Release();
            eEntityFixture::TearDown();
        }

        eGameEntity* Make(const char* tags = "")
        {
            auto* entity = eReferenced::New<eGameEntity>();
            entity->flags &= ~eEntity::RAW;
            entity->generic = eReferenced::New<eGameEntity::eGeneric>();
            entity->generic->genericTags = eTags(tags, ' ');
            Entity::RegisterEntity(entity, false);
            registered.push_back(entity);
            made.push_back(entity);
            return entity;
        }
        static eListener* Listen(eGameEntity& entity, const char* name)
        {
            auto* listener = eReferenced::New<eListener>();
            listener->name = eTag(name);
            listener->Subscribe(Entity::EE_NOTIFY_2, true);
            entity.AddExtender(listener);
            return listener;
        }
        // Drops the test's reference; the entity goes away and its links clear.
        void Destroy(eGameEntity* entity)
        {
            Entity::UnregisterEntity(entity);
            registered.erase(std::find(registered.begin(), registered.end(), entity));
            made.erase(std::find(made.begin(), made.end(), entity));
            entity->Release();
        }
        static std::string Written(eHeritageExtender& heritage)
        {
            IO::eMemoryStream out;
            {
                eSDLWriter writer(out);
                heritage.Write(writer, nullptr);
                writer.Close();
            }
            return out.Content();
        }

        std::vector<eGameEntity*> made;
        std::vector<eGameEntity*> registered;
    };

    TEST_F(Heritage, ChildrenAndForwardsAreKeptOnceAndEventsReachTheNamedExtendersInOrder)
    {
        eGameEntity* parent = Make();
        EXPECT_EQ(Entity::GetHeritageExtender(*parent, false), nullptr);
        eHeritageExtender* heritage = Entity::GetHeritageExtender(*parent, true);
        ASSERT_NE(heritage, nullptr);
        EXPECT_EQ(Entity::GetHeritageExtender(*parent, true), heritage) << "one per entity";
        EXPECT_FALSE(heritage->IsFixed());

        eGameEntity* tent = Make("medic_tent");
        eGameEntity* crate = Make("crate");
        Listen(*tent, "medic_tent");
        Listen(*tent, "second");
        Listen(*crate, "medic_tent");
        heritage->AddChild(tent);
        heritage->AddChild(tent);
        heritage->AddChild(crate);
        EXPECT_EQ(heritage->ChildCount(), 2u);
        heritage->AddForward({Entity::EE_PLAYER, 5}, tent, eTag("medic_tent"));
        heritage->AddForward({Entity::EE_PLAYER, 6}, tent, eTag("medic_tent"));
        heritage->AddForward({Entity::EE_PLAYER, 0}, tent, eTag("second"));
        heritage->AddForward({Entity::EE_PLAYER, 0}, tent, eTag("missing"));
        heritage->AddForward({Entity::EE_INACTIVE, 0}, crate, eTag("medic_tent"));
        EXPECT_TRUE(heritage->Listens(Entity::EE_PLAYER));
        EXPECT_TRUE(parent->extenders->Listens(Entity::EE_INACTIVE));

        // Not a child: nothing is forwarded, nothing subscribed.
        eGameEntity* stranger = Make();
        heritage->AddForward({Entity::EE_MATRIX, 0}, stranger, eTag("medic_tent"));
        EXPECT_FALSE(heritage->Listens(Entity::EE_MATRIX));

        Heard().clear();
        heritage->OnEvent({Entity::EE_PLAYER, 77});
        const std::string tentId = std::to_string(tent->id), crateId = std::to_string(crate->id);
        EXPECT_EQ(Heard(), (std::vector<std::string>{tentId + "/medic_tent:21:77", tentId + "/second:21:77"}))
            << "one tag once, both tags in the order added, the missing one passed over";
        Heard().clear();
        heritage->OnEvent({Entity::EE_MATRIX, 1});
        EXPECT_TRUE(Heard().empty()) << "no child has an entry for it";

        EXPECT_EQ(heritage->FindChildWithGenericTag(eTag("crate")), crate);
        EXPECT_EQ(heritage->FindChildWithGenericTag(eTag("tank")), nullptr);
    }

    TEST_F(Heritage, DestroyedChildrenAreDroppedAsEventsAndSearchesPass)
    {
        eGameEntity* parent = Make();
        eHeritageExtender* heritage = Entity::GetHeritageExtender(*parent, true);
        eGameEntity* first = Make("a");
        eGameEntity* second = Make("b");
        eGameEntity* third = Make("c");
        for (eGameEntity* child : {first, second, third})
        {
            Listen(*child, "x");
            heritage->AddChild(child);
            heritage->AddForward({Entity::EE_DESTROY, 0}, child, eTag("x"));
        }
        const std::string thirdId = std::to_string(third->id);
        Destroy(second);
        Heard().clear();
        heritage->OnEvent({Entity::EE_DESTROY, 0});
        EXPECT_EQ(heritage->ChildCount(), 2u);
        ASSERT_EQ(Heard().size(), 2u);
        EXPECT_EQ(Heard()[1], thirdId + "/x:6:0") << "the children after the dropped one are still reached";

        Destroy(first);
        EXPECT_EQ(heritage->FindChildWithGenericTag(eTag("c")), third);
        EXPECT_EQ(heritage->ChildCount(), 1u);
    }

    TEST_F(Heritage, SavedChildrenRoundTripAndLiveOnesHearFromTheirParentAfterLoading)
    {
        eGameEntity* parent = Make();
        eHeritageExtender* heritage = Entity::GetHeritageExtender(*parent, true);
        EXPECT_EQ(Written(*heritage), "{Children}\r\n") << "written even without children";
        eGameEntity* kept = Make();
        eGameEntity* lost = Make();
        heritage->AddChild(kept);
        heritage->AddChild(lost);
        const std::string saved = Written(*heritage);
        EXPECT_EQ(saved, "{Children " + std::to_string(kept->id) + " " + std::to_string(lost->id) + "}\r\n");
        const uint32_t lostId = lost->id;
        Destroy(lost);
        EXPECT_EQ(Written(*heritage), "{Children " + std::to_string(kept->id) + "}\r\n") << "a destroyed child is not saved";

        // The saved parent comes back before its children hear from it.
        Listen(*kept, "tent");
        eGameEntity* loaded = Make();
        eSDLReader reader;
        reader.OpenText("{heritage " + saved + "}");
        reader.ReadBlockStart();
        loaded->ReadExtender(reader, eTag());
        reader.ReadBlockEnd();
        eHeritageExtender* back = Entity::GetHeritageExtender(*loaded, false);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->PendingIds(), (std::vector<uint32_t>{kept->id, lostId}));
        EXPECT_EQ(back->ChildCount(), 0u);
        EXPECT_TRUE(back->Listens(Entity::EE_PLACED));

        Heard().clear();
        back->OnEvent({Entity::EE_PLACED, 0});
        ASSERT_EQ(Heard().size(), 1u) << "only the child that still exists is told";
        EXPECT_EQ(Heard()[0], std::to_string(kept->id) + "/tent:23:" + std::to_string(reinterpret_cast<uint64_t>(loaded)));
        EXPECT_TRUE(back->PendingIds().empty());
        EXPECT_EQ(back->ChildCount(), 1u) << "the child registered again";
        Heard().clear();
        back->OnEvent({Entity::EE_PLAYER, 3});
        EXPECT_EQ(Heard(), std::vector<std::string>{std::to_string(kept->id) + "/tent:21:3"});

        // A copy of the extender keeps the subscriptions, not the children.
        eHeld<eResource> copy(heritage->CreateSameClass());
        copy->CopyFrom(*back, 2);
        auto* copied = dynamic_cast<eHeritageExtender*>(copy.get());
        ASSERT_NE(copied, nullptr);
        EXPECT_EQ(copied->ChildCount(), 0u);
        EXPECT_TRUE(copied->Listens(Entity::EE_PLAYER));
    }

    TEST_F(Heritage, MalformedChildrenBlocksAreErrorsOfTheReader)
    {
        std::string many = "{heritage {Children";
        for (size_t i = 0; i <= eHeritageExtender::kMaxSavedChildren; ++i)
            many += " 1";
        many += "}}";
        struct Case
        {
            const char* name;
            std::string text;
            const char* message;
        };
        const Case cases[] = {
            {"a real number", "{heritage {Children 12 1.5}}", "Integer expected"},
            {"a word among the ids", "{heritage {Children 12 twelve}}", ""},
            {"an unclosed block", "{heritage {Children 12", ""},
            {"too many ids", many, "too many children"},
        };
        for (const Case& c : cases)
        {
            eGameEntity* entity = Make();
            eSDLReader reader;
            reader.SetErrorMode(eSDLReader::ERROR_EXCEPTION);
            try
            {
                reader.OpenText(c.text);
                reader.ReadBlockStart();
                entity->ReadExtender(reader, eTag());
                reader.ReadBlockEnd();
                reader.Close();
                ADD_FAILURE() << c.name << ": read without error";
            }
            catch (const eSDLError& error)
            {
                EXPECT_NE(error.Message().find(c.message), std::string::npos) << c.name << ": " << error.Message();
            }
        }
        // Blocks the extender does not know are passed over, as every extender does.
        eGameEntity* entity = Make();
        eSDLReader reader;
        reader.OpenText("{heritage {Parents 1} {Children 4}}");
        reader.ReadBlockStart();
        entity->ReadExtender(reader, eTag());
        reader.ReadBlockEnd();
        EXPECT_EQ(Entity::GetHeritageExtender(*entity, false)->PendingIds(), std::vector<uint32_t>{4});
    }
}
