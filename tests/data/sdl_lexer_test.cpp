#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "data/sdl_keyword.h"
#include "data/sdl_parser.h"

namespace
{
    eSDLKeyword* lexerKeywords = nullptr;
    eSDLKeyword lexerBone(lexerKeywords, "Bone", 17);
    eSDLKeyword lexerLeft(lexerKeywords, "left", 18);

    struct eTok
    {
        int32_t kind;
        std::string text;
        double value = 0;   // integer or float value, when checked
        bool checkValue = false;
    };

    eTok LexTok(int32_t kind, std::string text) { return {kind, std::move(text)}; }
    eTok LexVal(int32_t kind, std::string text, double value) { return {kind, std::move(text), value, true}; }

    std::vector<eTok> LexAll(const std::string& text, const eSDLKeywordStack* keywords = nullptr)
    {
        std::unique_ptr<eSDLParser> p(eSDLParser::FromText(text, keywords));
        std::vector<eTok> out;
        for (int guard = 0; guard < 64; ++guard)
        {
            bool more = p->Lex();
            const eSDLToken& t = p->Token();
            double value = t.kind == TOKEN_FLOAT ? t.floatValue : static_cast<double>(t.intValue);
            out.push_back({t.kind, more ? t.Text() : std::string(), value, true});
            if (!more || t.kind == TOKEN_ERROR)
                break;
        }
        return out;
    }
}

