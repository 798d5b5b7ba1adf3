#include "data/sdl_parser.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>

#include "base/engine_init_text.h"
#include "data/sdl_keyword.h"
#include "data/sdl_keyword_index.h"
#include "io/file_stream.h"
#include "io/stream.h"

namespace SdlParserDetail
{
    enum eAction : uint8_t { SKIP, TAKE, MARK };
    enum eClass : uint8_t { C_SPACE, C_LINE_END, C_LETTER, C_DIGIT, C_HEX_LETTER, C_BYTE, C_ANY };
    constexpr int8_t DONE = -1;

    struct eRow
    {
        eClass cls;
        unsigned char byte;
        eAction action;
        int8_t next;
        int8_t kind;
    };

    struct eStep
    {
        uint8_t action;
        int8_t next;
        int8_t kind;
    };

    constexpr int kStates = 13;

    constexpr bool Matches(const eRow& row, unsigned b)
    {
        switch (row.cls)
        {
        case C_SPACE: return b == 9 || b == 10 || b == 13 || b == 32 || b == '=';
        case C_LINE_END: return b == 10 || b == 13;
        case C_LETTER: return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || b == '_' || b >= 0xC0;
        case C_DIGIT: return b >= '0' && b <= '9';
        case C_HEX_LETTER: return (b >= 'A' && b <= 'F') || (b >= 'a' && b <= 'f');
        case C_BYTE: return b == row.byte;
        case C_ANY: return true;
        }
        return false;
    }

    struct eStateRows
    {
        eRow rows[16];
        int count;
    };

    constexpr eStateRows Rows(std::initializer_list<eRow> rows)
    {
        eStateRows out{};
        for (const eRow& row : rows)
            out.rows[out.count++] = row;
        return out;
    }

    // The automaton: per state its transitions in the order they are tried.
    constexpr eStateRows kRows[kStates] = {
        /* 0 between tokens */
        Rows({{C_LETTER, 0, MARK, 8, 0}, {C_BYTE, '%', MARK, 8, 0}, {C_BYTE, '(', TAKE, DONE, TOKEN_CONTROL_START},
              {C_BYTE, ')', TAKE, DONE, TOKEN_CONTROL_END}, {C_SPACE, 0, TAKE, 0, 0}, {C_BYTE, '0', MARK, 9, 0},
              {C_DIGIT, 0, MARK, 5, 0}, {C_BYTE, '-', MARK, 4, 0}, {C_BYTE, '+', MARK, 4, 0},
              {C_BYTE, '*', MARK, DONE, TOKEN_OPERATOR}, {C_BYTE, '/', MARK, DONE, TOKEN_OPERATOR}, {C_BYTE, '"', TAKE, 2, 0},
              {C_BYTE, ';', TAKE, 1, 0}, {C_BYTE, '{', TAKE, 11, 0}, {C_BYTE, '}', TAKE, DONE, TOKEN_BLOCK_END},
              {C_ANY, 0, SKIP, DONE, TOKEN_ERROR}}),
        /* 1 comment */
        Rows({{C_LINE_END, 0, TAKE, 0, 0}, {C_ANY, 0, TAKE, 1, 0}}),
        /* 2 string */
        Rows({{C_BYTE, '"', TAKE, DONE, TOKEN_STRING}, {C_BYTE, '\\', MARK, 3, 0}, {C_LINE_END, 0, SKIP, DONE, TOKEN_ERROR},
              {C_ANY, 0, MARK, 2, 0}}),
        /* 3 after backslash */
        Rows({{C_ANY, 0, MARK, 2, 0}}),
        /* 4 after a sign */
        Rows({{C_DIGIT, 0, MARK, 5, 0}, {C_ANY, 0, SKIP, DONE, TOKEN_OPERATOR}}),
        /* 5 integer digits */
        Rows({{C_DIGIT, 0, MARK, 5, 0}, {C_BYTE, '.', MARK, 6, 0}, {C_BYTE, 'e', MARK, 7, 0}, {C_BYTE, 'E', MARK, 7, 0},
              {C_ANY, 0, SKIP, DONE, TOKEN_INTEGER}}),
        /* 6 fraction */
        Rows({{C_DIGIT, 0, MARK, 6, 0}, {C_BYTE, 'e', MARK, 7, 0}, {C_BYTE, 'E', MARK, 7, 0}, {C_ANY, 0, SKIP, DONE, TOKEN_FLOAT}}),
        /* 7 exponent */
        Rows({{C_BYTE, '-', MARK, 7, 0}, {C_BYTE, '+', MARK, 7, 0}, {C_DIGIT, 0, MARK, 7, 0}, {C_ANY, 0, SKIP, DONE, TOKEN_FLOAT}}),
        /* 8 word */
        Rows({{C_LETTER, 0, MARK, 8, 0}, {C_DIGIT, 0, MARK, 8, 0}, {C_ANY, 0, SKIP, DONE, TOKEN_IDENTIFIER}}),
        /* 9 after a leading 0 */
        Rows({{C_BYTE, 'x', TAKE, 10, 0}, {C_DIGIT, 0, MARK, 5, 0}, {C_BYTE, '.', MARK, 6, 0}, {C_ANY, 0, SKIP, DONE, TOKEN_INTEGER}}),
        /* 10 hex digits */
        Rows({{C_DIGIT, 0, MARK, 10, 0}, {C_HEX_LETTER, 0, MARK, 10, 0}, {C_ANY, 0, SKIP, DONE, TOKEN_HEX}}),
        /* 11 after "{" */
        Rows({{C_BYTE, '#', MARK, 12, 0}, {C_ANY, 0, SKIP, DONE, TOKEN_BLOCK_START}}),
        /* 12 block label */
        Rows({{C_BYTE, '#', MARK, 12, 0}, {C_BYTE, '-', MARK, 12, 0}, {C_BYTE, '+', MARK, 12, 0}, {C_LETTER, 0, MARK, 12, 0},
              {C_DIGIT, 0, MARK, 12, 0}, {C_ANY, 0, SKIP, DONE, TOKEN_BLOCK_START}}),
    };

