#include "data/sdl_reader.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "base/fatal_error.h"
#include "base/sim_math.h"
#include "data/sdl_keyword.h"
#include "io/repository.h"
#include "io/stream.h"
#include "text/color.h"
#include "text/conversions.h"
#include "text/text_utils.h"
#include "text/unicode_utils.h"

namespace SdlReaderDetail
{
    thread_local eSDLReader::eLoadingModes loadingModes;
    thread_local eSDLParserState parserState;

    bool IsAscii(const std::string& text)
    {
        for (unsigned char c : text)
            if (c >= 0x80)
                return false;
        return true;
    }

    void LowerInPlace(std::string& text)
    {
        if (IsAscii(text))
        {
            for (char& c : text)
                c = AsciiLower(c);
            return;
        }
        LowerUtf8InPlace(text);
    }
}

eSDLError::eSDLError(const char* sourceFile_, int32_t sourceLine_, std::string message_, std::string resource_, int32_t line_,
                     std::string context_)
    : sourceFile(sourceFile_), sourceLine(sourceLine_), message(std::move(message_)), resource(std::move(resource_)), line(line_),
      context(std::move(context_))
{
    description = resource.empty() ? message : resource + "(" + std::to_string(line) + "): " + message;
}

uint32_t eSDLError::Code() const
{
    return APP_SDL_ERROR;
}

eSDLReader::~eSDLReader()
{
    if (!closed)
    {
        try
        {
            Close();
        }
        catch (const eSDLError&)
        {
            // The owner did not ask for the closing checks (Close); an error there has nothing
            // to be reported to any more.
        }
    }
    while (!parsers.empty())
        PopParserChecked(false);
}

void eSDLReader::Close()
{
    closed = true;
    if (lastError.empty() && !IsInCrash() && signatureBlock && checkEnd && !parsers.empty())
    {
        Fetch();
        if (CurrentToken().kind != TOKEN_BLOCK_END)
            ReportError("eSDLReader", 0, "Block terminator expected!");
    }
    while (!parsers.empty())
        PopParserChecked(lastError.empty());
}

void eSDLReader::ReportError(const char* sourceFile, int32_t sourceLine, const std::string& message)
{
    lastError = message;
    if (errorMode == ERROR_FATAL)
        FatalErrorString("eSDLReader", static_cast<uint32_t>(sourceLine), message, APP_ERROR);
    std::string resource;
    int32_t line = 0;
    std::string context;
    if (const eSDLParser* p = Active())
    {
        resource = p->Name().Path();
        line = p->Line();
        context = p->Context();
    }
    throw eSDLError(sourceFile, sourceLine, message, resource, line, context);
}

eSDLReader::eLoadingModes& eSDLReader::LoadingModes()
{
    return SdlReaderDetail::loadingModes;
}

eSDLParserState& eSDLReader::ParserState()
{
    return SdlReaderDetail::parserState;
}

eSDLParser& eSDLReader::RequireActive()
{
    eSDLParser* p = Active();
    if (p == nullptr)
        ReportError("eSDLReader", 0, "Active parser expected!");
    return *p;
}

// Opening

void eSDLReader::OpenFile(const eResourceName& name)
{
    closed = false;
    PushParser(OpenFileParser(name, nullptr));
}

void eSDLReader::OpenSigned(const eResourceName& name, const char* signature)
{
    OpenFile(name);
    signatureBlock = true;
    checkEnd = true;
    CheckSignature(signature);
}

void eSDLReader::OpenResource(const eResourceName& name)
{
    OpenFile(name);
    checkEnd = true;
}

void eSDLReader::OpenWithKeywords(const eResourceName& name, const eSDLKeyword* keywords)
{
    OpenResource(name);
    PushKeywords(keywords);
}

void eSDLReader::OpenSource(std::unique_ptr<eSDLParser> parser, const char* signature)
{
    closed = false;
    PushParser(std::move(parser));
    signatureBlock = false;
    checkEnd = false;
    if (signature != nullptr && signature[0] != 0)
        CheckSignature(signature);
}

