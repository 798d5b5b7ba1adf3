// Boarder declarations of a host definition (points, doors, links, animation sets and their
// phases), their copies for spawned entities, refused entries, and the saved walkers of a scene:
// written, read back, remapped and skipped when faulty.

#include <gtest/gtest.h>

#include <string>

#include "data/sdl_reader.h"
#include "data/sdl_writer.h"
#include "entity/boarder.h"
#include "entity/emit_rule.h"
#include "entity_test_support.h"
#include "io/stream.h"

namespace BoarderTest
{
    using Entity::eBoarder;
    using KvEntityTest::CountLines;
    using KvEntityTest::eHeld;

    constexpr const char* kHost = R"(
        {Node "seat_node"} {Door "door_left" {Queue} {Chain "left"} {auto_release_time 2}}
        {Door "door_right" {Queue 3}} {Place "driver"} {Attach "turret"}
        {Door "door_left" {Queue 7}} {Door "seat_node"} {Node "driver"}
        {Link "door_left" "seat_node" {Anm "climb"} {Forward PutOff PutOn 0} {Reverse PutOn} {Chain "left"}}
        {Link "seat_node" "driver" {Anm "[fsm]"}}
        {Link "door_right" "driver" {Anm "missing"}}
        {Anm "climb" {Forward {Begin "climb_in" 1.5 LinkEnd} {Loop "crawl"} {Speed 5} {fix_orientation}}
                     {Reverse {End "climb_out" LinkBegin} {rotate} {fix_orientation 0}}}
        {Anm "climb" {Reverse {Base "sit"}}}
    )";

    // Saves itself with one number.
    class ePointRule : public Order::eEmitTo
    {
    public:
        const char* Name() const override { return "point"; }
        void Read(eSDLReader& reader) override { target.x = reader.ReadNumber(); }
        void Write(eSDLWriter& writer) const override { writer.WriteFloat(target.x); }
    };

    class Boarders : public KvEntityTest::eEntityFixture
    {
    protected:
        static eBoarder* Read(const std::string& text, std::string* error = nullptr)
        {
            eBoarder* boarder = eReferenced::New<eBoarder>();
            eSDLReader reader(eSDLReader::ERROR_EXCEPTION);
            try
            {
                reader.OpenText(text);
                boarder->Read(reader);
                reader.Close();
            }
            catch (const eSDLError& e)
            {
                if (error)
                    *error = e.Message();
            }
            return boarder;
        }

        static std::string Written(eBoarder& boarder)
        {
            IO::eMemoryStream out;
            {
                eSDLWriter writer(out);
                boarder.Write(writer, nullptr);
                writer.Close();
            }
            return out.Content();
        }

        Order::eEmitToRegistration point{"Point", [] { return static_cast<Order::eEmitTo*>(eReferenced::New<ePointRule>()); }};
    };

    TEST_F(Boarders, DeclarationsKeepTheFirstOfANameAndTheirValues)
    {
        eHeld<eBoarder> boarder(Read(kHost));
        struct Case
        {
            const char* name;
            uint32_t kind;
        };
        const Case points[] = {{"seat_node", Entity::POINT_NODE}, {"door_left", Entity::POINT_DOOR}, {"door_right", Entity::POINT_DOOR},
                               {"driver", Entity::POINT_PLACE},   {"turret", Entity::POINT_ATTACH}};
        ASSERT_EQ(boarder->points.size(), std::size(points));
        for (size_t i = 0; i < std::size(points); ++i)
        {
            EXPECT_EQ(boarder->points[i].name, eTag(points[i].name)) << i;
            EXPECT_EQ(boarder->points[i].kind, points[i].kind) << i;
        }

        ASSERT_EQ(boarder->doors.size(), 2u);
        const Entity::eBoardDoor& left = boarder->doors[0];
        EXPECT_EQ(left.queue, Entity::eBoardDoor::kUnlimitedQueue);
        EXPECT_EQ(left.chain, eTag("left"));
        EXPECT_EQ(left.autoReleaseTime, 2000u);
        EXPECT_EQ(boarder->doors[1].queue, 3);

        ASSERT_EQ(boarder->links.size(), 3u);
        const Entity::eBoardLink& climb = boarder->links[0];
        EXPECT_EQ(climb.forwardSteps, Entity::STEP_PUT_OFF);
        EXPECT_EQ(climb.reverseSteps, Entity::STEP_PUT_ON);
        EXPECT_EQ(climb.chain, eTag("left"));
        EXPECT_EQ(boarder->AnimOf(climb).name, eTag("climb"));
        EXPECT_TRUE(boarder->IsFsmSet(boarder->AnimOf(boarder->links[1])));
        EXPECT_EQ(&boarder->AnimOf(boarder->links[2]), &eBoarder::DefaultAnim());

        ASSERT_EQ(boarder->anims.size(), 1u);
        const Entity::eBoardAnim& anim = boarder->anims[0];
        EXPECT_EQ(anim.forward.begin.animation, "climb_in");
        EXPECT_FLOAT_EQ(anim.forward.begin.rate, 1.5f);
        EXPECT_EQ(anim.forward.begin.linkMode, Entity::eBoardPhase::LINK_END);
        EXPECT_EQ(anim.forward.loop.animation, "crawl");
        EXPECT_FLOAT_EQ(anim.forward.loop.rate, 1.0f);
        EXPECT_FLOAT_EQ(anim.forward.speed, 0.1f);
        EXPECT_EQ(anim.forward.flags, Entity::eBoardPhases::FIX_ORIENTATION);
        EXPECT_EQ(anim.reverse.end.linkMode, Entity::eBoardPhase::LINK_BEGIN);
        EXPECT_EQ(anim.reverse.flags, Entity::eBoardPhases::ROTATE);
        EXPECT_FLOAT_EQ(anim.reverse.speed, -1.0f);
        EXPECT_EQ(anim.reverse.base.animation, "sit");
    }

    TEST_F(Boarders, CopiesTakeTheDeclarationsOnly)
    {
        eHeld<eBoarder> boarder(Read(std::string(kHost) + R"({Walker {Actor 4} {State 3}})"));
        eHeld<eGameEntity> user(eReferenced::New<eGameEntity>());
        boarder->doors[0].user.Set(user.get());
        boarder->doors[0].busyUntil = 77;
        boarder->doors[0].waiting.emplace_back(user.get());
        eHeld<eBoarder> copy(static_cast<eBoarder*>(boarder->Instantiate(2)));
        ASSERT_NE(copy.get(), boarder.get());
        EXPECT_EQ(copy->points.size(), boarder->points.size());
        EXPECT_EQ(copy->links.size(), 3u);
        EXPECT_EQ(copy->anims.size(), 1u);
        ASSERT_EQ(copy->doors.size(), 2u);
        EXPECT_EQ(copy->doors[0].autoReleaseTime, 2000u);
        EXPECT_FALSE(copy->doors[0].user);
        EXPECT_EQ(copy->doors[0].busyUntil, 0u);
        EXPECT_TRUE(copy->doors[0].waiting.empty());
        EXPECT_TRUE(copy->savedWalkers.empty());
        EXPECT_EQ(copy->host, nullptr);
    }

    TEST_F(Boarders, UnexpectedTokensAreDataErrors)
    {
        struct Case
        {
            const char* text;
            const char* message;
        };
        const Case cases[] = {
            {R"({Door "d" {Speed 4}})", "unexpected token"},
            {R"({Link "a" "b" {Queue}})", "unexpected token"},
            {R"({Link "a" "b" {Forward PutOn Loop}})", "unexpected token"},
            {R"({Anm "a" {Chain "x"}})", "unexpected token"},
            {R"({Anm "a" {Forward {Queue}}})", "unexpected token"},
            {R"({Anm "a" {Forward {Begin "x" 1 Loop}}})", "unexpected token"},
            {R"({Forward})", "unexpected token"},
            {R"({Seats 2})", "unexpected token"},
            {R"({Anm "a" {Forward {Speed -1}}})", "Invalid boarder value"},
            {R"({Door "d" {auto_release_time 1e9}})", "Invalid boarder value"},
            {R"({Node})", "String expected!"},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.text);
            std::string error;
            eHeld<eBoarder> boarder(Read(c.text, &error));
            EXPECT_EQ(error, c.message);
        }

        // A definition that defines its way into a flood of declarations is refused.
        std::string many;
        for (size_t i = 0; i <= eBoarder::kMaxEntries; ++i)
            many += "{Node \"n" + std::to_string(i) + "\"}";
        std::string error;
        eHeld<eBoarder> flooded(Read(many, &error));
        EXPECT_EQ(error, "Too many boarder entries");
    }

    TEST_F(Boarders, SavedWalkersReadBackAsWritten)
    {
        const std::string saved = "{Walker {Actor 12} {State 5} {Selected} {From 4294967295 1 \"door_left\"} {Next 7 2 3} "
                                  "{To 7 3 \"turret\"} {Animating} {Alpha 0.25} {OnExit \"point\" 12.5} {ChainDoor \"door_left\"}}\n"
                                  "{Walker}\n";
        eHeld<eBoarder> boarder(Read(saved));
        ASSERT_EQ(boarder->savedWalkers.size(), 2u);
        const Entity::eBoardWalkerSave& walker = boarder->savedWalkers[0];
        EXPECT_TRUE(walker.hasActor);
        EXPECT_EQ(walker.actorId, 12);
        EXPECT_EQ(walker.state, 5u);
        EXPECT_EQ(walker.from.entityId, -1);
        EXPECT_EQ(walker.from.kind, int32_t(Entity::POINT_DOOR));
        EXPECT_EQ(walker.from.bone, "door_left");
        EXPECT_EQ(walker.next.place, 3);
        EXPECT_FLOAT_EQ(walker.progress, 0.25f);
        ASSERT_NE(walker.emitRule, nullptr);
        EXPECT_FLOAT_EQ(walker.emitRule->target.x, 12.5f);

        const std::string written = Written(*boarder);
        eHeld<eBoarder> back(Read(written));
        EXPECT_EQ(Written(*back), written);
        EXPECT_EQ(back->savedWalkers.size(), 2u);
        EXPECT_EQ(CountLines("unexpected token"), 0);
    }

    TEST_F(Boarders, FaultySavedWalkersAreWarnedAndSkipped)
    {
        const char* const faulty[] = {
            "{Walker {State 13}}",
            "{Walker {Actor 70000}}",
            "{Walker {Alpha 2}}",
            "{Walker {From 1 9 \"x\"}}",
            "{Walker {Next 1 2 40000}}",
            "{Walker {To 1 0 5}}",
            "{Walker {Selected} {Link \"a\" \"b\"}}",
            "{Walker {\"State\" 1}}",
            "{Walker {Actor \"x\"} {State 1}}",
        };
        for (const char* text : faulty)
        {
            SCOPED_TRACE(text);
            KvEntityTest::ConsoleLines().clear();
            std::string error;
            eHeld<eBoarder> boarder(Read(std::string(text) + " {Walker {State 2}}", &error));
            EXPECT_EQ(error, "");
            ASSERT_EQ(boarder->savedWalkers.size(), 1u);
            EXPECT_EQ(boarder->savedWalkers[0].state, 2u);
            EXPECT_EQ(CountLines("saved walker skipped"), 1);
        }

        eHeld<eBoarder> unknown(Read(R"({Walker {OnExit "ghost" 1 2 {x}} {State 4}})"));
        ASSERT_EQ(unknown->savedWalkers.size(), 1u);
        EXPECT_EQ(unknown->savedWalkers[0].emitRule, nullptr);
        EXPECT_EQ(unknown->savedWalkers[0].state, 4u);
        EXPECT_EQ(CountLines("Undefined EmitTo function 'ghost'"), 1);
    }
}
