#pragma once
// Reflected functions. A data object declares callable functions inside its property function,
// with their arguments declared like properties:
//
//     const int r = DDA::Function("Gear", typeid(void));
//     if (r == DDA::FUNCTION_SIGNATURE || r == DDA::FUNCTION_CALL)
//     {
//         Actor::eFunctionGear arguments;
//         arguments.Properties();             // declares "mode" and "speed"
//         if (DDA::EndFunction())
//             Gear(arguments);
//     }
//     else if (r == DDA::FUNCTION_RUN)
//         if (auto* f = DDA::RunningFunction<Actor::eFunctionGear>())
//             Gear(*f);
//
// The reflection layer can then ask for a function's signature, call it by name with argument
// values, or hand it a stored call to run: a function object (DDA::eFunction), a small data object
// that names a registered kind and carries its arguments. Function objects are read from and
// written to block text (the quoted kind name, then one block per argument), shown as text
// ("AniPlay(walk, 1.0000, )") and kept in value holders as their block text.

#include <memory>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

#include "data/dda/accessors.h"
#include "data/dda/browse.h"
#include "data/dda/server.h"

namespace DDA
{
    class eFunction;

    struct eFunctionRecord
    {
        const char* name;
        eFunction* (*create)();
        void (*declare)(eFunction& function);
        eFunctionRecord* next = nullptr;
    };

    // Puts the record at the front: the last registration is found first. A record that is
    // registered already is left as it is.
    void RegisterFunction(eFunctionRecord& record);
    // First record whose name equals the text ignoring ASCII case.
    const eFunctionRecord* FindFunctionRecord(std::string_view name);

    class eFunction : public eServer
    {
    public:
        explicit eFunction(const eFunctionRecord* r = nullptr) : record(r) {}
        void Properties() override
        {
            if (record && record->declare)
                record->declare(*this);
        }
        const eFunctionRecord* Record() const { return record; }
        const char* KindName() const { return record ? record->name : ""; }

    protected:
        const eFunctionRecord* record;
    };

    using eFunctionHolder = std::unique_ptr<eFunction>;

    // A kind of function object: Derived declares its arguments in DeclareArguments().
    template <class Derived>
    class eFunctionKind : public eFunction
    {
    public:
        eFunctionKind() : eFunction(&Record()) {}
        static eFunctionRecord& Record()
        {
            static eFunctionRecord record{Derived::kName, [] { return static_cast<eFunction*>(new Derived()); },
                                          [](eFunction& f) { static_cast<Derived&>(f).DeclareArguments(); }};
            return record;
        }
    };

    enum eFunctionRequest : int
    {
        FUNCTION_NONE = 0,
        FUNCTION_SIGNATURE = 1,
        FUNCTION_CALL = 2,
        FUNCTION_RUN = 3,
    };

    int Function(std::string_view name, const std::type_info& resultType);
    bool EndFunction();
    // The function object a run request (result 3) carries, when it is of the kind asked for.
    template <class Kind>
    Kind* RunningFunction()
    {
        eScope* q = CurrentScope();
        return q ? dynamic_cast<Kind*>(q->functionObject) : nullptr;
    }

    // Entry points.
    bool GetFunctionSignature(eServer& object, const eParameterPath& path, eEntries& signature);
    bool InvokeFunction(eServer& object, const eParameterPath& path, eEntries& arguments, eValue* result = nullptr,
                        const std::type_info* expectedResult = nullptr);
    bool CallFunction(eServer& object, const eParameterPath& path, eValue* result, const std::vector<eValue>& arguments);
    bool RunFunctionObject(eServer& object, eFunction& function);

    // Block text, text and value forms of function objects.
    void ReadFunction(eSDLReader& reader, eFunctionHolder& holder);
    void WriteFunction(eSDLWriter& writer, eFunction* function);
    void FunctionToText(eFunction* function, std::string& out);
    void PackFunction(eFunction* function, eValue& value);
    void UnpackFunction(eFunctionHolder& holder, const eValue& value);
    eAttributes MakeFunctionAttributes();

    template <>
    struct eAccessor<eFunctionHolder>
    {
        static const std::type_info& Type() { return typeid(eFunction*); }
        static void Write(eSDLWriter& w, const eFunctionHolder& v, const eAttributes&) { WriteFunction(w, v.get()); }
        static void Read(eSDLReader& r, eFunctionHolder& v, const eAttributes&)
        {
            v.reset();
            ReadFunction(r, v);
        }
        static void Text(const eFunctionHolder& v, std::string& out, const eAttributes&) { FunctionToText(v.get(), out); }
        static void Pack(const eFunctionHolder& v, eValue& h) { PackFunction(v.get(), h); }
        static void Unpack(const eValue& h, eFunctionHolder& v) { UnpackFunction(v, h); }
    };

    // A function-object property, with the attributes of the editor's function browser.
    eResult FunctionProperty(std::string_view name, eFunctionHolder& holder);
}