void eSDLReader::OpenStream(IO::eStream& stream, const char* signature)
{
    OpenSource(eSDLParser::FromStream(eResourceName(), stream, &keywordStack, nullptr), signature);
}

void eSDLReader::OpenText(std::string text, const char* signature)
{
    OpenSource(eSDLParser::FromText(std::move(text), &keywordStack, nullptr), signature);
}

void eSDLReader::OpenBorrowedText(const std::string& text, const char* signature)
{
    OpenSource(eSDLParser::FromBorrowedText(text, &keywordStack), signature);
}

void eSDLReader::CheckSignature(const char* signature)
{
    if (signature == nullptr || signature[0] == 0)
        return;
    Fetch();
    if (CurrentToken().kind != TOKEN_BLOCK_START)
        ReportError("eSDLReader", 0, "Not SDL file!");
    std::string word = ReadIdentifier(true);
    if (!EqualsIgnoringAsciiCase(word, signature))
    {
        char text[512];
        std::snprintf(text, sizeof text, "File signature mismatch (read '%s' instead of '%s')", word.c_str(), signature);
        ReportError("eSDLReader", 0, text);
    }
}

void eSDLReader::ReadFileEnd()
{
    if (lastError.empty() && !IsInCrash() && signatureBlock)
    {
        Fetch();
        if (CurrentToken().kind != TOKEN_BLOCK_END)
            ReportError("eSDLReader", 0, "Block terminator expected!");
    }
}

void eSDLReader::PushFile(const eResourceName& name)
{
    PushParser(OpenFileParser(name, nullptr));
}

std::unique_ptr<eSDLParser> eSDLReader::OpenFileParser(const eResourceName& name, const eSDLArguments* arguments)
{
    // In exception mode a missing file is a data error like any other: the loader of outside
    // content reports it and goes on.
    uint16_t mode = IO_READ | IO_FATAL | (errorMode == ERROR_EXCEPTION ? IO_QUIET : 0);
    std::unique_ptr<IO::eStream> stream(IO::Repository::Open(name, mode));
    if (!stream)
    {
        std::string key = IO::Repository::MakeKey(name);
        ReportError("eSDLReader", 0, "File not found - " + (key.empty() ? name.Path() : key));
    }
    std::string bytes = ReadRestOfStream(*stream);
    stream.reset();
    const char* bom = nullptr;
    auto u = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
    if (bytes.size() > 2 && u(0) == 0xEF && u(1) == 0xBB && u(2) == 0xBF)
        bytes.erase(0, 3);
    else if (bytes.size() > 3 && u(0) == 0xFF && u(1) == 0xFE && u(2) == 0 && u(3) == 0)
        bom = "UTF32-LE";
    else if (bytes.size() > 3 && u(0) == 0 && u(1) == 0 && u(2) == 0xFE && u(3) == 0xFF)
        bom = "UTF32-BE";
    else if (bytes.size() > 1 && u(0) == 0xFF && u(1) == 0xFE)
        bom = "UTF16-LE";
    else if (bytes.size() > 1 && u(0) == 0xFE && u(1) == 0xFF)
        bom = "UTF16-BE";
    if (bom != nullptr)
    {
        char text[1024];
        std::snprintf(text, sizeof text, "SDL File '%s' is invalid: %s BOM mark found. Please resave file in UTF8 encoding.",
                      name.c_str(), bom);
        ReportError("eSDLReader", 0, text);
    }
    return eSDLParser::FromBytes(name, std::move(bytes), &keywordStack, arguments);
}

void eSDLReader::PushParser(std::unique_ptr<eSDLParser> owned)
{
    if (parsers.size() >= kMaxParserDepth)
    {
        owned.reset();
        ReportError("eSDLReader", 0, "Include or define nesting too deep (cycle?)");
    }
    // Every push below the first counts a little, so that expanding empty defines is not free either.
    if (!parsers.empty())
        expandedText += owned->Text().size() + 64;
    if (owned->SubstitutionRefused() || expandedText > kMaxExpandedText)
    {
        owned.reset();
        ReportError("eSDLReader", 0, "Include or define expansion too large");
    }
    if (owned->IsFile())
    {
        eResourceName path = IO::System::ResolvePath(owned->Name());
        IO::System::PushFolder(path.Part(eResourceName::Folder).Path());
    }
    parsers.push_back(std::move(owned));
}

