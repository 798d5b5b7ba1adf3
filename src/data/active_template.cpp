#include "data/active_template.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "base/console_writer.h"
#include "base/fatal_error.h"
#include "base/main_thread.h"
#include "data/engine_start.h"
#include "io/repository.h"
#include "io/resource_name.h"
#include "io/stream.h"
#include "text/conversions.h"
#include "text/text_utils.h"

namespace ActiveTemplateDetail
{
    std::vector<ActiveTemplate::eAtom>& AtomList()
    {
        static std::vector<ActiveTemplate::eAtom> atoms;
        return atoms;
    }

    bool IsLetter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
    bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }

    int32_t ToInt(const std::string& text)
    {
        errno = 0;
        long long value = std::strtoll(text.c_str(), nullptr, 0);
        if (errno == ERANGE)
            return 0;
        return static_cast<int32_t>(value);
    }

    std::string Formatted(const char* format, const std::string& a)
    {
        std::string out = format;
        size_t at = out.find("%1%");
        if (at != std::string::npos)
            out.replace(at, 3, a);
        return out;
    }

    void QuitAtom(ActiveTemplate::eArgs& args)
    {
        args.Next();
        if (!args.ExpectEnd())
            return;
        Core::QuitCommand();
    }

    // Scripts running exec, innermost last: a script that execs itself would recurse without end.
    thread_local int execDepth = 0;
    constexpr int kMaxExecDepth = 16;
    // Scripts run since the outermost one started: a script that execs itself twice stays within
    // the depth and would still run 2^16 times.
    thread_local int execRuns = 0;
    constexpr int kMaxExecRuns = 256;

    // The script's resource name as given, else below "/at/"; empty when neither exists.
    std::string FindScript(const std::string& fileName)
    {
        eResourceName name = eResourceName::Normalized(fileName);
        if (IO::Repository::Exists(name))
            return name.Path();
        name = eResourceName::Normalized("/at/" + fileName);
        return IO::Repository::Exists(name) ? name.Path() : std::string();
    }

    void ExecAtom(ActiveTemplate::eArgs& args)
    {
        args.Next();
        std::string name = args.GetString();
        if (!args.Error().empty())
            return;
        args.Next();
        if (!args.ExpectEnd())
            return;
        if (execDepth >= kMaxExecDepth)
        {
            args.SetError("exec nested too deeply");
            return;
        }
        if (execRuns >= kMaxExecRuns)
        {
            args.SetError("exec ran too many scripts");
            return;
        }
        const std::string script = FindScript(eResourceName::Normalized(name).Path());
        if (script.empty())
        {
            args.SetError("file not found");
            return;
        }
        // Console scripts run only from the game and user folders, never from a mod's files.
        if (!EngineStart::IsGameOrUserResource(script))
        {
            args.SetError("script not from the game or user folder");
            return;
        }
        ActiveTemplate::ExecFile(script);
    }

    ActiveTemplate::eAtomRegistration quitRegistration("q", QuitAtom, "quit");
    ActiveTemplate::eAtomRegistration execRegistration("exec", ExecAtom, "exec \"filename\" - execute active template file");
}

namespace ActiveTemplate
{
    eValueVariant eValueVariant::Int(int32_t v)
    {
        eValueVariant value;
        value.type = INT;
        value.intValue = v;
        return value;
    }

    eValueVariant eValueVariant::Float(float v)
    {
        eValueVariant value;
        value.type = FLOAT;
        value.floatValue = v;
        return value;
    }

    eValueVariant eValueVariant::Text(std::string v)
    {
        eValueVariant value;
        value.type = STRING;
        value.text = std::move(v);
        return value;
    }

    void eValueVariant::Assign(const eValue& other)
    {
        type = other.Type();
        switch (type)
        {
        case INT: intValue = other.GetInt(); break;
        case FLOAT: floatValue = other.GetFloat(); break;
        case STRING: text = other.GetText(); break;
        default: break;
        }
    }

    int32_t eValueVariant::GetInt() const
    {
        if (type == INT)
            return intValue;
        if (type == FLOAT)
            return static_cast<int32_t>(floatValue);
        return 0;
    }

    float eValueVariant::GetFloat() const
    {
        if (type == INT)
            return static_cast<float>(intValue);
        if (type == FLOAT)
            return floatValue;
        return 0;
    }

    std::string eValueVariant::GetText() const
    {
        switch (type)
        {
        case INT: return std::to_string(intValue);
        case FLOAT: return FloatToText(floatValue);
        case STRING: return text;
        default: return std::string();
        }
    }

    std::string eValueVariant::Describe() const
    {
        switch (type)
        {
        case INT: return GetText() + " (int)";
        case FLOAT: return GetText() + " (float)";
        case STRING: return GetText() + " (string)";
        default: return "void";
        }
    }

    // The tokenizer

    eArgs::eArgs(const std::string& text_, eContext& context_) : line(text_), context(context_) {}

