// The text layer's types in the block text format and over real byte streams.
#include "data/sdl_reader.h"
#include "data/sdl_writer.h"
#include "io/file_stream.h"
#include "io/stream.h"
#include "text/file_writer.h"
#include "text/stream_text.h"
#include "text/tag.h"
#include "text/value_spread.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

#include "support/temp_tree.h"

namespace
{
    eTags TextBlockFormsRead(const char* text, const char* start, bool remap = false)
    {
        eTags tags(start, ' ');
        eSDLReader reader(eSDLReader::ERROR_EXCEPTION);
        reader.OpenText(text);
        tags.Read(reader, remap);
        return tags;
    }

    std::string TextBlockFormsWrite(const eTags& tags, const eTags* base)
    {
        IO::eMemoryStream stream;
        {
            eSDLWriter writer(stream);
            tags.Write(writer, base);
            writer.Close();
        }
        return std::string(reinterpret_cast<const char*>(stream.BufferStart()), size_t(stream.Length()));
    }

    TEST(TextBlockForms, TagListsAddRemoveAndClear)
    {
        struct Case
        {
            const char* text;
            const char* before;
            const char* after;
        };
        const Case cases[] = {
            {"clear \"x y\"", "a b", "x,y"},
            {"\"x y\"", "a", "a,x,y"},
            {"\"x y\" \"z\"", "a", "a,x y,z"},
            {"\"-a c\"", "a b", "b,c"},
            {"\"c\" \"-a\"", "a b", "b,c"},
            {"clear", "a", ""},
        };
        for (const auto& c : cases)
            EXPECT_EQ(TextBlockFormsRead(c.text, c.before).ToString(','), c.after) << c.text;
    }

    TEST(TextBlockForms, ATagListLedByAnotherIdentifierIsADataError)
    {
        EXPECT_THROW(TextBlockFormsRead("wipe \"a\"", ""), eSDLError);
    }

    TEST(TextBlockForms, RemapAppliesToEveryNameRead)
    {
        eTags::SetRemap([](const char* name) -> const char* { return std::string(name) == "old" ? "new" : nullptr; });
        EXPECT_EQ(TextBlockFormsRead("\"old\" \"other\"", "", true).ToString(','), "new,other");
        EXPECT_EQ(TextBlockFormsRead("\"old\" \"other\"", "", false).ToString(','), "old,other");
        eTags::SetRemap(nullptr);
    }

    TEST(TextBlockForms, WriteAgainstABaseRebuildsTheSet)
    {
        eTags base("a b", ' '), set("b c", ' ');
        std::string written = TextBlockFormsWrite(set, &base);
        EXPECT_NE(written.find("\"c\""), std::string::npos);
        EXPECT_NE(written.find("\"-a\""), std::string::npos);
        EXPECT_LT(written.find("\"c\""), written.find("\"-a\""));
        eTags rebuilt(base);
        eSDLReader reader(eSDLReader::ERROR_EXCEPTION);
        reader.OpenText(written);
        rebuilt.Read(reader, false);
        EXPECT_TRUE(rebuilt.ContainsAll(set) && set.ContainsAll(rebuilt));
    }

    TEST(TextBlockForms, FloatPairs)
    {
        struct Case
        {
            const char* text;
            float value, spread;
        };
        for (const Case& c : {Case{"5", 5, 0}, Case{"5 2", 5, 2}, Case{"\"x\"", 0, 0}})
        {
            eValueSpread pair(9, 9);
            eSDLReader reader(eSDLReader::ERROR_EXCEPTION);
            reader.OpenText(c.text);
            ReadFloatPair(pair, reader);
            EXPECT_EQ(pair.value, c.value) << c.text;
            EXPECT_EQ(pair.spread, c.spread) << c.text;
        }
        IO::eMemoryStream stream;
        {
            eSDLWriter writer(stream);
            WriteFloatPair(eValueSpread(5, 0), writer);
            writer.Close();
        }
        std::string one(reinterpret_cast<const char*>(stream.BufferStart()), size_t(stream.Length()));
        eValueSpread back(1, 1);
        eSDLReader reader(eSDLReader::ERROR_EXCEPTION);
        reader.OpenText(one);
        ReadFloatPair(back, reader);
        EXPECT_EQ(back.value, 5.f);
        EXPECT_EQ(back.spread, 0.f);
    }

    TEST(TextBlockForms, StreamFormsOverTheEngineStreams)
    {
        IO::eMemoryStream stream;
        std::string text(300, 'a');
        text.replace(0, 2, "\xC3\xA9");
        WriteUnicodeString(stream, eUnicodeString(text));
        EXPECT_EQ(stream.BufferStart()[0], 255); // a 300-byte text: 255 and a 3-byte length
        EXPECT_EQ(stream.Length(), 4 + 300);
        stream.Seek(0, 0);
        eUnicodeString back;
        ReadUnicodeString(stream, back);
        EXPECT_EQ(back.ToUtf8String(), text);

        stream.Seek(0, 0);
        uint32_t crc = StreamChecksum(stream, 0);
        EXPECT_EQ(crc, uint32_t(crc32(0, stream.BufferStart(), uInt(stream.Length()))));
        stream.Seek(0, 0);
        EXPECT_EQ(StreamToHex(stream).substr(0, 8), "ff2c0100");
        EXPECT_EQ(Base64EncodeStream(stream, true).substr(0, 8), "B64:/ywB");
    }

    TEST(FileWriter, BorrowedStreamsStayUsableOwnedOnesAreClosed)
    {
        IO::eMemoryStream memory;
        {
            eFileWriter writer;
            writer.Borrow(&memory);
            writer.Stream()->Write("ab", 2);
            writer.Close();
            EXPECT_EQ(writer.Stream(), nullptr);
        }
        memory.Write("c", 1);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(memory.BufferStart()), size_t(memory.Length())), "abc");

        const KvTest::eTempTree tree;
        const std::string path = (tree.Root() / "file_writer_test.txt").string();
        {
            eFileWriter writer;
            ASSERT_TRUE(writer.Open(eResourceName(path.c_str()), IO_WRITE | IO_CREATE | IO_TRUNCATE));
            EXPECT_TRUE(writer.IsOwned());
            writer.Stream()->Write("xyz", 3);
        } // the writer's end closes the file
        EXPECT_EQ(tree.Read("file_writer_test.txt"), "xyz");
    }
}