void eSDLReader::PopParser()
{
    PopParserChecked(true);
}

void eSDLReader::PopParserChecked(bool checks)
{
    if (parsers.empty())
        return;
    eSDLParser* p = parsers.back().get();
    if (checks && !IsInCrash())
    {
        p->Lex();
        if (checkEnd && p->Token().kind != TOKEN_END)
            ReportError("eSDLReader", 0, "End of SDL file expected");
    }
    if (p->IsFile())
        IO::System::PopFolder();
    parsers.pop_back();
}

// Reading

void eSDLReader::Fetch()
{
    for (;;)
    {
        if (parsers.empty())
            ReportError("eSDLReader", 0, "Active parser expected!");
        eSDLParser& p = *parsers.back();
        p.Lex();
        const eSDLToken& t = p.Token();
        switch (t.kind)
        {
        case TOKEN_STRING:
            if (p.PlainString())
                return;
            break;
        case TOKEN_BLOCK_START:
            // Most blocks have no label and follow one without: the swap of SettleToken would leave
            // both labels empty.
            if (currentLabel.empty() && t.TextView().empty())
            {
                previousLabel.clear();
                return;
            }
            break;
        case TOKEN_END:
        case TOKEN_CONTROL_START:
        case TOKEN_CONTROL_END: break;
        default: return;
        }
        if (SettleToken(p))
            return;
    }
}

bool eSDLReader::SettleToken(eSDLParser& p)
{
    eSDLToken& t = p.Token();
    switch (t.kind)
    {
    case TOKEN_END:
        if (parsers.size() > 1)
        {
            PopParser();
            return false;
        }
        return true;
    case TOKEN_STRING:
        if (t.TextView().find('\\') != std::string_view::npos)
            t.SetText(DecodeSDLEscapes(t.TextView()));
        return true;
    case TOKEN_BLOCK_START:
        previousLabel.swap(currentLabel);
        currentLabel.assign(t.TextView());
        if ((objectRead.empty() || objectRead.back() == 0) && currentLabel.find('#') != std::string::npos)
        {
            SkipBlock(false);
            return false;
        }
        return true;
    case TOKEN_CONTROL_START:
        if (skipDepth == 0)
        {
            ParserState() = p.Previous();   // the state before the "("
            if (controlDepth >= kMaxNesting)
                ReportError("eSDLReader", 0, "Control blocks nested too deeply");
            ++controlDepth;
            bool again;
            try
            {
                again = RunControlBlock();
            }
            catch (...)
            {
                --controlDepth;
                throw;
            }
            --controlDepth;
            if (again)
                return false;
        }
        return true;
    case TOKEN_CONTROL_END:
        modeBlock = false;
        return skipDepth > 0;
    default:
        return true;
    }
}

namespace SdlReaderDetail
{
    bool Matches(int32_t found, int64_t foundId, int32_t kind, int32_t keywordId)
    {
        switch (kind)
        {
        case TOKEN_IDENTIFIER: return found == TOKEN_IDENTIFIER || found == TOKEN_KEYWORD;
        case TOKEN_KEYWORD: return found == TOKEN_KEYWORD && (keywordId == 0 || foundId == keywordId);
        case TOKEN_NUMBER: return found == TOKEN_FLOAT || found == TOKEN_INTEGER;
        default: return found == kind;
        }
    }
}