TEST(SdlLexer, TokensOfTheFormat)
{
    struct Case
    {
        const char* text;
        std::vector<eTok> tokens;   // ends with TOKEN_END or TOKEN_ERROR
    };
    const Case cases[] = {
        {"count = 12 ; a comment\n", {LexTok(TOKEN_IDENTIFIER, "count"), LexVal(TOKEN_INTEGER, "12", 12), LexTok(TOKEN_END, "")}},
        {"-5", {LexVal(TOKEN_INTEGER, "-5", -5), LexTok(TOKEN_END, "")}},
        {"- 5", {LexTok(TOKEN_OPERATOR, "-"), LexVal(TOKEN_INTEGER, "5", 5), LexTok(TOKEN_END, "")}},
        {"+x", {LexTok(TOKEN_OPERATOR, "+"), LexTok(TOKEN_IDENTIFIER, "x"), LexTok(TOKEN_END, "")}},
        {"* /", {LexTok(TOKEN_OPERATOR, "*"), LexTok(TOKEN_OPERATOR, "/"), LexTok(TOKEN_END, "")}},
        {"0x1F", {LexVal(TOKEN_INTEGER, "0x1f", 31), LexTok(TOKEN_END, "")}},
        {"0x", {LexVal(TOKEN_INTEGER, "0x0", 0), LexTok(TOKEN_END, "")}},
        {"0X1F", {LexVal(TOKEN_INTEGER, "0", 0), LexTok(TOKEN_IDENTIFIER, "X1F"), LexTok(TOKEN_END, "")}},
        {"-0x10", {LexVal(TOKEN_INTEGER, "-0", 0), LexTok(TOKEN_IDENTIFIER, "x10"), LexTok(TOKEN_END, "")}},
        {"010 08 019", {LexVal(TOKEN_INTEGER, "010", 8), LexVal(TOKEN_INTEGER, "08", 0), LexVal(TOKEN_INTEGER, "019", 1), LexTok(TOKEN_END, "")}},
        {"99999999999999999999", {LexVal(TOKEN_INTEGER, "99999999999999999999", 0), LexTok(TOKEN_END, "")}},
        {"1.5e3 5. 1e 2.5E-3 1e+-5", {LexVal(TOKEN_FLOAT, "1.5e3", 1500), LexVal(TOKEN_FLOAT, "5.", 5), LexVal(TOKEN_FLOAT, "1e", 1),
                                      LexVal(TOKEN_FLOAT, "2.5E-3", 0.0025f), LexVal(TOKEN_FLOAT, "1e+-5", 1), LexTok(TOKEN_END, "")}},
        {"+2.5", {LexVal(TOKEN_FLOAT, "+2.5", 2.5), LexTok(TOKEN_END, "")}},
        {"0e5 0.5e3", {LexVal(TOKEN_INTEGER, "0", 0), LexTok(TOKEN_IDENTIFIER, "e5"), LexVal(TOKEN_FLOAT, "0.5e3", 500), LexTok(TOKEN_END, "")}},
        {".5", {LexTok(TOKEN_ERROR, "")}},
        {"\"a\\\"b\"", {LexTok(TOKEN_STRING, "a\\\"b"), LexTok(TOKEN_END, "")}},
        {"\"\"", {LexTok(TOKEN_STRING, ""), LexTok(TOKEN_END, "")}},
        {"\"abc\nx", {LexTok(TOKEN_ERROR, "")}},
        {"\"abc", {LexTok(TOKEN_END, "")}},
        {"{#tag}", {LexTok(TOKEN_BLOCK_START, "tag"), LexTok(TOKEN_BLOCK_END, ""), LexTok(TOKEN_END, "")}},
        {"{##x+1-}", {LexTok(TOKEN_BLOCK_START, "#x+1-"), LexTok(TOKEN_BLOCK_END, ""), LexTok(TOKEN_END, "")}},
        {"{#", {LexTok(TOKEN_BLOCK_START, ""), LexTok(TOKEN_END, "")}},
        {"{ #tag", {LexTok(TOKEN_BLOCK_START, ""), LexTok(TOKEN_ERROR, "")}},
        {"( )", {LexTok(TOKEN_CONTROL_START, ""), LexTok(TOKEN_CONTROL_END, ""), LexTok(TOKEN_END, "")}},
        {"%name %", {LexTok(TOKEN_IDENTIFIER, "%name"), LexTok(TOKEN_IDENTIFIER, "%"), LexTok(TOKEN_END, "")}},
        {"a%b", {LexTok(TOKEN_IDENTIFIER, "a"), LexTok(TOKEN_IDENTIFIER, "%b"), LexTok(TOKEN_END, "")}},
        // Lead bytes of UTF-8 count as letters, continuation bytes do not.
        {"\xC3\xA4rger", {LexTok(TOKEN_IDENTIFIER, "\xC3"), LexTok(TOKEN_ERROR, "")}},
        {"x\xC3\xC3", {LexTok(TOKEN_IDENTIFIER, "x\xC3\xC3"), LexTok(TOKEN_END, "")}},
        {"\x80", {LexTok(TOKEN_ERROR, "")}},
        {"key=5", {LexTok(TOKEN_IDENTIFIER, "key"), LexVal(TOKEN_INTEGER, "5", 5), LexTok(TOKEN_END, "")}},
    };
    for (const Case& c : cases)
    {
        std::vector<eTok> got = LexAll(c.text);
        ASSERT_EQ(got.size(), c.tokens.size()) << c.text;
        for (size_t i = 0; i < got.size(); ++i)
        {
            EXPECT_EQ(got[i].kind, c.tokens[i].kind) << c.text << " token " << i;
            if (c.tokens[i].kind != TOKEN_END)
            {
                EXPECT_EQ(got[i].text, c.tokens[i].text) << c.text << " token " << i;
            }
            if (c.tokens[i].checkValue)
            {
                EXPECT_FLOAT_EQ(static_cast<float>(got[i].value), static_cast<float>(c.tokens[i].value)) << c.text;
            }
        }
    }
}

TEST(SdlLexer, SixteenHexDigitsKeepAllBits)
{
    std::unique_ptr<eSDLParser> p(eSDLParser::FromText("0xffffffffffffffff 0x1ffffffffffffffff", nullptr));
    ASSERT_TRUE(p->Lex());
    EXPECT_EQ(p->Token().intValue, -1);
    EXPECT_EQ(p->Token().Text(), "0xffffffffffffffff");
    ASSERT_TRUE(p->Lex());
    EXPECT_EQ(p->Token().intValue, 0);   // out of range
}

TEST(SdlLexer, AZeroByteEndsTheText)
{
    std::unique_ptr<eSDLParser> p(eSDLParser::FromText(std::string("a\0b", 3), nullptr));
    ASSERT_TRUE(p->Lex());
    EXPECT_EQ(p->Token().Text(), "a");
    EXPECT_FALSE(p->Lex());
}

