#include "l10n/po_file.h"

#include <gtest/gtest.h>

namespace PoFileTest
{
    std::string TextOf(const Text::eLocalizationTable& table, const char* key)
    {
        const Text::eLocalizationEntry* entry = table.Find(eTag(key));
        return entry ? eUnicodeString(entry->text).Utf8() : "<none>";
    }
}

TEST(PoFile, RecordsAndTheirRules)
{
    const char* fixture = R"po(# header
msgid ""
msgstr ""
"Content-Type: text/plain; charset=UTF-8\n"

msgid "no context"
msgstr "dropped"

#, fuzzy
msgctxt "fuzzy/key"
msgid "Fuzzy"
msgstr "Unsicher"

#, c-format
msgctxt "format/key"
msgid "%d units"
msgstr "%d Einheiten"

msgctxt "empty/translation"
msgid "Untranslated"
msgstr ""

msgctxt "Multi/Line"
msgid ""
"first "
"second"
msgstr ""

msgctxt "plural/key"
msgid "tank"
msgid_plural "tanks"
msgstr[0] "Panzer"
msgstr[1] "Panzers"

msgctxt 'single/quotes'
msgid 'it''s'
msgstr 'ok \'quoted\''

msgctxt "escapes"
msgid "x"
msgstr "tab\there\nline \"q\" back\\slash"

msgctxt "multi/line"
msgid "again"
msgstr "second definition"
)po";
    Text::eLocalizationTable table;
    Text::ePoFile::Parse(fixture, "/interface/text/de.po", table);
    EXPECT_EQ(PoFileTest::TextOf(table, "fuzzy/key"), "<none>");
    EXPECT_EQ(PoFileTest::TextOf(table, "format/key"), "%d Einheiten") << "c-format alone changes nothing";
    EXPECT_EQ(PoFileTest::TextOf(table, "empty/translation"), "Untranslated");
    EXPECT_EQ(PoFileTest::TextOf(table, "multi/line"), "first second") << "the first definition stays";
    EXPECT_EQ(PoFileTest::TextOf(table, "plural/key"), "tank");
    EXPECT_EQ(PoFileTest::TextOf(table, "single/quotes"), "ok 'quoted'");
    EXPECT_EQ(PoFileTest::TextOf(table, "escapes"), "tab\there\nline \"q\" back\\slash");
    EXPECT_EQ(table.Size(), 6u) << "no entry without a context";
    const Text::eLocalizationEntry* entry = table.Find(eTag("multi/line"));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->key, "Multi/Line");
    EXPECT_EQ(entry->line, 24);
    EXPECT_EQ(entry->source, "/interface/text/de.po");
}

TEST(PoFile, ByteOrderMarkAndCharset)
{
    std::string latin = "\xEF\xBB\xBFmsgid \"\"\nmsgstr \"\"\n\"Content-Type: text/plain; charset=windows-1252\\n\"\n\n"
                        "msgctxt \"caf\xe9\"\nmsgid \"x\"\nmsgstr \"Caf\xe9\"\n";
    Text::eLocalizationTable table;
    Text::ePoFile::Parse(latin, "x.po", table);
    EXPECT_EQ(PoFileTest::TextOf(table, "caf\xc3\xa9"), "Caf\xc3\xa9");
}

TEST(PoFile, TemplateHeaderByteForByteAndRoundTrip)
{
    Text::eLocalizationTable table;
    table.Insert(eTag("menu/B"), {"menu/B", eUnicodeString("Quote \" back \\ tab\t line\nend"), "a.lng", 3});
    table.Insert(eTag("menu/a"), {"menu/a", eUnicodeString("%d of %1%"), "a.lng", 4});
    table.Insert(eTag("other/c"), {"other/c", eUnicodeString("plain"), "b.lng", 1});

    Text::ePoFile writer;
    writer.languageCode = "de";
    std::string text = writer.TemplateText(table, "menus");
    const std::string expected =
        "#, fuzzy\n"
        "msgid \"\"\n"
        "msgstr \"\"\n"
        "\"Project-Id-Version: Kolvarn (menus)\\n\"\n"
        "\"POT-Creation-Date: \\n\"\n"
        "\"PO-Revision-Date: \\n\"\n"
        "\"Last-Translator: \\n\"\n"
        "\"Language-Team: \\n\"\n"
        "\"Language: de\\n\"\n"
        "\"MIME-Version: 1.0\\n\"\n"
        "\"Content-Type: text/plain; charset=UTF-8\\n\"\n"
        "\"Content-Transfer-Encoding: 8bit\\n\"\n"
        "\"Plural-Forms: nplurals=INTEGER; plural=EXPRESSION;\\n\"\n"
        "\n"
        "#, c-format\n"
        "#, boost-format\n"
        "msgctxt \"menu/a\"\n"
        "msgid \"%d of %1%\"\n"
        "msgstr \"\"\n"
        "\n"
        "msgctxt \"menu/b\"\n"
        "msgid \"Quote \\\" back \\\\ tab\\t line\\nend\"\n"
        "msgstr \"\"\n"
        "\n"
        "msgctxt \"other/c\"\n"
        "msgid \"plain\"\n"
        "msgstr \"\"\n";
    EXPECT_EQ(text, expected);

    Text::eLocalizationTable back;
    Text::ePoFile::Parse(text, "t.pot", back);
    ASSERT_EQ(back.Size(), 3u);
    for (const auto& [tag, entry] : table)
    {
        const Text::eLocalizationEntry* read = back.Find(tag);
        ASSERT_NE(read, nullptr) << tag.c_str();
        EXPECT_EQ(eUnicodeString(read->text).Utf8(), eUnicodeString(entry.text).Utf8());
        EXPECT_EQ(read->key, tag.ToString()) << "keys come back lower case";
    }

    writer.keyPrefix = "menu/";
    std::string filtered = writer.TemplateText(table, "menus");
    EXPECT_EQ(filtered.find("other/c"), std::string::npos);
    EXPECT_NE(filtered.find("msgctxt \"menu/a\""), std::string::npos) << "the key is written whole";
}
