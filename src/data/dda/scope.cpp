#include "data/dda/scope.h"

#include <memory>

#include "data/dda/basic_types.h"
#include "data/dda/browse.h"
#include "data/dda/report.h"
#include "data/dda/sdl_bridge.h"
#include "data/dda/server.h"
#include "data/dda/type_registry.h"
#include "data/dda/value.h"

namespace DDA
{
    namespace
    {
        // The calling thread's context stack: reserved once for 64 contexts and never moved, so that
        // references to contexts stay valid during nested calls; group-path vectors keep their room
        // between uses.
        struct eContexts
        {
            eContext items[kContextCapacity];
            uint32_t depth = 0;
            eScope* currentScope = nullptr;
        };

        eContexts& Contexts()
        {
            thread_local std::unique_ptr<eContexts> contexts;
            if (!contexts)
                contexts = std::make_unique<eContexts>();
            return *contexts;
        }

        bool SameNames(const std::vector<std::string>& w, const std::vector<std::string>& t)
        {
            return w == t;
        }

        bool IsProperPrefix(const std::vector<std::string>& w, const std::vector<std::string>& t)
        {
            if (w.size() >= t.size())
                return false;
            for (size_t i = 0; i < w.size(); ++i)
                if (w[i] != t[i])
                    return false;
            return true;
        }
    }

    // ---- requests ----------------------------------------------------------------------------

    eScope::eScope(uint32_t op, bool push) : operation(op)
    {
        if (push)
            Push();
    }

    eScope::~eScope()
    {
        if (pushed)
            Pop();
    }

    void eScope::Push()
    {
        PushContext(this);
        pushed = true;
        contextDepth = ContextDepth();
    }

    // Contexts left above this request's own one (an error unwound through an accessor or a
    // function's argument declarations) are popped with it.
    void eScope::Pop()
    {
        while (ContextDepth() > contextDepth && contextDepth > 0)
            PopContext();
        if (ContextDepth() == contextDepth)
            PopContext(this);
        pushed = false;
    }

    bool eScope::MatchProperty(std::string_view name) const
    {
        const uint32_t depth = currentPath.Size();
        const uint32_t requested = requestedPath.Size();
        if (name.empty())
            return depth == requested;
        return requested > 0 && depth == requested - 1 && requestedPath[requested - 1].name == name;
    }

    void eScope::EndGroupOf(eScope& scope) { scope.currentPath.Pop(); }

    // ---- context stack -----------------------------------------------------------------------

    eContext* CurrentContext()
    {
        eContexts& c = Contexts();
        return c.depth ? &c.items[c.depth - 1] : nullptr;
    }

    eScope* CurrentScope() { return Contexts().currentScope; }

    uint32_t ContextDepth() { return Contexts().depth; }

    void PushContext(eScope* request)
    {
        eContexts& c = Contexts();
        if (request && c.depth && c.items[c.depth - 1].scope == request)
            return;
        if (c.depth >= kContextCapacity)
            Report::Fatal("dda_context", 38, "must not exceed capacity to prevent reallocations");
        eContext& context = c.items[c.depth++];
        context.mode = CONTEXT_IDLE;
        context.value = nullptr;
        context.attributes = DefaultAttributes();
        context.text = nullptr;
        context.writtenPath.clear();
        context.targetPath.clear();
        context.flags = CONTEXT_LINE_BREAK;
        if (request)
        {
            context.scope = request;
            c.currentScope = request;
        }
        else
            context.scope = c.currentScope;
    }

    void PopContext(eScope* request)
    {
        eContexts& c = Contexts();
        if (request && (c.depth == 0 || c.items[c.depth - 1].scope != request))
            return;
        if (c.depth == 0)
            Report::Fatal("dda_context", 50, "context stack is empty");
        eContext& context = c.items[c.depth - 1];
        context.EndProperty();
        context.CloseWrittenGroups();
        --c.depth;
        c.currentScope = c.depth ? c.items[c.depth - 1].scope : nullptr;
    }

    int32_t TakeContextMode(eContext& context)
    {
        const int32_t mode = context.mode;
        if (mode == CONTEXT_READ)
        {
            context.mode = CONTEXT_SET;
            context.flags |= CONTEXT_READ_AS_SET;
            context.text = nullptr;
        }
        else if (mode == CONTEXT_WRITE)
        {
            context.mode = CONTEXT_GET;
            context.flags |= CONTEXT_WRITE_AS_GET;
            context.text = nullptr;
        }
        return mode;
    }

