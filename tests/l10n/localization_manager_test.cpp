#include "l10n/localization_manager.h"

#include "core/debug_print.h"
#include "l10n/l10n_tree.h"
#include "l10n/language_list.h"
#include "l10n/localization_file.h"

#include "base/version.h"
#include "io/mount.h"
#include "data/active_template.h"

#include <filesystem>

#include <gtest/gtest.h>

#include <thread>

namespace LocalizationManagerTest
{
    size_t Count(const std::string& text, const std::string& needle)
    {
        size_t count = 0;
        for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
            ++count;
        return count;
    }

    std::vector<Text::eLanguageInfo> Languages(std::initializer_list<const char*> codes)
    {
        std::vector<Text::eLanguageInfo> list;
        for (const char* code : codes)
        {
            Text::eLanguageInfo info;
            info.code = code;
            list.push_back(info);
        }
        return list;
    }

    // A manager with both catalogues empty and the given language selected.
    struct eFreshManager
    {
        explicit eFreshManager(const char* language)
        {
            Text::SetLanguageListForTest(Languages({"default", "en", "de"}), eTag(language));
            Manager().Clear();
            Manager().FallbackTable().Clear();
        }
        ~eFreshManager()
        {
            Manager().Clear();
            Manager().FallbackTable().Clear();
            Text::SetLanguageListForTest({}, eTag("default"));
        }
        Text::eLocalizationManager& Manager() { return Text::eLocalizationManager::Instance(); }
    };

    const char* kPot = "msgctxt \"shared\"\nmsgid \"from pot\"\nmsgstr \"\"\n\n"
                       "msgctxt \"only/pot\"\nmsgid \"pot text\"\nmsgstr \"\"\n";
    const char* kPo = "msgctxt \"shared\"\nmsgid \"x\"\nmsgstr \"from po\"\n\n"
                      "msgctxt \"only/po\"\nmsgid \"x\"\nmsgstr \"po text\"\n";
    const char* kLng = "{ tags { \"shared\" \"from lng\" } { \"product_name\" \"Kolvarn: Test\" } }";
}

TEST(LocalizationManager, LoadOrderAndRedefinitionWarnings)
{
    using namespace LocalizationManagerTest;
    L10nTest::eL10nTree tree;
    tree.File("resource/interface/text/de.po", kPo);
    tree.File("resource/interface/text/default.pot", kPot);
    tree.File("resource/interface/text/#base.lng", kLng);
    tree.File("resource/interface/text/mod.mo", "not a catalogue");
    tree.File("resource/interface/text/oversized.po", std::string(Text::kMaxCatalogueBytes + 1, '#'));
    tree.File("resource/interface/text/strings.xliff", "<xliff><file original='a'/><file original='b'/></xliff>");

    struct Case
    {
        const char* language;
        const char* shared;
        bool hasPo;
    };
    const Case cases[] = {{"de", "from lng", true}, {"en", "from lng", false}, {"default", "from lng", false}};
    for (const Case& c : cases)
    {
        eFreshManager fresh(c.language);
        Debug::eOutputCapture capture;
        fresh.Manager().LoadPrimary();
        Text::eLocalizationTable& primary = fresh.Manager().PrimaryTable();
        const Text::eLocalizationEntry* shared = primary.Find(eTag("shared"));
        ASSERT_NE(shared, nullptr) << c.language;
        EXPECT_EQ(eUnicodeString(shared->text).Utf8(), c.shared) << c.language;
        EXPECT_EQ(primary.Find(eTag("only/po")) != nullptr, c.hasPo) << c.language;
        EXPECT_EQ(primary.Find(eTag("only/pot")) != nullptr, !c.hasPo) << c.language;
        std::string text = capture.Text();
        EXPECT_EQ(Count(text, "Localization key redefinition 'shared'"), 1u) << c.language << "\n" << text;
        // The stored entry keeps its first source: the first file that defined the key.
        EXPECT_EQ(shared->source, c.hasPo ? "/interface/text/de.po" : "/interface/text/default.pot") << c.language;
        if (c.hasPo)
        {
            EXPECT_NE(text.find("Failed to load localization file '/interface/text/mod.mo'"), std::string::npos) << text;
            EXPECT_NE(text.find("Failed to load localization file '/interface/text/oversized.po'"), std::string::npos)
                << text;
        }
    }

    eFreshManager fresh("default");
    Debug::eOutputCapture capture;
    fresh.Manager().LoadFolder(Text::InterfaceTextFolder(), fresh.Manager().PrimaryTable(), {".xliff"});
    EXPECT_EQ(Count(capture.Text(), "Found file"), 1u) << capture.Text();
    EXPECT_NE(capture.Text().find("Failed to load localization file '/interface/text/strings.xliff'"), std::string::npos);
    EXPECT_TRUE(fresh.Manager().PrimaryTable().Empty());
}

