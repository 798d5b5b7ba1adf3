#pragma once
// The lowest layer of the block text format: one parser owns the text of one source (a file's
// bytes or a define's body), cuts it into tokens with a table-driven automaton, classifies each
// token (keyword lookup, number conversion) and can step back one token. The reader
// (data/sdl_reader.h) keeps a stack of parsers; a parser is used by one thread only.

#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/debug_stack.h"
#include "io/resource_name.h"

struct eSDLKeyword;

namespace IO
{
    class eStream;
}

enum eSDLTokenKind : int32_t
{
    TOKEN_ERROR = -1,
    TOKEN_END = 0,
    TOKEN_IDENTIFIER = 1,
    TOKEN_KEYWORD = 2,
    TOKEN_STRING = 3,
    TOKEN_BLOCK_START = 4,
    TOKEN_BLOCK_END = 5,
    TOKEN_BLOCK_KEYWORD = 6,
    TOKEN_CONTROL_START = 7,
    TOKEN_CONTROL_END = 8,
    TOKEN_NUMBER = 9,
    TOKEN_FLOAT = 10,
    TOKEN_INTEGER = 11,
    TOKEN_HEX = 12,
    TOKEN_OPERATOR = 13,
};

// A token. The parser's current token borrows its text from the parser's source, so lexing copies
// no text; a token whose text was set, and every copy of a token, owns its text.
struct eSDLToken
{
    int32_t kind = TOKEN_END;
    float floatValue = 0.0f;
    int64_t intValue = 0;

    eSDLToken() = default;
    eSDLToken(const eSDLToken& other)
        : kind(other.kind), floatValue(other.floatValue), intValue(other.intValue), owned(other.TextView())
    {
    }
    eSDLToken& operator=(const eSDLToken& other)
    {
        if (this != &other)
        {
            kind = other.kind;
            floatValue = other.floatValue;
            intValue = other.intValue;
            SetText(std::string(other.TextView()));
        }
        return *this;
    }

    // The text, valid only until the token (or its parser) changes: take Text() to keep it.
    std::string_view TextView() const { return ownsText ? std::string_view(owned) : borrowed; }
    std::string Text() const { return std::string(TextView()); }
    void SetText(std::string value)
    {
        owned = std::move(value);
        ownsText = true;
    }

private:
    friend class eSDLParser;
    std::string owned;
    std::string_view borrowed;
    bool ownsText = true;
};

// The integer part of a number, or 0 when it lies outside the 64-bit range (as an integer text
// out of range reads 0): a float token such as 1e30 has no integer value.
int64_t SDLTruncatedInt64(double value);

// The value of a float token's text: what std::from_chars reads from it in general format after one
// leading '+', or 0 when it reads nothing or the value lies beyond the float range. Short decimals
// (up to 2^24 as digits, a power of ten up to 10) take a direct path with the same bits.
float SDLFloatValue(std::string_view text);

// The token state before a lexing step; what a step back returns to.
struct eSDLParserState
{
    int32_t kind = TOKEN_END;
    std::string text;
    float floatValue = 0.0f;
    int64_t intValue = 0;
    int32_t line = 1;
    int64_t cursor = -1;   // -1: nothing to step back to
};

using eSDLKeywordStack = std::vector<const eSDLKeyword*>;
// Argument name -> value text, ordered by byte order of the names.
using eSDLArguments = std::map<std::string, std::string>;

// Every byte from the stream's position to its end (memory follows the bytes that arrive).
std::string ReadRestOfStream(IO::eStream& stream);

// Decodes the string escapes \\ \" \n \r \t in one left-to-right pass; any other backslash pair
// stays as written.
std::string DecodeSDLEscapes(std::string_view raw);
void DecodeSDLEscapesInPlace(std::string& text);

class eSDLParser final : public Core::eScopeFile
{
public:
    // The whole rest of the stream becomes the text; a non-empty name makes it a file parser.
    static std::unique_ptr<eSDLParser> FromStream(const eResourceName& name, IO::eStream& stream,
                                                  const eSDLKeywordStack* keywords, const eSDLArguments* arguments);
    static std::unique_ptr<eSDLParser> FromDefine(const std::string& defineName, const std::string& body,
                                                  const eSDLKeywordStack* keywords, const eSDLArguments* arguments);
    // A parser over text given directly (tests, benchmarks); not a file parser.
    static std::unique_ptr<eSDLParser> FromText(std::string text, const eSDLKeywordStack* keywords,
                                                const eSDLArguments* arguments = nullptr);
    // A parser over text that the caller keeps alive and unchanged for the parser's whole life
    // (large texts read many times: no copy).
    static std::unique_ptr<eSDLParser> FromBorrowedText(const std::string& text, const eSDLKeywordStack* keywords);

    // A parser over the bytes of a file (already read, byte-order mark removed).
    static std::unique_ptr<eSDLParser> FromBytes(const eResourceName& name, std::string bytes,
                                                 const eSDLKeywordStack* keywords, const eSDLArguments* arguments);

