#include "mission_test_support.h"

#include "mission/condition.h"

namespace KvMissionTest
{
    class Condition : public eMissionFixture
    {
    protected:
        // Terms numbered 1 to 3 on the probe slots of the same numbers.
        Helper::eCondition& Make(const char* text)
        {
            eSDLReader reader(eSDLReader::ERROR_EXCEPTION);
            reader.OpenText(text);
            Helper::eReadScope scope(reader);
            condition.Read(reader);
            reader.Close();
            return condition;
        }
        // A condition of the one term given by its element text.
        static bool Single(const std::string& term)
        {
            Helper::eCondition single;
            eSDLReader reader(eSDLReader::ERROR_EXCEPTION);
            reader.OpenText("{terms {" + term + "}}");
            Helper::eReadScope scope(reader);
            single.Read(reader);
            return single.Evaluate();
        }
        Helper::eCondition condition;
    };

    const char* const kThreeProbes = R"({terms {"probe.1" {slot 1}} {"probe.2" {slot 2}} {"probe.3" {slot 3}}})";

    TEST_F(Condition, ExpressionsGroupFromTheRightWithoutPrecedence)
    {
        struct Case
        {
            const char* expression;
            bool one, two, three;
            bool valid;
            bool result;
        };
        const Case kCases[] = {
            {"1 & 2 | 3", false, true, true, true, false},   // 1 & (2 | 3)
            {"1 & 2 | 3", true, false, true, true, true},
            {"(1 & 2) | 3", false, true, true, true, true},
            {"!!1", true, false, false, true, true},
            {"!(1) & 2", true, false, false, true, true},    // !(1 & 2)
            {"!(1) & 2", true, true, false, true, false},
            {"!1 & 2", false, true, false, true, true},
            {"1 and 2", true, true, false, true, true},
            {"1 or 2", false, true, false, true, true},
            {"1and 2", true, true, false, false, false},     // the reference runs over the letters
            {"01", true, false, false, true, true},
            {"08", true, false, false, false, false},        // octal: term 0, which none has
            {"0x3", false, false, true, true, true},
            {"4", true, true, true, false, false},
            {"(1", true, true, true, false, false},
            {"1)", true, true, true, false, false},
            {"1 &", true, true, true, false, false},
            {"1 2", true, true, true, false, false},
            {"1 # 2", true, true, true, false, false},
            {"", true, true, true, false, false},
        };
        Make(kThreeProbes);
        for (const Case& c : kCases)
        {
            Probes().value[1] = c.one;
            Probes().value[2] = c.two;
            Probes().value[3] = c.three;
            bool valid = false;
            const bool result = Helper::EvaluateConditionExpression(c.expression, condition.terms, condition.context, valid);
            EXPECT_EQ(valid, c.valid) << c.expression;
            EXPECT_EQ(result, c.result) << c.expression;
        }
    }

    TEST_F(Condition, EachNamedTermIsTestedOnceAndUnnamedOnesNever)
    {
        Make(kThreeProbes);
        bool valid = false;
        Helper::EvaluateConditionExpression("1 | 1 & !1 | 2", condition.terms, condition.context, valid);
        EXPECT_TRUE(valid);
        EXPECT_EQ(Probes().evaluations[1], 1);
        EXPECT_EQ(Probes().evaluations[2], 1) << "no short cut";
        EXPECT_EQ(Probes().evaluations[3], 0);

        // Forced modes answer without testing; an unknown mode keeps the cached result.
        condition.terms[0]->mode = Helper::eTerm::MODE_ON;
        condition.terms[1]->mode = Helper::eTerm::MODE_OFF;
        EXPECT_TRUE(Helper::EvaluateConditionExpression("1 & !2", condition.terms, condition.context, valid));
        EXPECT_EQ(Probes().evaluations[1] + Probes().evaluations[2], 2);
    }