bool eSDLReader::Peek(int32_t kind, int32_t keywordId)
{
    // Most peeks look at a plain token of the active parser: its kind answers without fetching
    // and stepping back (which copies the token twice). Anything Fetch would act on (the end of an
    // include, control blocks, skipped labelled blocks) takes the full path.
    if (eSDLParser* p = Active())
    {
        const eSDLToken& next = p->LookAhead();
        bool plain;
        switch (next.kind)
        {
        case TOKEN_END:
        case TOKEN_CONTROL_START:
        case TOKEN_CONTROL_END: plain = false; break;
        case TOKEN_BLOCK_START:
            plain = !(objectRead.empty() || objectRead.back() == 0) || next.TextView().find('#') == std::string_view::npos;
            break;
        default: plain = true; break;
        }
        if (plain)
            return SdlReaderDetail::Matches(next.kind, next.intValue, kind, keywordId);
    }
    Fetch();
    bool match = SdlReaderDetail::Matches(CurrentToken().kind, CurrentToken().intValue, kind, keywordId);
    Unget();
    return match;
}

const eSDLToken& eSDLReader::NextToken(int32_t requiredKind)
{
    Fetch();
    if (requiredKind != 0 && CurrentToken().kind != requiredKind)
        ReportError("eSDLReader", 0, "unexpected token");
    return CurrentToken();
}

const eSDLToken& eSDLReader::CurrentToken() const
{
    const eSDLParser* p = Active();
    return p ? p->Token() : endToken;
}

int32_t eSDLReader::Unget()
{
    eSDLParser* p = Active();
    if (p == nullptr)
        return TOKEN_END;
    int32_t kind = p->Token().kind;
    if (kind == TOKEN_BLOCK_START || kind == TOKEN_BLOCK_KEYWORD)
    {
        currentLabel = previousLabel;
        previousLabel.clear();
    }
    p->Restore();
    return p->Token().kind;
}

std::string eSDLReader::ReadString()
{
    Fetch();
    if (CurrentToken().kind != TOKEN_STRING)
        ReportError("eSDLReader", 0, "String expected!");
    return CurrentToken().Text();
}

std::string eSDLReader::ReadIdentifier(bool lowerCase)
{
    Fetch();
    eSDLToken& t = RequireActive().Token();
    if (t.kind != TOKEN_IDENTIFIER && t.kind != TOKEN_KEYWORD)
        ReportError("eSDLReader", 0, "Identifier expected!");
    std::string word = t.Text();
    if (lowerCase)
    {
        SdlReaderDetail::LowerInPlace(word);
        t.SetText(word);
    }
    return word;
}

float eSDLReader::ReadNumber()
{
    Fetch();
    const eSDLToken& t = CurrentToken();
    if (t.kind != TOKEN_FLOAT && t.kind != TOKEN_INTEGER)
        ReportError("eSDLReader", 0, "Number expected!");
    // "-0.0" reads as positive zero, as "-0" (an integer) always did: otherwise a value read from
    // one text and from the text written of it would differ in the sign of nothing, and with it
    // the synchronised state's bits.
    return t.floatValue + 0.0f;
}

int32_t eSDLReader::ReadInteger()
{
    Fetch();
    const eSDLToken& t = CurrentToken();
    if (t.kind != TOKEN_INTEGER || t.intValue < -2147483648LL || t.intValue > 4294967295LL)
        ReportError("eSDLReader", 0, "Integer expected!");
    return static_cast<int32_t>(static_cast<uint32_t>(t.intValue));
}

int64_t eSDLReader::ReadInt64()
{
    Fetch();
    const eSDLToken& t = CurrentToken();
    switch (t.kind)
    {
    case TOKEN_IDENTIFIER:
    case TOKEN_KEYWORD:
    case TOKEN_STRING:
    {
        errno = 0;
        long long value = std::strtoll(t.Text().c_str(), nullptr, 0);
        return errno == ERANGE ? 0 : value;
    }
    case TOKEN_FLOAT:
        return SDLTruncatedInt64(t.floatValue);
    case TOKEN_INTEGER:
        return t.intValue;
    default:
        ReportError("eSDLReader", 0, "Integer expected");
    }
}

bool eSDLReader::ReadBool()
{
    if (!Peek(TOKEN_NUMBER))
        return true;
    return ReadInteger() != 0;
}