    void eArgs::Next()
    {
        using namespace ActiveTemplateDetail;
        text.clear();
        while (cursor < line.size() && std::isspace(static_cast<unsigned char>(line[cursor])))
            ++cursor;
        if (cursor >= line.size() || line[cursor] == '\'')
        {
            cursor = line.size();
            kind = END;
            return;
        }
        unsigned char c = static_cast<unsigned char>(line[cursor]);
        if (c == '"')
        {
            size_t close = line.find('"', cursor + 1);
            if (close == std::string::npos)
            {
                kind = BAD_STRING;
                text = line.substr(cursor + 1);
                cursor = line.size();
                SetError("parse error");
                return;
            }
            kind = STRING;
            text = line.substr(cursor + 1, close - cursor - 1);
            cursor = close + 1;
            return;
        }
        if (c == '$')
        {
            size_t start = ++cursor;
            while (cursor < line.size() && (IsLetter(line[cursor]) || IsDigit(line[cursor]) || line[cursor] == '_'))
                ++cursor;
            kind = VARIABLE;
            text = line.substr(start, cursor - start);
            return;
        }
        if (IsLetter(c))
        {
            size_t start = cursor;
            while (cursor < line.size() && (IsLetter(line[cursor]) || IsDigit(line[cursor]) || line[cursor] == '_'))
                ++cursor;
            kind = IDENTIFIER;
            text = line.substr(start, cursor - start);
            return;
        }
        if (IsDigit(c) || c == '.' || c == '-')
        {
            size_t start = cursor;
            bool dot = false;
            while (cursor < line.size() && (IsDigit(line[cursor]) || line[cursor] == '.' || line[cursor] == '-'))
            {
                dot = dot || line[cursor] == '.';
                ++cursor;
            }
            kind = dot ? FLOAT : INTEGER;
            text = line.substr(start, cursor - start);
            return;
        }
        kind = SYMBOL;
        if (c == '?' || c == '=')
        {
            text = line.substr(cursor++, 1);
            return;
        }
        size_t start = cursor;
        while (cursor < line.size())
        {
            unsigned char b = static_cast<unsigned char>(line[cursor]);
            if (b == ' ' || b == '\n' || b == '$' || b == '.' || IsLetter(b) || IsDigit(b))
                break;
            ++cursor;
        }
        text = line.substr(start, cursor - start);
    }

    const eValue* eArgs::Variable() const
    {
        auto it = context.variables.find(text);
        return it == context.variables.end() ? nullptr : it->second.get();
    }

    int32_t eArgs::GetInt()
    {
        if (kind == INTEGER)
            return ActiveTemplateDetail::ToInt(text);
        if (kind == VARIABLE)
            if (const eValue* v = Variable(); v && v->Type() == eValueVariant::INT)
                return v->GetInt();
        SetError("incompatible types, must be int");
        return 0;
    }

    float eArgs::GetFloat()
    {
        if (kind == FLOAT || kind == INTEGER)
            return std::strtof(text.c_str(), nullptr);
        if (kind == VARIABLE)
            if (const eValue* v = Variable(); v && (v->Type() == eValueVariant::FLOAT || v->Type() == eValueVariant::INT))
                return v->GetFloat();
        SetError("incompatible types, must be float");
        return 0;
    }

    std::string eArgs::GetString()
    {
        if (kind == STRING)
            return text;
        if (kind == VARIABLE)
            if (const eValue* v = Variable(); v && v->Type() == eValueVariant::STRING)
                return v->GetText();
        SetError("incompatible types, must be string");
        return std::string();
    }

    std::string eArgs::GetIdent()
    {
        if (kind == IDENTIFIER)
            return text;
        SetError("ident expected");
        return std::string();
    }

    bool eArgs::ExpectEnd()
    {
        if (kind == END)
            return true;
        SetError("syntax error");
        return false;
    }

    // Atoms

    void RegisterAtom(const std::string& name, eHandler handler, const std::string& hint)
    {
        auto& atoms = ActiveTemplateDetail::AtomList();
        for (const eAtom& atom : atoms)
            if (atom.name == name)
            {
                Warning(eReportPlace{"eActiveTemplate", 0}, "Duplicating atoms found");
                return;
            }
        atoms.push_back(eAtom{name, handler, hint});
    }

    const eAtom* FindAtom(const std::string& name)
    {
        for (const eAtom& atom : ActiveTemplateDetail::AtomList())
            if (atom.name == name)
                return &atom;
        return nullptr;
    }

    const std::vector<eAtom>& Atoms()
    {
        return ActiveTemplateDetail::AtomList();
    }