    ~eSDLParser() override;
    eSDLParser(const eSDLParser&) = delete;
    eSDLParser& operator=(const eSDLParser&) = delete;

    // Makes the next token current; false at the end of the text (kind TOKEN_END).
    bool Lex();
    // The next token, lexed without making it current (the current token, the step back and the
    // line stay as they are); the following Lex takes it from the memo instead of lexing again.
    // The token lives until the next call on this parser.
    const eSDLToken& LookAhead()
    {
        const eSDLKeyword* top = TopKeywords();
        if (memo.start != cursor || memo.keywords != top)
            LexMemo(top);
        return memo.token;
    }
    // Steps back one token (once between two Lex calls).
    void Restore();
    void SetPrevious(const eSDLParserState& state);
    eSDLParserState SaveState() const;   // the current token, line and cursor

    // The bytes after "(" up to the next ")" (no nesting, no quoting); on failure the error is
    // "'(' required" or "')' required" and the owner reports it in its error mode.
    bool ReadParenthesized(std::string& out, const char*& error);

    // Up to five lines from the start of the cursor's line, "%d:\t" numbered, with the « marker
    // before the cursor's byte.
    std::string Context() const;

    // The current token is a string the lexer found without a backslash: it has nothing to decode.
    bool PlainString() const { return plainString; }
    const eSDLToken& Token() const { return token; }
    eSDLToken& Token() { return token; }
    int32_t Line() const { return line; }
    int64_t Cursor() const { return cursor; }
    void SetCursor(int64_t at) { cursor = at; }
    bool IsFile() const { return isFile; }
    const eResourceName& Name() const { return name; }
    std::string_view Text() const { return text; }
    // Arguments that would have grown the text past kMaxSubstitutedText, or whose passes would have
    // scanned more than kMaxSubstitutionScan: the text is left empty and the owner reports it (a
    // short argument used many times multiplies the text; many arguments multiply the scanning).
    bool SubstitutionRefused() const { return substitutionRefused; }
    static constexpr size_t kMaxSubstitutedText = size_t(64) << 20;
    static constexpr size_t kMaxSubstitutionScan = size_t(256) << 20;
    // The state a step back returns to.
    eSDLParserState Previous() const;

    // What the thread's scope stack prints of the text being read.
    std::string ScopePath() const override { return name.Path(); }
    bool ScopeHasPath() const override { return isFile; }
    int32_t ScopeLine() const override { return line; }
    std::string ScopePositionText() const override { return Context(); }

private:
    eSDLParser(eResourceName name, std::string text, bool isFile, const eSDLKeywordStack* keywords,
               const eSDLArguments* arguments);
    eSDLParser(const std::string& borrowed, const eSDLKeywordStack* keywords);
    void Substitute(const eSDLArguments& arguments);
    // Keyword, number and hexadecimal values of a token lexed from the raw text.
    static void Classify(eSDLToken& target, std::string_view raw, const eSDLKeyword* top);
    // Lexes one token from outEnd and outLine, which it leaves after the token.
    inline void LexStep(const eSDLKeyword* top, eSDLToken& out, int32_t& outLine, int64_t& outEnd, bool& outPlain) const;
    void LexMemo(const eSDLKeyword* top);
    // The automaton from a token's first byte (at, atLine), for what the direct path leaves.
    void LexTable(const eSDLKeyword* top, eSDLToken& out, int64_t at, int32_t atLine, int32_t& outLine, int64_t& outEnd,
                  bool& outPlain) const;

    // The last token lexed from a position: a step back followed by the same lexing step (the
    // reader's Peek) is answered from here. The text never changes after construction, so the
    // start position and the keyword list decide the result completely.
    struct eMemo
    {
        int64_t start = -1;
        const eSDLKeyword* keywords = nullptr;
        eSDLToken token;
        int32_t line = 1;
        int64_t end = 0;
        bool plainString = false;
    };
    const eSDLKeyword* TopKeywords() const
    {
        return keywords != nullptr && !keywords->empty() ? keywords->back() : nullptr;
    }

    // Moves the token over, text included: a borrowed text stays borrowed, an owned one moves.
    static void MoveToken(eSDLToken& to, eSDLToken& from)
    {
        to.kind = from.kind;
        to.floatValue = from.floatValue;
        to.intValue = from.intValue;
        to.ownsText = from.ownsText;
        if (from.ownsText)
            to.owned.swap(from.owned);
        else
            to.borrowed = from.borrowed;
    }

    eMemo memo;
    eSDLToken token;
    int32_t line = 1;
    int64_t cursor = 0;
    // The state a step back returns to (previousCursor < 0: none).
    eSDLToken previous;
    int32_t previousLine = 1;
    int64_t previousCursor = -1;
    bool plainString = false;
    bool isFile = false;
    bool substitutionRefused = false;
    std::string owned;
    // The source: the owned text or a borrowed one, either way followed by a zero byte (a string's
    // own terminator, or the zero that ended the source early).
    std::string_view text;
    const eSDLKeywordStack* keywords = nullptr;
    eResourceName name;
};