TEST(LocalizationManager, MergeKeepsFirstSourceAndTakesNewText)
{
    Text::eLocalizationTable target, second, third;
    target.Insert(eTag("k"), {"K", eUnicodeString("one"), "a.lng", 1});
    second.Insert(eTag("k"), {"k", eUnicodeString("two"), "b.lng", 2});
    third.Insert(eTag("K"), {"k", eUnicodeString("three"), "c.lng", 3});
    third.Insert(eTag("new"), {"new", eUnicodeString("n"), "c.lng", 4});
    Debug::eOutputCapture capture;
    Text::MergeCatalogue(target, second);
    Text::MergeCatalogue(target, third);
    const Text::eLocalizationEntry* entry = target.Find(eTag("k"));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(eUnicodeString(entry->text).Utf8(), "three");
    EXPECT_EQ(entry->source, "a.lng");
    EXPECT_EQ(entry->line, 1);
    EXPECT_NE(capture.Text().find("Localization key redefinition 'k' (c.lng, 3) previously declared in (a.lng, 1)"),
              std::string::npos) << capture.Text();
    EXPECT_EQ(target.Size(), 2u);
}

TEST(LocalizationManager, LookupFallbackMissingTextsAndCopies)
{
    using namespace LocalizationManagerTest;
    eFreshManager fresh("de");
    fresh.Manager().FallbackTable().Insert(eTag("only/fallback"), {"only/fallback", eUnicodeString("Fallback"), "", 0});
    fresh.Manager().FallbackTable().Insert(eTag("both"), {"both", eUnicodeString("from fallback"), "", 0});
    fresh.Manager().SetText(eTag("both"), "from primary");
    fresh.Manager().SetText(eTag("Time/Month"), "Monat");

    Debug::eOutputCapture capture;
    EXPECT_EQ(Localize("only/fallback").Utf8(), "Fallback");
    EXPECT_EQ(Localize("both").Utf8(), "from primary");
    EXPECT_EQ(Localize("TIME/MONTH").Utf8(), "Monat");
    EXPECT_EQ(capture.Text().find("Missing text"), std::string::npos);

    EXPECT_FALSE(FindLocalizedText("Menu/Title").has_value());
    EXPECT_EQ(fresh.Manager().MissingCount(), 0u) << "a find reports and keeps nothing";

    eUnicodeString first = Localize("Menu/Title");
    EXPECT_EQ(first.Utf8(), "Menu/Title");
    EXPECT_EQ(Localize("menu/title", "A").Utf8(), "A");
    eUnicodeString held = Localize("menu/title", "A");
    EXPECT_EQ(Localize("MENU/TITLE", "B").Utf8(), "B");
    EXPECT_EQ(held.Utf8(), "A") << "a text handed out never changes under its holder";
    EXPECT_EQ(Count(capture.Text(), "Missing text: [menu/title]\n"), 1u) << capture.Text();
    Localize("");
    EXPECT_EQ(Count(capture.Text(), "Missing text: []\n"), 1u);

    fresh.Manager().LoadPrimary();
    Localize("menu/title");
    EXPECT_EQ(Count(capture.Text(), "Missing text: [menu/title]\n"), 2u) << "reported again after a reload";
    EXPECT_EQ(LocalizeUtf8("only/fallback"), "Fallback") << "the reload left the fallback alone";
}

TEST(LocalizationManager, LookupsWhileReloadingOnAnotherThread)
{
    using namespace LocalizationManagerTest;
    L10nTest::eL10nTree tree;
    tree.File("resource/interface/text/#base.lng", kLng);
    eFreshManager fresh("default");
    fresh.Manager().LoadFallback();
    std::atomic<bool> stop{false};
    std::atomic<bool> looking{false};
    std::thread reloader([&] {
        // Reload only while lookups run, which a loaded machine may start late.
        while (!looking)
            std::this_thread::yield();
        for (int i = 0; i < 30; ++i)
            fresh.Manager().LoadPrimary();
        stop = true;
    });
    size_t lookups = 0;
    while (!stop)
    {
        eUnicodeString text = Localize("shared");
        looking = true;
        ASSERT_EQ(text.Utf8(), "from lng");
        ++lookups;
    }
    reloader.join();
    EXPECT_GT(lookups, 0u);
}