    void Execute(eContext& context, const std::string& line)
    {
        eArgs args(line, context);
        args.Next();
        switch (args.Kind())
        {
        case eArgs::SYMBOL:
            if (args.Text() == "?")
            {
                args.Next();
                std::string name = args.GetIdent();
                if (!args.Error().empty())
                    break;
                const eAtom* atom = FindAtom(name);
                if (atom == nullptr)
                    args.SetError(ActiveTemplateDetail::Formatted("atom not found : '%1%'", name));
                else if (!atom->hint.empty())
                    Console::eWriter(Console::e_message) << atom->hint;
                else
                    Console::eWriter(Console::e_message) << ActiveTemplateDetail::Formatted("no hint available for '%1%'", name);
                break;
            }
            args.SetError("syntax error");
            break;
        case eArgs::FLOAT:
        case eArgs::INTEGER:
        case eArgs::STRING:
            args.SetError("syntax error");
            break;
        case eArgs::IDENTIFIER:
            if (const eAtom* atom = FindAtom(args.Text()))
                atom->handler(args);
            else
                args.SetError(ActiveTemplateDetail::Formatted("atom not found : '%1%'", args.Text()));
            break;
        case eArgs::VARIABLE:
        {
            std::string name = args.Text();
            args.Next();
            std::unique_ptr<eValueVariant> value;
            if (args.Kind() == eArgs::FLOAT)
                value = std::make_unique<eValueVariant>(eValueVariant::Float(std::strtof(args.Text().c_str(), nullptr)));
            else if (args.Kind() == eArgs::INTEGER)
                value = std::make_unique<eValueVariant>(eValueVariant::Int(ActiveTemplateDetail::ToInt(args.Text())));
            else if (args.Kind() == eArgs::STRING)
                value = std::make_unique<eValueVariant>(eValueVariant::Text(args.Text()));
            else
                args.SetError("variant value init error");
            if (!args.Error().empty())
                break;
            if (context.variables.count(name) != 0)
            {
                // A redefinition is the line's error, not the end of the program.
                args.SetError(ActiveTemplateDetail::Formatted("Variable %1% already defined", name));
                break;
            }
            context.variables[name] = std::move(value);
            break;
        }
        default:
            break;
        }
        context.error = args.Error();
    }

    bool ExecFile(const std::string& fileName)
    {
        const std::string script = ActiveTemplateDetail::FindScript(fileName);
        if (script.empty())
            return false;
        const eResourceName name = eResourceName::Normalized(script);
        std::unique_ptr<IO::eStream> stream(IO::Repository::Open(name, IO_READ | IO_QUIET));
        if (!stream)
            return false;
        if (ActiveTemplateDetail::execDepth == 0)
            ActiveTemplateDetail::execRuns = 0;
        ++ActiveTemplateDetail::execRuns;
        struct eDepthGuard
        {
            eDepthGuard() { ++ActiveTemplateDetail::execDepth; }
            ~eDepthGuard() { --ActiveTemplateDetail::execDepth; }
        } depth;
        eContext context;
        std::string line;
        uint32_t number = 0;
        while (!stream->Failed() && stream->ReadLine(line))
        {
            ++number;
            context.error.clear();
            if (line.empty() || line[0] == ';')
                continue;
            Execute(context, line);
            if (!context.error.empty())
            {
                char head[64];
                std::snprintf(head, sizeof head, "%u > ", number);
                {
                    Console::eWriter writer(Console::e_error);
                    writer.Color("ff7f7f00");
                    writer << head << line << "\n";
                }
                Console::eWriter(Console::e_error) << context.error << " ('" << name.Path() << "')\n";
            }
        }
        return true;
    }

    // Completion

    int32_t ePatternedText::Score(const std::string& typedText, const std::string& candidate)
    {
        int32_t score = 0;
        size_t from = 0;
        long previous = -1;
        for (size_t i = 0; i < typedText.size(); ++i)
        {
            char wanted = AsciiLower(typedText[i]);
            size_t at = from;
            while (at < candidate.size() && AsciiLower(candidate[at]) != wanted)
                ++at;
            if (at >= candidate.size())
                break;
            if (at == i)
                ++score;
            if ((i == 0 && at == 0) || (i > 0 && static_cast<long>(at) == previous + 1))
                ++score;
            char c = candidate[at];
            if ((c >= 'A' && c <= 'Z') || (at > 0 && candidate[at - 1] == '_'))
                ++score;
            previous = static_cast<long>(at);
            from = at + 1;
        }
        return score;
    }

    void ePatternedText::Add(const std::string& candidate)
    {
        candidates.emplace_back(Score(typed, candidate), candidate);
    }

    std::vector<std::string> ePatternedText::Sorted() const
    {
        auto ordered = candidates;
        std::stable_sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) {
            if (a.first != b.first)
                return a.first > b.first;
            return a.second.size() < b.second.size();
        });
        std::vector<std::string> out;
        for (auto& c : ordered)
            out.push_back(c.second);
        return out;
    }

    void CollectCompletions(ePatternedText& collector)
    {
        const auto& atoms = ActiveTemplateDetail::AtomList();
        const std::string& typed = collector.Typed();
        for (auto it = atoms.rbegin(); it != atoms.rend(); ++it)
        {
            if (typed.empty())
            {
                collector.Add(it->name);
                continue;
            }
            size_t at = 0;
            bool subsequence = true;
            for (char c : typed)
            {
                char wanted = AsciiLower(c);
                while (at < it->name.size() && AsciiLower(it->name[at]) != wanted)
                    ++at;
                if (at >= it->name.size())
                {
                    subsequence = false;
                    break;
                }
                ++at;
            }
            if (subsequence)
                collector.Add(it->name);
        }
    }
}