    // ---- contexts ----------------------------------------------------------------------------

    eSDLWriter* eContext::Writer() const { return scope ? scope->writer : nullptr; }

    void eContext::EndProperty()
    {
        if (mode == CONTEXT_WRITE)
            CloseBlock(false);
        mode = CONTEXT_IDLE;
        flags = uint8_t((flags & ~CONTEXT_NAMELESS) | CONTEXT_LINE_BREAK);
    }

    void eContext::CloseWrittenGroups()
    {
        eSDLWriter* w = Writer();
        while (!writtenPath.empty())
        {
            writtenPath.pop_back();
            if (w)
            {
                Sdl::BlockEnd(*w);
                Sdl::NewLine(*w);
            }
        }
    }

    void eContext::Begin(int32_t newMode, std::string_view name, const eAttributes& a)
    {
        mode = newMode;
        scope = CurrentScope();
        attributes = a;
        if (newMode == CONTEXT_WRITE)
        {
            if (name.empty())
                flags |= CONTEXT_NAMELESS;
            OpenBlock(name, 0);
        }
    }

    void eContext::BeginValue(int32_t newMode, eValue* holder, std::string* textTarget, const eAttributes& a)
    {
        mode = newMode;
        value = holder;
        scope = CurrentScope();
        if (holder && holder->attributes.SameExceptSet(DefaultAttributes()))
            holder->attributes = a;
        text = textTarget;
        attributes = a;
    }

    void eContext::OpenBlock(std::string_view name, uint32_t options)
    {
        eSDLWriter* w = Writer();
        targetPath.clear();
        if (scope)
            for (uint32_t i = 0; i < scope->currentPath.Size(); ++i)
                targetPath.push_back(scope->currentPath[i].name);

        while (!SameNames(writtenPath, targetPath))
        {
            if (IsProperPrefix(writtenPath, targetPath))
            {
                const std::string& next = targetPath[writtenPath.size()];
                writtenPath.push_back(next);
                if (w)
                {
                    if (flags & CONTEXT_LINE_BREAK)
                    {
                        flags &= uint8_t(~CONTEXT_LINE_BREAK);
                        Sdl::NewLine(*w);
                    }
                    Sdl::BlockStart(*w);
                    Sdl::Name(*w, next, false);
                }
                flags |= CONTEXT_LINE_BREAK;
            }
            else
            {
                writtenPath.pop_back();
                if (w)
                {
                    Sdl::BlockEnd(*w);
                    Sdl::NewLine(*w);
                }
            }
        }

        if (flags & CONTEXT_NAMELESS)
            return;

        if (w)
        {
            if (flags & CONTEXT_LINE_BREAK)
            {
                flags &= uint8_t(~CONTEXT_LINE_BREAK);
                Sdl::NewLine(*w);
            }
            Sdl::BlockStart(*w);
            const uint32_t labels = options & (BLOCK_LABEL_DISABLED | BLOCK_LABEL_EXPANDED);
            if (labels == (BLOCK_LABEL_DISABLED | BLOCK_LABEL_EXPANDED))
                Sdl::Label(*w, "#+");
            else if (labels == BLOCK_LABEL_DISABLED)
                Sdl::Label(*w, "#");
            else if (labels == BLOCK_LABEL_EXPANDED)
                Sdl::Label(*w, "+");
            Sdl::Name(*w, name, (options & BLOCK_QUOTE) != 0);
        }
        else
            flags &= uint8_t(~CONTEXT_LINE_BREAK);

        if (options & BLOCK_GROUP)
        {
            flags |= CONTEXT_LINE_BREAK;
            targetPath.emplace_back(name);
            writtenPath.emplace_back(name);
        }
    }

    void eContext::CloseBlock(bool popGroup)
    {
        if (eSDLWriter* w = Writer())
        {
            if (!(flags & CONTEXT_NAMELESS))
            {
                Sdl::BlockEnd(*w);
                Sdl::NewLine(*w);
            }
            else if (attributes.HasFlag(ATTR_NAMELESS_ITEM))
                Sdl::NewLine(*w);
        }
        if (popGroup && !writtenPath.empty())
            writtenPath.pop_back();
    }

    // ---- declarations ------------------------------------------------------------------------

    eParameterPath PathWithName(const eScope& request, std::string_view name, bool keepEmptyName)
    {
        eParameterPath path = request.currentPath;
        if (!name.empty() || keepEmptyName)
            path.Push(name, -1);
        path.SetTrailing(false);
        return path;
    }

