#include "gui/page_script.h"
#include "gui/page_script_handler.h"
#include "gui/page_scripts.h"

#include "base/game_folders.h"
#include "data/sdl_reader.h"
#include "io/repository.h"
#include "io/resource_name.h"
#include "mod/mod.h"
#include "support/temp_tree.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace PageScriptTest
{
    std::vector<std::string> notes;

    // {note "text"}: records the text when run.
    class eNote final : public Script::eAction
    {
    public:
        void Read(eSDLReader& reader) override { text = reader.ReadString(); }
        void Execute() override { notes.push_back(text); }

    private:
        std::string text;
    };

    class eTestCore final : public Script::eCore
    {
    public:
        eTestCore()
        {
            Script::RegisterAction(this, "note", [](eSDLReader&) -> std::unique_ptr<Script::eAction> {
                return std::make_unique<eNote>();
            });
        }
    };

    // A page of the tags with its handler on a clock the test sets.
    struct ePage
    {
        ePage(Script::eCore& core, const char* tags)
            : handler(core.GetFunctionTable(eTags(tags, ' ')), 0)
        {
            handler.clock = [this] { return now; };
        }
        void Raise(const char* effect)
        {
            Script::eContext context;
            context.owner = &handler;
            context.FireEffect(eTag(effect));
        }
        std::string Text(const char* variable)
        {
            std::string text;
            const DDA::eValue& value = handler.Variable(Script::VariableKey(variable));
            if (value.Holds(typeid(std::string)))
                DDA::Unpack(value, text);
            return text;
        }
        int64_t now = 1000;
        Script::eHandler handler;
    };

    std::string Scripted(const std::string& blocks)
    {
        return "{script " + blocks + "}";
    }

    // The message of the data error a text raises when read as a mod's file, or "" when it reads.
    std::string LoadError(Script::eCore& core, const std::string& text)
    {
        try
        {
            core.AddScriptText(text, true);
        }
        catch (const eSDLError& error)
        {
            return error.Message();
        }
        return "";
    }
}

using namespace PageScriptTest;

TEST(PageScript, LaterScriptsLayerOverEarlierOnesByTags)
{
    struct Case
    {
        const char* name;
        const char* secondMode;
        const char* tags;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"inherit runs both in load order", "inherit", "menu main", {"first", "second"}},
        {"overload runs alone", "overload", "main menu", {"second"}},
        {"only the applying script", "overload", "menu", {"first"}},
        {"no script selects the tags", "inherit", "other", {}},
    };
    for (const Case& c : cases)
    {
        eTestCore core;
        core.AddScriptText(Scripted(R"({"menu" {on "show" {note "first"}}})"), false);
        core.AddScriptText(Scripted(std::string(R"({"menu main" {on effect "SHOW" )") + c.secondMode + R"( {note "second"}}})"),
                           false);
        ePage page(core, c.tags);
        notes.clear();
        page.Raise("show");
        EXPECT_EQ(notes, c.expected) << c.name;
    }

    // "inherited" runs the level below at that point; in the first script it does nothing.
    eTestCore core;
    core.AddScriptText(Scripted(R"({"menu" {on "show" {note "first"} {inherited}}})"
                              R"({"menu main" {on "show" overload {note "before"} {inherited} {note "after"}}})"),
                       false);
    ePage page(core, "menu main");
    notes.clear();
    page.Raise("show");
    EXPECT_EQ(notes, (std::vector<std::string>{"before", "first", "after"}));
    // The same effect in two blocks is one event in two levels.
    EXPECT_EQ(page.handler.Table()->Width(), 1);
    EXPECT_EQ(page.handler.Table()->Height(), 2);
}

TEST(PageScript, MalformedScriptsFailToReadAndLeaveTheCoreAsItWas)
{
    struct Case
    {
        const char* name;
        std::string text;
        const char* error;
    };
    std::string deep = "1";
    for (int i = 0; i < 200; ++i)
        deep = "{add " + deep + "}";
    const std::vector<Case> cases = {
        {"unknown action", Scripted(R"({"a" {on "x" {jump}}})"), "Unknown action"},
        {"unknown event", Scripted(R"({"a" {on sometimes {note "x"}}})"), "Unknown event"},
        {"unknown evaluator", Scripted(R"({"a" {on "x" {set "$v" {mul 1 2}}}})"), "Unknown evaluator"},
        {"a block that is no on-block", Scripted(R"({"a" {off "x"}})"), "unexpected token"},
        {"the same effect twice", Scripted(R"({"a" {on "x"} {on effect "X"}})"), "event already defined"},
        {"a word after an if branch", Scripted(R"({"a" {on "x" {if 1 {note "y"} otherwise {note "z"}}}})"),
         "'else' or 'elif' expected"},
        {"a branch without condition takes its action for one", Scripted(R"({"a" {on "x" {if {note "y"}}}})"),
         "Unknown evaluator"},
        {"kill_delay without a name", Scripted(R"({"a" {on "x" {kill_delay ""}}})"), "delay must have a name"},
        {"add without operand", Scripted(R"({"a" {on "x" {set "$v" {add}}}})"), "'add' needs an operand"},
        {"eq without operand", Scripted(R"({"a" {on "x" {set "$v" {eq}}}})"), "'eq' needs an operand"},
        {"evaluators nested without end", Scripted(R"({"a" {on "x" {set "$v" )" + deep + "}}}"), "Script nesting too deep"},
        {"a delay beyond a year", Scripted(R"({"a" {on "x" {delay 100000000 {note "y"}}}})"), "Delay time out of range"},
        {"a truncated file", R"({script {"a" {on "x" {note "y")", "Block terminator expected!"},
    };
    for (const Case& c : cases)
    {
        eTestCore core;
        core.AddScriptText(Scripted(R"({"a" {on "kept" {note "kept"}}})"), false);
        const std::string error = LoadError(core, c.text);
        EXPECT_NE(error.find(c.error), std::string::npos) << c.name << ": " << error;
        ASSERT_EQ(core.Scripts().size(), 1u) << c.name;
        ePage page(core, "a");
        notes.clear();
        page.Raise("kept");
        EXPECT_EQ(notes, std::vector<std::string>{"kept"}) << c.name;
    }
}

