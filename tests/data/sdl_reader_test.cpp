#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>

#include "io/data_tree.h"
#include "data/sdl_keyword.h"
#include "data/sdl_reader.h"
#include "io/stream.h"
#include "text/color.h"
#include "support/fatal_trap.h"

namespace
{
    eSDLKeyword* readerKeywords = nullptr;
    eSDLKeyword readerEntity(readerKeywords, "Entity", 30);
    eSDLKeyword readerBone(readerKeywords, "Bone", 31);

    using eAction = std::function<void(eSDLReader&)>;

    // The message of the data error an action raises on a text, "" when none.
    std::string DataError(const std::string& text, const eAction& action, const char* signature = nullptr)
    {
        eSDLReader reader(eSDLReader::ERROR_EXCEPTION);
        try
        {
            reader.OpenText(text, signature);
            action(reader);
            reader.Close();
        }
        catch (const eSDLError& error)
        {
            EXPECT_EQ(error.Code(), 0x0BAD0003u);
            EXPECT_EQ(reader.LastError(), error.Message());
            return error.Message();
        }
        return "";
    }

    void Nothing(eSDLReader&) {}
}

TEST(SdlReader, TypedReads)
{
    eSDLReader reader;
    reader.OpenText(R"(  "a\"b\n" Word 12 -3.5 4294967295 -2147483648 0x10 name "0x20" 2.9 7 {x} 1 0 )");
    EXPECT_EQ(reader.ReadString(), "a\"b\n");
    EXPECT_EQ(reader.ReadIdentifier(true), "word");
    EXPECT_EQ(reader.ReadNumber(), 12.0f);
    EXPECT_EQ(reader.ReadNumber(), -3.5f);
    EXPECT_EQ(reader.ReadInteger(), -1);
    EXPECT_EQ(reader.ReadInteger(), INT32_MIN);
    EXPECT_EQ(reader.ReadInt64(), 16);
    EXPECT_EQ(reader.ReadInt64(), 0);     // a word that is no number
    EXPECT_EQ(reader.ReadInt64(), 32);    // a string with a number
    EXPECT_EQ(reader.ReadInt64(), 2);     // a float, truncated
    EXPECT_EQ(reader.ReadUInt32(), 7u);
    reader.ReadBlockStart();
    EXPECT_TRUE(reader.ReadBool());       // a bare name is a true flag; nothing is consumed
    EXPECT_EQ(reader.ReadIdentifier(), "x");
    reader.ReadBlockEnd();
    EXPECT_TRUE(reader.ReadBool());
    EXPECT_FALSE(reader.ReadBool());
    EXPECT_TRUE(reader.Peek(TOKEN_END));
}

TEST(SdlReader, PeekAndUngetStepBackExactlyOnce)
{
    eSDLReader reader;
    reader.PushKeywords(readerKeywords);
    reader.OpenText("{Entity 5} tail");
    EXPECT_TRUE(reader.Peek(TOKEN_BLOCK_START));
    EXPECT_FALSE(reader.Peek(TOKEN_KEYWORD));
    EXPECT_EQ(reader.ReadKeywordBlock(30), 30);
    EXPECT_TRUE(reader.Peek(TOKEN_NUMBER));
    EXPECT_EQ(reader.ReadInteger(), 5);
    reader.Unget();
    reader.Unget();   // one step back only
    EXPECT_EQ(reader.ReadInteger(), 5);
    reader.ReadBlockEnd();
    EXPECT_TRUE(reader.Peek(TOKEN_IDENTIFIER));
    EXPECT_FALSE(reader.Peek(TOKEN_KEYWORD));
    EXPECT_EQ(reader.ReadIdentifier(), "tail");
}

TEST(SdlReader, SkipBlockStopsAtTheBlocksOwnEnd)
{
    for (bool unget : {true, false})
    {
        eSDLReader reader;
        reader.OpenText("{outer a {inner b c} d} after");
        reader.ReadBlockStart();
        reader.ReadIdentifier();
        int32_t result = reader.SkipBlock(unget);
        if (unget)
        {
            reader.ReadBlockEnd();
            EXPECT_EQ(reader.ReadIdentifier(), "after");
        }
        else
        {
            EXPECT_EQ(result, TOKEN_BLOCK_END);
            EXPECT_EQ(reader.ReadIdentifier(), "after");
        }
    }
}