TEST(SdlLexer, ErrorBytesAreNotConsumed)
{
    std::unique_ptr<eSDLParser> p(eSDLParser::FromText("@x", nullptr));
    ASSERT_TRUE(p->Lex());
    EXPECT_EQ(p->Token().kind, TOKEN_ERROR);
    ASSERT_TRUE(p->Lex());
    EXPECT_EQ(p->Token().kind, TOKEN_ERROR);
}

TEST(SdlLexer, KeywordsComeFromTheTopListOnly)
{
    eSDLKeywordStack stack;
    EXPECT_EQ(LexAll("bone", &stack)[0].kind, TOKEN_IDENTIFIER);
    stack.push_back(lexerKeywords);
    auto tokens = LexAll("bone LEFT lef lefty", &stack);
    EXPECT_EQ(tokens[0].kind, TOKEN_KEYWORD);
    EXPECT_EQ(tokens[0].value, 17);
    EXPECT_EQ(tokens[0].text, "bone");   // the text stays as written
    EXPECT_EQ(tokens[1].kind, TOKEN_KEYWORD);
    EXPECT_EQ(tokens[1].value, 18);
    EXPECT_EQ(tokens[2].kind, TOKEN_IDENTIFIER);
    EXPECT_EQ(tokens[3].kind, TOKEN_IDENTIFIER);
    stack.push_back(nullptr);
    EXPECT_EQ(LexAll("bone", &stack)[0].kind, TOKEN_IDENTIFIER);
}

TEST(SdlLexer, StepsBackOneTokenOnly)
{
    std::unique_ptr<eSDLParser> p(eSDLParser::FromText("first\nsecond third", nullptr));
    p->Lex();
    p->Lex();
    EXPECT_EQ(p->Token().Text(), "second");
    EXPECT_EQ(p->Line(), 2);
    p->Restore();
    EXPECT_EQ(p->Token().Text(), "first");
    p->Restore();   // a second step back does nothing
    EXPECT_EQ(p->Token().Text(), "first");
    p->Lex();
    EXPECT_EQ(p->Token().Text(), "second");
    EXPECT_EQ(p->Line(), 2);
    p->Lex();
    EXPECT_EQ(p->Token().Text(), "third");
}

TEST(SdlLexer, ArgumentsAreSubstitutedInNameOrder)
{
    eSDLArguments arguments{{"1", "a"}, {"10", "b"}, {"x", "%1"}};
    std::unique_ptr<eSDLParser> p(eSDLParser::FromText("%10 %1 %x", nullptr, &arguments));
    EXPECT_EQ(p->Text(), "a0 a %1");
}

TEST(SdlLexer, ContextShowsFiveNumberedLinesWithTheMarker)
{
    std::unique_ptr<eSDLParser> p(eSDLParser::FromText("a\r\nbb cc\nl3\nl4\nl5\nl6\nl7", nullptr));
    p->Lex();
    p->Lex();
    EXPECT_EQ(p->Context(), "2:\tbb\xC2\xAB cc\n3:\tl3\n4:\tl4\n5:\tl5\n6:\tl6\n");
    std::unique_ptr<eSDLParser> end(eSDLParser::FromText("x", nullptr));
    end->Lex();
    end->Lex();
    EXPECT_EQ(end->Context(), "1:\tx");
}