TEST(PageScript, ValuesArgumentsAndVariables)
{
    eTestCore core;
    core.AddScriptText(Scripted(R"({"p"
        {on "run"
            {set "$sum" {itos {add 2 3}}}
            {set "$text" {add "a" "b"}}
            {set "$mixed" {add "a" 5}}
            {set "$negative" {itos -5}}
            {set "$Case" "upper"}
            {if {eq 1 1.0} {set "$eq1" "same"} else {set "$eq1" "different"}}
            {if {eq 1.0 1.000001} {set "$eq2" "same"} elif not {eq 1 1} {set "$eq2" "never"}}
            {if not {eq "x" "y"} {set "$not" "inverted"}}
            {if 1 {set "$number" "ran"}}
            {call "args" "zero" "one"}
        }
        {on "args"
            {set "$hash" "#"}
            {set "$hex" "#0x1"}
            {set "$beyond" "#2"}
            {set "$copy" "$case"}
        }
    })"),
                       false);
    ePage page(core, "p");
    page.Raise("run");
    struct Case
    {
        const char* variable;
        const char* expected;
    };
    const Case cases[] = {
        {"sum", "5"},      {"text", "ab"},  {"mixed", "a"},     {"negative", "-5"}, {"eq1", "different"},
        {"eq2", "same"},   {"not", "inverted"}, {"hash", "zero"}, {"hex", "one"},   {"beyond", ""},
        {"copy", "upper"}, {"never_set", ""}, {"number", ""},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(page.Text(c.variable), c.expected) << c.variable;
    }
    // An argument reference outside any call gives the empty value.
    page.Raise("args");
    EXPECT_EQ(page.Text("hash"), "");
}

TEST(PageScript, FlagsShareTheProgramsNameList)
{
    eTestCore core;
    core.AddScriptText(Scripted(R"({"p" {on "on" {set "kvtest_page_flag" 1}} {on "off" {set "kvtest_page_flag" 0}}})"), false);
    ePage page(core, "p");
    const int32_t bit = Script::ePageFlags::BitIndex(eTag("kvtest_page_flag"));
    page.Raise("on");
    EXPECT_TRUE(page.handler.flags.Test(bit));
    page.Raise("off");
    EXPECT_FALSE(page.handler.flags.Test(bit));
}

TEST(PageScript, DelaysAndEffectsFireWhenDue)
{
    eTestCore core;
    core.AddScriptText(Scripted(R"({"p"
        {on "start" {delay 2 "wait" {note "waited"}}}
        {on "twice" {delay_effect 1 "ping"} {delay_effect 3 "PING"}}
        {on "ping" {note "ping"} {delay_effect 0 "ping"}}
        {on "named" {delay 1 "same" {note "a"}} {delay 1 "same" {note "b"}}}
        {on "kill" {kill_delay "same"}}
        {on "now" {delay {note "at once"}}}
    })"),
                       false);
    ePage page(core, "p");
    auto at = [&page](int64_t ms) {
        page.now = 1000 + ms;
        page.handler.Update();
    };
    notes.clear();
    page.Raise("start");
    at(1000);
    page.Raise("start");
    at(2500);
    EXPECT_TRUE(notes.empty());
    at(3000);
    EXPECT_EQ(notes, std::vector<std::string>{"waited"});
    at(9000);
    EXPECT_EQ(notes.size(), 1u);

    // One pending entry per effect name; an effect that schedules itself fires on a later update.
    page.now = 1000;
    page.Raise("twice");
    ASSERT_EQ(page.handler.PendingEffects().size(), 1u);
    notes.clear();
    at(2999);
    EXPECT_TRUE(notes.empty());
    at(3000);
    EXPECT_EQ(notes, std::vector<std::string>{"ping"});
    at(3000);
    EXPECT_EQ(notes, (std::vector<std::string>{"ping", "ping"}));
    page.handler.KillDelay(eTag("ping"));

    // Two delay actions of one name stay two; a kill removes the first only.
    page.now = 1000;
    page.Raise("named");
    EXPECT_EQ(page.handler.PendingDelays().size(), 2u);
    page.Raise("kill");
    notes.clear();
    at(5000);
    EXPECT_EQ(notes, std::vector<std::string>{"b"});

    // A zero delay at the clock's start fires.
    page.now = 0;
    page.Raise("now");
    page.handler.Update();
    EXPECT_EQ(notes.back(), "at once");
}

