#include "data/dda/function.h"

#include <mutex>
#include <strings.h>

#include "data/dda/function_kinds.h"
#include "data/dda/report.h"
#include "data/dda/scope.h"
#include "data/dda/sdl_bridge.h"
#include "data/dda/type_registry.h"
#include "data/sdl_reader.h"
#include "data/sdl_writer.h"
#include "io/stream.h"

namespace DDA
{
    namespace
    {
        eFunctionRecord*& FunctionHeadRaw()
        {
            static eFunctionRecord* head = nullptr;
            return head;
        }

        thread_local bool tRegisteringKinds = false;

        // The registered kinds are put in when the list is first used, before any other registration.
        eFunctionRecord*& FunctionHead()
        {
            if (!tRegisteringKinds)
            {
                static std::once_flag once;
                std::call_once(once, [] {
                    tRegisteringKinds = true;
                    RegisterFunctionKinds();
                    tRegisteringKinds = false;
                });
            }
            return FunctionHeadRaw();
        }
    }

    void RegisterFunction(eFunctionRecord& record)
    {
        eFunctionRecord*& head = FunctionHead();
        // A record already in the list stays where it is: putting it in front again would link
        // the list into a ring, and a lookup of a name no kind has would never end.
        for (const eFunctionRecord* r = head; r; r = r->next)
            if (r == &record)
                return;
        record.next = head;
        head = &record;
    }

    const eFunctionRecord* FindFunctionRecord(std::string_view name)
    {
        for (const eFunctionRecord* r = FunctionHead(); r; r = r->next)
            if (r->name && std::string_view(r->name).size() == name.size() &&
                strncasecmp(r->name, name.data(), name.size()) == 0)
                return r;
        return nullptr;
    }

    int Function(std::string_view name, const std::type_info& resultType)
    {
        if (eContext* c = CurrentContext())
            c->EndProperty();
        eScope* q = CurrentScope();
        if (!q || q->Found())
            return FUNCTION_NONE;
        int result = FUNCTION_NONE;
        switch (q->Code())
        {
        case OP_SIGNATURE:
            if (q->MatchProperty(name))
            {
                q->resultType = &resultType;
                result = FUNCTION_SIGNATURE;
            }
            break;
        case OP_CALL:
            if (q->MatchProperty(name))
            {
                if (q->requiredType)
                    CheckTypeAt("calling function", q->requestedPath, &resultType, q->requiredType);
                result = FUNCTION_CALL;
            }
            break;
        case OP_RUN_FUNCTION:
            if (q->MatchProperty(name))
            {
                q->SetFound();
                return FUNCTION_RUN;
            }
            break;
        default:
            break;
        }
        if (result != FUNCTION_NONE)
        {
            q->SetFound();
            if (q->argumentScope)
                PushContext(q->argumentScope);
            else
            {
                // Without an argument request the declarations that follow must not answer the
                // outer one: an empty collect request takes them.
                static thread_local eScope idle(OP_COLLECT, false);
                PushContext(&idle);
            }
        }
        return result;
    }

    bool EndFunction()
    {
        eScope* arguments = CurrentScope();
        if (arguments)
            PopContext(arguments);
        eScope* outer = CurrentScope();
        return outer && outer->operation == (OP_CALL | OP_FOUND);
    }

    bool GetFunctionSignature(eServer& object, const eParameterPath& path, eEntries& signature)
    {
        eScope arguments(OP_COLLECT | OP_WITH_TEXT, false);
        arguments.entries = &signature;
        eScope q(OP_SIGNATURE);
        q.requestedPath = path;
        q.argumentScope = &arguments;
        object.Properties();
        return q.Found();
    }

    bool InvokeFunction(eServer& object, const eParameterPath& path, eEntries& entries, eValue* result,
                        const std::type_info* expectedResult)
    {
        eScope arguments(OP_APPLY, false);
        arguments.entries = &entries;
        eScope q(OP_CALL);
        q.requestedPath = path;
        q.argumentScope = &arguments;
        q.value = result ? result : &SpareValue();
        q.requiredType = expectedResult;
        object.Properties();
        return q.Found();
    }

    bool CallFunction(eServer& object, const eParameterPath& path, eValue* result, const std::vector<eValue>& arguments)
    {
        eEntries entries;
        GetFunctionSignature(object, path, entries);
        entries.resize(arguments.size());
        for (size_t i = 0; i < arguments.size(); ++i)
            entries[i].value.Assign(arguments[i]);
        return InvokeFunction(object, path, entries, result);
    }