TEST(SdlLexer, EscapesDecodeInOnePass)
{
    struct Case
    {
        const char* raw;
        const char* decoded;
    };
    const Case cases[] = {
        {"a\\\"b", "a\"b"}, {"\\\\n", "\\n"}, {"\\n\\r\\t", "\n\r\t"}, {"\\q", "\\q"}, {"end\\", "end\\"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DecodeSDLEscapes(c.raw), c.decoded) << c.raw;
}

TEST(SdlKeywords, ListsAreChainsInRegistrationOrder)
{
    eSDLKeyword* head = nullptr;
    eSDLKeyword a, b, c;
    RegisterKeyword(&a, head, "Entity", 10);
    RegisterKeyword(&b, head, "left", 11);
    RegisterKeyword(&c, head, "Right", 12);
    EXPECT_EQ(head, &a);
    EXPECT_EQ(a.next, &b);
    EXPECT_EQ(b.next, &c);
    EXPECT_EQ(FindKeywordId(head, "LEFT"), 11);
    EXPECT_EQ(FindKeywordId(head, "lef"), 0);
    EXPECT_EQ(FindKeywordId(head, "lefts"), 0);
    EXPECT_EQ(FindKeywordId(nullptr, "left"), 0);
    EXPECT_STREQ(FindKeywordName(head, 12), "Right");
    EXPECT_EQ(FindKeywordName(head, 0), nullptr);
    EXPECT_EQ(FindKeywordName(nullptr, 11), nullptr);

    eSDLKeyword* other = nullptr;
    eSDLKeyword d;
    RegisterKeyword(&d, other, "entity", 40);
    EXPECT_EQ(FindKeywordId(head, "entity"), 10);
    EXPECT_EQ(FindKeywordId(other, "ENTITY"), 40);
}

TEST(SdlLexer, FloatsBeyondTheIntegerRangeHaveNoIntegerValue)
{
    // Found by fuzzing: a float token's integer value was converted without a range check.
    struct eCase
    {
        const char* text;
        int64_t intValue;
    };
    const eCase cases[] = {
        {"99999999999e9", 0}, {"-1e19", 0}, {"9.3e18", 0}, {"1e38", 0}, {"-9.2e18", -9200000267938955264LL},
        {"2.9e3", 2900}, {"-2.5", -2},
    };
    for (const eCase& c : cases)
    {
        std::unique_ptr<eSDLParser> p(eSDLParser::FromText(c.text, nullptr));
        ASSERT_TRUE(p->Lex()) << c.text;
        EXPECT_EQ(p->Token().kind, TOKEN_FLOAT) << c.text;
        EXPECT_EQ(p->Token().intValue, c.intValue) << c.text;
    }
    EXPECT_EQ(SDLTruncatedInt64(9223372036854775808.0), 0);
    EXPECT_EQ(SDLTruncatedInt64(-9223372036854775808.0), INT64_MIN);
    EXPECT_EQ(SDLTruncatedInt64(std::nan("")), 0);
}

TEST(SdlLexer, BorrowedTextLexesLikeItsCopy)
{
    // Lines, direct and table-read tokens, and a zero byte that ends the source early.
    std::string text = "{Unit \"a\" -1.5 ; note\n\t7 0x1F {#x} 2e3\r\n  name\n";
    text += std::string("\0tail", 5);
    std::unique_ptr<eSDLParser> owned(eSDLParser::FromText(text, nullptr));
    std::unique_ptr<eSDLParser> borrowed(eSDLParser::FromBorrowedText(text, nullptr));
    EXPECT_EQ(borrowed->Text(), owned->Text());
    for (int guard = 0; guard < 32; ++guard)
    {
        bool more = owned->Lex();
        ASSERT_EQ(borrowed->Lex(), more);
        EXPECT_EQ(borrowed->Token().kind, owned->Token().kind);
        EXPECT_EQ(borrowed->Token().Text(), owned->Token().Text());
        EXPECT_EQ(borrowed->Line(), owned->Line());
        if (!more)
            break;
    }
    EXPECT_EQ(owned->Line(), 4);
}

namespace
{
    // What a float token's value was before the direct path: from_chars after one leading '+'.
    uint32_t FromCharsBits(const std::string& text)
    {
        const char* b = text.data();
        const char* e = b + text.size();
        if (b != e && *b == '+')
            ++b;
        float value = 0.0f;
        auto result = std::from_chars(b, e, value, std::chars_format::general);
        return std::bit_cast<uint32_t>(result.ec == std::errc() ? value : 0.0f);
    }
}

TEST(SdlLexer, FloatTextsReadTheBitsFromCharsReads)
{
    const char* const edges[] = {
        "0", "-0", "0.0", "-0.0", "+0.0", "0e0", "-0e99", "0.000", "5.", "-5.", ".5", "-.5", ".", "", "-", "+", "+-1", "++1",
        "1e", "1e+", "1e-", "1e+-5", "1e5x", "2.5E-3", "1.5e3", "1e10", "1e11", "1e-10", "1e-11", "1e400", "-1e400", "1e-400",
        "16777216", "16777217", "16777218", "16777219", "-16777217", "1677721.7", "8388609.5", "0.16777217e8",
        "3.4028235e38", "3.4028236e38", "3.5e38", "1.17549435e-38", "1.1754942e-38", "1e-45", "1.4e-45", "7e-46", "8e-46",
        "1e-50", "0.1", "0.2", "0.3", "0.7", "9999999.5", "99999999", "999999999", "0.333333343", "2.7182818284590452354",
        "123456789012345678901234567890", "0.000000000000000000000000000000000000001",
        "1.00000000000000000000000000001", "00000000000000000000001.5", "0.00000000000000000000000015", "1e0000000000000000001",
        "nan", "inf", "-inf", "infinity", "NaN", "1.5nan",
    };
    for (const char* text : edges)
        EXPECT_EQ(std::bit_cast<uint32_t>(SDLFloatValue(text)), FromCharsBits(text)) << text;

    // Every shape the direct path takes, and its borders, from a fixed generator: digits before and
    // after the point, exponents on both sides of the direct range, signs.
    uint64_t state = 0x9E3779B97F4A7C15ull;
    auto next = [&state]() {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    int mismatches = 0;
    for (int i = 0; i < 200000 && mismatches < 10; ++i)
    {
        const uint64_t r = next();
        const int digits = 1 + static_cast<int>(r % 10);
        std::string text = (r >> 8) % 4 == 0 ? "-" : ((r >> 8) % 4 == 1 ? "+" : "");
        uint64_t mantissa = next();
        for (int d = 0; d < digits; ++d, mantissa /= 10)
            text.push_back(static_cast<char>('0' + mantissa % 10));
        const int point = static_cast<int>((r >> 16) % static_cast<uint64_t>(digits + 2));
        if (point <= digits)
            text.insert(text.size() - static_cast<size_t>(point), ".");
        if ((r >> 24) % 3 == 0)
            text += "e" + std::to_string(static_cast<int>((r >> 32) % 31) - 15);
        if (std::bit_cast<uint32_t>(SDLFloatValue(text)) != FromCharsBits(text))
        {
            ADD_FAILURE() << text;
            ++mismatches;
        }
    }

    // Words that spell the special values stay words: a number has to be written with digits.
    auto tokens = LexAll("nan inf -inf");
    ASSERT_EQ(tokens.size(), 5u);
    EXPECT_EQ(tokens[0].kind, TOKEN_IDENTIFIER);
    EXPECT_EQ(tokens[1].kind, TOKEN_IDENTIFIER);
    EXPECT_EQ(tokens[2].kind, TOKEN_OPERATOR);
    EXPECT_EQ(tokens[3].kind, TOKEN_IDENTIFIER);
}

TEST(SdlKeywords, IndexedListsAnswerAsTheChainDoes)
{
    // Many words (collisions in the index), a repeated word whose first record wins whatever its
    // case, and a list that grows after it was searched.
    std::vector<std::string> words;
    for (int i = 0; i < 300; ++i)
        words.push_back("Word" + std::to_string(i) + (i % 2 ? "x" : ""));
    words.push_back("word7x");
    words.push_back("WORD1X");
    std::vector<eSDLKeyword> records(words.size() + 1);
    eSDLKeyword* head = nullptr;
    for (size_t i = 0; i < words.size(); ++i)
        RegisterKeyword(&records[i], head, words[i].c_str(), static_cast<int32_t>(i) + 1);
    for (int i = 0; i < 300; ++i)
        EXPECT_EQ(FindKeywordId(head, words[static_cast<size_t>(i)].c_str()), i + 1) << words[static_cast<size_t>(i)];
    EXPECT_EQ(FindKeywordId(head, "WORD7X"), 8);
    EXPECT_EQ(FindKeywordId(head, "word1x"), 2);
    EXPECT_EQ(FindKeywordId(head, "Word300"), 0);
    EXPECT_EQ(FindKeywordId(head, "Word1"), 0);
    EXPECT_EQ(FindKeywordId(head, ""), 0);
    EXPECT_EQ(FindKeywordId(head, std::string("Word2\0", 6).c_str(), 6), 0);

    RegisterKeyword(&records.back(), head, "Late", 999);
    EXPECT_EQ(FindKeywordId(head, "late"), 999);
    EXPECT_EQ(FindKeywordId(head, "Word299x"), 300);
}