    // The rows folded into one step per (state, byte): the first row that matches the byte wins,
    // exactly as trying the rows in order would decide.
    using eTable = std::array<std::array<eStep, 256>, kStates>;
    constexpr eTable BuildTable()
    {
        eTable t{};
        for (int s = 0; s < kStates; ++s)
            for (unsigned b = 0; b < 256; ++b)
                for (int r = 0; r < kRows[s].count; ++r)
                    if (Matches(kRows[s].rows[r], b))
                    {
                        const eRow& row = kRows[s].rows[r];
                        t[static_cast<size_t>(s)][b] = eStep{row.action, row.next, row.kind};
                        break;
                    }
        return t;
    }
    constexpr eTable kTable = BuildTable();

    // Per state, the bytes that take or mark and stay in that state: a run of them is consumed in
    // one sweep, with exactly the result of stepping the table byte by byte. (Marked runs never
    // contain a line feed, so only taken runs count lines.)
    using eRunTable = std::array<std::array<bool, 256>, kStates>;
    constexpr eRunTable StaySets(uint8_t action)
    {
        eRunTable sets{};
        for (int s = 0; s < kStates; ++s)
            for (unsigned b = 1; b < 256; ++b)
            {
                const eStep& step = kTable[static_cast<size_t>(s)][b];
                sets[static_cast<size_t>(s)][b] = step.next == s && step.action == action && (action != MARK || b != '\n');
            }
        return sets;
    }
    constexpr eRunTable kTakeRuns = StaySets(TAKE);
    constexpr eRunTable kMarkRuns = StaySets(MARK);

    // Between tokens: 1 for a byte that is skipped, 3 for a line feed (skipped, and a line more).
    constexpr std::array<uint8_t, 256> SpaceTable()
    {
        std::array<uint8_t, 256> t{};
        for (unsigned b = 0; b < 256; ++b)
            t[b] = kTakeRuns[0][b] ? (b == '\n' ? 3 : 1) : 0;
        return t;
    }
    constexpr std::array<uint8_t, 256> kSpaces = SpaceTable();

