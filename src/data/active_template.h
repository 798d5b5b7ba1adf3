#pragma once
// Active templates: the engine's small command language. One command per line: an atom (a named
// entry point registered by any subsystem at static initialisation) followed by its arguments, or a
// typed variable definition ("$speed 2.5"). The in-game console runs typed lines through Execute,
// start-up runs the scripts "initialize.at" and "startup.at" through ExecFile, and the atom "exec"
// runs a script (looked up as given, then below "/at/") of the game or user folder, never a mod's,
// at most 16 scripts deep and at most 256 scripts for one outermost script or line.
//
// Errors of a line are texts in the context (the console shows them; ExecFile writes them as console
// lines with the line number and goes on). Nothing a line says ends the program: redefining a variable
// is reported as an error of that line. Execution runs on the calling thread; contexts are not shared.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace ActiveTemplate
{
    class eValue
    {
    public:
        virtual ~eValue() = default;
        virtual std::unique_ptr<eValue> Clone() const { return std::make_unique<eValue>(); }
        virtual int32_t Type() const { return 0; }
        virtual void Assign(const eValue& other) {}
        virtual int32_t GetInt() const { return 0; }
        virtual float GetFloat() const { return 0; }
        virtual std::string GetText() const { return "?"; }
        virtual std::string Describe() const { return GetText(); }
    };

    class eValueVariant final : public eValue
    {
    public:
        enum : int32_t { VOID = 0, INT = 1, FLOAT = 2, STRING = 3 };
        eValueVariant() = default;
        static eValueVariant Int(int32_t v);
        static eValueVariant Float(float v);
        static eValueVariant Text(std::string v);

        std::unique_ptr<eValue> Clone() const override { return std::make_unique<eValueVariant>(*this); }
        int32_t Type() const override { return type; }
        void Assign(const eValue& other) override;
        int32_t GetInt() const override;
        float GetFloat() const override;
        std::string GetText() const override;
        std::string Describe() const override;

        int32_t type = VOID;
        int32_t intValue = 0;
        float floatValue = 0;
        std::string text;
    };

    struct eContext
    {
        std::map<std::string, std::unique_ptr<eValue>> variables;
        std::string error;
    };

    class eArgs
    {
    public:
        enum eKind : int32_t
        {
            SYMBOL = 0,
            BAD_STRING = 1,
            IDENTIFIER = 2,
            FLOAT = 3,
            INTEGER = 4,
            STRING = 5,
            VARIABLE = 6,
            END = 7,
        };

        eArgs(const std::string& line, eContext& context);
        void Next();
        int32_t GetInt();
        float GetFloat();
        std::string GetString();
        std::string GetIdent();
        bool ExpectEnd();

        int32_t Kind() const { return kind; }
        const std::string& Text() const { return text; }
        const std::string& Error() const { return error; }
        void SetError(const std::string& message)
        {
            if (error.empty())
                error = message;
        }
        eContext& Context() { return context; }

    private:
        const eValue* Variable() const;

        std::string line;
        size_t cursor = 0;
        int32_t kind = END;
        std::string text;
        std::string error;
        eContext& context;
    };

    using eHandler = void (*)(eArgs& args);

    struct eAtom
    {
        std::string name;
        eHandler handler = nullptr;
        std::string hint;
    };

    // Registers an atom; a second atom of the same name is refused with "Duplicating atoms found".
    void RegisterAtom(const std::string& name, eHandler handler, const std::string& hint);
    const eAtom* FindAtom(const std::string& name);
    const std::vector<eAtom>& Atoms();

    // Registers an atom during static initialisation: static ActiveTemplate::eAtomRegistration r("name", F, "hint");
    struct eAtomRegistration
    {
        eAtomRegistration(const char* name, eHandler handler, const char* hint) { RegisterAtom(name, handler, hint); }
    };

    void Execute(eContext& context, const std::string& line);
    // Runs a script; false when neither the name nor "/at/" + name exists.
    bool ExecFile(const std::string& name);

    // Candidate names for the text typed so far, scored and sorted best first.
    class ePatternedText
    {
    public:
        explicit ePatternedText(std::string typedText) : typed(std::move(typedText)) {}
        const std::string& Typed() const { return typed; }
        void Add(const std::string& candidate);
        static int32_t Score(const std::string& typed, const std::string& candidate);
        // Highest score first; equal scores shortest first.
        std::vector<std::string> Sorted() const;

    private:
        std::string typed;
        std::vector<std::pair<int32_t, std::string>> candidates;
    };

    void CollectCompletions(ePatternedText& collector);
}