TEST(SdlReader, LabelledBlocksAreSkippedOutsideObjectReads)
{
    eSDLReader reader;
    reader.OpenText("{##hidden x {y}} {#shown z} ) {##kept w}");
    reader.ReadBlockStart();
    EXPECT_EQ(reader.BlockLabel(), "shown");
    EXPECT_EQ(reader.ReadIdentifier(), "z");
    reader.ReadBlockEnd();
    reader.PushObjectRead(1);
    reader.ReadBlockStart();   // the stray ")" before it was swallowed
    EXPECT_EQ(reader.BlockLabel(), "#kept");
    EXPECT_EQ(reader.ReadIdentifier(), "w");
    reader.ReadBlockEnd();
    reader.PopObjectRead();
}

TEST(SdlReader, ArithmeticBlocks)
{
    struct Case
    {
        const char* text;
        float value;
    };
    const Case cases[] = {
        {"(* 2 3 4)", 24}, {"(- 10 3 2)", 5}, {"(+ 7)", 7}, {"(/ 1 4)", 0.25f}, {"(+ 1 (* 2 3))", 7}, {"(- 1 0.5)", 0.5f},
    };
    for (const Case& c : cases)
    {
        eSDLReader reader;
        reader.OpenText(c.text);
        EXPECT_TRUE(reader.Peek(TOKEN_FLOAT)) << c.text;
        EXPECT_EQ(reader.ReadNumber(), c.value) << c.text;
        EXPECT_TRUE(reader.Peek(TOKEN_END)) << c.text;
    }
    eSDLReader reader;
    reader.OpenText("(/ 1 0)");
    EXPECT_TRUE(std::isinf(reader.ReadNumber()));
    EXPECT_EQ(DataError("(- 10 3 2)", [](eSDLReader& r) { r.ReadInteger(); }), "Integer expected!");
}

TEST(SdlReader, NegativeZeroReadsAsZero)
{
    // A text and the text written of what it read give the same bits: "-0" is an integer token
    // and reads as 0, so the float forms of a negative zero do too.
    eSDLReader reader;
    reader.OpenText("-0 -0.0 -0e38 (* -1 0) -1e-46");
    for (int i = 0; i < 5; ++i)
    {
        const float value = reader.ReadNumber();
        EXPECT_EQ(value, 0.0f) << i;
        EXPECT_FALSE(std::signbit(value)) << i;
    }
}

TEST(SdlReader, DefinesExpandWithArguments)
{
    eSDLReader reader;
    reader.OpenText(R"((define "pair" %0 %1 (+ %0 1))
                       ("pair" args 7 "text")
                       (define "named" {%kind %size})
                       ("named" kind(box) size(2 3)))");
    EXPECT_EQ(reader.ReadInteger(), 7);
    EXPECT_EQ(reader.ReadString(), "text");
    EXPECT_EQ(reader.ReadNumber(), 8.0f);
    reader.ReadBlockStart();
    EXPECT_EQ(reader.ReadIdentifier(), "box");
    EXPECT_EQ(reader.ReadInteger(), 2);
    EXPECT_EQ(reader.ReadInteger(), 3);
    reader.ReadBlockEnd();
    EXPECT_TRUE(reader.Peek(TOKEN_END));
}

TEST(SdlReader, LoadingModeBlocks)
{
    eSDLReader::LoadingModes() = {"dl_night"};
    struct Case
    {
        const char* text;
        const char* expected;   // the words read, joined
    };
    const Case cases[] = {
        {R"(a (mod "dl_night" b c) d)", "abcd"},
        {R"(a (mod "dl_day" b c) d)", "ad"},
        {R"(a (mod not "dl_night" b) d)", "ad"},
        {R"(a (mod not "dl_day" b) d)", "abd"},
        {R"(a (mod "dl_day" b (mod "x" c)) d)", "ad"},
    };
    for (const Case& c : cases)
    {
        eSDLReader reader;
        reader.OpenText(c.text);
        std::string words;
        while (reader.Peek(TOKEN_IDENTIFIER))
            words += reader.ReadIdentifier();
        EXPECT_EQ(words, c.expected) << c.text;
        EXPECT_TRUE(reader.Peek(TOKEN_END)) << c.text;
    }
    EXPECT_EQ(DataError(R"((mod "dl_night" (mod "dl_night" x)))", [](eSDLReader& r) { r.ReadIdentifier(); }),
              "Nested mods not supported");
    eSDLReader::LoadingModes().clear();
}