    TEST_F(Condition, AnExpressionReadOnceFollowsItsTextAndTheTermsNumbers)
    {
        Make(kThreeProbes);
        condition.type = 2;
        condition.SetExpression("1 & !3");
        Probes().value[1] = true;
        EXPECT_TRUE(condition.Evaluate());
        EXPECT_TRUE(condition.Evaluate()) << "read once, evaluated again";
        EXPECT_EQ(Probes().evaluations[1], 2);

        condition.SetExpression("2");
        EXPECT_FALSE(condition.Evaluate()) << "a new text is read again";
        Probes().value[2] = true;
        EXPECT_TRUE(condition.Evaluate());

        // Renumbered terms: "2" now names the third probe.
        condition.terms[1]->no = 5;
        condition.terms[2]->no = 2;
        EXPECT_FALSE(condition.Evaluate());
        Probes().value[3] = true;
        EXPECT_TRUE(condition.Evaluate());

        // A term added after the reading, under the number the first term gave up.
        condition.terms[0]->no = 9;
        condition.SetExpression("1");
        condition.Add(std::make_unique<eTerm_probe>())->no = 1;
        EXPECT_FALSE(condition.Evaluate()) << "the new term's slot 0 is false";
        EXPECT_FALSE(condition.failed);
    }

    TEST_F(Condition, TypesBuildTheirExpressionAndAFailureSticks)
    {
        Make(kThreeProbes);
        EXPECT_EQ(condition.Expression(), "1 & 2 & 3");
        Helper::eCondition any;
        {
            eSDLReader reader(eSDLReader::ERROR_EXCEPTION);
            reader.OpenText(std::string("{type 1} ") + kThreeProbes);
            Helper::eReadScope scope(reader);
            any.Read(reader);
        }
        EXPECT_EQ(any.Expression(), "1 | 2 | 3");
        Probes().value[2] = true;
        EXPECT_TRUE(any.Evaluate());
        EXPECT_FALSE(condition.Evaluate());

        Helper::eCondition none;
        none.SetExpression("0");
        EXPECT_TRUE(none.Evaluate()) << "no terms: true whatever the expression";

        Helper::eCondition broken;
        {
            eSDLReader reader(eSDLReader::ERROR_EXCEPTION);
            reader.OpenText(std::string("{expression \"1 & 9\"} ") + kThreeProbes);
            Helper::eReadScope scope(reader);
            broken.Read(reader);
        }
        EXPECT_EQ(broken.type, 2);
        Probes().value.fill(true);
        EXPECT_FALSE(broken.Evaluate());
        EXPECT_TRUE(broken.failed);
        broken.SetExpression("1");
        EXPECT_FALSE(broken.Evaluate()) << "a failed condition stays false";
    }

    TEST(TermRegistry, HoldsTheTwentyThreeKindsLatestFirst)
    {
        std::vector<std::string> names;
        for (const Helper::eTermFactory* record = Helper::TermRegistry(); record; record = record->next)
            names.insert(names.begin(), record->name);
        EXPECT_EQ(names, (std::vector<std::string>{"camera", "altitude", "arrival", "crew", "entities", "inventory", "linked", "near",
                                                   "reinforcements_score", "see_actors", "see_enemy", "cmp_i", "difficulty", "event", "mined",
                                                   "mission_option", "mod", "rand", "side", "signal", "task", "trigger", "waypoint_canmove"}));
        // Each makes its own kind with the defaults, which answer false outside a scene but for
        // "rand" (a probability of 1 before any draw) and "altitude" (no entity to fail it).
        for (const std::string& name : names)
        {
            std::unique_ptr<Helper::eTerm> term = Helper::CreateConditionTerm(name);
            EXPECT_EQ(term->Keyword(), name);
            EXPECT_EQ(term->mode, Helper::eTerm::MODE_WORK);
            EXPECT_EQ(term->Check({}), name == "rand" || name == "altitude") << name;
        }
    }

