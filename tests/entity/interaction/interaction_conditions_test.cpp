#include "interaction_test_support.h"

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "entity/entity_material.h"
#include "entity/volume_generic.h"
#include "entity/interaction/interaction_conditions.h"
#include "entity/volume.h"
#include "scene/unit_ref.h"

namespace KvInteractionTest
{
    using Interaction::eInfo;
    using Strings = std::vector<std::string>;

    // A game entity that moves without a body.
    class eMovingEntity : public eGameEntity
    {
    public:
        GenericVec3 KinematicVelocity() const override { return velocity; }
        GenericVec3 velocity;
    };

    class InteractionConditions : public eInteractionFixture
    {
    protected:
        void TearDown() override
        {
            Interaction::ConditionServices() = {};
            TerrainServices() = {};
            XRnd::SyncedGlobalRandomizer().SetSeed(0);
            eInteractionFixture::TearDown();
        }

        // The log of an "if" read from the text and run on the info.
        Strings Run(const std::string& text, eInfo& info)
        {
            Interaction::eAction_If branch;
            ReadText(branch, text);
            branch.Do(info);
            return Take();
        }

        // Whether a condition holds for the info.
        bool Holds(const std::string& condition, eInfo& info)
        {
            const Strings ran = Run(condition + R"( {tally "yes"} else {tally "no"})", info);
            EXPECT_EQ(ran.size(), 1u) << condition;
            return ran == Strings{"yes@0"};
        }
    };

    TEST_F(InteractionConditions, BranchesRunTheFirstWhoseTestDiffersFromItsNot)
    {
        struct eCase
        {
            const char* text;
            Strings ran;
        };
        const eCase cases[] = {
            {R"(true {tally "a"} else {tally "b"})", {"a@0"}},
            {R"(false {tally "a"} else {tally "b"})", {"b@0"}},
            {R"(not false {tally "a"} else {tally "b"})", {"a@0"}},
            {R"(not true {tally "a"})", {}},
            {R"(false {tally "a"} else false {tally "b"} else true {tally "c"} else {tally "d"})", {"c@0"}},
            // A first branch without a condition always runs.
            {R"({tally "a"} else {tally "b"})", {"a@0"}},
            // "else not" without a condition never runs.
            {R"(false {tally "a"} else not {tally "b"})", {}},
            {R"(NOT False {tally "a"} {tally "a2"} ELSE {tally "b"})", {"a@0", "a2@0"}},
        };
        for (const eCase& c : cases)
        {
            eInfo info(Make("x"));
            EXPECT_EQ(Run(c.text, info), c.ran) << c.text;
        }
    }

    TEST_F(InteractionConditions, ReadingErrorsAreDataErrors)
    {
        struct eCase
        {
            const char* text;
            const char* error;
        };
        const eCase cases[] = {
            {R"(true {tally "a"} otherwise {tally "b"})", "'else' expected"},
            {R"(true {tally "a"} else if true {tally "b"})", "unknown condition"},
            {R"(no_such_condition {tally "a"})", "unknown condition"},
            {R"(hit_side sideways {tally "a"})", "Unknown side"},
            {R"(bone "b" hidden {tally "a"})", "unexpected token"},
            {R"(velocity "fast" {tally "a"})", "Number expected!"},
        };
        for (const eCase& c : cases)
        {
            Interaction::eAction_If branch;
            const std::string error = ReadError(branch, c.text);
            EXPECT_NE(error.find(c.error), std::string::npos) << c.text << " gave: " << error;
        }
    }