    // What a token's first byte may begin on the direct path.
    enum eLead : uint8_t { LEAD_OTHER, LEAD_BLOCK_START, LEAD_BLOCK_END, LEAD_QUOTE, LEAD_LETTER, LEAD_DIGIT, LEAD_SIGN };
    constexpr std::array<uint8_t, 256> LeadTable()
    {
        std::array<uint8_t, 256> t{};
        for (unsigned b = 0; b < 256; ++b)
        {
            const bool digit = b >= '0' && b <= '9';
            t[b] = b == '{'                        ? LEAD_BLOCK_START
                   : b == '}'                      ? LEAD_BLOCK_END
                   : b == '"'                      ? LEAD_QUOTE
                   : digit                         ? LEAD_DIGIT
                   : b == '-' || b == '+'          ? LEAD_SIGN
                   : kMarkRuns[8][b]               ? LEAD_LETTER
                                                   : LEAD_OTHER;
        }
        return t;
    }
    constexpr std::array<uint8_t, 256> kLeads = LeadTable();

    // The bytes that end a string's direct read: its end, an escape, a line end, the text's end.
    constexpr std::array<bool, 256> StringStopTable()
    {
        std::array<bool, 256> t{};
        for (unsigned b : {unsigned('"'), unsigned('\\'), 10u, 13u, 0u})
            t[b] = true;
        return t;
    }
    constexpr std::array<bool, 256> kStringStops = StringStopTable();

    // mantissa * 10^scale when a mantissa of at most 2^24 and a power of ten of at most 10 make it
    // one multiplication or division of exact floats: it then rounds once, to the correctly rounded
    // value that from_chars gives too.
    inline bool DirectFloat(uint64_t mantissa, int scale, bool negative, float& out)
    {
        static constexpr float kPowers[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f, 1e6f, 1e7f, 1e8f, 1e9f, 1e10f};
        if (mantissa > (uint64_t(1) << 24) || scale < -10 || scale > 10)
            return false;
        const float value = static_cast<float>(mantissa);
        out = scale >= 0 ? value * kPowers[scale] : value / kPowers[-scale];
        if (negative)
            out = -out;
        return true;
    }

    // Decimal text without a leading zero and up to 18 digits, the common case, without the C library.
    bool FastDecimal(std::string_view text, int64_t& value)
    {
        size_t i = 0;
        bool negative = false;
        if (i < text.size() && (text[i] == '-' || text[i] == '+'))
            negative = text[i++] == '-';
        size_t digits = text.size() - i;
        if (digits == 0 || digits > 18 || text[i] == '0')
            return false;
        int64_t v = 0;
        for (; i < text.size(); ++i)
        {
            unsigned d = static_cast<unsigned char>(text[i]) - '0';
            if (d > 9)
                return false;
            v = v * 10 + d;
        }
        value = negative ? -v : v;
        return true;
    }
}

std::string DecodeSDLEscapes(std::string_view raw)
{
    return Core::EscapeText(std::string(raw), Core::eEscapeDirection::Unescape);
}

void DecodeSDLEscapesInPlace(std::string& text)
{
    if (text.find('\\') != std::string::npos)
        text = Core::EscapeText(text, Core::eEscapeDirection::Unescape);
}

eSDLParser::eSDLParser(eResourceName name_, std::string text_, bool isFile_, const eSDLKeywordStack* keywords_,
                       const eSDLArguments* arguments)
    : isFile(isFile_), owned(std::move(text_)), keywords(keywords_), name(std::move(name_))
{
    // The first zero byte ends the source.
    size_t zero = owned.find('\0');
    if (zero != std::string::npos)
        owned.resize(zero);
    if (arguments != nullptr && !arguments->empty())
        Substitute(*arguments);
    text = owned;
    cursor = 0;
    line = 1;
    ThreadDebugStack().PushFile(this);
}