    int32_t VisitProperty(std::string_view name, const std::type_info& type, const eAttributes& a)
    {
        eContext* c = CurrentContext();
        c->EndProperty();
        eScope* q = CurrentScope();
        if (!q || q->Found() || !(q->Code() & OP_VISITED))
            return CONTEXT_IDLE;

        bool write = false;
        switch (q->Code())
        {
        case OP_GET:
        case OP_SET:
            if (q->MatchProperty(name))
            {
                const bool get = q->Code() == OP_GET;
                if (q->requiredType)
                    CheckTypeAt(get ? "get property" : "set property", q->requestedPath, &type, q->requiredType);
                c->BeginValue(get ? CONTEXT_GET : CONTEXT_SET, q->value, q->text, a);
                q->SetFound();
            }
            break;
        case OP_READ:
            if (q->MatchProperty(name))
            {
                c->Begin(CONTEXT_READ, name, a);
                q->SetFound();
            }
            break;
        case OP_WRITE_PATH:
            if ((!q->requestedPath.Empty() && !q->requestedPath.Trailing()) || q->Depth() < q->requestedPath.Size())
            {
                if (!q->MatchProperty(name))
                    return c->mode;
                q->SetFound();
            }
            write = true;
            break;
        case OP_COLLECT & 0xFFFF:
        {
            if (!q->entries)
                break;
            eEntry& entry = q->entries->emplace_back();
            entry.path = PathWithName(*q, name, a.HasFlag(ATTR_NAMELESS_ITEM));
            entry.value.attributes = a;
            c->BeginValue(CONTEXT_GET, &entry.value, &entry.text, a);
            break;
        }
        case OP_APPLY:
        {
            if (!q->entries)
                break;
            const eParameterPath path = PathWithName(*q, name, a.HasFlag(ATTR_NAMELESS_ITEM));
            if (eEntry* entry = FindEntry(*q->entries, path))
                c->BeginValue(CONTEXT_SET, &entry->value, &entry->text, a);
            break;
        }
        case OP_WRITE:
            write = true;
            break;
        case OP_WRITE_GROUP & 0xFFFF:
            if (q->Depth() < q->requestedPath.Size())
                return c->mode;
            write = true;
            break;
        default:
            return c->mode;
        }
        if (write && a.HasFlag(ATTR_WRITTEN))
            c->Begin(CONTEXT_WRITE, name, a);
        return c->mode;
    }

    bool BeginGroup(std::string_view name)
    {
        eScope* q = CurrentScope();
        if (!q)
            return false;
        if (eContext* c = CurrentContext())
            c->EndProperty();
        const uint16_t code = q->Code();
        const uint32_t depth = q->Depth();
        const eParameterPath& requested = q->requestedPath;
        if (code & OP_SEEK_ONE)
        {
            if (q->Found() || requested.Empty())
                return false;
            const uint32_t groups = requested.Trailing() ? requested.Size() : requested.Size() - 1;
            if (depth >= groups || requested[depth].name != name)
                return false;
        }
        else if (code & OP_SEEK_GROUP)
        {
            if (q->Found() || requested.Empty())
                return false;
            if (depth < requested.Size() && requested[depth].name != name)
                return false;
        }
        q->currentPath.Push(name, -1);
        return true;
    }

    void EndGroup()
    {
        if (eScope* q = CurrentScope())
        {
            if (eContext* c = CurrentContext())
                c->EndProperty();
            eScope::EndGroupOf(*q);
        }
    }

    // ---- entry points ------------------------------------------------------------------------

    namespace
    {
        bool RunValueRequest(uint32_t op, eServer& object, const eParameterPath& path, eValue& holder,
                             const std::type_info* requiredType, std::string* text)
        {
            eScope q(op);
            q.requestedPath = path;
            q.value = &holder;
            q.text = text;
            q.requiredType = requiredType;
            object.Properties();
            return q.Found();
        }
    }

    bool GetProperty(eServer& object, const eParameterPath& path, eValue& holder, const std::type_info* requiredType,
                     uint32_t extraBits, std::string* text)
    {
        return RunValueRequest(OP_GET | extraBits, object, path, holder, requiredType, text);
    }

    bool SetProperty(eServer& object, const eParameterPath& path, eValue& holder, const std::type_info* requiredType,
                     uint32_t extraBits, std::string* text)
    {
        return RunValueRequest(OP_SET | extraBits, object, path, holder, requiredType, text);
    }

    void ClearChanged(eServer& object)
    {
        eScope q(OP_CLEAR_CHANGED);
        object.Properties();
    }
}