    TEST_F(InteractionConditions, InfoConditionsReadTheRecord)
    {
        eGameEntity* entity = Make("x");
        eGameEntity* effector = Make("gun heavy", 8);
        Entity::eVolume volume(eTag("turret"));
        eGameEntityMaterial steel;
        steel.name = eTag("steel");
        volume.Definition()->material = &steel;
        Scene::eStuff stuff;
        stuff.tags = eTags("shell ap", ' ');

        struct eCase
        {
            const char* condition;
            std::function<void(eInfo&)> fill;
            bool holds;
        };
        const auto data = [](float value) { return [value](eInfo& info) { info.SetDataFloat(value); }; };
        const auto none = [](eInfo&) {};
        const auto withVolume = [&](eInfo& info) { info.SetVolume(&volume); };
        const auto withEffector = [&](eInfo& info) { info.SetEffector(effector); };
        const eCase cases[] = {
            {R"(volume "turret")", withVolume, true},
            {R"(volume "hull")", withVolume, false},
            {R"(volume "turret")", none, false},
            {R"(volume_any "hull turret")", withVolume, true},
            {R"(material "steel")", withVolume, true},
            {R"(material "wood")", withVolume, false},
            {R"(stuff "ap")", [&](eInfo& info) { info.SetStuff(&stuff); }, true},
            {R"(stuff "ap he")", [&](eInfo& info) { info.SetStuff(&stuff); }, false},
            {"no_stuff", none, true},
            {"no_stuff", [&](eInfo& info) { info.SetStuff(&stuff); }, false},
            {"min_energy 10", data(10.5f), true},
            {"min_energy 10", data(10.0f), false},
            {"min_energy 10", none, false},
            {"move_forward", data(0.1f), true},
            {"move_forward", data(0.0f), false},
            {"move_backward", data(-0.1f), true},
            {"turn_left", data(1.0f), true},
            {"turn_right", data(1.0f), false},
            // 36 km/h is 10 m/s, 0.2 world units per millisecond.
            {"min_speed 36", data(-0.21f), true},
            {"min_speed 36", data(0.19f), false},
            {"contact_velocity 36", data(0.21f), true},
            {"effector", withEffector, true},
            {"effector", none, false},
            {R"(effector "heavy gun")", withEffector, true},
            {R"(effector "heavy tank")", withEffector, false},
            {"friendly_fire", [](eInfo& info) { info.SetBit(Interaction::INFO_FRIENDLY_FIRE, true); }, true},
            {"friendly_fire", none, false},
            {R"(name "a" "b")", [](eInfo& info) { info.SetName(eTag("b")); }, true},
            {R"(name "a" "b")", [](eInfo& info) { info.SetName(eTag("c")); }, false},
            {"rand 0", none, false},
            {"rand 1", none, true},
            // Without a bullet only "front" and "back" are ever true.
            {"hit_side front", [](eInfo& info) { info.SetPosition({5, 0, 0}); }, true},
            {"hit_side back", [](eInfo& info) { info.SetPosition({5, 0, 0}); }, false},
            {"hit_side back", [](eInfo& info) { info.SetPosition({-5, 3, 0}); }, true},
            {"hit_side left", [](eInfo& info) { info.SetPosition({0, 5, 0}); }, false},
            {"hit_side front", none, false},
        };
        for (const eCase& c : cases)
        {
            eInfo info(entity);
            c.fill(info);
            EXPECT_EQ(Holds(c.condition, info), c.holds) << c.condition;
        }
    }

    TEST_F(InteractionConditions, RandDrawsOnceFromTheCurrentGenerator)
    {
        eInfo info(Make("x"));
        XRnd::eRandomizer& generator = XRnd::SyncedGlobalRandomizer();
        generator.SetSeed(1234);
        Entity::eGeneratorScope scope(generator);
        const uint32_t before = generator.Count();
        Holds("rand 0.5", info);
        EXPECT_EQ(generator.Count(), before + 1);
        // A branch that ran stops the tests of the later ones.
        Run(R"(true {tally "a"} else rand 0.5 {tally "b"})", info);
        EXPECT_EQ(generator.Count(), before + 1);
    }

    TEST_F(InteractionConditions, HitSideOfADegenerateFrameIsNoSide)
    {
        eGameEntity* flat = Make("x");
        flat->placement.x = {0, 0, 0};
        eGameEntity* turned = Make("y", 8);
        turned->placement = Matrix4x3::FromRotation(RotationAroundZ(float(M_PI)), {10, 0, 0});
        for (const char* side : {"hit_side front", "hit_side back"})
        {
            eInfo info(flat);
            info.SetPosition({5, 0, 0});
            EXPECT_FALSE(Holds(side, info)) << side;
        }
        // Turned half around at x = 10: the origin lies ahead of it.
        eInfo info(turned);
        info.SetPosition({0, 0, 0});
        EXPECT_TRUE(Holds("hit_side front", info));
        // The flat frame afterwards still is no side (nothing of the turned one is kept).
        eInfo again(flat);
        again.SetPosition({-5, 0, 0});
        EXPECT_FALSE(Holds("hit_side back", again));
    }

