#include <gtest/gtest.h>

#include <string>

#include "base/app_events.h"
#include "core/debug_print.h"
#include "base/event_router.h"
#include "data/active_template.h"
#include "io/data_tree.h"

namespace
{
    std::string lastValue;

    void SetAtom(ActiveTemplate::eArgs& args)
    {
        args.Next();
        float f = args.GetFloat();
        args.Next();
        int32_t i = args.GetInt();
        args.Next();
        std::string s = args.GetString();
        args.Next();
        if (args.ExpectEnd() && args.Error().empty())
            lastValue = std::to_string(f) + "|" + std::to_string(i) + "|" + s;
    }

    ActiveTemplate::eAtomRegistration setRegistration("set_value", SetAtom, "");

    std::string RunLine(ActiveTemplate::eContext& context, const std::string& line)
    {
        ActiveTemplate::Execute(context, line);
        return context.error;
    }

    struct eQuitCounter : eEventable
    {
        int quits = 0;
        void OnEvent(eEvent& event) override
        {
            if (event.id == Events::cmQuit::kId)
                ++quits;
        }
    };
}

TEST(ActiveTemplate, LinesAndTheirErrors)
{
    ActiveTemplate::eContext context;
    struct Case
    {
        const char* line;
        const char* error;
    };
    const Case cases[] = {
        {"", ""},
        {"   ' only a comment", ""},
        {"nothing_here 1", "atom not found : 'nothing_here'"},
        {"? nothing_here", "atom not found : 'nothing_here'"},
        {"? 5", "ident expected"},
        {"? exec", ""},
        {"? set_value", ""},
        {"5 x", "syntax error"},
        {"\"text\"", "syntax error"},
        {"= 1", "syntax error"},
        {"\"open", "parse error"},
        {"q now", "syntax error"},
        {"exec", "incompatible types, must be string"},
        {"exec \"none.at\"", "file not found"},
        {"exec \"a\" more", "syntax error"},
        {"set_value 1.5 010 \"s\"", ""},
        {"set_value x 1 \"s\"", "incompatible types, must be float"},
        {"set_value 1 1.5 \"s\"", "incompatible types, must be int"},
        {"$speed 2.5", ""},
        {"$count 010", ""},
        {"$name \"walker\"", ""},
        {"$bad ?", "variant value init error"},
        {"set_value $speed $count $name", ""},
        {"set_value $count $speed $name", "incompatible types, must be int"},
        {"set_value 1 1 $undefined", "incompatible types, must be string"},
        {"$speed 3", "Variable speed already defined"},
    };
    KvDataTest::eDataTree data;
    for (const Case& c : cases)
        EXPECT_EQ(RunLine(context, c.line), c.error) << c.line;
    EXPECT_EQ(lastValue, "2.500000|8|walker");
    EXPECT_EQ(context.variables.at("speed")->Describe(), "2.5 (float)");
    EXPECT_EQ(context.variables.at("count")->Describe(), "8 (int)");
    EXPECT_EQ(context.variables.at("name")->Describe(), "walker (string)");
}

TEST(ActiveTemplate, QuitSendsTheQuitEventAtOnce)
{
    eQuitCounter counter;
    eEventRouter::Instance().Subscribe(&counter, Events::cmQuit::kId);
    ActiveTemplate::eContext context;
    EXPECT_EQ(RunLine(context, "q"), "");
    EXPECT_EQ(counter.quits, 1);
    EXPECT_EQ(RunLine(context, "q 1"), "syntax error");
    EXPECT_EQ(counter.quits, 1);
    eEventRouter::Instance().Unsubscribe(&counter, Events::cmQuit::kId);
}

TEST(ActiveTemplate, ScriptFiles)
{
    KvDataTest::eDataTree data;
    data.Resource("at/setup.at", "; a comment line\r\n$speed 2.5\n\nset_value $speed 7 \"a\"\nunknown_atom\n$speed 1\n");
    data.Resource("at/other.at", "$speed 4\nset_value $speed 1 \"b\"\n");
    Debug::eOutputCapture capture;
    EXPECT_TRUE(ActiveTemplate::ExecFile("setup.at"));   // found below "/at/"
    EXPECT_EQ(lastValue, "2.500000|7|a");
    EXPECT_TRUE(ActiveTemplate::ExecFile("/at/other.at"));   // variables are local to one file
    EXPECT_EQ(lastValue, "4.000000|1|b");
    EXPECT_FALSE(ActiveTemplate::ExecFile("missing.at"));
    (void)capture;
}

// exec runs only scripts of the game and user folders, and a script that execs itself stops, also
// when it does so more than once.
TEST(ActiveTemplate, ExecChecksWhereAScriptComesFromAndHowDeepItNests)
{
    KvDataTest::eDataTree data;
    data.Resource("at/loop.at", "exec \"loop.at\"\n");
    data.Resource("at/fan.at", "exec \"fan.at\"\nexec \"fan.at\"\n");
    data.Resource("at/ours.at", "set_value 1 2 \"ours\"\n");
    data.Tree().Write("mods/m/resource/at/modded.at", "set_value 1 2 \"modded\"\n");
    IO::Repository::MountFolder(eResourceName(data.Tree().Root().string() + "/mods/m/resource/"), "resource/");

    struct Case
    {
        const char* line;
        const char* error;      // of the typed line
        const char* console;    // expected in the console output, "" for nothing
        const char* value;      // lastValue afterwards
    };
    const Case cases[] = {
        {"exec \"ours.at\"", "", "", "1.000000|2|ours"},
        {"exec \"modded.at\"", "script not from the game or user folder", "", ""},
        {"exec \"loop.at\"", "", "exec nested too deeply", ""},
        // Twice per script stays within the depth; without a total it would run 2^16 times.
        {"exec \"fan.at\"", "", "exec ran too many scripts", ""},
    };
    for (const Case& c : cases)
    {
        lastValue.clear();
        Debug::eOutputCapture capture;
        ActiveTemplate::eContext context;
        EXPECT_EQ(RunLine(context, c.line), c.error) << c.line;
        EXPECT_NE(capture.Text().find(c.console), std::string::npos) << c.line << ": " << capture.Text();
        EXPECT_EQ(lastValue, c.value) << c.line;
    }
}

TEST(ActiveTemplate, RegistrationAndCompletion)
{
    {
        Debug::eOutputCapture capture;
        ActiveTemplate::RegisterAtom("exec", SetAtom, "other");
        EXPECT_NE(capture.Text().find("Duplicating atoms found"), std::string::npos);
    }
    EXPECT_NE(ActiveTemplate::FindAtom("exec")->handler, &SetAtom);

    ActiveTemplate::ePatternedText ex("ex");
    ActiveTemplate::CollectCompletions(ex);
    EXPECT_EQ(ex.Sorted(), (std::vector<std::string>{"exec"}));

    ActiveTemplate::RegisterAtom("xc_tool", SetAtom, "");
    ActiveTemplate::ePatternedText xc("xc");
    ActiveTemplate::CollectCompletions(xc);
    EXPECT_EQ(xc.Sorted(), (std::vector<std::string>{"xc_tool", "exec"}));
    EXPECT_GT(ActiveTemplate::ePatternedText::Score("xc", "xc_tool"), ActiveTemplate::ePatternedText::Score("xc", "exec"));

    ActiveTemplate::ePatternedText all("");
    ActiveTemplate::CollectCompletions(all);
    EXPECT_GE(all.Sorted().size(), 4u);
}