TEST(SdlReader, StructuredValues)
{
    eSDLReader reader;
    reader.OpenText("1 2 3 4 5 6 7 8 9 10 11 12 {pos 1 2 3} {xform 0 0 0} {nxform 0 0 0} {qnion 1 0 0}");
    float m[12];
    reader.ReadTransform(m);
    EXPECT_EQ(m[11], 12.0f);
    reader.ReadTransform(m);   // all four blocks; each overwrites what it sets
    const float expected[12] = {1, 0, 0, 0, -1, 0, 0, 0, -1, 1, 2, 3};
    for (int i = 0; i < 12; ++i)
        EXPECT_NEAR(m[i], expected[i], 1e-6) << i;

    eSDLReader mirrored;
    mirrored.OpenText("{nxform 0 0 0}");
    mirrored.ReadTransform(m);
    EXPECT_EQ(m[4], -1.0f);
    EXPECT_EQ(m[0], 1.0f);
    EXPECT_EQ(m[9], 0.0f);
}

TEST(SdlReader, Colours)
{
    eSDLReader reader;
    reader.OpenText("4278190335 \"red\" 0xff00ff00");
    eRGBAColor colour;
    ReadColor(reader, colour);
    EXPECT_EQ(colour.value, 4278190335u);
    ReadColor(reader, colour);
    eRGBAColor red;
    ParseColor(red, "red");
    EXPECT_EQ(colour, red);
    ReadColor(reader, colour);
    EXPECT_EQ(colour.value, 0xff00ff00u);
}

