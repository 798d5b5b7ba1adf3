#include "actor/fsm/fsm_handler.h"

#include "text/text_utils.h"

namespace Actor::Fsm
{
    namespace
    {
        // Constant-initialised, so records of any file's static start-up find it ready.
        const eHandlerRecord* registryHead = nullptr;
    }

    eHandlerRecord::eHandlerRecord(const char* name, eHandlerFactory factory) : name(name), factory(factory)
    {
        RegisterFsmHandler(this);
    }

    void RegisterFsmHandler(eHandlerRecord* record)
    {
        record->next = registryHead;
        registryHead = record;
    }

    const eHandlerRecord* FindFsmHandler(std::string_view name)
    {
        for (const eHandlerRecord* r = registryHead; r; r = r->next)
            if (EqualsIgnoringAsciiCase(r->name, name))
                return r;
        return nullptr;
    }

    eHandler* CreateFsmHandler(const eHandlerRecord& record)
    {
        eHandler* handler = record.factory();
        if (handler)
            handler->name = record.name;
        return handler;
    }
}