TEST(PageScript, TheCoreOfThePagesKnowsTheGuiStatementsAndPageEvents)
{
    Script::eCorePage& core = Script::PageCore();
    core.Clear();
    core.AddScriptText(Scripted(R"({"menu"
        {on create {dialog "panel" {size 200 100} {button "ok" {text "OK"}}} {set "$made" "yes"}}
        {on destroy}
        {on button "ok" {page_back}}
        {on key "Escape"}
        {on end "intro"}
        {on "show"}
    })"),
                       false);
    auto* table = dynamic_cast<Script::eFunctionTablePage*>(core.GetFunctionTable(eTags("menu", ' ')));
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->createColumn, 0);
    EXPECT_EQ(table->destroyColumn, 1);
    ASSERT_EQ(table->buttons.size(), 1u);
    EXPECT_EQ(table->buttons[0].column, 2);
    ASSERT_EQ(table->keys.size(), 1u);
    EXPECT_EQ(table->keys[0].name, eTag("escape"));
    EXPECT_EQ(table->ends.size(), 1u);
    EXPECT_EQ(table->EffectColumn(eTag("show")), 5);

    Script::eHandler handler(table, 0);
    Script::eContext context;
    context.owner = &handler;
    Script::RunColumnIn(context, table->createColumn);
    std::string made;
    DDA::Unpack(handler.Variable(Script::VariableKey("made")), made);
    EXPECT_EQ(made, "yes");
    core.Clear();
}

TEST(PageScript, ACallCircleStopsInsteadOfExhaustingTheStack)
{
    eTestCore core;
    core.AddScriptText(Scripted(R"({"p" {on "a" {note "a"} {call "b"}} {on "b" {call "a"}}})"), false);
    ePage page(core, "p");
    notes.clear();
    page.Raise("a");
    EXPECT_GT(notes.size(), 1u);
    EXPECT_LT(notes.size(), 100u);
}

TEST(PageScript, AModsFileThatFailsIsSkippedWholeAndTheRestLoads)
{
    KvTest::eTempTree tree;
    tree.Write("base/resource/interface/pages/script/a.ps", Scripted(R"({"p" {on "x" {note "base"}}})"));
    tree.Write("mods/m/resource/interface/pages/script/b.ps", Scripted(R"({"p" {on "x" {note "broken"}}} {"p" {on "y" {jump}}})"));
    tree.Write("mods/m/resource/interface/pages/script/c.ps", Scripted(R"({"p" {on "x" {note "mod"}}})"));
    const std::string modsBefore = Mod::ModsFolder();
    Mod::SetModsFolder((tree.Root() / "mods").string() + "/");
    IO::Repository::MountFolder(eResourceName(tree.Base().string() + "/resource/"), "resource/");
    IO::Repository::MountFolder(eResourceName((tree.Root() / "mods/m/resource/").string()), "resource/");

    eTestCore core;
    core.LoadScripts(eResourceName("/interface/pages/script/"), ".ps");
    EXPECT_EQ(core.Scripts().size(), 2u);
    ePage page(core, "p");
    notes.clear();
    page.Raise("x");
    EXPECT_EQ(notes, (std::vector<std::string>{"base", "mod"}));

    IO::Repository::Clear();
    Mod::SetModsFolder(modsBefore);
}

TEST(PageScript, TheShippedMenuScriptGreetsOnceAfterShowing)
{
    IO::Repository::MountFolder(eResourceName(Core::BaseDirectory() + "resource/"), "resource/");
    Script::eCorePage& core = Script::PageCore();
    core.LoadScripts(eResourceName("/interface/pages/script/"), ".ps");
    IO::Repository::Clear();
    ASSERT_FALSE(core.Scripts().empty());
    auto* table = dynamic_cast<Script::eFunctionTablePage*>(core.GetFunctionTable(eTags("menu start", ' ')));
    ASSERT_NE(table, nullptr);
    ePage page(core, "menu start");
    Script::eContext context;
    context.owner = &page.handler;
    Script::RunColumnIn(context, table->createColumn);
    page.Raise("show");
    ASSERT_EQ(page.handler.PendingEffects().size(), 1u);
    page.now += 400;
    page.handler.Update();
    int32_t greeted = 0;
    EXPECT_TRUE(DDA::Unpack(page.handler.Variable(Script::VariableKey("greeted")), greeted));
    EXPECT_EQ(greeted, 1);
    page.Raise("show");
    EXPECT_TRUE(page.handler.PendingEffects().empty());
    core.Clear();
}