eSDLParser::eSDLParser(const std::string& borrowed, const eSDLKeywordStack* keywords_)
    : keywords(keywords_)
{
    text = std::string_view(borrowed);
    size_t zero = text.find('\0');
    if (zero != std::string_view::npos)
        text = text.substr(0, zero);
    cursor = 0;
    line = 1;
    ThreadDebugStack().PushFile(this);
}

// Parsers are destroyed in reverse order of construction, so this is the top of the scope stack.
eSDLParser::~eSDLParser()
{
    ThreadDebugStack().Pop();
}

std::unique_ptr<eSDLParser> eSDLParser::FromBytes(const eResourceName& name, std::string bytes,
                                                  const eSDLKeywordStack* keywords, const eSDLArguments* arguments)
{
    return std::unique_ptr<eSDLParser>(new eSDLParser(name, std::move(bytes), !name.Path().empty(), keywords, arguments));
}

std::string ReadRestOfStream(IO::eStream& stream)
{
    // The stream's length is what its source claims (a package entry's header, for one): memory
    // grows with the bytes that really arrive, not with the claim.
    std::string bytes;
    int64_t claimed = stream.Length() - stream.Position();
    if (claimed <= 0)
        return bytes;
    constexpr int64_t kChunk = 1 << 20;
    // A file on disk knows its real length: its bytes come in one read.
    if (auto* file = dynamic_cast<IO::eFileStream*>(&stream); file != nullptr && claimed <= 64 * kChunk)
    {
        bytes.resize(static_cast<size_t>(claimed));
        const int64_t got = file->ReadDirect(bytes.data(), claimed);
        if (got >= 0)
        {
            bytes.resize(static_cast<size_t>(got));
            return bytes;
        }
        bytes.clear();
    }
    bytes.reserve(static_cast<size_t>(std::min<int64_t>(claimed, 64 * kChunk)));
    while (static_cast<int64_t>(bytes.size()) < claimed)
    {
        size_t at = bytes.size();
        int64_t want = std::min<int64_t>(kChunk, claimed - static_cast<int64_t>(at));
        bytes.resize(at + static_cast<size_t>(want));
        int64_t got = stream.ReadSome(bytes.data() + at, static_cast<uint32_t>(want));
        bytes.resize(at + static_cast<size_t>(got > 0 ? got : 0));
        if (got <= 0)
            break;
    }
    return bytes;
}

std::unique_ptr<eSDLParser> eSDLParser::FromStream(const eResourceName& name, IO::eStream& stream,
                                                   const eSDLKeywordStack* keywords, const eSDLArguments* arguments)
{
    return std::unique_ptr<eSDLParser>(new eSDLParser(name, ReadRestOfStream(stream), !name.Path().empty(), keywords, arguments));
}

std::unique_ptr<eSDLParser> eSDLParser::FromDefine(const std::string& defineName, const std::string& body,
                                                   const eSDLKeywordStack* keywords, const eSDLArguments* arguments)
{
    eResourceName name("define '" + defineName + "'");
    name.Normalize();
    return std::unique_ptr<eSDLParser>(new eSDLParser(std::move(name), body, false, keywords, arguments));
}

std::unique_ptr<eSDLParser> eSDLParser::FromText(std::string text, const eSDLKeywordStack* keywords, const eSDLArguments* arguments)
{
    return std::unique_ptr<eSDLParser>(new eSDLParser(eResourceName(), std::move(text), false, keywords, arguments));
}

std::unique_ptr<eSDLParser> eSDLParser::FromBorrowedText(const std::string& text, const eSDLKeywordStack* keywords)
{
    return std::unique_ptr<eSDLParser>(new eSDLParser(text, keywords));
}