    TEST(TermKeys, WrittenOnlyOffTheirDefaultsAndReadBack)
    {
        const auto written = [](Helper::eTerm& term) {
            IO::eMemoryStream stream(64);
            {
                eSDLWriter writer(stream);
                term.Write(writer);
                writer.Close();
            }
            std::string text = stream.Content();
            std::erase_if(text, [](char c) { return c == '\r' || c == '\n' || c == '\t'; });
            return text;
        };
        struct Case
        {
            const char* kind;
            const char* keys;
            const char* fresh;   // what a new term of the kind writes
            std::vector<const char*> present;
        };
        const Case kCases[] = {
            {"entities", R"({selector {source advanced}} {count {op ">="} {value "2"}})", "", {"advanced", ">=", "\"2\""}},
            {"altitude", R"({altitude {absolute 1}})", "", {"absolute", "op", "value"}},
            {"task", R"({name "T1"} {state failed})", "", {"\"t1\"", "failed"}},
            {"signal", R"({zone "z"} {reset_signals 0})", "", {"reset_signals"}},
            {"rand", R"({value 0.5})", "{value 1}", {"0.5"}},
            {"reinforcements_score", R"({compare less})", "{scoreCurrent 0}", {"less", "scoreCurrent"}},
            {"cmp_i", R"({var "a$"} {op "<<="} {value "3"})", "{op \">\"}", {"a$", "<<=", "\"3\""}},
            {"mined", R"({player 3} {type antipersonnel} {infill "50"})", "", {"player 3", "antipersonnel", "50"}},
            {"camera", R"({time 2} {advanced {precision high}})", "", {"time", "high"}},
            {"see_actors", R"({distance {mode in_range} {min 5} {max 9}} {tag {"tag pair" 1} {"for enemy" "seen"}})", "{detection recognized}", {"in_range", "min", "max", "seen"}},
        };
        for (const Case& c : kCases)
        {
            std::unique_ptr<Helper::eTerm> fresh = Helper::CreateConditionTerm(c.kind);
            EXPECT_EQ(written(*fresh), c.fresh) << c.kind;
            std::unique_ptr<Helper::eTerm> term = Helper::CreateConditionTerm(c.kind);
            eSDLReader reader(eSDLReader::ERROR_EXCEPTION);
            reader.OpenText(c.keys);
            term->Read(reader);
            const std::string text = written(*term);
            for (const char* piece : c.present)
                EXPECT_NE(text.find(piece), std::string::npos) << c.kind << ": " << piece << " in " << text;
            std::unique_ptr<Helper::eTerm> back = Helper::CreateConditionTerm(c.kind);
            eSDLReader again(eSDLReader::ERROR_EXCEPTION);
            again.OpenText(text);
            back->Read(again);
            EXPECT_EQ(written(*back), text) << c.kind;
        }
    }

    TEST_F(Condition, ElementNamesNumberTheTerms)
    {
        EXPECT_EQ(condition.CreateElement("probe")->no, 1);
        EXPECT_EQ(condition.CreateElement("PROBE.7")->no, 7);
        EXPECT_EQ(condition.CreateElement("probe")->no, 2);
        EXPECT_EQ(condition.ElementName(*condition.terms[1]), "probe.7");
        for (int i = 3; i <= 99; ++i)
            if (i != 7)
                condition.CreateElement("probe");
        EXPECT_EQ(condition.CreateElement("probe")->no, 100) << "all of 1 to 99 taken";

        // The older form is read and warned about; it is written in the new one.
        Helper::eCondition old;
        eWarnings warnings;
        {
            eSDLReader reader(eSDLReader::ERROR_EXCEPTION);
            reader.OpenText("{term 4 probe {slot 3}} {term 5 \"Probe\"}");
            Helper::eReadScope scope(reader);
            old.Read(reader);
        }
        ASSERT_EQ(old.terms.size(), 2u);
        EXPECT_EQ(old.terms[0]->no, 4);
        EXPECT_EQ(static_cast<eTerm_probe&>(*old.terms[0]).slot, 3);
        EXPECT_EQ(old.Expression(), "4 & 5");
        EXPECT_EQ(warnings.Count("Obsolete term format. Resave mission"), 2u);
    }

    TEST_F(Condition, TermTextsAndComparisons)
    {
        struct Case
        {
            int32_t op;
            int32_t measured;
            const char* operand;
            bool result;
        };
        const Case kCases[] = {
            {Helper::CMP_GT, 1, "0", true},  {Helper::CMP_GT, 0, "0", false}, {Helper::CMP_LT, -1, "0", true},
            {Helper::CMP_LE, 0, "0", true},  {Helper::CMP_EQ, 5, "5", true},  {Helper::CMP_NE, 5, "5", false},
            {Helper::CMP_GE, 5, "5", true},  {Helper::CMP_UNSET, 5, "5", false}, {Helper::CMP_EQ, 5, "five", false},
            {Helper::CMP_EQ, 5, "v$", false},
        };
        for (const Case& c : kCases)
        {
            Helper::eTermCompare compare;
            compare.op = c.op;
            compare.operand = c.operand;
            EXPECT_EQ(compare.Compare(c.measured), c.result) << c.op << " " << c.measured << " " << c.operand;
        }

        // "<" is no operator name: it reads as unset.
        std::unique_ptr<Helper::eTerm> entities = Helper::CreateConditionTerm("Entities");
        {
            eSDLReader reader(eSDLReader::ERROR_EXCEPTION);
            reader.OpenText("{count {op \"<\"} {value \"3\"}} {mode off}");
            entities->Read(reader);
        }
        std::string text;
        entities->GetText(text, DDA::DefaultAttributes());
        EXPECT_EQ(text, "OFF ( [] 3 )");
        EXPECT_FALSE(entities->Check({})) << "off: false without a test";
    }

