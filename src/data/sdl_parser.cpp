#include "data/sdl_parser.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>

#include "base/engine_init_text.h"
#include "data/sdl_keyword.h"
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

    // Decimal text without a leading zero and up to 18 digits, the common case, without the C library.
    bool FastDecimal(const std::string& text, int64_t& value)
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
    : isFile(isFile_), text(std::move(text_)), keywords(keywords_), name(std::move(name_))
{
    // The first zero byte ends the source.
    size_t zero = text.find('\0');
    if (zero != std::string::npos)
        text.resize(zero);
    if (arguments != nullptr && !arguments->empty())
        Substitute(*arguments);
    cursor = 0;
    line = 1;
    ThreadDebugStack().PushFile(this);
}

// Parsers are destroyed in reverse order of construction, so this is the top of the scope stack.
eSDLParser::~eSDLParser()
{
    ThreadDebugStack().Pop();
}

eSDLParser* eSDLParser::FromBytes(const eResourceName& name, std::string bytes, const eSDLKeywordStack* keywords,
                                  const eSDLArguments* arguments)
{
    return new eSDLParser(name, std::move(bytes), !name.Path().empty(), keywords, arguments);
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

eSDLParser* eSDLParser::FromStream(const eResourceName& name, IO::eStream& stream, const eSDLKeywordStack* keywords,
                                   const eSDLArguments* arguments)
{
    return new eSDLParser(name, ReadRestOfStream(stream), !name.Path().empty(), keywords, arguments);
}

eSDLParser* eSDLParser::FromDefine(const std::string& defineName, const std::string& body, const eSDLKeywordStack* keywords,
                                   const eSDLArguments* arguments)
{
    eResourceName name("define '" + defineName + "'");
    name.Normalize();
    return new eSDLParser(std::move(name), body, false, keywords, arguments);
}

eSDLParser* eSDLParser::FromText(std::string text, const eSDLKeywordStack* keywords, const eSDLArguments* arguments)
{
    return new eSDLParser(eResourceName(), std::move(text), false, keywords, arguments);
}

void eSDLParser::Substitute(const eSDLArguments& arguments)
{
    // Each pass builds the new text once: replacing in place costs the whole rest of the text per
    // occurrence. Each pass also scans the whole text, so the scanning is budgeted too: a long
    // positional list over a long body would otherwise cost their product.
    if (text.find('%') == std::string::npos)
        return;
    size_t scanned = 0;
    for (const auto& [argName, value] : arguments)
    {
        scanned += text.size();
        if (scanned > kMaxSubstitutionScan)
        {
            substitutionRefused = true;
            text.clear();
            return;
        }
        const std::string pattern = "%" + argName;
        size_t at = text.find(pattern);
        if (at == std::string::npos)
            continue;
        std::string out;
        size_t from = 0;
        for (; at != std::string::npos; at = text.find(pattern, from))
        {
            if (out.size() + (at - from) + value.size() > kMaxSubstitutedText)
            {
                substitutionRefused = true;
                text.clear();
                return;
            }
            out.append(text, from, at - from);
            out.append(value);
            from = at + pattern.size();
        }
        if (out.size() + (text.size() - from) > kMaxSubstitutedText)
        {
            substitutionRefused = true;
            text.clear();
            return;
        }
        out.append(text, from, std::string::npos);
        text.swap(out);
    }
}

bool eSDLParser::Lex()
{
    using namespace SdlParserDetail;
    previous.kind = token.kind;
    previousRawFirst = rawFirst;
    previousRawLength = rawLength;
    if (rawFirst < 0)
        previous.text = token.text;
    previous.floatValue = token.floatValue;
    previous.intValue = token.intValue;
    previous.line = line;
    previous.cursor = cursor;

    if (memo.start == cursor && memo.keywords == TopKeywords())
    {
        token.kind = memo.token.kind;
        if (memo.rawFirst >= 0)
            token.text.assign(text, static_cast<size_t>(memo.rawFirst), static_cast<size_t>(memo.rawLength));
        else
            token.text = memo.token.text;
        rawFirst = memo.rawFirst;
        rawLength = memo.rawLength;
        token.floatValue = memo.token.floatValue;
        token.intValue = memo.token.intValue;
        line = memo.line;
        cursor = memo.end;
        return true;
    }
    const int64_t start = cursor;

    const unsigned char* p = reinterpret_cast<const unsigned char*>(text.c_str());
    int64_t at = cursor;
    int64_t first = -1, last = -1;
    int state = 0;
    for (;;)
    {
        unsigned b = p[at];
        if (b == 0 && state == 0)
        {
            cursor = at;
            token.kind = TOKEN_END;
            return false;
        }
        if (kTakeRuns[static_cast<size_t>(state)][b])
        {
            const auto& run = kTakeRuns[static_cast<size_t>(state)];
            do
            {
                if (p[at] == '\n')
                    ++line;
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
                ++line;
            if (step.action == MARK)
            {
                if (first < 0)
                    first = at;
                last = at;
            }
            ++at;
        }
        if (step.next == DONE)
        {
            cursor = at;
            token.kind = step.kind;
            bool hasText = first >= 0 && step.kind != TOKEN_ERROR;
            if (hasText)
                token.text.assign(text, static_cast<size_t>(first), static_cast<size_t>(last - first + 1));
            else
                token.text.clear();
            Classify();
            // Where the text is a plain range of the source, records keep the range instead of a copy.
            if (step.kind == TOKEN_HEX)
                rawFirst = -1;
            else if (!hasText)
                rawFirst = 0, rawLength = 0;
            else if (step.kind == TOKEN_BLOCK_START)
                rawFirst = first + 1, rawLength = last - first;
            else
                rawFirst = first, rawLength = last - first + 1;
            memo.start = start;
            memo.keywords = TopKeywords();
            memo.token.kind = token.kind;
            memo.rawFirst = rawFirst;
            memo.rawLength = rawLength;
            if (rawFirst < 0)
                memo.token.text = token.text;
            memo.token.floatValue = token.floatValue;
            memo.token.intValue = token.intValue;
            memo.line = line;
            memo.end = cursor;
            return true;
        }
        if (b == 0)
        {
            cursor = at;
            token.kind = TOKEN_END;
            return false;
        }
        state = step.next;
    }
}

int64_t SDLTruncatedInt64(double value)
{
    // 2^63 is exact in a double; NaN fails both comparisons.
    if (!(value >= -9223372036854775808.0 && value < 9223372036854775808.0))
        return 0;
    return static_cast<int64_t>(value);
}

void eSDLParser::Classify()
{
    switch (token.kind)
    {
    case TOKEN_IDENTIFIER:
        token.intValue = 0;
        token.floatValue = 0;
        if (keywords != nullptr && !keywords->empty() && keywords->back() != nullptr)
        {
            int32_t id = FindKeywordId(keywords->back(), token.text.data(), token.text.size());
            if (id != 0)
            {
                token.kind = TOKEN_KEYWORD;
                token.intValue = id;
            }
        }
        break;
    case TOKEN_BLOCK_START:
        if (!token.text.empty())
            token.text.erase(0, 1);
        token.intValue = 0;
        token.floatValue = 0;
        break;
    case TOKEN_FLOAT:
    {
        const char* b = token.text.data();
        const char* e = b + token.text.size();
        if (b != e && *b == '+')
            ++b;
        float value = 0.0f;
        auto result = std::from_chars(b, e, value, std::chars_format::general);
        token.floatValue = result.ec == std::errc() ? value : 0.0f;
        token.intValue = SDLTruncatedInt64(token.floatValue);
        break;
    }
    case TOKEN_INTEGER:
    {
        if (SdlParserDetail::FastDecimal(token.text, token.intValue))
        {
            token.floatValue = static_cast<float>(token.intValue);
            break;
        }
        errno = 0;
        long long value = std::strtoll(token.text.c_str(), nullptr, 0);
        if (errno == ERANGE)
            value = 0;
        token.intValue = value;
        token.floatValue = static_cast<float>(value);
        break;
    }
    case TOKEN_HEX:
    {
        uint64_t value = 0;
        if (token.text.size() > 2)
        {
            const char* b = token.text.data() + 2;
            auto result = std::from_chars(b, token.text.data() + token.text.size(), value, 16);
            if (result.ec != std::errc())
                value = 0;
        }
        char buffer[24];
        auto end = std::to_chars(buffer, buffer + sizeof buffer, value, 16).ptr;
        token.text.assign("0x");
        token.text.append(buffer, end);
        token.kind = TOKEN_INTEGER;
        token.intValue = static_cast<int64_t>(value);
        token.floatValue = static_cast<float>(value);
        break;
    }
    default:
        token.intValue = 0;
        token.floatValue = 0;
        break;
    }
}

void eSDLParser::Restore()
{
    if (previous.cursor < 0)
        return;
    token.kind = previous.kind;
    if (previousRawFirst >= 0)
        token.text.assign(text, static_cast<size_t>(previousRawFirst), static_cast<size_t>(previousRawLength));
    else
        token.text.swap(previous.text);
    rawFirst = previousRawFirst;
    rawLength = previousRawLength;
    token.floatValue = previous.floatValue;
    token.intValue = previous.intValue;
    line = previous.line;
    cursor = previous.cursor;
    previous.cursor = -1;
    previous.line = 1;
}

void eSDLParser::SetPrevious(const eSDLParserState& state)
{
    previous = state;
    previousRawFirst = -1;
}

eSDLParserState eSDLParser::Previous() const
{
    eSDLParserState state = previous;
    if (previousRawFirst >= 0)
        state.text.assign(text, static_cast<size_t>(previousRawFirst), static_cast<size_t>(previousRawLength));
    return state;
}

eSDLParserState eSDLParser::SaveState() const
{
    eSDLParserState state;
    state.kind = token.kind;
    state.text = token.text;
    state.floatValue = token.floatValue;
    state.intValue = token.intValue;
    state.line = line;
    state.cursor = cursor;
    return state;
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
