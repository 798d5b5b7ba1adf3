#pragma once
// The block text reader: how every class of the engine reads the block text format (settings,
// definitions, scenes, mod descriptions, the registry, reflected data objects).
//
// A file is a sequence of items: words, keywords, strings, numbers and blocks ("{" name items "}").
// The reader opens a resource (or takes a stream), checks an optional signature (the name of the one
// block the file is), keeps a stack of token parsers so that included files and expanded defines feed
// their tokens in place, runs the control blocks "(include ...)", "(define ...)", arithmetic and
// "(mod ...)" transparently, and offers typed reads that report every mismatch with a fixed message.
//
//     eSDLReader reader;
//     reader.OpenSigned("/set/registry.reg", "registry");
//     reader.PushKeywords(kMyKeywords);
//     while (reader.Peek(TOKEN_BLOCK_START)) { reader.ReadKeywordBlock(0); ...; reader.ReadBlockEnd(); }
//     reader.PopKeywords();
//
// Errors: in ERROR_FATAL mode (the default, for the program's own data) a mismatch ends the process
// with a report naming the files being read and the lines around the error. Readers of outside
// content (mods, downloads, saves) set ERROR_EXCEPTION: every error, including those that are fatal
// in any mode for shipped data, then throws one eSDLError carrying the file and line, and the loader
// reports it and skips the item. Include and define nesting is bounded.
//
// A reader belongs to one thread for its whole life; its parsers sit on that thread's scope stack and
// folder stack.

#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "data/sdl_parser.h"
#include "io/resource_name.h"

struct eSDLKeyword;
class eRGBAColor;

// The typed data error of the block text format (code APP_SDL_ERROR).
class eSDLError : public std::exception
{
public:
    eSDLError(const char* sourceFile, int32_t sourceLine, std::string message, std::string resource, int32_t line,
              std::string context);
    const char* what() const noexcept override { return description.c_str(); }
    uint32_t Code() const;
    const std::string& Message() const { return message; }
    const std::string& Resource() const { return resource; }   // the name of the text being read
    int32_t Line() const { return line; }
    const std::string& Context() const { return context; }
    const char* SourceFile() const { return sourceFile; }
    int32_t SourceLine() const { return sourceLine; }

private:
    const char* sourceFile;
    int32_t sourceLine;
    std::string message;
    std::string resource;
    int32_t line;
    std::string context;
    std::string description;
};

class eSDLReader
{
public:
    enum eErrorMode
    {
        ERROR_FATAL = 0,
        ERROR_EXCEPTION = 1,
    };
    // The active loading modes of the calling thread (names, no duplicates).
    using eLoadingModes = std::vector<std::string>;
    // Parser stacks deeper than this (include cycles, self-expanding defines) are reported.
    static constexpr size_t kMaxParserDepth = 64;
    // Control blocks inside control blocks (arithmetic operands) and labelled blocks skipped inside
    // skipped blocks recurse; deeper nesting than this is reported instead of exhausting the stack.
    static constexpr int32_t kMaxNesting = 256;
    // Texts pushed by includes and define expansions, summed over the reader's life: a few short
    // defines that each expand the one before twice multiply without any deep nesting.
    static constexpr uint64_t kMaxExpandedText = uint64_t(64) << 20;
    // Tokens that readers keep as read (blocks passed through for a later writer), summed over the
    // reader's life: a kept token costs some fifty bytes, so a file of "{}" pairs at the expansion
    // limit would otherwise grow into gigabytes.
    static constexpr uint64_t kMaxKeptTokens = uint64_t(4) << 20;

    eSDLReader() = default;
    explicit eSDLReader(eErrorMode mode) : errorMode(mode) {}
    ~eSDLReader();
    eSDLReader(const eSDLReader&) = delete;
    eSDLReader& operator=(const eSDLReader&) = delete;

    // Opening and closing.
    void OpenSigned(const eResourceName& name, const char* signature);
    void OpenResource(const eResourceName& name);
    void OpenWithKeywords(const eResourceName& name, const eSDLKeyword* keywords);
    void OpenStream(IO::eStream& stream, const char* signature = nullptr);
    // A reader over text in memory (no file: no folder, no byte-order-mark check).
    void OpenText(std::string text, const char* signature = nullptr);
    // The same over text the caller keeps alive and unchanged until the reader is closed.
    void OpenBorrowedText(const std::string& text, const char* signature = nullptr);
    void CheckSignature(const char* signature);
    void ReadFileEnd();
    void PushFile(const eResourceName& name);
    // The closing checks (the signature block's "}", the end of every file); the destructor runs
    // them too, but only a call of Close lets an exception-mode error reach the caller.
    void Close();

