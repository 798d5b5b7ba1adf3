// The animation orders: the list's entries, passes, pauses and time limit, the text form, the
// replicating commands byte for byte with their refusals, and requests a machine lacks.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "actor/actor_test_support.h"
#include "actor/brain/brain.h"
#include "actor/order/animation_orders.h"
#include "actor/order/basic_orders.h"
#include "base/quant_control.h"
#include "data/sdl_reader.h"
#include "data/sdl_writer.h"
#include "entity/entity_network.h"
#include "io/stream.h"
#include "text/randomizer.h"

namespace KvAnimationOrdersTest
{
    using namespace KvActorTest;

    class AnimationOrders : public eActorFixture
    {
    protected:
        void SetUp() override
        {
            eActorFixture::SetUp();
            Core::QuantControl().SetStep(100);
            previous = &XRnd::SetCurrentRandomizer(random);
        }
        void TearDown() override
        {
            XRnd::SetCurrentRandomizer(*previous);
            Core::QuantControl().SetStep(1);
            eActorFixture::TearDown();
        }
        // Runs the list until it ends; the step orders each entry made, as "name" or "wait N". A
        // child made at the end of a step has not run yet (a wait still holds all its time); the
        // first one runs in the step that starts the list.
        static std::vector<std::string> Run(Order::ePlayAnimations& list, int32_t maxSteps = 1000)
        {
            std::vector<std::string> seen;
            for (int32_t s = 0; s < maxSteps; ++s)
            {
                const int32_t code = list.Process();
                const Order::eOrder* child = list.Child();
                if (const auto* wait = dynamic_cast<const Order::eWait*>(child); wait && (s == 0 || wait->Remaining() == wait->Duration()))
                    seen.push_back("wait " + std::to_string(wait->Duration()));
                else if (const auto* play = dynamic_cast<const Order::ePlayAnimation*>(child))
                    seen.push_back(play->name + (play->speed < 0 ? " back" : ""));
                if (code != 0)
                    break;
            }
            return seen;
        }
        XRnd::eRandomizer random{5};
        XRnd::eRandomizer* previous = nullptr;
    };

    TEST_F(AnimationOrders, AListPlaysItsEntriesWithPausesBetweenThem)
    {
        struct Case
        {
            const char* name;
            Order::eAnimationListParams params;
            std::vector<std::string> seen;
        };
        Order::eAnimationListParams walk;
        walk.animations = "walk  -walk 1.5";
        walk.delay[0] = 0.3f;
        Order::eAnimationListParams pauses;
        pauses.animations = "0.2 .5";
        Order::eAnimationListParams limited;
        limited.animations = "2 2 2";
        limited.totaltime = 3.0f;
        Order::eAnimationListParams looped;
        looped.animations = "0.3";
        looped.flags = Order::eAnimationListParams::LOOP;
        looped.totaltime = 0.5f;
        looped.cicledelay[0] = 0.2f;
        const Case cases[] = {
            // Without an owner an animation fails in the step that starts it; a failed entry counts
            // as played, so the first entry is gone before the first step ends.
            {"forwards, backwards, a pause, with delays between", walk, {"wait 300", "walk back", "wait 300", "wait 1500"}},
            {"numbers only wait", pauses, {"wait 200", "wait 0", "wait 500"}},
            {"the time limit is tested when an entry ends", limited, {"wait 2000", "wait 0", "wait 2000"}},
            {"a loop starts each pass after the cycle delay", looped, {"wait 300", "wait 200", "wait 300", "wait 200", "wait 300"}},
        };
        for (const Case& c : cases)
        {
            Order::ePlayAnimations list(c.params, 1);
            EXPECT_EQ(Run(list), c.seen) << c.name;
            list.Stop();
        }
        Order::ePlayAnimations list(walk, 1);
        ASSERT_EQ(list.Entries().size(), 3u) << "runs of blanks make no empty words";
        EXPECT_EQ(list.Entries()[1].name, "walk");
        EXPECT_TRUE(list.Entries()[1].reverse);
        EXPECT_TRUE(Order::IsPauseWord(list.Entries()[2].name));
    }

    TEST_F(AnimationOrders, PausesFollowTheirSpreadAndShuffledListsKeepTheirSavedPlace)
    {
        Order::eAnimationListParams params;
        params.animations = "a b";
        params.delay[0] = 1.0f;
        params.delay[1] = 0.5f;
        for (int i = 0; i < 20; ++i)
        {
            Order::ePlayAnimations list(params, 1);
            list.Process();
            list.Process();
            auto* wait = dynamic_cast<const Order::eWait*>(list.Child());
            ASSERT_NE(wait, nullptr);
            EXPECT_GE(wait->Duration(), 500);
            EXPECT_LT(wait->Duration(), 1500);
            list.Stop();
        }

        params.animations = "a b c d";
        params.flags = Order::eAnimationListParams::RANDOM;
        Order::ePlayAnimations list(params, 1);
        IO::eMemoryStream stream(256);
        {
            eSDLWriter writer(stream);
            list.Write(writer);
            writer.Close();
        }
        EXPECT_EQ(stream.Content(), "\"a b c d\" 1 65536 -1 cycle_delay 0 delay 1 0.5 current 0 0");
        eSDLReader reader;
        reader.OpenText("\"a b c d\" 1 65536 -1 cycle_delay 0 delay 1 0.5 current 2 700");
        Order::ePlayAnimations read;
        read.Read(reader);
        reader.Close();
        EXPECT_EQ(read.Current(), 2);
        EXPECT_EQ(read.Elapsed(), 700);
        EXPECT_EQ(read.Entries()[2].name, "c") << "declared order after reading";
    }

