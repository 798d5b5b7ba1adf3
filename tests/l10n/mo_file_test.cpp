#include "l10n/mo_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace MoFileTest
{
    void PutU32(std::string& bytes, size_t at, uint32_t value)
    {
        for (int i = 0; i < 4; ++i)
            bytes[at + i] = static_cast<char>(value >> (8 * i));
    }

    // A little-endian catalogue whose translated strings are the given ones (untranslated: empty).
    std::string MoBytes(const std::vector<std::string>& translated)
    {
        const uint32_t n = static_cast<uint32_t>(translated.size());
        const uint32_t originals = 28, translations = originals + 8 * n, strings = translations + 8 * n;
        std::string bytes(strings, '\0');
        PutU32(bytes, 0, 0x950412de);
        PutU32(bytes, 8, n);
        PutU32(bytes, 12, originals);
        PutU32(bytes, 16, translations);
        for (uint32_t i = 0; i < n; ++i)
        {
            PutU32(bytes, originals + 8 * i, 0);
            PutU32(bytes, originals + 8 * i + 4, strings);
            PutU32(bytes, translations + 8 * i, static_cast<uint32_t>(translated[i].size()));
            PutU32(bytes, translations + 8 * i + 4, static_cast<uint32_t>(bytes.size()));
            bytes += translated[i];
            bytes.push_back('\0');
        }
        return bytes;
    }

    std::string TextOf(const Text::eLocalizationTable& table, const char* key)
    {
        const Text::eLocalizationEntry* entry = table.Find(eTag(key));
        return entry ? eUnicodeString(entry->text).Utf8() : "<none>";
    }
}

TEST(MoFile, EntriesFromTranslatedStrings)
{
    using namespace std::string_literals;
    std::string bytes = MoFileTest::MoBytes({
        "Content-Type: text/plain; charset=UTF-8\n",
        "menu/title\x04Hauptmen\xc3\xbc",
        "no separator here",
        "\x04starts with separator",
        "Units/Tank\x04" "Panzer\0Panzers"s,
        "units/TANK\x04Kampfpanzer",
        "\x00"s,
    });
    Text::eLocalizationTable table;
    ASSERT_TRUE(Text::eMoFile::Parse(bytes, "/interface/text/de.mo", table));
    EXPECT_EQ(table.Size(), 2u);
    EXPECT_EQ(MoFileTest::TextOf(table, "Menu/Title"), "Hauptmen\xc3\xbc");
    EXPECT_EQ(MoFileTest::TextOf(table, "units/tank"), "Kampfpanzer") << "the later of two keys differing in case stays";
    const Text::eLocalizationEntry* entry = table.Find(eTag("units/tank"));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->key, "units/TANK");
    EXPECT_EQ(entry->source, "/interface/text/de.mo");
    EXPECT_EQ(entry->line, 0);

    Text::eLocalizationTable plural;
    ASSERT_TRUE(Text::eMoFile::Parse(MoFileTest::MoBytes({"k\x04one\0two"s}), "x.mo", plural));
    EXPECT_EQ(MoFileTest::TextOf(plural, "k"), "one") << "the first plural form";

    Text::eLocalizationTable empty;
    EXPECT_TRUE(Text::eMoFile::Parse(MoFileTest::MoBytes({}), "x.mo", empty));
    EXPECT_TRUE(empty.Empty());
}

TEST(MoFile, CharsetOfTheHeader)
{
    Text::eLocalizationTable table;
    ASSERT_TRUE(Text::eMoFile::Parse(
        MoFileTest::MoBytes({"Content-Type: text/plain; charset=windows-1252\n", "caf\xe9\x04" "caf\xe9"}), "x.mo", table));
    EXPECT_EQ(MoFileTest::TextOf(table, "caf\xc3\xa9"), "caf\xc3\xa9");
}

TEST(MoFile, MalformedFilesLoadNothing)
{
    std::string good = MoFileTest::MoBytes({"a\x04" "A", "b\x04" "B"});
    struct Case
    {
        const char* what;
        std::string bytes;
    };
    std::vector<Case> cases;
    cases.push_back({"too short for the header", good.substr(0, 20)});
    std::string badMagic = good;
    MoFileTest::PutU32(badMagic, 0, 0xde120495);
    cases.push_back({"big-endian magic", badMagic});
    std::string hugeCount = good;
    MoFileTest::PutU32(hugeCount, 8, 0x40000000);
    cases.push_back({"count beyond the file", hugeCount});
    std::string tableOutside = good;
    MoFileTest::PutU32(tableOutside, 16, 0xFFFFFFF0);
    cases.push_back({"table offset beyond the file", tableOutside});
    std::string stringOutside = good;
    MoFileTest::PutU32(stringOutside, 28 + 16 + 8 + 4, 0x7FFFFFFF);
    cases.push_back({"string offset beyond the file", stringOutside});
    std::string longString = good;
    MoFileTest::PutU32(longString, 28 + 16 + 8, 0xFFFFFFFF);
    cases.push_back({"string length beyond the file", longString});
    cases.push_back({"truncated strings", good.substr(0, good.size() - 3)});
    std::string hashOutside = good;
    MoFileTest::PutU32(hashOutside, 20, 1000);
    MoFileTest::PutU32(hashOutside, 24, 28);
    cases.push_back({"hash table beyond the file", hashOutside});
    {
        // Every descriptor names the same long string: the file is small, its texts are not.
        std::vector<std::string> many(2000, "k\x04v");
        many[0] = "k\x04" + std::string(4000, 'x');
        std::string shared = MoFileTest::MoBytes(many);
        const uint32_t translations = 28 + 8 * 2000;
        for (uint32_t i = 1; i < 2000; ++i)
        {
            MoFileTest::PutU32(shared, translations + 8 * i, 4002);
            MoFileTest::PutU32(shared, translations + 8 * i + 4, 28 + 16 * 2000);
        }
        cases.push_back({"descriptors sharing one long string", shared});
    }

    for (const Case& c : cases)
    {
        Text::eLocalizationTable table;
        table.Insert(eTag("kept"), {"kept", eUnicodeString("x"), "", 0});
        std::string error;
        EXPECT_FALSE(Text::eMoFile::Parse(c.bytes, "mod.mo", table, &error)) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
        EXPECT_EQ(table.Size(), 1u) << c.what << ": nothing of a malformed file is kept";
    }
}

TEST(MoFile, HeaderWithoutCharsetReadsUtf8)
{
    Text::eLocalizationTable table;
    ASSERT_TRUE(Text::eMoFile::Parse(MoFileTest::MoBytes({"Project-Id-Version: x\n", "k\x04" "\xc3\xa9t\xc3\xa9"}), "x.mo", table));
    EXPECT_EQ(MoFileTest::TextOf(table, "k"), "\xc3\xa9t\xc3\xa9");
}