void eSDLParser::Substitute(const eSDLArguments& arguments)
{
    // Each pass builds the new text once: replacing in place costs the whole rest of the text per
    // occurrence. Each pass also scans the whole text, so the scanning is budgeted too: a long
    // positional list over a long body would otherwise cost their product.
    if (owned.find('%') == std::string::npos)
        return;
    size_t scanned = 0;
    for (const auto& [argName, value] : arguments)
    {
        scanned += owned.size();
        if (scanned > kMaxSubstitutionScan)
        {
            substitutionRefused = true;
            owned.clear();
            return;
        }
        const std::string pattern = "%" + argName;
        size_t at = owned.find(pattern);
        if (at == std::string::npos)
            continue;
        std::string out;
        size_t from = 0;
        for (; at != std::string::npos; at = owned.find(pattern, from))
        {
            if (out.size() + (at - from) + value.size() > kMaxSubstitutedText)
            {
                substitutionRefused = true;
                owned.clear();
                return;
            }
            out.append(owned, from, at - from);
            out.append(value);
            from = at + pattern.size();
        }
        if (out.size() + (owned.size() - from) > kMaxSubstitutedText)
        {
            substitutionRefused = true;
            owned.clear();
            return;
        }
        out.append(owned, from, std::string::npos);
        owned.swap(out);
    }
}


// Inlined into its two callers: called, it saved and restored registers for every token.
__attribute__((always_inline)) inline void eSDLParser::LexStep(const eSDLKeyword* top, eSDLToken& out, int32_t& outLine,
                                                               int64_t& outEnd, bool& outPlain) const
{
    using namespace SdlParserDetail;
    const char* const source = text.data();
    const unsigned char* p = reinterpret_cast<const unsigned char*>(source);
    // The step starts where the result says it ends (the cursor and line of the caller's choice).
    int64_t at = outEnd;
    int32_t atLine = outLine;
    for (unsigned v; (v = kSpaces[p[at]]) != 0; ++at)
        atLine += static_cast<int32_t>(v >> 1);

    // The common tokens, read directly with exactly the automaton's result; anything else (comments,
    // escapes, hexadecimal and exponent numbers, labels, operators, errors, the end) goes through
    // the table from the token's first byte.
    auto set = [&](int32_t kind, int64_t from, int64_t to, int64_t end) __attribute__((always_inline)) {
        out.kind = kind;
        out.ownsText = false;
        out.borrowed = std::string_view(source + from, static_cast<size_t>(to - from));
        outLine = atLine;
        outEnd = end;
        outPlain = false;
    };
    const unsigned c = p[at];
    switch (kLeads[c])
    {
    case LEAD_BLOCK_END:
        set(TOKEN_BLOCK_END, at, at, at + 1);
        out.intValue = 0;
        out.floatValue = 0;
        return;
    case LEAD_BLOCK_START:
        if (p[at + 1] == '#')
            break;
        set(TOKEN_BLOCK_START, at, at, at + 1);
        out.intValue = 0;
        out.floatValue = 0;
        return;
    case LEAD_QUOTE:
    {
        int64_t end = at + 1;
        while (!kStringStops[p[end]])
            ++end;
        if (p[end] != '"')
            break;
        set(TOKEN_STRING, at + 1, end, end + 1);
        out.intValue = 0;
        out.floatValue = 0;
        outPlain = true;
        return;
    }
    case LEAD_LETTER:
    {
        int64_t end = at + 1;
        while (kMarkRuns[8][p[end]])
            ++end;
        set(TOKEN_IDENTIFIER, at, end, end);
        out.intValue = 0;
        out.floatValue = 0;
        if (top != nullptr)
        {
            const int32_t id = SdlKeywordIndex::FindInText(top, source + at, static_cast<size_t>(end - at), text.size() + 1 - static_cast<size_t>(at));
            if (id != 0)
            {
                out.kind = TOKEN_KEYWORD;
                out.intValue = id;
            }
        }
        return;
    }
    case LEAD_SIGN:
        if (static_cast<unsigned>(p[at + 1] - '0') >= 10u)
            break;
        [[fallthrough]];
    case LEAD_DIGIT:
    {
        // The digits are gathered while they are found: a short decimal needs no second pass.
        const bool negative = c == '-';
        const int64_t digitsStart = at + (kLeads[c] == LEAD_SIGN);
        int64_t end = digitsStart;
        uint64_t mantissa = 0;
        for (unsigned d; (d = static_cast<unsigned>(p[end] - '0')) < 10u; ++end)
            mantissa = mantissa * 10 + d;
        const int64_t integerDigits = end - digitsStart;
        int64_t fractionDigits = -1;
        if (p[end] == '.')
        {
            const int64_t fractionStart = ++end;
            for (unsigned d; (d = static_cast<unsigned>(p[end] - '0')) < 10u; ++end)
                mantissa = mantissa * 10 + d;
            fractionDigits = end - fractionStart;
        }
        if (p[end] == 'e' || p[end] == 'E' || p[end] == 'x')
            break;
        const std::string_view raw(source + at, static_cast<size_t>(end - at));
        if (fractionDigits < 0)
        {
            set(TOKEN_INTEGER, at, end, end);
            if (integerDigits <= 18 && p[digitsStart] != '0')
            {
                out.intValue = negative ? -static_cast<int64_t>(mantissa) : static_cast<int64_t>(mantissa);
                out.floatValue = static_cast<float>(out.intValue);
            }
            else
                Classify(out, raw, top);
            return;
        }
        set(TOKEN_FLOAT, at, end, end);
        float value;
        if (integerDigits + fractionDigits > 19 || !DirectFloat(mantissa, -static_cast<int>(fractionDigits), negative, value))
            value = SDLFloatValue(raw);
        out.floatValue = value;
        out.intValue = SDLTruncatedInt64(value);
        return;
    }
    default: break;
    }
    LexTable(top, out, at, atLine, outLine, outEnd, outPlain);
}

