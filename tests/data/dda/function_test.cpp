#include "dda_test_support.h"

#include "data/dda/function_kinds.h"

namespace
{
    using DDA::eParameterPath;

    std::vector<std::string> EntryNames(const DDA::eEntries& entries)
    {
        std::vector<std::string> out;
        for (const DDA::eEntry& e : entries)
            out.push_back(e.path.ToString() + "=" + e.text);
        return out;
    }

    DDA::eValue IntValue(int32_t v)
    {
        DDA::eValue h;
        DDA::Pack(v, h);
        return h;
    }
}

TEST(Functions, SignatureListsTheArgumentsWithTheirCurrentTexts)
{
    KvDdaTest::eTank tank;
    tank.gearMode = 3;
    DDA::eEntries signature;
    ASSERT_TRUE(DDA::GetFunctionSignature(tank, eParameterPath("chassis/Gear"), signature));
    EXPECT_EQ(EntryNames(signature), (std::vector<std::string>{"mode=3", "speed=0.0000"}));
    EXPECT_EQ(tank.gearCalls, 0);
    EXPECT_FALSE(DDA::GetFunctionSignature(tank, eParameterPath("Gear"), signature)); // not outside its group
    EXPECT_EQ(DDA::ContextDepth(), 0u);
}

TEST(Functions, CallAppliesGivenArgumentsAndKeepsDefaultsForMissingOnes)
{
    KvDdaTest::eTank tank;
    tank.gearMode = 4;
    ASSERT_TRUE(DDA::CallFunction(tank, eParameterPath("chassis/Gear"), nullptr, {IntValue(7)}));
    EXPECT_EQ(tank.gearCalls, 1);
    EXPECT_EQ(tank.gearMode, 7);
    EXPECT_EQ(tank.gearSpeed, 0.0f); // missing argument: the declaring code's default

    DDA::eValue speed;
    DDA::Pack(2.5f, speed);
    ASSERT_TRUE(DDA::CallFunction(tank, eParameterPath("chassis/Gear"), nullptr, {IntValue(1), speed}));
    EXPECT_EQ(tank.gearSpeed, 2.5f);

    // Extra arguments are dropped.
    DDA::eValue name, bone;
    DDA::Pack(std::string("walk"), name);
    DDA::Pack(eTag("spine"), bone);
    ASSERT_TRUE(DDA::CallFunction(tank, eParameterPath("AniPlay"), nullptr, {name, speed, bone, IntValue(1)}));
    EXPECT_EQ(tank.played, "walk@2.500000");
    EXPECT_FALSE(DDA::CallFunction(tank, eParameterPath("Missing"), nullptr, {}));
    EXPECT_EQ(DDA::ContextDepth(), 0u);
}

TEST(Functions, ExpectedResultTypeIsChecked)
{
    KvDdaTest::eTank tank;
    DDA::eEntries none;
    EXPECT_EQ(KvTest::FatalMessage([&] {
                  DDA::InvokeFunction(tank, eParameterPath("chassis/Gear"), none, nullptr, &typeid(int32_t));
              }),
              "Type mismatch when calling function \"chassis/Gear\"\nRequired type: 'int'\nEncounted type: 'void'");
    EXPECT_EQ(DDA::ContextDepth(), 0u);
}

TEST(Functions, FunctionObjectsRunAgainstTheObjectThatDeclaresTheirKind)
{
    KvDdaTest::eTank tank;
    Actor::eFunctionGear gear;
    gear.mode = 5;
    gear.speed = 1.5f;
    EXPECT_TRUE(DDA::RunFunctionObject(tank, gear));
    EXPECT_EQ(tank.gearMode, 5);
    EXPECT_EQ(tank.gearSpeed, 1.5f);
    eFunctionClone clone;
    EXPECT_FALSE(DDA::RunFunctionObject(tank, clone));
}

TEST(Functions, KindsAreFoundByNameIgnoringCase)
{
    struct Case
    {
        const char* name;
        const char* kind;
    };
    const Case kCases[] = {
        {"chassis/gear", "chassis/Gear"},       {"ANIPLAY", "AniPlay"},           {"AniStop", "AniStop"},
        {"clone", "Clone"},                     {"bone_rotator/watch", "bone_rotator/Watch"},
        {"speaker/switch", "speaker/Switch"},   {"chassis/linkstate", "chassis/LinkState"},
    };
    for (const Case& c : kCases)
    {
        const DDA::eFunctionRecord* r = DDA::FindFunctionRecord(c.name);
        ASSERT_NE(r, nullptr) << c.name;
        EXPECT_STREQ(r->name, c.kind);
    }
    EXPECT_EQ(DDA::FindFunctionRecord("chassis/gears"), nullptr);
}