int32_t eSDLReader::ReadKeyword()
{
    Fetch();
    if (CurrentToken().kind != TOKEN_KEYWORD)
        ReportError("eSDLReader", 0, "Keyword expected!");
    return static_cast<int32_t>(CurrentToken().intValue);
}

int32_t eSDLReader::ReadKeywordBlock(int32_t requiredId)
{
    Fetch();
    if (CurrentToken().kind != TOKEN_BLOCK_START)
        ReportError("eSDLReader", 0, "Block start expected!");
    Fetch();
    eSDLToken& t = RequireActive().Token();
    if (t.kind != TOKEN_KEYWORD || (requiredId != 0 && t.intValue != requiredId))
        ReportError("eSDLReader", 0, "Invalid block identifier!");
    t.kind = TOKEN_BLOCK_KEYWORD;
    return static_cast<int32_t>(t.intValue);
}

void eSDLReader::ReadBlockStart()
{
    Fetch();
    if (CurrentToken().kind != TOKEN_BLOCK_START)
        ReportError("eSDLReader", 0, "Block start expected!");
}

void eSDLReader::ReadBlockEnd()
{
    Fetch();
    if (CurrentToken().kind != TOKEN_BLOCK_END)
        ReportError("eSDLReader", 0, "Block terminator expected!");
}

int32_t eSDLReader::SkipBlock(bool unget)
{
    if (skipDepth >= kMaxNesting)
        ReportError("eSDLReader", 0, "Control blocks nested too deeply");
    ++skipDepth;
    int32_t nesting = 0;
    for (;;)
    {
        Fetch();
        int32_t kind = CurrentToken().kind;
        if (kind == TOKEN_END || kind == TOKEN_ERROR)
        {
            --skipDepth;
            ReportError("eSDLReader", 0, "Block terminator expected!");
        }
        if (kind == TOKEN_BLOCK_END || kind == TOKEN_CONTROL_END)
        {
            if (nesting == 0)
                break;
            --nesting;
        }
        else if (kind == TOKEN_BLOCK_START || kind == TOKEN_CONTROL_START)
        {
            ++nesting;
        }
    }
    --skipDepth;
    if (unget)
        return Unget();
    return CurrentToken().kind;
}

int32_t eSDLReader::CurrentLine()
{
    return RequireActive().Line();
}

eResourceName eSDLReader::FileName()
{
    return RequireActive().Name();
}

eResourceName eSDLReader::ReadResourceName()
{
    return eResourceName::Normalized(ReadString());
}

eResourceName ReadResourceName(eSDLReader& reader)
{
    return reader.ReadResourceName();
}

float ReadFiniteNumber(eSDLReader& reader, const char* source)
{
    const float value = reader.ReadNumber();
    if (!std::isfinite(value))
        reader.ReportError(source, 0, "Number expected!");
    return value;
}

void ReadColor(eSDLReader& reader, eRGBAColor& colour)
{
    const eSDLToken& t = reader.NextToken();
    if (t.kind == TOKEN_INTEGER)
        colour = eRGBAColor(static_cast<uint32_t>(t.intValue));
    else
        ParseColor(colour, t.Text().c_str());
}

// Control blocks