    TEST_F(AnimationOrders, CommandsCarryTheirFieldsByteForByteAndRefuseBadPayloads)
    {
        const Entity::eCommand play = Order::EncodePlayAnimation(7, {"wave", 1.5f, 0x102, 5});
        const std::vector<uint8_t> bytes = {7, 0, 0, 0, 4, 0, 0, 0, 'w', 'a', 'v', 'e', 0, 0, 0xC0, 0x3F, 2, 1, 0, 0, 5, 0, 0, 0};
        EXPECT_EQ(play.id, 81);
        EXPECT_EQ(play.payload, bytes);
        uint32_t actor = 0;
        Order::ePlayAnimationPayload decoded;
        ASSERT_TRUE(Order::DecodePlayAnimation(play, actor, decoded));
        EXPECT_EQ(actor, 7u);
        EXPECT_EQ(decoded.name, "wave");
        EXPECT_EQ(decoded.flags, 0x102u);
        EXPECT_EQ(decoded.peerAddFlags, 5);

        Order::eAnimationListParams params;
        params.animations = "a -b 2";
        params.totaltime = 4.0f;
        params.paint = true;
        params.delay[1] = 0.25f;
        const Entity::eCommand list = Order::EncodePlayAnimations(3, params, 1);
        EXPECT_EQ(list.payload.size(), 4u + 4u + 6u + 4u + 4u + 4u + 1u + 16u + 4u);
        Order::eAnimationListParams back;
        int32_t flags = 0;
        ASSERT_TRUE(Order::DecodePlayAnimations(list, actor, back, flags));
        EXPECT_EQ(back.animations, "a -b 2");
        EXPECT_TRUE(back.paint);
        EXPECT_EQ(back.delay[1], 0.25f);

        const Entity::eCommand request = Order::EncodeFsmRequest(9, {"kick", 2, 1});
        EXPECT_EQ(request.payload, (std::vector<uint8_t>{9, 0, 0, 0, 4, 0, 0, 0, 'k', 'i', 'c', 'k', 2, 1}));

        struct Case
        {
            const char* name;
            Entity::eCommand command;
        };
        auto cut = [](Entity::eCommand c, size_t n) {
            c.payload.resize(c.payload.size() - n);
            return c;
        };
        auto grow = [](Entity::eCommand c) {
            c.payload.push_back(0);
            return c;
        };
        Entity::eCommand nan = play;
        nan.payload[12] = 0;
        nan.payload[13] = 0;
        nan.payload[14] = 0xC0;
        nan.payload[15] = 0x7F;
        Entity::eCommand huge = play;
        huge.payload[4] = 0xFF;
        huge.payload[5] = 0xFF;
        Entity::eCommand badMode = request;
        badMode.payload[12] = 3;
        const Case cases[] = {
            {"short play", cut(play, 1)}, {"trailing play", grow(play)}, {"NaN speed", nan}, {"huge name length", huge},
            {"short list", cut(list, 1)}, {"trailing list", grow(list)}, {"short request", cut(request, 1)},
            {"unknown request mode", badMode},
        };
        for (const Case& c : cases)
        {
            Order::ePlayAnimationPayload p;
            Order::eAnimationListParams l;
            Order::eFsmRequestPayload r;
            int32_t f = 0;
            const bool accepted = c.command.id == 81   ? Order::DecodePlayAnimation(c.command, actor, p)
                                  : c.command.id == 82 ? Order::DecodePlayAnimations(c.command, actor, l, f)
                                                       : Order::DecodeFsmRequest(c.command, actor, r);
            EXPECT_FALSE(accepted) << c.name;
        }
    }

    TEST_F(AnimationOrders, ARequestTheMachineLacksIsDroppedWithAWarning)
    {
        Define("units/puppet.def", R"({actor {Brain "actor"} {Fsm {start "idle"} {state "idle" {to "idle"}}}})");
        eHeld<eActor> puppet(Copy("puppet"));
        ASSERT_NE(puppet->Brain(), nullptr);
        puppet->Brain()->OnSpawned();
        puppet->AddOrder(Order::MakeFsmRequestOrder(eTag("no_such_request")), {Order::eOrderFlags::BOTTOM, 0});
        puppet->Brain()->Quant();
        EXPECT_TRUE(puppet->Brain()->Stack().Empty()) << "the order ended";
        EXPECT_EQ(KvEntityTest::CountLines("request \"no_such_request\" unknown"), 1);
    }
}
