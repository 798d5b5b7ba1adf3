#pragma once
// Mission commands: the actions a script statement names by keyword ("gameover", "task", "thread"
// ...). Each command registers a factory under its name at start-up; `CreateCommand` makes one by
// name (case-insensitive, the last registration of a name wins), stores the kind of block it was
// created in (bits 1-2 of its flags) and lets it prepare for that block (`OnCreated`). Commands run
// inside the simulation step with the thread's context and never make a thread wait.

#include "data/dda/server.h"
#include "mission/context.h"
#include "mission/named_registry.h"
#include "mission/selector.h"

#include <cstdint>
#include <string>

class eEntity;

namespace Helper
{
    class eSearch;

    namespace Thread
    {
        class eStatement;
    }

    class eCommand : public DDA::eServer
    {
    public:
        explicit eCommand(std::string name) : name(std::move(name)) {}
        const char* GetClassName() const override { return name.c_str(); }
        const std::string& Name() const { return name; }

        virtual void Execute(const eContext& context) {}
        // 1 commands on game entities, 2 commands on actors, 0 others.
        virtual int32_t CommandClass() const { return 0; }
        // Called by CreateCommand once the context kind is stored.
        virtual void OnCreated() {}
        // The statement a command that holds statements has at the path; none in the base.
        virtual Thread::eStatement* FindByPath(const std::string& path) { return nullptr; }
        // The name as a command name, then the names the command refers to.
        virtual void Visit(eSearch& search);

        eContextKind ContextKind() const { return eContextKind((flags >> 1) & 3u); }
        void SetContextKind(int32_t kind) { flags = (flags & ~6u) | ((uint32_t(kind) & 3u) << 1); }

        uint32_t flags = 0;

    private:
        std::string name;
    };

    // A command on game entities: it acts on what its "selector" selects.
    class eGameEntityCommand : public eCommand
    {
    public:
        explicit eGameEntityCommand(std::string name);
        int32_t CommandClass() const override { return 1; }
        void OnCreated() override { selector.ConfigureForCommand(*this); }
        void Properties() override;
        // Runs ExecuteOn for every entity the selector selects; actors captured by the user are
        // skipped while "ignore_captured_by_user" holds.
        void Execute(const eContext& context) override;
        void Visit(eSearch& search) override;
        virtual void ExecuteOn(eEntity& entity, const eContext& context) {}

        eSelector selector;
    };

    // A {name, factory} record, pushed on the front of the registry when it is constructed (at
    // start-up) or registered (tests).
    struct eCommandFactory : eNamedRecord<eCommandFactory>
    {
        using eCreate = eCommand* (*)(const char* name);
        eCommandFactory(const char* name, eCreate create) : eNamedRecord(name), create(create) {}
        eCreate create;
    };

    // The new command, owned by the caller, or null when no command has the name.
    eCommand* CreateCommand(const char* name, int32_t contextKind);

    // Makes an entity inactive (or active again) and keeps its "hidden" tag in step with that. The
    // change stays on this machine until the mission commands replicate it.
    void SetEntityInactiveSynced(eEntity* entity, bool inactive);
}