TEST(LocalizationManager, ExportsAndPotTemplates)
{
    using namespace LocalizationManagerTest;
    L10nTest::eL10nTree tree;
    tree.File("resource/interface/text/mp/#common.lng", "{ tags { \"ok\" \"OK\" } { \"menu\" { \"back\" \"Back\" } } }");
    tree.File("resource/interface/text/empty.lng", "{ tags }");
    eFreshManager fresh("default");

    EXPECT_EQ(Text::ExportPath("mp/Game", ".lng").Path(), "//localizations/default/interface/text/mp/game.lng");
    EXPECT_EQ(Text::ExportPath("mp/", ".pot").Path(), "//localizations/default/interface/text/mp.pot");
    EXPECT_EQ(Text::ExportPath("", ".pot").Path(), "//localizations/default/interface/text.pot");

    Debug::eOutputCapture capture;
    EXPECT_EQ(Text::ExportPotTemplates(Text::InterfaceTextFolder()), 1);
    EXPECT_NE(capture.Text().find("Loaded 2 entries from /interface/text/mp/#common.lng"), std::string::npos)
        << capture.Text();
    std::string exported = tree.Tree().Read("base/localizations/exported/mp/common.pot");
    EXPECT_NE(exported.find("\"Project-Id-Version: Kolvarn (common)\\n\""), std::string::npos) << exported;
    EXPECT_NE(exported.find("msgctxt \"mp/menu/back\"\nmsgid \"Back\"\nmsgstr \"\"\n"), std::string::npos) << exported;

    fresh.Manager().SetText(eTag("mp/game/title"), "Title");
    fresh.Manager().SetText(eTag("other"), "Other");
    struct Case
    {
        const char* kind;
        bool lng, pot;
    };
    const Case cases[] = {{"ALL", true, true}, {"sdl", true, false}, {"Pot", false, true}, {"mo", false, false}};
    for (const Case& c : cases)
    {
        std::error_code ec;
        std::filesystem::remove_all(tree.Tree().Base() / "localizations/default", ec);
        fresh.Manager().Export("mp/game", c.kind);
        std::string lng = tree.Tree().Read("base/localizations/default/interface/text/mp/game.lng");
        std::string pot = tree.Tree().Read("base/localizations/default/interface/text/mp/game.pot");
        EXPECT_EQ(!lng.empty(), c.lng) << c.kind;
        EXPECT_EQ(!pot.empty(), c.pot) << c.kind;
        if (c.lng)
        {
            EXPECT_NE(lng.find("\"title\""), std::string::npos) << lng;
            EXPECT_EQ(lng.find("Other"), std::string::npos) << lng;
        }
    }
}

namespace LocalizationManagerTest
{
    void MountShippedLanguage(const std::string& code)
    {
        IO::Repository::MountFolder(eResourceName((KvTest::GameData() / "localizations" / code).string() + "/"), "resource/");
    }
}

TEST(LocalizationManager, LoadsTheShippedDefaultLanguage)
{
    KvTest::eTempTree user;
    IO::SetRoots(KvTest::GameData().string() + "/", user.User().string() + "/");
    IO::Repository::Clear();
    IO::Repository::MountFolder(eResourceName((KvTest::GameData() / "localizations").string() + "/"), "localizations/");
    Text::eLocalizationHooks hooks;
    hooks.mountLocalization = &LocalizationManagerTest::MountShippedLanguage;
    Text::SetLocalizationHooks(hooks);

    Debug::eOutputCapture capture;
    Text::LoadLocalization();
    EXPECT_NE(capture.Text().find("Found 1 languages"), std::string::npos) << capture.Text();
    EXPECT_NE(capture.Text().find("Selected Language: default"), std::string::npos);
    EXPECT_EQ(Text::SelectLanguage(false).ToString(), "default");
    EXPECT_EQ(LocalizeUtf8("product_name"), "Kolvarn");
    EXPECT_EQ(Core::ProductName(), "Kolvarn");
    EXPECT_EQ(LocalizeUtf8("options/game/language_auto"), "Automatic");
    EXPECT_EQ(capture.Text().find("Failed to load"), std::string::npos) << capture.Text();

    Text::SetLocalizationHooks({});
    Text::UnloadLocalization();
    Text::eLocalizationManager::Instance().FallbackTable().Clear();
    Text::SetLanguageListForTest({}, eTag("default"));
    IO::Repository::Clear();
}

TEST(LocalizationManager, LanguagesAreLaidOverTheMountedTreeByTheRepository)
{
    KvTest::eTempTree user;
    IO::SetRoots(KvTest::GameData().string() + "/", user.User().string() + "/");
    IO::Repository::Clear();
    IO::Repository::Mount(eResourceName(KvTest::GameData().string() + "/"), -1, false);

    Debug::eOutputCapture capture;
    Text::LoadLocalization();
    EXPECT_NE(capture.Text().find("Mount localization 'default' to repository"), std::string::npos) << capture.Text();
    EXPECT_EQ(LocalizeUtf8("product_name"), "Kolvarn");
    // The language stays laid over the tree; its source folder is gone once both catalogues are read.
    EXPECT_TRUE(IO::Repository::Exists(eResourceName("/interface/text/#base.lng")));
    EXPECT_FALSE(IO::Repository::Exists(eResourceName("//localizations/default/interface/text/#base.lng")));

    Text::UnloadLocalization();
    Text::eLocalizationManager::Instance().FallbackTable().Clear();
    Text::SetLanguageListForTest({}, eTag("default"));
    IO::Repository::Clear();
}

TEST(LocalizationManager, ConsoleCommandsAreRegistered)
{
    for (const char* name : {"dev_l10n_reload", "dev_l10n_export_pot", "s_version"})
        EXPECT_NE(ActiveTemplate::FindAtom(name), nullptr) << name;
    EXPECT_EQ(ActiveTemplate::FindAtom("s_version")->hint, "get version of product");
}