TEST(Functions, RegisteringKindsAgainLeavesTheListAsItWas)
{
    DDA::RegisterFunctionKinds();
    DDA::RegisterFunctionKinds();
    DDA::RegisterFunction(Actor::eFunctionGear::Record());
    // The list must still end: walk it with a bound instead of trusting it.
    size_t records = 0;
    for (const DDA::eFunctionRecord* r = DDA::FindFunctionRecord("chassis/LinkState"); r && records <= 100; r = r->next)
        ++records;
    ASSERT_EQ(records, 7u);
    EXPECT_STREQ(DDA::FindFunctionRecord("chassis/gear")->name, "chassis/Gear");
    EXPECT_EQ(DDA::FindFunctionRecord("mod/UnknownKind"), nullptr);
}

TEST(Functions, TextsOfTheKinds)
{
    struct Case
    {
        DDA::eFunction* function;
        const char* text;
    };
    eFunctionAniPlay play;
    eFunctionClone clone;
    Actor::eFunctionLinkState link;
    link.linkName = eTag("Hook");
    link.brake = true;
    Entity::eFunctionWatch watch;
    watch.waypoint = "wp1";
    const Case kCases[] = {
        {&play, "AniPlay(, 1.0000, )"},
        {&clone, "Clone"},
        {&link, "chassis/LinkState(hook, 1)"},
        {&watch, "bone_rotator/Watch(0, wp1, 0.0000)"},
        {nullptr, ""},
    };
    for (const Case& c : kCases)
    {
        std::string text = "x";
        DDA::FunctionToText(c.function, text);
        EXPECT_EQ(text, c.text);
    }
}

TEST(Functions, BlockTextAndValueForms)
{
    struct eCaller : DDA::eServer
    {
        void Properties() override { DDA::FunctionProperty("call", call); }
        DDA::eFunctionHolder call;
    } caller;
    KvDdaTest::ReadText(caller, "{call \"CHASSIS/GEAR\" {mode 2} {speed 4}}");
    auto* gear = dynamic_cast<Actor::eFunctionGear*>(caller.call.get());
    ASSERT_NE(gear, nullptr);
    EXPECT_EQ(gear->mode, 2);
    EXPECT_EQ(gear->speed, 4.0f);
    EXPECT_EQ(KvDdaTest::WriteText(caller),
              KvDdaTest::Lines({"{call \"chassis/Gear\"", "\t{mode 2}", "\t{speed 4}", "}"}));

    DDA::eValue packed;
    DDA::PackFunction(gear, packed);
    EXPECT_TRUE(packed.Holds(typeid(DDA::eFunction*)));
    DDA::eFunctionHolder back;
    DDA::UnpackFunction(back, packed);
    std::string text;
    DDA::FunctionToText(back.get(), text);
    EXPECT_EQ(text, "chassis/Gear(2, 4.0000)");

    DDA::PackFunction(nullptr, packed);
    EXPECT_EQ(packed.Size(), 0u);
    DDA::UnpackFunction(back, packed);
    EXPECT_EQ(back, nullptr);

    // Get and set move function objects through their value form.
    DDA::eValue got;
    ASSERT_TRUE(DDA::GetProperty(caller, eParameterPath("call"), got, &typeid(DDA::eFunction*)));
    caller.call.reset();
    ASSERT_TRUE(DDA::SetProperty(caller, eParameterPath("call"), got));
    ASSERT_NE(dynamic_cast<Actor::eFunctionGear*>(caller.call.get()), nullptr);
}

TEST(Functions, UnknownKindIsWarnedAndItsBlockSkipped)
{
    struct eCaller : DDA::eServer
    {
        void Properties() override
        {
            DDA::FunctionProperty("call", call);
            DDA::Property("after", after);
        }
        DDA::eFunctionHolder call;
        int32_t after = 0;
    } caller;
    testing::internal::CaptureStderr();
    KvDdaTest::ReadText(caller, "{call \"Fly\" {height 3}}{after 1}");
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Unknown dda function : \"Fly\""), std::string::npos) << err;
    EXPECT_EQ(err.find("Unread data"), std::string::npos) << err;
    EXPECT_EQ(caller.call, nullptr);
    EXPECT_EQ(caller.after, 1);
}