    // Parsers.
    std::unique_ptr<eSDLParser> OpenFileParser(const eResourceName& name, const eSDLArguments* arguments);
    void PushParser(std::unique_ptr<eSDLParser> parser);
    void PopParser();

    // Reading.
    void Fetch();
    bool Peek(int32_t kind, int32_t keywordId = 0);
    const eSDLToken& NextToken(int32_t requiredKind = 0);
    const eSDLToken& CurrentToken() const;
    int32_t Unget();
    std::string ReadString();
    std::string ReadIdentifier(bool lowerCase = false);
    float ReadNumber();
    int32_t ReadInteger();
    uint32_t ReadUInt32() { return static_cast<uint32_t>(ReadInteger()); }
    int64_t ReadInt64();
    bool ReadBool();
    int32_t ReadKeyword();
    int32_t ReadKeywordBlock(int32_t requiredId = 0);
    void ReadBlockStart();
    void ReadBlockEnd();
    int32_t SkipBlock(bool unget);
    int32_t CurrentLine();
    eResourceName FileName();
    const std::string& BlockLabel() const { return currentLabel; }
    eResourceName ReadResourceName();

    // Structured values.
    void ReadMatrix3(float (&rows)[9]);
    void ReadMatrix4x3(float (&rows)[12]);
    // Twelve numbers, or blocks "pos", "xform", "nxform", "qnion".
    void ReadTransform(float (&rows)[12]);

    // Keyword lists: only the top one is consulted.
    void PushKeywords(const eSDLKeyword* keywords) { keywordStack.push_back(keywords); }
    void PopKeywords()
    {
        if (!keywordStack.empty())
            keywordStack.pop_back();
    }
    // While the top is non-zero, labelled blocks ("{##...") are delivered instead of skipped.
    void PushObjectRead(uint32_t flag) { objectRead.push_back(flag); }
    void PopObjectRead()
    {
        if (!objectRead.empty())
            objectRead.pop_back();
    }

    void SetErrorMode(eErrorMode mode) { errorMode = mode; }
    eErrorMode ErrorMode() const { return errorMode; }
    void SetCheckEnd(bool value) { checkEnd = value; }
    bool CheckEnd() const { return checkEnd; }
    bool SignatureBlock() const { return signatureBlock; }
    const std::string& LastError() const { return lastError; }
    size_t ParserDepth() const { return parsers.size(); }
    // Counts `count` more kept tokens; false once the reader's budget is spent.
    bool KeepTokens(uint64_t count)
    {
        keptTokens += count;
        return keptTokens <= kMaxKeptTokens;
    }

    // Reports a data error in the reader's mode; does not return.
    [[noreturn]] void ReportError(const char* sourceFile, int32_t sourceLine, const std::string& message);

    static eLoadingModes& LoadingModes();
    static eSDLParserState& ParserState();

private:
    eSDLParser* Active() const { return parsers.empty() ? nullptr : parsers.back().get(); }
    eSDLParser& RequireActive();
    // What Fetch does with a token beyond handing it out (the end of an included text, escapes,
    // labels, control blocks); false when it was consumed and the next one is to be fetched.
    bool SettleToken(eSDLParser& p);
    bool RunControlBlock();
    void ReadArguments(eSDLArguments& arguments);
    void ReadOperand(eSDLToken& accumulator);
    void OpenFile(const eResourceName& name);
    // A source without a file: no signature block unless one is given, no end check.
    void OpenSource(std::unique_ptr<eSDLParser> parser, const char* signature);
    void PopParserChecked(bool checks);

    std::map<std::string, std::string> defines;
    std::vector<std::unique_ptr<eSDLParser>> parsers;
    eSDLKeywordStack keywordStack;
    std::vector<uint32_t> objectRead;
    bool signatureBlock = false;
    bool checkEnd = false;
    bool modeBlock = false;
    bool closed = false;
    int32_t skipDepth = 0;
    int32_t controlDepth = 0;
    uint64_t expandedText = 0;
    uint64_t keptTokens = 0;
    std::string currentLabel;
    std::string previousLabel;
    eErrorMode errorMode = ERROR_FATAL;
    std::string lastError;
    eSDLToken endToken;
};

// Reads a quoted string and normalises it as a resource name.
eResourceName ReadResourceName(eSDLReader& reader);
// A number that feeds a computation: NaN and infinity are a data error in the reader's mode,
// reported from source, as any other token that is not a number.
float ReadFiniteNumber(eSDLReader& reader, const char* source);
// One token: an integer is the packed colour itself (its low 32 bits); any other token's text is a
// colour text (a name, blank-separated components or hexadecimal digits).
void ReadColor(eSDLReader& reader, eRGBAColor& colour);
