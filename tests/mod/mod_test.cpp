// Mods: scanning, descriptions, versions, ordering, application and the selection.

#include "core/console_variable.h"
#include "core/debug_print.h"
#include "data/active_template.h"
#include "data/registry.h"
#include "data/sdl_writer.h"
#include "data/user_options.h"
#include "io/io_init.h"
#include "io/repository.h"
#include "io/stream.h"
#include "mod/mod.h"
#include "mod/resource_sync_filter.h"
#include "mod/workshop.h"
#include "support/temp_tree.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace KvModTest
{
    class Mods : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            base = tree.Base().string() + "/";
            IO::SetRoots(base, tree.User().string() + "/");
            IO::Repository::Clear();
            tree.Write("base/localizations/default/localization.info", "{}");
            tree.Write("base/resource/set/game.set", "base");
            Mod::SetModsFolder(base + "mods/");
            Mod::UnloadAll();
            eRegistry::Root().RemoveChildren("cmdline");
            eRegistry::Root().AddChild("cmdline", false);
            profile.saver = [this](User::eUserProfile&, uint32_t parts, const char*) {
                saves.push_back(parts);
                return true;
            };
            User::SetCurrentProfile(&profile);
            eSteamUGC::SetProvider({});
        }
        void TearDown() override
        {
            Mod::UnloadAll();
            User::SetCurrentProfile(nullptr);
            eSteamUGC::SetProvider({});
            eRegistry::Root().RemoveChildren("cmdline");
            eRegistry::Root().AddChild("cmdline", false);
            IO::Repository::Clear();
        }

        void WriteMod(const std::string& folder, const std::string& blocks, const std::string& file = "")
        {
            tree.Write("base/mods/" + folder + "/mod.info", "{mod " + blocks + "}");
            if (!file.empty())
                tree.Write("base/mods/" + folder + "/resource/set/game.set", file);
        }

        // Subscribed, installed store items, each in the folder given for it.
        void ProvideItems(std::vector<std::pair<uint64_t, std::string>> items)
        {
            std::vector<uint64_t> ids;
            for (const auto& item : items)
                ids.push_back(item.first);
            eSteamUGC::SetProvider({[ids] { return ids; },
                                    [items](uint64_t item) {
                                        eSteamUGC::eInstallInfo info;
                                        info.item = item;
                                        info.state = eSteamUGC::ITEM_INSTALLED;
                                        info.available = true;
                                        for (const auto& [id, folder] : items)
                                            if (id == item)
                                                info.folder = eResourceName(folder);
                                        return info;
                                    },
                                    nullptr});
        }

        std::vector<std::string> LoadedNames()
        {
            std::vector<std::string> names;
            for (const Mod::eMod* mod : Mod::LoadedMods())
                names.push_back(mod->id.name);
            return names;
        }

        std::string GameSet()
        {
            std::unique_ptr<IO::eStream> s(IO::Repository::Open(eResourceName("/set/game.set"), IO_READ | IO_QUIET));
            if (!s)
                return "<missing>";
            std::string text(static_cast<size_t>(s->Length()), '\0');
            s->Read(text.data(), static_cast<uint32_t>(text.size()));
            return text;
        }

        KvTest::eTempTree tree;
        std::string base;
        User::eUserProfile profile;
        std::vector<uint32_t> saves;
    };

    TEST_F(Mods, AScanLoadsValidFoldersAndReportsTheRest)
    {
        WriteMod("my_mod.beta", "{Name \"Beta\"} {Desc \"d\"} {Priority 3} {Tags \"a b -a\"} {FileId \"77\"}");
        WriteMod("my mod", "{Name \"Blank\"}");
        WriteMod("caf\xc3\xa9", "{Name \"Accent\"}");
        tree.Write("base/mods/no_info/resource/set/x.set", "x");
        tree.Write("base/mods/empty/mod.info", "");
        WriteMod("broken", "{Name }");
        WriteMod("Upper", "{Name \"Up\"}");
        Debug::eOutputCapture capture;
        Mod::ScanMods();
        const std::string text = capture.Text();
        EXPECT_EQ(LoadedNames(), (std::vector<std::string>{"my_mod.beta", "upper"})) << text;
        EXPECT_NE(text.find("Scanning mods in " + base + "mods/"), std::string::npos);
        EXPECT_NE(text.find("Warning: invalid mod folder name \"my mod\"!"), std::string::npos);
        EXPECT_NE(text.find("Warning: empty mod.info file found at " + base + "mods/empty/"), std::string::npos);
        EXPECT_NE(text.find("Warning: failed to load mod " + base + "mods/broken/: "), std::string::npos);
        EXPECT_EQ(text.find("no_info"), std::string::npos) << "a folder without mod.info is ignored silently";
        EXPECT_NE(text.find("Found 2 available mods"), std::string::npos);
        const Mod::eMod* beta = Mod::LoadedMods()[0];
        EXPECT_EQ(beta->title, "Beta");
        EXPECT_EQ(beta->priority, 3);
        EXPECT_EQ(beta->fileId, 77u);
        EXPECT_EQ(beta->tags.ToString(' '), "b");
        EXPECT_EQ(beta->keyPrefix.Path(), "mods/my_mod.beta/");
        EXPECT_EQ(Mod::DisplayName(Mod::eModId("x/my_mod.beta", -1)), "Beta");
        EXPECT_EQ(Mod::DisplayName(Mod::eModId("x/mod_12", -1)), "mod_12");
    }

    TEST_F(Mods, PatchCountsAndFolderNames)
    {
        WriteMod("two", "");
        tree.Write("base/mods/two/1.pat", "");
        tree.Write("base/mods/two/2.pat", "");
        WriteMod("gap", "");
        tree.Write("base/mods/gap/2.pat", "");
        Mod::ScanMods();
        ASSERT_EQ(Mod::LoadedMods().size(), 2u);
        EXPECT_EQ(Mod::FindMod(Mod::eModId("x/two", -1))->id.number, 2);
        EXPECT_EQ(Mod::FindMod(Mod::eModId("x/gap", -1))->id.number, 0);
        for (const char* bad : {"a+b", "a-b", "a:b", "a'b", "a\"b", "(x)", "a b", "a@b"})
            EXPECT_FALSE(Mod::IsValidFolderName(bad)) << bad;
        EXPECT_TRUE(Mod::IsValidFolderName("my_mod.beta"));
    }

    TEST_F(Mods, VersionBoundsAndTheDevelopTag)
    {
        EXPECT_EQ(Mod::CompareVersion(Mod::ParseVersion("1.060"), Mod::ParseVersion("1.60.0")), 0);
        EXPECT_LT(Mod::CompareVersion(Mod::ParseVersion("1.59"), Mod::ParseVersion("1.60")), 0);
        EXPECT_EQ(Mod::VersionToString(Mod::ParseVersion("2.x.99999")), "2.0.65535");
        WriteMod("free", "");
        WriteMod("old", "{MaxGameVersion \"1.0\"}");
        WriteMod("future", "{MinGameVersion \"9.0\"}");
        WriteMod("dev", "{MinGameVersion \"9.0\"} {Tags \"develop\"}");
        Mod::ScanMods();
        auto compatible = [](const char* name) { return Mod::FindMod(Mod::eModId(std::string("x/") + name, -1))->IsVersionCompatible(); };
        EXPECT_TRUE(compatible("free"));
        EXPECT_FALSE(compatible("old"));
        EXPECT_FALSE(compatible("future"));
        EXPECT_TRUE(compatible("dev"));
        auto* off = Core::ConsoleVariable::Find("dev_disableModVersionControl");
        ASSERT_NE(off, nullptr);
        *static_cast<bool*>(off->Value()) = true;
        EXPECT_TRUE(compatible("future"));
        *static_cast<bool*>(off->Value()) = false;
    }

    TEST_F(Mods, DuplicatesOnAFirstScanReplaceAndOnALaterScanStay)
    {
        WriteMod("mod_4242", "{Name \"Local\"}");
        tree.Write("work/workshop/content/1/4242/mod.info", "{mod {Name \"Workshop\"} {FileId \"5\"}}");
        tree.Write("work/elsewhere/99/mod.info", "{mod {Name \"Stray\"}}");
        const std::string workshop = tree.Root().string() + "/work/workshop/content/1/4242";
        const std::string stray = tree.Root().string() + "/work/elsewhere/99";
        ProvideItems({{4242, workshop}, {99, stray}});
        Debug::eOutputCapture capture;
        Mod::ScanMods();
        ASSERT_EQ(LoadedNames(), std::vector<std::string>{"mod_4242"});
        EXPECT_EQ(Mod::LoadedMods()[0]->title, "Workshop");
        EXPECT_EQ(Mod::LoadedMods()[0]->fileId, 4242u) << "a workshop item's id comes from its folder";
        const std::string text = capture.Text();
        EXPECT_NE(text.find("Warning! Duplicate mod found [Workshop]  using second."), std::string::npos);
        EXPECT_NE(text.find(" 1st:" + base + "mods/mod_4242/"), std::string::npos);
        EXPECT_NE(text.find("A workshop mod outside of standard location!"), std::string::npos);
        Mod::ScanMods();
        EXPECT_EQ(Mod::LoadedMods()[0]->title, "Workshop");
        Mod::UnloadAll();
        eSteamUGC::SetProvider({});
        Mod::ScanMods();
        EXPECT_EQ(Mod::LoadedMods()[0]->title, "Local");
    }

    TEST_F(Mods, LocationsAreJudgedWhereTheirPathsReallyLead)
    {
        const std::string mods = base + "mods/";
        struct Case
        {
            std::string path;
            bool standard;
        } const cases[] = {
            {"mods/a/", true},
            {mods + "a/", true},
            {"/lib/store/workshop/content/1/42/", true},
            {"workshop/content/1/42/", true},
            {mods + "../resource/", false},
            {"mods/../secret/", false},
            {"/lib/store/workshop/content/../../../etc/", false},
            {"/lib/myworkshop/content/42/", false},
            {"/lib/store/workshop/content/4\x01/", false},
            {"/elsewhere/42/", false},
        };
        for (const Case& c : cases)
            EXPECT_EQ(Mod::IsStandardLocation(c.path), c.standard) << c.path;
    }

    TEST_F(Mods, AWorkshopFolderClimbingOutOfItsLibraryIsNotLoaded)
    {
        tree.Write("work/workshop/content/1/7/mod.info", "{mod {Name \"Inside\"}}");
        tree.Write("work/outside/8/mod.info", "{mod {Name \"Outside\"}}");
        const std::string library = tree.Root().string() + "/work/workshop/content/1/";
        ProvideItems({{7, library + "7"}, {8, library + "../../../outside/8"}});
        Debug::eOutputCapture capture;
        Mod::ScanMods();
        EXPECT_EQ(LoadedNames(), std::vector<std::string>{"mod_7"});
        EXPECT_NE(capture.Text().find("A workshop mod outside of standard location!"), std::string::npos);
    }

    TEST_F(Mods, TheDescriptionIsWrittenWithoutItsPriority)
    {
        WriteMod("w", "{Name \"T\"} {Desc \"D\"} {MinGameVersion \"1.2\"} {Require \"base:3\"} {Delete \"/set/Old.set\"} "
                      "{Tags \"x\"} {Priority 9}");
        Mod::ScanMods();
        IO::eMemoryStream out;
        {
            eSDLWriter writer(out);
            Mod::LoadedMods()[0]->Write(writer, nullptr);
            writer.Close();
        }
        const std::string text = out.Content();
        EXPECT_NE(text.find("Require \"base:3\""), std::string::npos) << text;
        EXPECT_NE(text.find("Delete \"/set/old.set\""), std::string::npos) << text;
        EXPECT_NE(text.find("MinGameVersion \"1.2\""), std::string::npos) << text;
        EXPECT_EQ(text.find("Priority"), std::string::npos) << text;
        EXPECT_LT(text.find("Name"), text.find("Desc"));
    }

    TEST_F(Mods, OrderingPutsRequirementsFirstAndLowerPrioritiesFirst)
    {
        WriteMod("a", "");
        WriteMod("b", "{Require \"a\"}");
        WriteMod("high", "{Priority 5}");
        WriteMod("low", "{Priority 2}");
        WriteMod("c1", "{Require \"c2\"}");
        WriteMod("c2", "{Require \"c1\"}");
        Mod::ScanMods();
        std::vector<Mod::eModId> ids = {{"x/b", 0}, {"x/a", 0}};
        Mod::OrderByDependencies(ids);
        ASSERT_EQ(ids.size(), 2u);
        EXPECT_EQ(ids[0].name, "a");
        ids = {{"x/high", 0}, {"x/low", 0}};
        Mod::OrderByDependencies(ids);
        EXPECT_EQ(ids[0].name, "low");
        Debug::eOutputCapture capture;
        ids = {{"x/c1", 0}, {"x/high", 0}, {"x/c2", 0}};
        Mod::OrderByDependencies(ids);
        EXPECT_NE(capture.Text().find("Dependency test error! No mods matched during iteration. Possible cyclic dependency."),
                  std::string::npos);
        ASSERT_EQ(ids.size(), 1u) << "only the cycle is left out";
        EXPECT_EQ(ids[0].name, "high");
    }

    TEST_F(Mods, ApplyingMountsTheChoiceAndLeavesTheUsersOptionAlone)
    {
        WriteMod("low", "{Priority 2}", "low");
        WriteMod("high", "{Priority 5}", "high");
        WriteMod("needy", "{Require \"absent_but_loaded\"}", "needy");
        WriteMod("absent_but_loaded", "");
        WriteMod("deleter", "{Delete \"/set/gone.set\"} {Delete \"/../outside.set\"}");
        tree.Write("base/resource/set/gone.set", "g");
        IO::Init();
        Mod::ScanMods();
        profile.options.mods = {"high", "low", "missing:1", "needy", "deleter", "high", "low:3"};
        Debug::eOutputCapture capture;
        EXPECT_TRUE(Mod::ApplyMods());
        EXPECT_EQ(GameSet(), "high") << "the higher priority mounts later and wins";
        EXPECT_FALSE(IO::Repository::Exists(eResourceName("/set/gone.set")));
        const std::string text = capture.Text();
        EXPECT_NE(text.find("Mod: applying mods"), std::string::npos);
        EXPECT_NE(text.find("Mod: activate mod low"), std::string::npos);
        EXPECT_NE(text.find("refused"), std::string::npos) << "a Delete entry leaving the tree";
        EXPECT_EQ(profile.options.mods.size(), 7u) << "the user's choice is not rewritten";
        EXPECT_TRUE(saves.empty());
        std::vector<std::string> applied;
        Mod::AppliedTexts(applied, false);
        EXPECT_EQ(applied, (std::vector<std::string>{"deleter:0", "high:0", "low:0"})) << "in load order";
        EXPECT_NE(text.find("missing:1"), std::string::npos) << "the unknown mod's warning names the text";
        EXPECT_FALSE(Mod::FindMod(Mod::eModId("x/needy", -1))->applied);
        std::vector<Mod::eModId> missing, notApplied;
        EXPECT_FALSE(Mod::CheckApplied({{"x/high", 0}, {"x/nope", 0}, {"x/needy", 0}}, &missing, &notApplied));
        EXPECT_EQ(missing.size(), 1u);
        EXPECT_EQ(notApplied.size(), 2u);
        EXPECT_TRUE(Mod::CheckApplied({}, nullptr, nullptr));
        EXPECT_TRUE(Mod::FindMod(Mod::eModId("x/deleter", -1))->synchronised) << "it deletes a file of /set/";
    }

    TEST_F(Mods, TheNoModsSwitchMountsNothingAndKeepsTheSelection)
    {
        WriteMod("one", "", "one");
        IO::Init();
        Mod::ScanMods();
        profile.options.mods = {"one"};
        eRegistryKey::FromString("cmdline/no_mods").SetValue("1");
        Debug::eOutputCapture capture;
        EXPECT_FALSE(Mod::ApplyMods());
        EXPECT_NE(capture.Text().find("Mod: skipping mount - support is disabled"), std::string::npos);
        EXPECT_EQ(GameSet(), "base");
        EXPECT_EQ(profile.options.mods, std::vector<std::string>{"one"});
        const ActiveTemplate::eAtom* status = ActiveTemplate::FindAtom("s_mods");
        ASSERT_NE(status, nullptr);
        EXPECT_EQ(status->hint, "s_mods - display MODs status");
        ActiveTemplate::eContext context;
        ActiveTemplate::Execute(context, "s_mods");
        const std::string text = capture.Text();
        EXPECT_NE(text.find("Mods loaded:"), std::string::npos) << text;
        EXPECT_NE(text.find("  [LOCAL] one:0 "), std::string::npos) << text;
        EXPECT_NE(text.find("Mods applied:"), std::string::npos);
        EXPECT_NE(text.find("  none"), std::string::npos) << "the switch empties the selection read";
    }

    TEST_F(Mods, EntryPointsAndDeletingStayInsideTheirRoots)
    {
        WriteMod("one", "", "one");
        IO::Init();
        Mod::ScanMods();
        profile.options.mods = {"one"};
        Mod::ApplyFromSettings();
        EXPECT_FALSE(Mod::IsApplying());
        EXPECT_EQ(GameSet(), "one");
        EXPECT_EQ(saves, std::vector<uint32_t>{User::PROFILE_OPTIONS});
        Mod::ApplyForScene();
        EXPECT_TRUE(Mod::AnyApplied());
        Mod::KeepUnsyncedSelection();
        EXPECT_EQ(profile.options.mods, std::vector<std::string>{}) << "its /set/ file makes it synchronised";

        Mod::eMod* one = Mod::FindMod(Mod::eModId("x/one", -1));
        one->folder = eResourceName(base + "mods/../resource/");
        Debug::eOutputCapture capture;
        Mod::DeleteMod(one->id, false);
        EXPECT_NE(capture.Text().find("not deleted"), std::string::npos);
        EXPECT_TRUE(std::filesystem::exists(tree.Base() / "resource/set/game.set"));
        one->folder = eResourceName(base + "mods/one/");
        Mod::DeleteMod(one->id, true);
        EXPECT_FALSE(std::filesystem::exists(tree.Base() / "mods/one"));
        EXPECT_TRUE(Mod::LoadedMods().empty());
    }

    TEST(ResourceSync, IncludeAndExcludeMasks)
    {
        ResourceSyncFilter filter(ResourceSyncFilter::kIncludeMasks, "*.txt,/set/local/*");
        EXPECT_TRUE(filter.Accepts("/Set/units.set"));
        EXPECT_TRUE(filter.Accepts("/map/multi/x/map.scn"));
        EXPECT_FALSE(filter.Accepts("/map/campaign/x/map.scn"));
        EXPECT_FALSE(filter.Accepts("/set/notes.txt"));
        EXPECT_FALSE(filter.Accepts("/set/local/a.set"));
    }
}