    TEST_F(Condition, MissionStateTermsTestTheSceneAndTheTriggers)
    {
        LoadLogic(R"({triggers {"Alarm" {condition {terms {"probe.1" {slot 1}}}}}})");
        manager->difficulty = eTag("hard");
        manager->side = eTag("Allies");
        manager->missionOptions = eTags("night rain", ' ');
        struct Case
        {
            const char* term;
            bool before, after;
        };
        // "after": once the trigger "alarm" is on.
        const Case kCases[] = {
            {R"("trigger" {name "ALARM"})", false, true},
            {R"("trigger" {name "gone"})", false, false},
            {R"("trigger")", false, false},
            {R"("difficulty" {level "Hard"})", true, true},
            {R"("difficulty" {level "normal"})", false, false},
            {R"("side" {side "allies"})", true, true},
            {R"("side")", false, false},
            {R"("mission_option" {name "RAIN"})", true, true},
            {R"("mission_option" {name "snow"})", false, false},
        };
        for (int pass = 0; pass < 2; ++pass)
        {
            if (pass == 1)
            {
                Probes().value[1] = true;
                Step();
                ASSERT_TRUE(Helper::Triggers().At(0)->on);
            }
            for (const Case& c : kCases)
                EXPECT_EQ(Single(c.term), pass == 0 ? c.before : c.after) << c.term << " pass " << pass;
        }
    }

    TEST_F(Condition, EntityTermsJudgeWhatTheirSelectorsPickWithoutAContext)
    {
        // Nothing is picked here: a count of 0, no height to fail, no link to find.
        const std::pair<const char*, bool> kCases[] = {
            {R"("entities")", false},
            {R"("entities" {count {op "=="} {value "0"}})", true},
            {R"("entities" {count {op "<<="} {value "-1"}})", false},
            {R"("entities" {count {op "=="} {value "none"}})", false},
            {R"("altitude")", true},
            {R"("altitude" {altitude {op ">"} {value "100"} {absolute 1}})", true},
            {R"("linked")", false},
        };
        for (const auto& [term, result] : kCases)
            EXPECT_EQ(Single(term), result) << term;
    }

    TEST_F(Condition, ARandomTermDecidesOncePerDrawFromTheCurrentGenerator)
    {
        struct Case
        {
            float value;
            uint32_t seed;
        };
        for (const Case& c : {Case{0.5f, 1u}, Case{0.5f, 99u}, Case{0.0f, 7u}, Case{1.0f, 7u}})
        {
            std::unique_ptr<Helper::eTerm> term = Helper::CreateConditionTerm("rand");
            std::string text;
            term->GetText(text, DDA::DefaultAttributes());
            EXPECT_EQ(text, "<< 1");
            eSDLReader reader(eSDLReader::ERROR_EXCEPTION);
            reader.OpenText("{value " + std::to_string(c.value) + "}");
            term->Read(reader);

            XRnd::eRandomizer& generator = XRnd::CurrentRandomizer();
            generator.SetSeed(c.seed);
            const uint32_t count = generator.Count();
            XRnd::eRandomizer copy = generator;
            const float draw = copy.Unit();
            term->Prepare();
            EXPECT_EQ(generator.Count(), count + 1) << "one draw";
            for (int i = 0; i < 3; ++i)
            {
                term->ClearEvaluated();
                EXPECT_EQ(term->Check({}), c.value >= draw) << "the same answer until the next draw";
            }
            EXPECT_EQ(generator.Count(), count + 1);
            term->Rearm();
            EXPECT_EQ(generator.Count(), count + 2);
        }
    }
}