void eSDLParser::LexTable(const eSDLKeyword* top, eSDLToken& out, int64_t at, int32_t atLine, int32_t& outLine, int64_t& outEnd,
                          bool& outPlain) const
{
    using namespace SdlParserDetail;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text.data());
    int64_t first = -1, last = -1;
    int state = 0;
    out.borrowed = std::string_view();
    out.ownsText = false;
    outPlain = false;
    auto finish = [&](int32_t kind) __attribute__((always_inline)) {
        out.kind = kind;
        out.intValue = 0;
        out.floatValue = 0;
        outLine = atLine;
        outEnd = at;
    };
    // The token ends before `at`; its text is first..last.
    auto done = [&](int32_t kind) __attribute__((always_inline)) {
        finish(kind);
        bool hasText = first >= 0 && kind != TOKEN_ERROR;
        // The text is a range of the source (a block start's without its "{"); only a hexadecimal
        // number is rewritten in its normal form.
        if (hasText)
            out.borrowed = kind == TOKEN_BLOCK_START ? text.substr(static_cast<size_t>(first + 1), static_cast<size_t>(last - first))
                                                     : text.substr(static_cast<size_t>(first), static_cast<size_t>(last - first + 1));
        Classify(out, out.borrowed, top);
    };

    for (;;)
    {
        unsigned b = p[at];
        if (b == 0 && state == 0)
            return finish(TOKEN_END);
        if (kTakeRuns[static_cast<size_t>(state)][b])
        {
            const auto& run = kTakeRuns[static_cast<size_t>(state)];
            do
            {
                if (p[at] == '\n')
                    ++atLine;
                ++at;
            } while (run[p[at]]);
            b = p[at];
            if (b == 0 && state == 0)
                continue;
        }
        else if (kMarkRuns[static_cast<size_t>(state)][b])
        {
            const auto& run = kMarkRuns[static_cast<size_t>(state)];
            if (first < 0)
                first = at;
            do
                ++at;
            while (run[p[at]]);
            last = at - 1;
            b = p[at];
        }

        const eStep step = kTable[static_cast<size_t>(state)][b];
        if (step.action != SKIP && b != 0)
        {
            if (b == '\n')
                ++atLine;
            if (step.action == MARK)
            {
                if (first < 0)
                    first = at;
                last = at;
            }
            ++at;
        }
        if (step.next == DONE)
            return done(step.kind);
        if (b == 0)
            return finish(TOKEN_END);
        state = step.next;
    }
}

