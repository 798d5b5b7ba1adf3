#include "l10n/sdl_file.h"

#include "core/debug_print.h"
#include "l10n/l10n_tree.h"

#include <gtest/gtest.h>

namespace SdlFileTest
{
    std::string TextOf(const Text::eLocalizationTable& table, const char* key)
    {
        const Text::eLocalizationEntry* entry = table.Find(eTag(key));
        return entry ? eUnicodeString(entry->text).Utf8() : "<none>";
    }
}

TEST(SdlFile, KeysFromFilePrefixGroupsAndEntries)
{
    L10nTest::eL10nTree tree;
    tree.File("resource/interface/text/mp/game.lng", R"({ tags "ignored"
  { "title" "a" "b" "c" }
  { "Menu"
    { "OK" "Fine" }
    { "ok" "Second" }
    { "cancel" "Back" }
    { "empty" }
  }
}
)");
    tree.File("resource/interface/text/mp/#common.lng", "{ tags { \"ok\" \"Common\" } }");
    tree.File("resource/interface/text/#base.lng", "{ tags { \"ok\" \"Base\" } }");

    Debug::eOutputCapture capture;
    Text::eLocalizationTable table;
    Text::eSdlFile file;
    ASSERT_TRUE(file.Load("/interface/text/mp/game.lng", table));
    EXPECT_EQ(SdlFileTest::TextOf(table, "mp/game/title"), "abc");
    EXPECT_EQ(SdlFileTest::TextOf(table, "mp/game/menu/ok"), "Fine") << "the first text stays";
    EXPECT_EQ(SdlFileTest::TextOf(table, "mp/game/menu/cancel"), "Back") << "a repeat does not disturb what follows";
    EXPECT_EQ(table.Size(), 3u) << "an empty group defines nothing";
    EXPECT_NE(capture.Text().find("Warning: duplicating key mp/game/Menu/ok (Fine -> Second)"), std::string::npos)
        << capture.Text();
    const Text::eLocalizationEntry* entry = table.Find(eTag("mp/game/menu/ok"));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->line, 4);
    EXPECT_EQ(entry->key, "mp/game/Menu/OK");

    ASSERT_TRUE(Text::eSdlFile().Load("/interface/text/mp/#common.lng", table));
    ASSERT_TRUE(Text::eSdlFile().Load("/interface/text/#base.lng", table));
    EXPECT_EQ(SdlFileTest::TextOf(table, "mp/ok"), "Common");
    EXPECT_EQ(SdlFileTest::TextOf(table, "ok"), "Base");

    EXPECT_FALSE(Text::eSdlFile().Load("/interface/text/missing.lng", table));
}

TEST(SdlFile, MalformedFileLoadsNothing)
{
    L10nTest::eL10nTree tree;
    std::string deepGroups = "{ tags ";
    for (int i = 0; i < 200000; ++i)
        deepGroups += "{ \"g\" ";
    const std::string broken[] = {
        "{ nottags { \"a\" \"b\" } }",
        "{ tags { \"a\" \"b\" 12 } }",
        "{ tags { noname \"b\" } }",
        "{ tags { \"a\" \"b\" ",
        // Group names nest into every key below them: a mod's file must not exhaust the stack or
        // build keys of quadratic length before it is refused.
        deepGroups + "{ \"a\" \"b\" }",
    };
    int index = 0;
    for (const std::string& text : broken)
    {
        std::string name = "resource/interface/text/mod" + std::to_string(index++) + ".lng";
        tree.File(name, text);
        Text::eLocalizationTable table;
        table.Insert(eTag("kept"), {"kept", eUnicodeString("x"), "", 0});
        EXPECT_FALSE(Text::eSdlFile().Load(eResourceName("/" + name.substr(9)), table)) << text.substr(0, 40);
        EXPECT_EQ(table.Size(), 1u) << text.substr(0, 40);
    }
}

TEST(SdlFile, WrittenCatalogueReadsBackWithItsPrefix)
{
    L10nTest::eL10nTree tree;
    Text::eLocalizationTable table;
    table.Insert(eTag("mp/game/Title"), {"mp/game/Title", eUnicodeString("Front \"line\""), "", 0});
    table.Insert(eTag("mp/game/menu/ok"), {"mp/game/menu/ok", eUnicodeString("OK"), "", 0});
    table.Insert(eTag("mp/game/menu/sub/deep"), {"mp/game/menu/sub/deep", eUnicodeString("Deep"), "", 0});
    table.Insert(eTag("mp/game/units/tank"), {"mp/game/units/tank", eUnicodeString("Tank"), "", 0});
    table.Insert(eTag("other/key"), {"other/key", eUnicodeString("not written"), "", 0});

    Text::eSdlFile writer;
    writer.keyPrefix = "mp/game/";
    writer.Save("//resource/interface/text/mp/game.lng", table);
    tree.Mount();

    Text::eLocalizationTable back;
    ASSERT_TRUE(Text::eSdlFile().Load("/interface/text/mp/game.lng", back));
    EXPECT_EQ(back.Size(), 4u);
    EXPECT_EQ(SdlFileTest::TextOf(back, "mp/game/title"), "Front \"line\"");
    EXPECT_EQ(SdlFileTest::TextOf(back, "mp/game/menu/sub/deep"), "Deep");
    EXPECT_EQ(SdlFileTest::TextOf(back, "mp/game/units/tank"), "Tank");
    EXPECT_EQ(back.Find(eTag("mp/game/title"))->key, "mp/game/title") << "keys come back lower case";

    Text::eLocalizationTable flat;
    flat.Insert(eTag("alpha"), {"alpha", eUnicodeString("A"), "", 0});
    flat.Insert(eTag("beta"), {"beta", eUnicodeString("B"), "", 0});
    Text::eSdlFile().Save("//resource/interface/text/#flat.lng", flat);
    tree.Mount();
    Text::eLocalizationTable flatBack;
    ASSERT_TRUE(Text::eSdlFile().Load("/interface/text/#flat.lng", flatBack));
    EXPECT_EQ(SdlFileTest::TextOf(flatBack, "alpha"), "A");
    EXPECT_EQ(SdlFileTest::TextOf(flatBack, "beta"), "B");
}
