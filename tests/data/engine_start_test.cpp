// Start-up steps of the registry, the command line and the console scripts.
#include <gtest/gtest.h>

#include "base/app_events.h"
#include "core/debug_print.h"
#include "data/active_template.h"
#include "data/registry.h"
#include "data/engine_start.h"
#include "io/repository.h"
#include "support/temp_tree.h"

#include <string>
#include <vector>

namespace EngineStartTest
{
    int marks = 0;
    void MarkAtom(ActiveTemplate::eArgs&) { ++marks; }
    const ActiveTemplate::eAtomRegistration markAtom("engine_start_test_mark", &MarkAtom, "");

    class eStartTree : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            IO::SetRoots(tree.Base().string() + "/", tree.User().string() + "/");
            IO::Repository::Clear();
            tree.Write("base/resource/set/registry.reg", "{registry\n\t{product_name \"Kolvarn\"}\n\t{cmdline {stale 1}}\n}\n");
            MountBase();
            marks = 0;
        }
        void TearDown() override
        {
            IO::Repository::Clear();
            eRegistry::Root().Clear();
        }
        void MountBase() { IO::Repository::MountFolder(eResourceName(tree.Base().string() + "/resource/"), "resource/"); }
        void MountFrom(const std::string& folder) { IO::Repository::MountFolder(eResourceName(folder), "resource/"); }
        KvTest::eTempTree tree;
    };

    // One node as "value[child=value,...]" for compact comparisons.
    std::string NodeText(const char* path)
    {
        eRegistryNode* node = eRegistry::Root().Find(path);
        if (!node)
            return "<none>";
        std::string text = node->Value();
        if (node->ChildCount() == 0)
            return text;
        text += "[";
        for (size_t i = 0; i < node->ChildCount(); ++i)
        {
            eRegistryNode* child = eRegistryKey::ChildAt(eRegistryKey::FromString(path), static_cast<int>(i)).Node();
            text += (i ? "," : "") + child->Name() + "=" + child->Value();
        }
        return text + "]";
    }

    class eRegistryWatcher : public eEventable
    {
    public:
        eRegistryWatcher() { Subscribe(Events::cmRegistryInit::kId); }
        void OnEvent(eEvent&) override { ++seen; }
        int seen = 0;
    };

    TEST_F(eStartTree, CommandLineWordsFillTheirSwitches)
    {
        struct
        {
            const char* line;   // the whole process command line
            const char* edit;
            const char* adapter;
            const char* many;
            const char* connect;
        } cases[] = {
            {"kolvarn", "<none>", "<none>", "<none>", "<none>"},
            {"kolvarn -edit -adapter 1", "", "1", "<none>", "<none>"},
            {"kolvarn -many a b c", "<none>", "<none>", "a[0x0=b,0x1=c]", "<none>"},
            {"\"/opt/kolvarn game/kolvarn\"    stray -adapter -adapter 3", "<none>", "3", "<none>", "<none>"},
            // A switch of the other kind ends the current one: "host" and "x" are not values of
            // "adapter", and "y" is not one of "connect".
            {"kolvarn -adapter 1 +connect host x -edit y", "y", "1", "<none>", "host[0x0=x]"},
            {"kolvarn +connect -adapter 4", "<none>", "4", "<none>", ""},
        };
        for (const auto& c : cases)
        {
            eRegistryWatcher watcher;
            EngineStart::LoadRegistry(eRegistry::SplitCommandLine(c.line));
            EXPECT_EQ(watcher.seen, 1) << c.line;
            EXPECT_EQ(NodeText("product_name"), "Kolvarn");
            EXPECT_EQ(NodeText("cmdline/stale"), "<none>") << c.line;   // the file's node is replaced
            EXPECT_EQ(NodeText("cmdline/edit"), c.edit) << c.line;
            EXPECT_EQ(NodeText("cmdline/adapter"), c.adapter) << c.line;
            EXPECT_EQ(NodeText("cmdline/many"), c.many) << c.line;
            EXPECT_EQ(NodeText("steamcmdline/connect"), c.connect) << c.line;
            EXPECT_EQ(NodeText("cmdline/x"), "<none>");
            EXPECT_FALSE(eRegistry::Root().Find("cmdline")->Value().empty());   // the executable's path
        }
    }

    TEST_F(eStartTree, StartupScriptsRunOnlyFromTheGameOrUserFolder)
    {
        EXPECT_FALSE(EngineStart::RunStartupScript("initialize.at"));   // missing: no error

        tree.Write("base/resource/at/initialize.at", "engine_start_test_mark\n");
        MountBase();
        EXPECT_TRUE(EngineStart::RunStartupScript("initialize.at"));
        EXPECT_EQ(marks, 1);

        tree.Write("user/resource/startup.at", "engine_start_test_mark\nengine_start_test_mark\n");
        MountFrom(tree.User().string() + "/resource/");
        EXPECT_TRUE(EngineStart::RunStartupScript("startup.at"));
        EXPECT_EQ(marks, 3);

        // A mod's copy laid over the game's is refused.
        tree.Write("base/mods/evil/resource/at/initialize.at", "engine_start_test_mark\nengine_start_test_mark\n");
        tree.Write("user/workshop/content/9/resource/startup.at", "engine_start_test_mark\n");
        MountFrom(tree.Base().string() + "/mods/evil/resource/");
        MountFrom(tree.User().string() + "/workshop/content/9/resource/");
        Debug::eOutputCapture capture;
        EXPECT_FALSE(EngineStart::RunStartupScript("initialize.at"));
        EXPECT_FALSE(EngineStart::RunStartupScript("startup.at"));
        EXPECT_EQ(marks, 3);
        EXPECT_NE(capture.Text().find("is not run"), std::string::npos);
    }

    TEST_F(eStartTree, SelectListsRepositoryEntries)
    {
        tree.Write("base/resource/entity/tank.def", "x");
        tree.Write("base/resource/entity/jeep.def", "x");
        tree.Write("base/resource/entity/readme.txt", "x");
        MountBase();
        std::vector<std::string> all = EngineStart::SelectResources("entity", "");
        ASSERT_EQ(all.size(), 4u);
        EXPECT_EQ(all[0], "Select /entity ");
        std::vector<std::string> defs = EngineStart::SelectResources("/entity/", ".DEF");
        ASSERT_EQ(defs.size(), 3u);
        EXPECT_EQ(defs[0], "Select /entity/ .DEF");
        EXPECT_NE(defs[1].find(".def"), std::string::npos);
        EXPECT_TRUE(EngineStart::SelectResources("", "x").empty());
    }

    TEST_F(eStartTree, SelectCommandTakesItsPathsFromTheConsoleLine)
    {
        tree.Write("base/resource/entity/tank.def", "x");
        MountBase();
        struct
        {
            const char* line;
            const char* shown;   // a line the command writes; "" for none
            const char* error;
        } cases[] = {
            {"s_select \"entity\"", "[CON] Select /entity \n", ""},
            {"s_select \"/entity/\" \".DEF\"", "[CON] Select /entity/ .DEF\n", ""},
            {"s_select", "", ""},
            {"s_select entity", "", "incompatible types, must be string"},
            {"s_select \"entity\" \"*\" \"more\"", "", "syntax error"},
        };
        for (const auto& c : cases)
        {
            ActiveTemplate::eContext context;
            Debug::eOutputCapture capture;
            ActiveTemplate::Execute(context, c.line);
            EXPECT_EQ(context.error, c.error) << c.line;
            const std::string shown = capture.Text();
            if (*c.shown)
            {
                EXPECT_NE(shown.find(c.shown), std::string::npos) << c.line << "\n" << shown;
                EXPECT_NE(shown.find("tank.def"), std::string::npos) << c.line << "\n" << shown;
            }
            else
                EXPECT_EQ(shown.find("Select"), std::string::npos) << c.line << "\n" << shown;
        }
    }
}
