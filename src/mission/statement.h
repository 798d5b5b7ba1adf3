#pragma once
// Script statements: the trees that triggers, waypoints, functions and "thread" commands run. A
// block runs its statements in order; "if", "while", "switch" with "case" and "default", "loop",
// "delay" and "select" steer; every other keyword names a mission command, which a wrapper runs.
//
// A tree never changes while it runs: what a statement remembers for one thread (a delay's
// deadline, a loop's remaining count) lives in that thread, keyed by the statement, so one tree
// runs in many threads at once. Statements are addressed by paths ("/" the root, "/2/0/" the
// first child of its third child), which saved threads use.
//
// Statement trees are read from and written to the mission's block text; reading refuses an
// unknown keyword and nesting beyond kMaxStatementDepth as the reader's data error.

#include "base/client_data.h"
#include "mission/context.h"
#include "mission/named_registry.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class eSDLReader;
class eSDLWriter;
class eSyncer;

namespace Helper
{
    class eCommand;
    class eSearch;

    namespace Thread
    {
        class eExecuter;

        // Statement blocks nested deeper than this are refused when read.
        inline constexpr int32_t kMaxStatementDepth = 64;

        class eStatement : public DataStorage::eClient
        {
        public:
            ~eStatement() override = default;

            virtual const char* Description() const { return "(statement)"; }
            // The statement to run after a finished child; none in the base.
            virtual eStatement* Next(eStatement* child) { return nullptr; }
            virtual void SetContextKind(int32_t kind) {}
            virtual bool IsContainer() const { return false; }
            virtual eStatement* FindByPath(const std::string& path);
            virtual void Collect(std::vector<eStatement*>& out) { out.push_back(this); }
            // Runs for the current executer: true when done, false when it waits.
            virtual bool Run() { return true; }
            virtual std::string ChildPath(const eStatement* child) { return {}; }
            // The description as a command name; containers then visit their children.
            virtual void Visit(eSearch& search);
            // The value the editor shows beside the description.
            virtual std::string DisplayText() const { return {}; }

            // The definition: what follows the element's name in its block, up to the block's end.
            virtual void ReadBody(eSDLReader& reader, int32_t depth) {}
            virtual void WriteBody(eSDLWriter& writer) const {}
            // The per-thread values of the current executer, as its saved "state" block holds them.
            virtual bool HasState() const { return false; }
            virtual void ReadState(eSDLReader& reader) {}
            virtual void WriteState(eSDLWriter& writer) const {}
            // The per-thread values in the checksum.
            virtual void SyncState(eSyncer& syncer) const {}

            // Cached on first use.
            const std::string& Path();

            eStatement* parent = nullptr;
            bool enabled = true;

        private:
            std::string path;
        };

        class eBlock : public eStatement
        {
        public:
            explicit eBlock(int32_t contextKind = CONTEXT_TRIGGER) : contextKind(contextKind) {}

            const char* Description() const override { return "(block)"; }
            eStatement* Next(eStatement* child) override;
            void SetContextKind(int32_t kind) override { contextKind = kind; }
            bool IsContainer() const override { return true; }
            eStatement* FindByPath(const std::string& path) override;
            void Collect(std::vector<eStatement*>& out) override;
            bool Run() override { return RunChildren(); }
            std::string ChildPath(const eStatement* child) override;
            void Visit(eSearch& search) override;
            void ReadBody(eSDLReader& reader, int32_t depth) override { ReadChildren(reader, depth); }
            void WriteBody(eSDLWriter& writer) const override { WriteChildren(writer); }

            // Runs the children in order, skipping disabled ones; false at the first that waits,
            // which becomes the thread's current statement unless a deeper one already is.
            bool RunChildren();
            // Element blocks up to the end of the enclosing block, each made by its keyword.
            void ReadChildren(eSDLReader& reader, int32_t depth);
            void WriteChildren(eSDLWriter& writer) const;
            // Makes the element of a keyword (a statement or a command); null when the block takes
            // no element of that name.
            virtual eStatement* CreateElement(const std::string& keyword);
            // A block of the statement's own among its elements ("condition"): read, true.
            virtual bool ReadOwnBlock(const std::string& name, eSDLReader& reader) { return false; }
            eStatement* Add(std::unique_ptr<eStatement> child);

            std::vector<std::unique_ptr<eStatement>> children;
            int32_t contextKind;
        };

        // A mission command as a statement: it runs with the thread's context and never waits.
        class eCommandWrapper : public eStatement
        {
        public:
            explicit eCommandWrapper(std::unique_ptr<eCommand> command);
            ~eCommandWrapper() override;
            const char* Description() const override;
            eStatement* FindByPath(const std::string& path) override;
            bool Run() override;
            void Visit(eSearch& search) override;
            std::string DisplayText() const override;
            void ReadBody(eSDLReader& reader, int32_t depth) override;
            void WriteBody(eSDLWriter& writer) const override;

            std::unique_ptr<eCommand> command;
        };

        // {name, factory} records of the statement keywords, the last registration first.
        struct eStatementFactory : eNamedRecord<eStatementFactory>
        {
            using eCreate = eStatement* (*)();
            eStatementFactory(const char* name, eCreate create) : eNamedRecord(name), create(create) {}
            eCreate create;
        };
        inline const eStatementFactory* FindThreadStatement(const char* name) { return eStatementFactory::Find(name); }

        // A statement of the keyword, else the command of that name in a wrapper, else the data
        // error "Unknown thread statement".
        std::unique_ptr<eStatement> CreateThreadStatement(const std::string& keyword, int32_t contextKind);
        std::unique_ptr<eStatement> WrapCommand(const std::string& keyword, int32_t contextKind);

        // Reads one element block's body after its name and closes it.
        void ReadElement(eStatement& element, eSDLReader& reader, int32_t depth);
    }
}