bool eSDLParser::Lex()
{
    MoveToken(previous, token);
    previousLine = line;
    previousCursor = cursor;
    const eSDLKeyword* top = TopKeywords();
    if (memo.start == cursor && memo.keywords == top)
    {
        // The memo stays for a step back and the same step again (the reader's Peek): a copy.
        token.kind = memo.token.kind;
        token.floatValue = memo.token.floatValue;
        token.intValue = memo.token.intValue;
        token.ownsText = memo.token.ownsText;
        if (memo.token.ownsText)
            token.owned = memo.token.owned;
        else
            token.borrowed = memo.token.borrowed;
        plainString = memo.plainString;
        line = memo.line;
        cursor = memo.end;
    }
    else
    {
        // Lexed straight into the current token: a step back and the same step again then lexes
        // once more, which only the slow paths of the reader do.
        LexStep(top, token, line, cursor, plainString);
    }
    return token.kind != TOKEN_END;
}

void eSDLParser::LexMemo(const eSDLKeyword* top)
{
    memo.start = cursor;
    memo.keywords = top;
    memo.line = line;
    memo.end = cursor;
    LexStep(top, memo.token, memo.line, memo.end, memo.plainString);
}

int64_t SDLTruncatedInt64(double value)
{
    // 2^63 is exact in a double; NaN fails both comparisons.
    if (!(value >= -9223372036854775808.0 && value < 9223372036854775808.0))
        return 0;
    return static_cast<int64_t>(value);
}

float SDLFloatValue(std::string_view text)
{
    const char* b = text.data();
    const char* e = b + text.size();
    if (b != e && *b == '+')
        ++b;
    // The direct path of short decimals (more digits, larger exponents and texts from_chars reads
    // only in part go to from_chars itself).
    const char* p = b;
    const bool negative = p != e && *p == '-';
    if (negative)
        ++p;
    uint64_t mantissa = 0;
    int digits = 0;   // significant ones, leading zeros not counted
    int scale = 0;
    const char* start = p;
    for (; p != e && static_cast<unsigned>(*p - '0') < 10u; ++p)
    {
        mantissa = mantissa * 10 + static_cast<unsigned>(*p - '0');
        digits += mantissa != 0;
    }
    bool any = p != start;
    if (p != e && *p == '.')
    {
        const char* fraction = ++p;
        for (; p != e && static_cast<unsigned>(*p - '0') < 10u; ++p)
        {
            mantissa = mantissa * 10 + static_cast<unsigned>(*p - '0');
            digits += mantissa != 0;
        }
        scale = -static_cast<int>(p - fraction);
        any = any || p != fraction;
    }
    if (any && digits <= 8 && p != e && (*p == 'e' || *p == 'E'))
    {
        const char* q = p + 1;
        const bool negativeExponent = q != e && *q == '-';
        if (q != e && (*q == '-' || *q == '+'))
            ++q;
        int exponent = 0;
        const char* exponentDigits = q;
        for (; q != e && static_cast<unsigned>(*q - '0') < 10u && exponent < 1000; ++q)
            exponent = exponent * 10 + (*q - '0');
        if (q != exponentDigits && q == e)
        {
            scale += negativeExponent ? -exponent : exponent;
            p = q;
        }
    }
    float value = 0.0f;
    if (any && p == e && digits <= 8 && SdlParserDetail::DirectFloat(mantissa, scale, negative, value))
        return value;
    auto result = std::from_chars(b, e, value, std::chars_format::general);
    return result.ec == std::errc() ? value : 0.0f;
}