bool eSDLReader::RunControlBlock()
{
    const eSDLParserState saved = ParserState();
    // The text whose "(" opened the block: the saved state is a place in that text.
    const eSDLParser* opened = Active();

    if (Peek(TOKEN_STRING))
    {
        std::string name = ReadString();
        auto found = defines.find(name);
        if (found == defines.end())
            ReportError("eSDLReader", 0, "define not found");
        eSDLArguments arguments;
        ReadArguments(arguments);
        PushParser(eSDLParser::FromDefine(name, found->second, &keywordStack, &arguments));
        return true;
    }

    if (Peek(TOKEN_OPERATOR))
    {
        Fetch();
        const std::string_view opText = CurrentToken().TextView();
        char op = opText.empty() ? '+' : opText[0];
        eSDLToken accumulator;
        ReadOperand(accumulator);
        for (;;)
        {
            eSDLParser& p = RequireActive();
            p.Lex();
            if (p.Token().kind == TOKEN_CONTROL_END)
                break;
            if (p.Token().kind == TOKEN_END || p.Token().kind == TOKEN_ERROR)
                ReportError("eSDLReader", 0, "')' required");
            Unget();
            eSDLToken operand;
            ReadOperand(operand);
            switch (op)
            {
            case '*': accumulator.floatValue = accumulator.floatValue * operand.floatValue; break;
            case '+': accumulator.floatValue = accumulator.floatValue + operand.floatValue; break;
            case '-': accumulator.floatValue = accumulator.floatValue - operand.floatValue; break;
            case '/': accumulator.floatValue = accumulator.floatValue / operand.floatValue; break;
            default: break;
            }
        }
        eSDLParser& p = RequireActive();
        // An include among the operands that closed the block leaves its own text active; the
        // block has to end in the text it opened in.
        if (&p != opened)
            ReportError("eSDLReader", 0, "')' required");
        p.SetPrevious(saved);
        eSDLToken& t = p.Token();
        t.kind = TOKEN_FLOAT;
        t.floatValue = accumulator.floatValue;
        t.SetText(FloatToText(accumulator.floatValue));
        t.intValue = 0;
        return false;
    }

    std::string word = ReadIdentifier(true);
    if (word == "include")
    {
        eResourceName name = eResourceName::Normalized(ReadString());
        eSDLArguments arguments;
        ReadArguments(arguments);
        PushParser(OpenFileParser(name, &arguments));
        return true;
    }
    if (word == "define")
    {
        std::string name = ReadString();
        eSDLParser* owner = &RequireActive();
        ++skipDepth;
        int64_t first = owner->Cursor();
        int64_t last = first;
        int32_t nesting = 0;
        for (;;)
        {
            Fetch();
            int32_t kind = CurrentToken().kind;
            if (kind == TOKEN_END || kind == TOKEN_ERROR || Active() != owner)
            {
                --skipDepth;
                ReportError("eSDLReader", 0, "Block terminator expected!");
            }
            if (kind == TOKEN_CONTROL_START)
                ++nesting;
            else if (kind == TOKEN_CONTROL_END)
            {
                if (nesting == 0)
                    break;
                --nesting;
            }
            last = owner->Cursor();
        }
        --skipDepth;
        defines[name] = std::string(owner->Text().substr(static_cast<size_t>(first), static_cast<size_t>(last - first)));
        return true;
    }
    if (word == "mod")
    {
        if (modeBlock)
            ReportError("eSDLReader", 0, "Nested mods not supported");
        modeBlock = true;
        bool negate = false;
        if (Peek(TOKEN_IDENTIFIER))
        {
            if (ReadIdentifier(true) != "not")
                ReportError("eSDLReader", 0, "unexpected token");
            negate = true;
        }
        std::string mode = ReadString();
        const eLoadingModes& modes = LoadingModes();
        bool present = false;
        for (const std::string& m : modes)
            if (m == mode)
            {
                present = true;
                break;
            }
        if (present == negate)
            SkipBlock(true);
        return true;
    }
    ReportError("eSDLReader", 0, "Invalid control block!");
}

void eSDLReader::ReadArguments(eSDLArguments& arguments)
{
    eSDLParser& p = RequireActive();
    p.Lex();
    if ((p.Token().kind == TOKEN_IDENTIFIER || p.Token().kind == TOKEN_KEYWORD) && p.Token().TextView() == "args")
    {
        p.Lex();
        for (int i = 0; p.Token().kind != TOKEN_CONTROL_END; ++i)
        {
            const eSDLToken& t = p.Token();
            if (t.kind == TOKEN_END || t.kind == TOKEN_ERROR)
                ReportError("eSDLReader", 0, "')' required");
            arguments[std::to_string(i)] = t.kind == TOKEN_STRING ? "\"" + t.Text() + "\"" : t.Text();
            p.Lex();
        }
        return;
    }
    while (p.Token().kind == TOKEN_IDENTIFIER || p.Token().kind == TOKEN_KEYWORD)
    {
        std::string name = p.Token().Text();
        std::string value;
        const char* error = nullptr;
        if (!p.ReadParenthesized(value, error))
            ReportError("eSDLParser", 0, error);
        arguments[name] = value;
        p.Lex();
    }
    if (p.Token().kind != TOKEN_CONTROL_END)
        ReportError("eSDLReader", 0, "')' required");
}

