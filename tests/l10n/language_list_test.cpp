#include "l10n/language_list.h"

#include "support/temp_tree.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace LanguageListTest
{
    Text::eLanguageInfo Language(const char* code, int32_t order, const char* store = "")
    {
        Text::eLanguageInfo info;
        info.code = code;
        info.order = order;
        info.steamLanguageCode = store;
        return info;
    }
}

TEST(LanguageList, SelectionTable)
{
    using LanguageListTest::Language;
    const std::vector<Text::eLanguageInfo> list = {Language("default", 0), Language("en", 0, "english"),
                                                   Language("de", 1, "german"), Language("de_ch", 2, "german"),
                                                   Language("DE", 3, "upper"), Language("", 4, "nocode")};
    struct Case
    {
        const char* previous;
        std::optional<std::string> registry;
        std::optional<std::string> store;
        const char* profile;
        const char* expected;
    };
    const Case cases[] = {
        {"default", std::nullopt, std::nullopt, "", "default"},
        {"default", "de", std::nullopt, "", "de"},
        {"default", "DE", std::nullopt, "", "de"},               // the selection is a lower-cased tag
        {"default", "fr", std::nullopt, "", "default"},          // not listed
        {"de", std::nullopt, std::nullopt, "", "de"},            // the previous choice stays
        {"default", "de", "english", "", "en"},                  // the store beats the registry
        {"default", "de", "german", "", "de"},                   // the first of two matches
        {"default", "en", "klingon", "", "en"},                  // an unknown store language changes nothing
        {"default", "en", "nocode", "", "en"},                   // a match without a code changes nothing
        {"default", "en", "english", "de_ch", "de_ch"},          // the profile beats both
        {"default", "de", "english", "xx", "default"},           // a stale profile option
        {"default", "upper", std::nullopt, "", "default"},       // code written DE can never be selected
    };
    for (const Case& c : cases)
    {
        Text::eLanguageSources sources;
        sources.registry = c.registry;
        sources.storeLanguage = c.store;
        sources.profileLanguage = c.profile;
        EXPECT_EQ(Text::ChooseLanguage(eTag(c.previous), sources, list).ToString(), c.expected)
            << c.previous << " " << c.registry.value_or("-") << " " << c.store.value_or("-") << " " << c.profile;
    }
    EXPECT_EQ(Text::ChooseLanguage(eTag("de"), {}, {}).ToString(), "default") << "an empty list";
}

TEST(LanguageList, OrderAndDescriptions)
{
    using LanguageListTest::Language;
    std::vector<Text::eLanguageInfo> list = {Language("fr", 2), Language("de", 1), Language("en", 5),
                                             Language("cs", 1), Language("default", 9)};
    Text::SortLanguageList(list);
    std::string order;
    for (const auto& info : list)
        order += info.code + " ";
    EXPECT_EQ(order, "en default de cs fr ");

    Text::eLanguageInfo info;
    ASSERT_TRUE(Text::ReadLanguageInfo(
        "{ language { order 3 } { code \"de\" } { name \"Deutsch\" } { steamLanguageCode \"german\" } "
        "{ defaultChatChannel 12345678901 } }",
        info));
    EXPECT_EQ(info.code, "de");
    EXPECT_EQ(info.name, "Deutsch");
    EXPECT_EQ(info.order, 3);
    EXPECT_EQ(info.steamLanguageCode, "german");
    EXPECT_EQ(info.defaultChatChannel, 12345678901);

    Text::eLanguageInfo english;
    ASSERT_TRUE(Text::ReadLanguageInfo("{ language { order 5 } { code \"en\" } }", english));
    EXPECT_EQ(english.order, 0) << "en always sorts first";
    Text::eLanguageInfo partial;
    ASSERT_TRUE(Text::ReadLanguageInfo("{ language { code \"pl\" } }", partial));
    EXPECT_EQ(partial.order, 2147483647);
    Text::eLanguageInfo broken;
    EXPECT_FALSE(Text::ReadLanguageInfo("{ language { order } ", broken));

    Text::SetLanguageListForTest({Language("default", 0), Language("de", 1, "german"), Language("pl", 2, "polish")},
                                 eTag("de"));
    EXPECT_TRUE(Text::IsAvailableLanguage(eTag("DE")));
    EXPECT_FALSE(Text::IsAvailableLanguage(eTag("fr")));
    EXPECT_EQ(Text::CurrentLanguageInfo()->code, "de");
    EXPECT_EQ(Text::LanguageCodeForStoreLanguage("polish"), "pl");
    EXPECT_EQ(Text::LanguageCodeForStoreLanguage("Polish"), "");
    EXPECT_TRUE(Text::IsDefaultLanguage(eTag("EN")));
    EXPECT_FALSE(Text::IsDefaultLanguage(eTag("de")));
    Text::SetLanguageListForTest({}, eTag("default"));
}

TEST(LanguageList, ShippedDefaultLanguage)
{
    std::ifstream in(KvTest::GameData() / "localizations/default/localization.info");
    std::ostringstream text;
    text << in.rdbuf();
    Text::eLanguageInfo info;
    ASSERT_TRUE(Text::ReadLanguageInfo(text.str(), info));
    EXPECT_EQ(info.code, "default");
    EXPECT_EQ(info.order, 0);
    EXPECT_FALSE(info.name.empty());
}

TEST(LanguageList, OnlyPlainLanguageCodesAreAccepted)
{
    struct Case
    {
        const char* code;
        bool accepted;
    };
    const Case cases[] = {
        {"en", true},         {"pt_br", true},  {"zh-hans", true}, {"x2", true},
        {"../../etc", false}, {"", false},      {"EN", false},     {"d e", false},
        {"fr/x", false},      {"..", false},    {"de\\ch", false}, {"\xc3\xa9", false},
    };
    for (const Case& c : cases)
    {
        Text::eLanguageInfo info;
        EXPECT_EQ(Text::ReadLanguageInfo(std::string("{ language { code \"") + c.code + "\" } }", info), c.accepted) << c.code;
        EXPECT_EQ(Text::IsValidLanguageCode(c.code), c.accepted) << c.code;
    }
}