    bool RunFunctionObject(eServer& object, eFunction& function)
    {
        eScope q(OP_RUN_FUNCTION);
        q.requestedPath.Parse(function.KindName());
        q.functionObject = &function;
        object.Properties();
        return q.Found();
    }

    void ReadFunction(eSDLReader& reader, eFunctionHolder& holder)
    {
        if (!reader.Peek(TOKEN_STRING))
            return;
        const std::string name = reader.ReadString();
        const eFunctionRecord* record = FindFunctionRecord(name);
        if (!record)
        {
            Report::Warn("dda_function", 97, "Unknown dda function : \"" + name + "\"");
            reader.SkipBlock(true);
            return;
        }
        holder.reset(record->create());
        holder->Read(reader);
    }

    void WriteFunction(eSDLWriter& writer, eFunction* function)
    {
        if (!function)
            return;
        Sdl::String(writer, function->KindName());
        Sdl::NewLine(writer);
        function->Write(writer);
    }

    void FunctionToText(eFunction* function, std::string& out)
    {
        out.clear();
        if (!function)
            return;
        eEntries entries;
        CollectValues(*function, entries, true);
        out = function->KindName();
        for (size_t i = 0; i < entries.size(); ++i)
        {
            out += i == 0 ? "(" : ", ";
            out += entries[i].text;
        }
        if (!entries.empty())
            out += ')';
    }

    void PackFunction(eFunction* function, eValue& value)
    {
        IO::eMemoryStream stream(256);
        {
            eSDLWriter writer(stream);
            WriteFunction(writer, function);
            writer.Close();
        }
        value.SetBytes(stream, typeid(eFunction*));
    }

    void UnpackFunction(eFunctionHolder& holder, const eValue& value)
    {
        holder.reset();
        if (!CheckType("Unpack", value.Type(), &typeid(eFunction*)))
            return;
        std::string text(static_cast<const char*>(value.Data()), value.Size());
        eSDLReader reader;
        reader.OpenText(std::move(text), nullptr);
        ReadFunction(reader, holder);
    }

    eAttributes MakeFunctionAttributes()
    {
        eAttributes a;
        a.listSource.provider = "function_browser";
        a.listArgument = nullptr;
        a.level = 3;
        a.listKind = 3;
        a.flags = uint16_t((ATTR_DEFAULT_FLAGS | ATTR_LIST_ON) & ~ATTR_LIST_OFF);
        a.set = uint16_t(a.set | 0x0CC0);
        return a;
    }

    eResult FunctionProperty(std::string_view name, eFunctionHolder& holder)
    {
        eAttributes a = MakeFunctionAttributes();
        a.Written(holder != nullptr);
        return VisitProperty(name, holder, a);
    }
}

void eFunctionAniPlay::DeclareArguments()
{
    DDA::StringProperty("name", name);
    DDA::Property("speed", speed);
    DDA::Property("bone_name", boneName);
}

void eFunctionAniStop::DeclareArguments() { DDA::StringProperty("name", name); }

namespace Entity
{
    void eFunctionWatch::DeclareArguments()
    {
        DDA::Property("mode", mode);
        DDA::StringProperty("waypoint", waypoint);
        DDA::Property("radius", radius);
    }

    void eFunctionOn::DeclareArguments() { DDA::Property("mode", mode); }
}

namespace Actor
{
    void eFunctionGear::DeclareArguments()
    {
        DDA::Property("mode", mode);
        DDA::Property("speed", speed);
    }

    void eFunctionLinkState::DeclareArguments()
    {
        DDA::Property("linkName", linkName);
        DDA::Property("brake", brake);
    }
}

namespace DDA
{
    void RegisterFunctionKinds()
    {
        RegisterFunction(eFunctionAniPlay::Record());
        RegisterFunction(eFunctionAniStop::Record());
        RegisterFunction(eFunctionClone::Record());
        RegisterFunction(Entity::eFunctionWatch::Record());
        RegisterFunction(Entity::eFunctionOn::Record());
        RegisterFunction(Actor::eFunctionGear::Record());
        RegisterFunction(Actor::eFunctionLinkState::Record());
    }
}