    TEST_F(InteractionConditions, EntityConditionsReadTheEntity)
    {
        auto* moving = eReferenced::New<eMovingEntity>();
        moving->generic = eReferenced::New<eGameEntity::eGeneric>();
        moving->generic->genericTags = eTags("crate wooden", ' ');
        moving->tags = eTags("marked", ' ');
        moving->velocity = {0.3f, 0, 0};
        moving->placement.o = {0, 0, 50};
        moving->ownMass = 10;
        moving->carriedMass = 5;
        entities.push_back(moving);
        TerrainServices().waterLevel = 30.0f;
        Interaction::ConditionServices().explosiveCharge = [](const eGameEntity&) { return 2.0f; };

        struct eCase
        {
            const char* condition;
            bool holds;
        };
        const eCase cases[] = {
            {R"(tagged "marked")", true},
            {R"(tagged "crate")", false},
            {R"(prop "wooden")", true},
            {R"(prop "marked")", false},
            {"fallen", false},
            {"simulating", false},
            {"impregnable", false},
            {"min_mass 14.5", true},
            {"min_mass 15", false},
            {"explosive_amount 1", true},
            {"explosive_amount 2", false},
            {"velocity 36", true},
            {"velocity 72", false},
            // 1 m above the water surface at 30 (ground 0): 50 > 20 + 30 is false, 0.9 m is true.
            {"altitude 1", false},
            {"altitude 0.9", true},
            {R"(terrain_fx "no_such_terrain")", false},
            {R"(terrain_pp "no_such_terrain")", false},
            {"linked", false},
            {"mined", false},
            {"air", true},
            {"under_water", false},
            {R"(bone "root")", false},
            {R"(tex_mod "winter" "summer")", false},
            {"fogged", false},
        };
        for (const eCase& c : cases)
        {
            eInfo info(moving);
            EXPECT_EQ(Holds(c.condition, info), c.holds) << c.condition;
        }
        moving->state |= eGameEntity::PILLAR_FALLEN | 0x10000;
        eInfo info(moving);
        EXPECT_TRUE(Holds("fallen", info));
        EXPECT_TRUE(Holds("impregnable", info));
        moving->state |= 0x8000;
        EXPECT_FALSE(Holds("impregnable", info));
    }

    TEST_F(InteractionConditions, QuotedNamesTestTheEntitysFlags)
    {
        eGameEntity* entity = Make("x");
        eInfo info(entity);
        EXPECT_FALSE(Holds(R"("condition_test_flag")", info));
        entity->CreateInteractionHandler().flags.Set(eInteractionFlags::BitIndex(eTag("condition_test_flag")));
        EXPECT_TRUE(Holds(R"("condition_test_flag")", info));
        EXPECT_FALSE(Holds(R"(not "condition_test_flag")", info));
        eInfo empty;
        EXPECT_FALSE(Holds(R"("condition_test_flag")", empty));
    }

    TEST_F(InteractionConditions, SceneConditionsAskTheirOwnersAndMultiplayer)
    {
        eInfo info(Make("x"));
        EXPECT_FALSE(Holds(R"(difficulty "hard")", info));
        Interaction::ConditionServices().difficulty = [] { return eTag("hard"); };
        Interaction::ConditionServices().gameMode = [] { return eTag("assault"); };
        Interaction::ConditionServices().raining = [] { return true; };
        EXPECT_TRUE(Holds(R"(difficulty "hard")", info));
        EXPECT_TRUE(Holds("rain", info));
        EXPECT_FALSE(Holds("sunlight", info));
        // Game cards count only in a started multiplayer game.
        EXPECT_FALSE(Holds(R"(gamemode "assault")", info));
    }

    TEST_F(InteractionConditions, DefinitionsBranchWhenRaised)
    {
        ASSERT_TRUE(Load(R"({"generic" {on "e" {if "burning" {tally "again"} else not tagged "cold" {tally "warm"}}}})"));
        eGameEntity* entity = Make("x");
        eInfo(entity).Raise(eTag("e"));
        EXPECT_EQ(Take(), (Strings{"warm@0"}));
        entity->CreateInteractionHandler().flags.Set(eInteractionFlags::BitIndex(eTag("burning")));
        eInfo(entity).Raise(eTag("e"));
        EXPECT_EQ(Take(), (Strings{"again@0"}));
        // The branches' sequences are not in the action index; their actions are.
        EXPECT_EQ(Interaction::ActionCount(), 3u);
    }
}