TEST(SdlReader, EveryErrorMessage)
{
    auto readString = [](eSDLReader& r) { r.ReadString(); };
    struct Case
    {
        const char* text;
        eAction action;
        const char* message;
        const char* signature = nullptr;
    };
    const Case cases[] = {
        {"5", readString, "String expected!"},
        {"5", [](eSDLReader& r) { r.ReadIdentifier(); }, "Identifier expected!"},
        {"x", [](eSDLReader& r) { r.ReadNumber(); }, "Number expected!"},
        {"4294967296", [](eSDLReader& r) { r.ReadInteger(); }, "Integer expected!"},
        {"-2147483649", [](eSDLReader& r) { r.ReadInteger(); }, "Integer expected!"},
        {"2.0", [](eSDLReader& r) { r.ReadInteger(); }, "Integer expected!"},
        {"{x 0.0}", [](eSDLReader& r) { r.ReadBlockStart(); r.ReadIdentifier(); r.ReadBool(); }, "Integer expected!"},
        {"{", [](eSDLReader& r) { r.ReadInt64(); }, "Integer expected"},
        {"x", [](eSDLReader& r) { r.ReadKeyword(); }, "Keyword expected!"},
        {"x", [](eSDLReader& r) { r.ReadBlockStart(); }, "Block start expected!"},
        {"{x}", [](eSDLReader& r) { r.ReadKeywordBlock(0); }, "Invalid block identifier!"},
        {"x", [](eSDLReader& r) { r.ReadBlockEnd(); }, "Block terminator expected!"},
        {"{a {b}", [](eSDLReader& r) { r.ReadBlockStart(); r.SkipBlock(false); }, "Block terminator expected!"},
        {"x", [](eSDLReader& r) { r.NextToken(TOKEN_STRING); }, "unexpected token"},
        {"word", Nothing, "Not SDL file!", "registry"},
        {"{Other}", Nothing, "File signature mismatch (read 'other' instead of 'registry')", "registry"},
        {"(\"nothing\")", readString, "define not found"},
        {"(5)", readString, "Identifier expected!"},
        {"(frobnicate)", readString, "Invalid control block!"},
        {"(mod maybe \"a\")", readString, "unexpected token"},
        {"(define \"d\" x", readString, "Block terminator expected!"},
        {"(define \"d\" x) (\"d\" args 1 2", readString, "')' required"},
        {"(define \"d\" x) (\"d\" name (1))", readString, "'(' required"},
        {"(define \"d\" x) (\"d\" name(1)", readString, "')' required"},
        {"(define \"d\" x) (\"d\" 5)", readString, "')' required"},
        {"(+ 1 x)", readString, "Number expected!"},
        {"{unknown 1}", [](eSDLReader& r) { float m[12]; r.ReadTransform(m); }, "unexpected token"},
        {"(define \"loop\" (\"loop\")) (\"loop\")", readString, "Include or define nesting too deep (cycle?)"},
        {"x", [](eSDLReader& r) { r.ReadIdentifier(); }, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DataError(c.text, c.action, c.signature), c.message) << c.text;

    eSDLReader empty(eSDLReader::ERROR_EXCEPTION);
    EXPECT_THROW(empty.CurrentLine(), eSDLError);
    EXPECT_EQ(empty.LastError(), "Active parser expected!");
}

// Outside content must never exhaust the stack or hang the reader, however it nests.
TEST(SdlReader, DeepNestingIsReported)
{
    std::string arithmetic;
    for (int i = 0; i < 100000; ++i)
        arithmetic += "(+ 1 ";
    EXPECT_EQ(DataError(arithmetic, [](eSDLReader& r) { r.ReadNumber(); }), "Control blocks nested too deeply");
    std::string labelled = "{x ";
    for (int i = 0; i < 100000; ++i)
        labelled += "{##a ";
    EXPECT_EQ(DataError(labelled, [](eSDLReader& r) { r.ReadBlockStart(); r.ReadIdentifier(); r.Fetch(); }),
              "Control blocks nested too deeply");
}

// Expansion that multiplies without nesting deep: defines that each expand the one before twice,
// a short argument substituted at many places, many arguments over a long body.
TEST(SdlReader, ExpansionIsBounded)
{
    std::string doubling = "(define \"a0\" 1 1)";
    for (int i = 1; i <= 40; ++i)
        doubling += "(define \"a" + std::to_string(i) + "\" (\"a" + std::to_string(i - 1) + "\") (\"a" +
                    std::to_string(i - 1) + "\"))";
    doubling += "(\"a40\")";

    std::string places;
    for (int i = 0; i < 100000; ++i)
        places += "%0 ";
    const std::string argument(1000, 'x');
    const std::string manyPlaces = "(define \"d\" " + places + ") (\"d\" args " + argument + ")";
    const std::string fewPlaces = "(define \"d\" %0 %0 %0) (\"d\" args " + argument + ")";
    std::string manyArguments = "(define \"d\" " + std::string(1 << 20, ' ') + "%0) (\"d\" args";
    for (int i = 0; i < 300; ++i)
        manyArguments += " 1";
    manyArguments += ")";

    auto readAll = [](eSDLReader& r) {
        while (!r.Peek(TOKEN_END))
            r.Fetch();
    };
    struct Case
    {
        const std::string& text;
        const char* message;
    };
    const Case cases[] = {
        {doubling, "Include or define expansion too large"},
        {manyPlaces, "Include or define expansion too large"},
        {manyArguments, "Include or define expansion too large"},
        {fewPlaces, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DataError(c.text, readAll), c.message) << c.text.substr(0, 60);
}

namespace
{
    // A source that claims a terabyte and delivers sixteen bytes, as a forged package entry might.
    struct eLyingStream : IO::eStream
    {
        eLyingStream()
        {
            AllocateBuffer(16, 1ull << 40);
            std::memcpy(buffer, "{lie 1 2 3}     ", 16);
        }
        void Fill() override
        {
            eStream::Fill();
            flags |= IO_FAILED;
        }
    };
}

TEST(SdlReader, StreamsAreReadByWhatArrivesNotByWhatTheyClaim)
{
    eLyingStream stream;
    eSDLReader reader;
    reader.OpenStream(stream, "lie");
    EXPECT_EQ(reader.ReadInteger(), 1);
    EXPECT_EQ(reader.ReadInteger(), 2);
    EXPECT_EQ(reader.ReadInteger(), 3);
    reader.ReadBlockEnd();
    EXPECT_TRUE(reader.Peek(TOKEN_END));
}

TEST(SdlReader, GarbageNeverCrashes)
{
    const char alphabet[] = "{}()\"\\#;-+*/=0x9e.aZ_\n\r\t %\xC3\x80";
    uint32_t state = 12345;
    auto next = [&] {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    };
    for (int round = 0; round < 300; ++round)
    {
        std::string text;
        size_t length = next() % 200;
        for (size_t i = 0; i < length; ++i)
            text.push_back(alphabet[next() % (sizeof alphabet - 1)]);
        text = "(define \"d\" %0 x) " + text;
        eSDLReader reader(eSDLReader::ERROR_EXCEPTION);
        try
        {
            reader.OpenText(text);
            for (int step = 0; step < 500; ++step)
            {
                switch (next() % 6)
                {
                case 0: reader.ReadString(); break;
                case 1: reader.ReadNumber(); break;
                case 2: reader.SkipBlock(next() % 2 == 0); break;
                case 3: reader.ReadInt64(); break;
                case 4: reader.Peek(TOKEN_BLOCK_START); break;
                default: reader.Fetch(); break;
                }
                int32_t kind = reader.CurrentToken().kind;
                if (kind == TOKEN_END || kind == TOKEN_ERROR)
                    break;
            }
            reader.Close();
        }
        catch (const eSDLError&)
        {
        }
    }
}

TEST(SdlReader, ErrorsCarryTheTextAndLine)
{
    KvDataTest::eDataTree data;
    data.Resource("set/bad.set", "{registry\n  {a 1}\n  {b \"open\n}\n");
    eSDLReader reader(eSDLReader::ERROR_EXCEPTION);
    try
    {
        reader.OpenResource("/set/bad.set");
        reader.ReadBlockStart();
        reader.ReadIdentifier();
        reader.ReadBlockStart();
        reader.ReadIdentifier();
        reader.ReadInteger();
        reader.ReadBlockEnd();
        reader.ReadBlockStart();
        reader.ReadIdentifier();
        reader.ReadString();
        FAIL() << "no error";
    }
    catch (const eSDLError& error)
    {
        EXPECT_EQ(error.Message(), "String expected!");
        EXPECT_EQ(error.Resource(), "/set/bad.set");
        EXPECT_EQ(error.Line(), 3);
        EXPECT_STREQ(error.what(), "/set/bad.set(3): String expected!");
        EXPECT_NE(error.Context().find("3:\t  {b \"open\xC2\xAB\n4:\t}"), std::string::npos) << error.Context();
    }
}

TEST(SdlReader, FatalModeEndsWithTheMessage)
{
    std::string message = KvTest::FatalMessage([] {
        eSDLReader reader;
        reader.OpenText("5");
        reader.ReadString();
    });
    EXPECT_EQ(message, "String expected!");
}

TEST(SdlReader, SignedFilesAndTheirEnds)
{
    KvDataTest::eDataTree data;
    data.Resource("set/ok.reg", "\xEF\xBB\xBF{Registry {a 1}}");
    data.Resource("set/extra_end.reg", "{registry {a 1}}}");
    data.Resource("set/extra_block.reg", "{registry {a 1} {b}}");
    data.Resource("set/trailing.reg", "{registry {a 1}} x");
    struct Case
    {
        const char* name;
        const char* message;
    };
    const Case cases[] = {
        {"/set/ok.reg", ""},
        {"/set/extra_end.reg", "End of SDL file expected"},
        {"/set/extra_block.reg", "Block terminator expected!"},
        {"/set/trailing.reg", "End of SDL file expected"},
    };
    for (const Case& c : cases)
    {
        eSDLReader reader(eSDLReader::ERROR_EXCEPTION);
        std::string message;
        try
        {
            reader.OpenSigned(c.name, "registry");
            reader.ReadBlockStart();
            reader.ReadIdentifier();
            reader.ReadInteger();
            reader.ReadBlockEnd();
            reader.Close();
        }
        catch (const eSDLError& error)
        {
            message = error.Message();
        }
        EXPECT_EQ(message, c.message) << c.name;
    }
}

TEST(SdlReader, ByteOrderMarks)
{
    KvDataTest::eDataTree data;
    struct Case
    {
        std::string bytes;
        const char* message;
    };
    const Case cases[] = {
        {std::string("\xEF\xBB\xBF" "word", 7), ""},
        {std::string("\xFF\xFE", 2), "SDL File '/set/f.set' is invalid: UTF16-LE BOM mark found. Please resave file in UTF8 encoding."},
        {std::string("\xFE\xFFxx", 4), "SDL File '/set/f.set' is invalid: UTF16-BE BOM mark found. Please resave file in UTF8 encoding."},
        {std::string("\xFF\xFE\0\0x", 5), "SDL File '/set/f.set' is invalid: UTF32-LE BOM mark found. Please resave file in UTF8 encoding."},
        {std::string("\0\0\xFE\xFFx", 5), "SDL File '/set/f.set' is invalid: UTF32-BE BOM mark found. Please resave file in UTF8 encoding."},
    };
    for (const Case& c : cases)
    {
        data.Resource("set/f.set", c.bytes);
        eSDLReader reader(eSDLReader::ERROR_EXCEPTION);
        std::string message;
        try
        {
            reader.OpenResource("/set/f.set");
            EXPECT_EQ(reader.ReadIdentifier(), "word");
            reader.Close();
        }
        catch (const eSDLError& error)
        {
            message = error.Message();
        }
        EXPECT_EQ(message, c.message);
    }
}

TEST(SdlReader, IncludesResolveAgainstTheIncludingFile)
{
    KvDataTest::eDataTree data;
    data.Resource("entity/tank/tank.def", R"(first (include "parts/gun.inc" calibre(76)) ("gun_define") last)");
    data.Resource("entity/tank/parts/gun.inc", R"(gun %calibre (define "gun_define" defined))");
    eSDLReader reader;
    reader.OpenResource("/entity/tank/tank.def");
    const std::string folder = IO::System::CurrentFolder();
    EXPECT_EQ(folder, data.Base() + "resource/entity/tank/");
    EXPECT_EQ(reader.ReadIdentifier(), "first");
    EXPECT_EQ(reader.ReadIdentifier(), "gun");
    EXPECT_EQ(IO::System::CurrentFolder(), data.Base() + "resource/entity/tank/parts/");
    EXPECT_EQ(reader.FileName().Path(), "parts/gun.inc");
    EXPECT_EQ(reader.ReadInteger(), 76);
    EXPECT_EQ(reader.ReadIdentifier(), "defined");   // a define made in the included file
    EXPECT_EQ(IO::System::CurrentFolder(), folder);
    EXPECT_EQ(reader.ReadIdentifier(), "last");
    reader.Close();
    EXPECT_EQ(IO::System::CurrentFolder(), "");
}

TEST(SdlReader, ArithmeticEndsInTheTextItOpenedIn)
{
    // Found by fuzzing: an include among the operands that closed the block stayed active, and the
    // including text's place before the block was restored into it (a read past its end).
    KvDataTest::eDataTree data;
    data.Resource("set/operands.inc", "1 2)");
    data.Resource("set/main.def", R"({ value (+ (include "operands.inc") 4) padding padding padding })");
    eSDLReader reader(eSDLReader::ERROR_EXCEPTION);
    std::string message;
    try
    {
        reader.OpenResource("/set/main.def");
        while (!reader.Peek(TOKEN_END))
            reader.Fetch();
    }
    catch (const eSDLError& error)
    {
        message = error.Message();
    }
    EXPECT_EQ(message, "')' required");
}

TEST(SdlReader, IncludeCyclesAndMissingFilesAreDataErrors)
{
    KvDataTest::eDataTree data;
    data.Resource("set/self.inc", R"(x (include "self.inc"))");
    data.Resource("set/missing.inc", R"((include "nowhere.inc"))");
    data.Resource("set/escape.inc", R"((include "../../../../etc/passwd"))");
    struct Case
    {
        const char* name;
        const char* message;
    };
    const Case cases[] = {
        {"/set/self.inc", "Include or define nesting too deep (cycle?)"},
        {"/set/missing.inc", "File not found - resource/set/nowhere.inc"},
        {"/set/escape.inc", "File not found - ../../../../etc/passwd"},
    };
    for (const Case& c : cases)
    {
        eSDLReader reader(eSDLReader::ERROR_EXCEPTION);
        std::string message;
        try
        {
            reader.OpenResource(c.name);
            while (!reader.Peek(TOKEN_END))
                reader.Fetch();
        }
        catch (const eSDLError& error)
        {
            message = error.Message();
        }
        EXPECT_EQ(message, c.message) << c.name;
    }
    EXPECT_EQ(IO::System::CurrentFolder(), "");
}