void eSDLParser::Classify(eSDLToken& target, std::string_view raw, const eSDLKeyword* top)
{
    switch (target.kind)
    {
    case TOKEN_IDENTIFIER:
        if (top != nullptr)
        {
            int32_t id = FindKeywordId(top, raw.data(), raw.size());
            if (id != 0)
            {
                target.kind = TOKEN_KEYWORD;
                target.intValue = id;
            }
        }
        break;
    case TOKEN_FLOAT:
        target.floatValue = SDLFloatValue(raw);
        target.intValue = SDLTruncatedInt64(target.floatValue);
        break;
    case TOKEN_INTEGER:
    {
        if (SdlParserDetail::FastDecimal(raw, target.intValue))
        {
            target.floatValue = static_cast<float>(target.intValue);
            break;
        }
        std::string digits(raw);
        errno = 0;
        long long value = std::strtoll(digits.c_str(), nullptr, 0);
        if (errno == ERANGE)
            value = 0;
        target.intValue = value;
        target.floatValue = static_cast<float>(value);
        break;
    }
    case TOKEN_HEX:
    {
        uint64_t value = 0;
        if (raw.size() > 2)
        {
            auto result = std::from_chars(raw.data() + 2, raw.data() + raw.size(), value, 16);
            if (result.ec != std::errc())
                value = 0;
        }
        char buffer[24];
        auto end = std::to_chars(buffer, buffer + sizeof buffer, value, 16).ptr;
        std::string normal("0x");
        normal.append(buffer, end);
        target.SetText(std::move(normal));
        target.kind = TOKEN_INTEGER;
        target.intValue = static_cast<int64_t>(value);
        target.floatValue = static_cast<float>(value);
        break;
    }
    default:
        break;
    }
}

void eSDLParser::Restore()
{
    if (previousCursor < 0)
        return;
    MoveToken(token, previous);
    plainString = false;
    line = previousLine;
    cursor = previousCursor;
    previousCursor = -1;
    previousLine = 1;
}

void eSDLParser::SetPrevious(const eSDLParserState& state)
{
    previous.kind = state.kind;
    previous.SetText(state.text);
    previous.floatValue = state.floatValue;
    previous.intValue = state.intValue;
    previousLine = state.line;
    previousCursor = state.cursor;
}

namespace SdlParserDetail
{
    eSDLParserState StateOf(const eSDLToken& token, int32_t line, int64_t cursor)
    {
        eSDLParserState state;
        state.kind = token.kind;
        state.text = token.Text();
        state.floatValue = token.floatValue;
        state.intValue = token.intValue;
        state.line = line;
        state.cursor = cursor;
        return state;
    }
}

eSDLParserState eSDLParser::Previous() const
{
    return SdlParserDetail::StateOf(previous, previousLine, previousCursor);
}

eSDLParserState eSDLParser::SaveState() const
{
    return SdlParserDetail::StateOf(token, line, cursor);
}

bool eSDLParser::ReadParenthesized(std::string& out, const char*& error)
{
    if (static_cast<size_t>(cursor) >= text.size() || text[static_cast<size_t>(cursor)] != '(')
    {
        error = "'(' required";
        return false;
    }
    size_t close = text.find(')', static_cast<size_t>(cursor) + 1);
    if (close == std::string::npos)
    {
        error = "')' required";
        return false;
    }
    out.assign(text, static_cast<size_t>(cursor) + 1, close - static_cast<size_t>(cursor) - 1);
    cursor = static_cast<int64_t>(close) + 1;
    return true;
}

std::string eSDLParser::Context() const
{
    size_t at = static_cast<size_t>(cursor < 0 ? 0 : cursor);
    if (at > text.size())
        at = text.size();
    size_t start = at;
    while (start > 0 && text[start - 1] != '\n')
        --start;
    std::string out;
    int lineNo = line;
    size_t i = start;
    for (int n = 0; n < 5 && i <= text.size(); ++n)
    {
        if (i == text.size() && n > 0)
            break;
        out += std::to_string(lineNo) + ":\t";
        while (i < text.size())
        {
            if (i == at)
                out += "\xC2\xAB";
            char c = text[i++];
            if (c == '\r')
                continue;
            out.push_back(c);
            if (c == '\n')
                break;
        }
        ++lineNo;
        if (i >= text.size())
            break;
    }
    return out;
}