void eSDLReader::ReadOperand(eSDLToken& accumulator)
{
    Fetch();
    const eSDLToken& t = CurrentToken();
    if (t.kind != TOKEN_FLOAT && t.kind != TOKEN_INTEGER)
        ReportError("eSDLReader", 0, "Number expected!");
    accumulator.floatValue = t.floatValue;
    accumulator.SetText(t.Text());
    accumulator.kind = TOKEN_FLOAT;
}

// Structured values

void eSDLReader::ReadMatrix3(float (&rows)[9])
{
    for (float& v : rows)
        v = ReadNumber();
}

void eSDLReader::ReadMatrix4x3(float (&rows)[12])
{
    for (float& v : rows)
        v = ReadNumber();
}

namespace SdlReaderDetail
{
    void RotationFromAngles(float a0, float a1, float a2, float (&rows)[12])
    {
        // Rz(a0), then Ry(a1), then Rz(a2) on the right, row-vector matrices.
        float m[3][3] = {{SimMath::Cos(a0), SimMath::Sin(a0), 0}, {-SimMath::Sin(a0), SimMath::Cos(a0), 0}, {0, 0, 1}};
        float c1 = SimMath::Cos(a1), s1 = SimMath::Sin(a1), c2 = SimMath::Cos(a2), s2 = SimMath::Sin(a2);
        for (auto& r : m)
        {
            float x = r[0] * c1 + r[2] * s1, z = r[2] * c1 - r[0] * s1;
            r[0] = x;
            r[2] = z;
        }
        for (auto& r : m)
        {
            float x = r[0] * c2 - r[1] * s2, y = r[1] * c2 + r[0] * s2;
            r[0] = x;
            r[1] = y;
        }
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                rows[i * 3 + j] = m[i][j];
    }
}

void eSDLReader::ReadTransform(float (&rows)[12])
{
    if (!Peek(TOKEN_BLOCK_START))
    {
        ReadMatrix4x3(rows);
        return;
    }
    const float identity[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    for (int i = 0; i < 12; ++i)
        rows[i] = identity[i];
    while (Peek(TOKEN_BLOCK_START))
    {
        ReadBlockStart();
        std::string word = ReadIdentifier(true);
        if (word == "pos")
        {
            rows[9] = ReadNumber();
            rows[10] = ReadNumber();
            rows[11] = ReadNumber();
        }
        else if (word == "xform" || word == "nxform")
        {
            float p = ReadNumber(), q = ReadNumber(), r = ReadNumber();
            SdlReaderDetail::RotationFromAngles(q, p, r, rows);
            if (word == "nxform")
                for (int j = 3; j < 6; ++j)
                    rows[j] = -rows[j];
        }
        else if (word == "qnion")
        {
            float x = ReadNumber(), y = ReadNumber(), z = ReadNumber();
            float w = std::sqrt(std::fabs(1 - x * x - y * y - z * z));
            float m[9] = {2 * (w * w + x * x) - 1, 2 * (w * z + x * y), 2 * (x * z - w * y),
                          2 * (x * y - w * z), 2 * (w * w + y * y) - 1, 2 * (y * z + w * x),
                          2 * (w * y + x * z), 2 * (y * z - w * x), 2 * (w * w + z * z) - 1};
            for (int i = 0; i < 9; ++i)
                rows[i] = m[i];
        }
        else
        {
            // Fatal for shipped data in any mode; outside content (exception mode) gets the data error.
            if (errorMode == ERROR_FATAL)
                FatalError(eReportPlace{"eSDLTypes", 0}, "unexpected token", APP_ERROR);
            ReportError("eSDLTypes", 0, "unexpected token");
        }
        ReadBlockEnd();
    }
}
