#include "mission_test_support.h"

#include "base/debug_stack.h"
#include "scene/scene_events.h"

namespace KvMissionTest
{
    class Triggers : public eMissionFixture
    {
    protected:
        Helper::eTrigger& Only() { return *Helper::Triggers().At(0); }
    };

    TEST_F(Triggers, ATriggerIsCheckedEvery250QuantsFromItsFirstCheck)
    {
        LoadLogic(R"({triggers {"watch" {autoreset 1} {condition {terms {"probe.1" {slot 1}}}}}})");
        std::vector<uint32_t> checked;
        for (int step = 0; step < 20; ++step)
        {
            const int32_t before = Probes().evaluations[1];
            Step();
            if (Probes().evaluations[1] != before)
                checked.push_back(uint32_t(Core::CurrentQuant()));
        }
        // First checked at quant 40: due from 290 on, then every 250 after the previous due time.
        EXPECT_EQ(checked, (std::vector<uint32_t>{40, 320, 560, 800}));
        EXPECT_EQ(Only().nextCheck, 1040u);
    }

    // The "scoped" term: false, noting the innermost scope it was tested under.
    inline std::vector<std::string>& Scopes()
    {
        static std::vector<std::string> scopes;
        return scopes;
    }
    class eTerm_scoped : public Helper::eTerm
    {
    public:
        const char* Keyword() const override { return "scoped"; }
        bool Evaluate(const Helper::eContext&) override
        {
            std::string text;
            eDebugStack::EntryText(ThreadDebugStack().Entries().back(), text);
            Scopes().push_back(text);
            return false;
        }
    };

    TEST_F(Triggers, EachCheckRunsUnderItsTriggersScope)
    {
        const Helper::eTermFactory scoped{"scoped", []() -> Helper::eTerm* { return new eTerm_scoped(); }};
        Scopes().clear();
        LoadLogic(R"({triggers {"Gate" {condition {terms {"scoped"}}}} {"Second" {condition {terms {"scoped"}}}}})");
        const size_t depth = ThreadDebugStack().Size();
        Step();
        EXPECT_EQ(Scopes(), (std::vector<std::string>{"scene:quant.trig.gate", "scene:quant.trig.second"}));
        EXPECT_EQ(ThreadDebugStack().Size(), depth) << "every scope is left";
        Helper::Triggers().At(1)->name = eTag("renamed");
        StepUntil(Core::CurrentQuant() + 250);
        ASSERT_EQ(Scopes().size(), 4u);
        EXPECT_EQ(Scopes()[3], "scene:quant.trig.renamed");
    }

    TEST_F(Triggers, AnEmptyConditionFiresOnceInTheFirstStep)
    {
        LoadLogic(R"({triggers {"go" {actions {"log" {text "fired"}}}}})");
        for (int step = 0; step < 30; ++step)
            Step();
        EXPECT_EQ(Log(), (std::vector<std::string>{"fired@40"}));
        EXPECT_TRUE(Only().on);
    }

    TEST_F(Triggers, AutoresetFollowsItsConditionAndRearmsBetweenFirings)
    {
        LoadLogic(R"({triggers {"follow" {autoreset 1} {condition {terms {"probe.1" {slot 1}}}} {actions {"log" {text "on"}}}}})");
        const bool pattern[] = {true, false, true};
        for (bool value : pattern)
        {
            Probes().value[1] = value;
            const uint32_t due = Only().nextCheck == 0 ? 400u : Only().nextCheck + 40u;
            StepUntil(due);
            EXPECT_EQ(Only().on, value);
        }
        EXPECT_EQ(Log().size(), 2u);
        EXPECT_EQ(Probes().rearmed[1], 1);

        // A trigger that is on is not tested again unless it follows its condition.
        LoadLogic(R"({triggers {"once" {condition {terms {"probe.1" {slot 2}}}}}})");
        Probes().value[2] = true;
        StepUntil(uint32_t(Core::CurrentQuant()) + 1200);
        EXPECT_EQ(Probes().evaluations[2], 1);
    }

    TEST_F(Triggers, DisabledTriggersAndFailedMissionsDoNotSwitch)
    {
        LoadLogic(R"({triggers {##"frozen" {actions {"log"}}} {"plain" {actions {"log"}}}})");
        Helper::eTrigger& frozen = *Helper::Triggers().At(0);
        Helper::eTrigger& plain = *Helper::Triggers().At(1);
        EXPECT_TRUE(frozen.disabled) << "the disabled label";
        frozen.SetActive(true);
        EXPECT_FALSE(frozen.on);

        Helper::MissionOutcome() = 1;
        plain.SetActive(true);
        EXPECT_TRUE(plain.on) << "a completed mission still switches";
        Helper::MissionOutcome() = 2;
        plain.SetActive(false);
        EXPECT_TRUE(plain.on) << "a failed one does not";
        Helper::MissionOutcome() = 0;

        // Outside game mode the pass does nothing.
        manager->inGameMode = false;
        LoadLogic(R"({triggers {"editing"}})");
        StepUntil(2000);
        EXPECT_FALSE(Helper::Triggers().At(2)->on);
        EXPECT_EQ(Helper::Triggers().At(2)->nextCheck, 0u);
    }

    TEST_F(Triggers, AnInvalidExpressionWarnsOnceNamingItsTrigger)
    {
        eWarnings warnings;
        LoadLogic(R"({triggers {"Broken" {autoreset 1} {condition {expression "1 & 9"} {terms {"probe.1" {slot 1}}}}}})");
        StepUntil(3000);
        EXPECT_EQ(warnings.Count("of trigger \"broken\""), 1u);
        EXPECT_TRUE(Only().condition.failed);
    }

    TEST_F(Triggers, EnteringGameModePreparesEveryTerm)
    {
        LoadLogic(R"({triggers {"a" {condition {terms {"probe.1" {slot 1}} {"probe.2" {slot 2}}}}} {"b" {condition {terms {"probe.1" {slot 1}}}}}})");
        Events::Scene::cmGameModeSet entered(true);
        SendEvent(entered);
        Events::Scene::cmGameModeSet left(false);
        SendEvent(left);
        EXPECT_EQ(Probes().prepared[1], 2);
        EXPECT_EQ(Probes().prepared[2], 1);
    }
}
