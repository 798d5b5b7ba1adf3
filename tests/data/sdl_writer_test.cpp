#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "io/data_tree.h"
#include "data/sdl_keyword.h"
#include "data/sdl_reader.h"
#include "data/sdl_writer.h"
#include "io/stream.h"
#include "support/fatal_trap.h"

namespace
{
    eSDLKeyword* writerKeywords = nullptr;
    eSDLKeyword writerA(writerKeywords, "Alpha", 50);
    eSDLKeyword writerB(writerKeywords, "Beta", 51);

    template <class F>
    std::string Written(F write)
    {
        IO::eMemoryStream out;
        {
            eSDLWriter writer(out);
            writer.PushKeywords(writerKeywords);
            write(writer);
            writer.Close();
        }
        return out.Content();
    }
}

TEST(SdlWriter, LayoutOfNestedBlocks)
{
    std::string text = Written([](eSDLWriter& w) {
        w.WriteKeywordBlock(50).NewLine();
        w.WriteKeywordBlock(51).WriteInt32(1).WriteInt32(2).EndBlock().NewLine();
        w.EndBlock().NewLine();
    });
    EXPECT_EQ(text, "{Alpha\r\n\t{Beta 1 2}\r\n}\r\n");
}

TEST(SdlWriter, ItemsAndTheirForms)
{
    struct Case
    {
        std::function<void(eSDLWriter&)> write;
        const char* text;
    };
    const Case cases[] = {
        {[](eSDLWriter& w) { w.WriteFloat(1.0f).WriteFloat(0.5f).WriteFloat(1e-7f).WriteFloat(1234567.0f); }, "1 0.5 1e-07 1.23457e+06"},
        {[](eSDLWriter& w) { w.Hex().WriteInt32(255).WriteInt32(255); }, "0xff 255"},
        {[](eSDLWriter& w) { w.Hex().WriteInt32(-1).Hex().WriteInt64(-1).WriteInt64(-1); }, "0xffffffff 0xffffffffffffffff -1"},
        {[](eSDLWriter& w) { w.WriteUInt64(18446744073709551615ull); }, "18446744073709551615"},
        {[](eSDLWriter& w) { w.WriteString("say \"hi\"\n\\\t\r"); }, "\"say \\\"hi\\\"\\n\\\\\\t\\r\""},
        {[](eSDLWriter& w) { w.BeginBlock().WriteLabel("tag").WriteWord("name").EndBlock(); }, "{#tag name}"},
        {[](eSDLWriter& w) { w.BeginBlock().WriteLabel("").WriteWord("name").EndBlock(); }, "{name}"},
        {[](eSDLWriter& w) { w.WriteToken(TOKEN_CONTROL_START).WriteWord("include").WriteString("a").WriteToken(TOKEN_CONTROL_END); }, "(include \"a\" )"},
        {[](eSDLWriter& w) { w.WriteRoundedFloat(1.23456f).WriteRoundedFloat(-2.0009f).WriteRoundedFloat(1234.567f).WriteRoundedFloat(12345.67f); }, "1.234 -2 1234.56 12345.6"},
        // Numbers read from their decimals write back as those, however their floats fall: a
        // saved value must not lose a digit on every save.
        {[](eSDLWriter& w) { w.WriteRoundedFloat(50.3f).WriteRoundedFloat(50.299f).WriteRoundedFloat(-0.007f).WriteRoundedFloat(1.1f); }, "50.3 50.299 -0.007 1.1"},
        {[](eSDLWriter& w) { w.WritePosition(1, 2, 3); }, "{pos 1 2 3}\r\n"},
        {[](eSDLWriter&) {}, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Written(c.write), c.text);
}

TEST(SdlWriter, NonFiniteFloatsAreWrittenAsZero)
{
    EXPECT_EQ(Written([](eSDLWriter& w) { w.WriteFloat(NAN).WriteFloat(INFINITY); }), "0 0");
}

TEST(SdlWriter, BlocksMarkedEmptyLeaveNoTrace)
{
    auto write = [](bool withItem) {
        return Written([&](eSDLWriter& w) {
            w.WriteKeywordBlock(50).NewLine();
            w.WriteKeywordBlock(51).MarkEmpty();
            if (withItem)
                w.WriteInt32(3);
            w.EndBlock().NewLine();
            w.WriteWord("after").EndBlock().NewLine();
        });
    };
    EXPECT_EQ(write(false), "{Alpha\r\n\tafter}\r\n");
    EXPECT_EQ(write(true), "{Alpha\r\n\t{Beta 3}\r\n\tafter}\r\n");
    // A block with only its name is data (a true flag) unless it was marked.
    EXPECT_EQ(Written([](eSDLWriter& w) { w.WriteKeywordBlock(51).EndBlock(); }), "{Beta}");
}

TEST(SdlWriter, UnknownKeywordIsFatal)
{
    EXPECT_EQ(KvTest::FatalMessage([] { Written([](eSDLWriter& w) { w.WriteKeyword(0); }); }), "SDLWriter: Unknown keyword ID!");
}

TEST(SdlWriter, RoundTripIsByteForByte)
{
    const std::string text = Written([](eSDLWriter& w) {
        w.BeginBlock().WriteWord("settings").NewLine();
        w.BeginBlock().WriteWord("name").WriteString("quote \" and\nline").EndBlock().NewLine();
        w.BeginBlock().WriteWord("values").WriteInt32(-7).WriteFloat(0.25f).Hex().WriteUInt64(0xabcdef).EndBlock().NewLine();
        w.BeginBlock().WriteLabel("+").WriteWord("element").WriteInt64(1ll << 40).EndBlock().NewLine();
        w.EndBlock().NewLine();
    });
    eSDLReader reader;
    reader.OpenText(text, "settings");
    reader.PushObjectRead(1);
    IO::eMemoryStream copy;
    eSDLWriter writer(copy);
    writer.BeginBlock().WriteWord("settings").NewLine();
    while (reader.Peek(TOKEN_BLOCK_START))
    {
        reader.ReadBlockStart();
        writer.BeginBlock().WriteLabel(reader.BlockLabel()).WriteWord(reader.ReadIdentifier());
        while (!reader.Peek(TOKEN_BLOCK_END))
        {
            const eSDLToken& t = reader.NextToken();
            if (t.kind == TOKEN_STRING)
                writer.WriteString(t.Text());
            else if (t.kind == TOKEN_FLOAT)
                writer.WriteFloat(t.floatValue);
            else if (t.Text().rfind("0x", 0) == 0)
                writer.Hex().WriteUInt64(static_cast<uint64_t>(t.intValue));
            else
                writer.WriteInt64(t.intValue);
        }
        reader.ReadBlockEnd();
        writer.EndBlock().NewLine();
    }
    writer.EndBlock().NewLine();
    reader.Close();
    writer.Close();
    EXPECT_EQ(copy.Content(), text);
    EXPECT_EQ(text,
              "{settings\r\n\t{name \"quote \\\" and\\nline\"}\r\n\t{values -7 0.25 0xabcdef}\r\n\t{#+ element 1099511627776}\r\n}\r\n");
}

TEST(SdlWriter, TransformsReadBackWithinTruncation)
{
    // A rotation from three angles, and its mirror.
    eSDLReader angles;
    angles.OpenText("{xform 0.3 0.7 -1.1}");
    float rotation[12];
    angles.ReadTransform(rotation);
    rotation[9] = 10.5f;
    rotation[10] = -2.25f;
    rotation[11] = 3.0f;
    for (bool mirror : {false, true})
    {
        float m[12];
        std::copy(rotation, rotation + 12, m);
        if (mirror)
            for (int j = 3; j < 6; ++j)
                m[j] = -m[j];
        std::string text = Written([&](eSDLWriter& w) { w.WriteTransform(m); });
        EXPECT_NE(text.find(mirror ? "{nxform " : "{xform "), std::string::npos) << text;
        eSDLReader reader;
        reader.OpenText(text);
        float back[12];
        reader.ReadTransform(back);
        for (int i = 0; i < 12; ++i)
            EXPECT_NEAR(back[i], m[i], 0.003) << text << " element " << i;
    }

    // A turn about Z alone is written in the second number, whatever split produced it.
    eSDLReader split;
    split.OpenText("{xform 0 0.5 0.25}");
    float z[12];
    split.ReadTransform(z);
    EXPECT_EQ(Written([&](eSDLWriter& w) { w.WriteTransform(z); }), "\r\n{pos 0 0 0}\r\n{xform 0 0.75 0}\r\n");
}

TEST(SdlWriter, FilesAppearOnlyAtClose)
{
    KvDataTest::eDataTree data;
    data.Resource("set/options.set", "old");
    {
        eSDLWriter writer("/set/options.set");
        ASSERT_TRUE(writer.IsOpen());
        writer.BeginBlock().WriteWord("options").EndBlock().NewLine();
        EXPECT_EQ(data.Tree().Read("base/resource/set/options.set"), "old");
        EXPECT_TRUE(std::filesystem::exists(data.Tree().Root() / "base/resource/set/options.set.temp"));
        EXPECT_TRUE(writer.Close());
    }
    EXPECT_EQ(data.Tree().Read("base/resource/set/options.set"), "{options}\r\n");
    EXPECT_FALSE(std::filesystem::exists(data.Tree().Root() / "base/resource/set/options.set.temp"));
}

TEST(SdlWriter, ATargetThatCannotBeWrittenEndsNothingAndCloseSaysSo)
{
    KvDataTest::eDataTree data;
    // A file where the folder would be (cannot be opened even by the superuser) and a name that
    // leaves the resource tree.
    data.Resource("set/blocked", "a file");
    for (const char* name : {"/set/blocked/options.set", "/set/../../../outside.set"})
    {
        std::string fatal = KvTest::FatalMessage(
            [&]
            {
                eSDLWriter writer{eResourceName(name)};
                EXPECT_FALSE(writer.IsOpen()) << name;
                writer.BeginBlock().WriteWord("options").EndBlock().NewLine();
                EXPECT_FALSE(writer.Close()) << name;
            });
        EXPECT_EQ(fatal, "") << name;
    }
    EXPECT_FALSE(std::filesystem::exists(data.Tree().Root() / "outside.set"));
}
