#pragma once
// Entity commands: how a change that every machine of a networked battle must see travels.
//
// The master performs a change, builds the command as a local object, sets its target and fields
// and calls Send: the command writes itself into a message of type 104 (the command id in the
// parameter, the payload behind it) that lands in the current scope of the sending thread. The
// master flushes the root scope to the game server at the end of the post-step phases; the server
// stamps each message with its quant, and every other client queues it when its simulation
// reaches that quant and executes the queued commands in arrival order in the last phase of the
// next step ("scene:quant.ecexec", on the quant thread). Single player sends into the root scope
// all the same; nothing leaves it there, and it is emptied every step.
//
// A scope brackets an operation whose work sends further commands: the operation enters it,
// works, leaves, sends its own summary command into the outer scope and then moves the collected
// commands behind it, so receivers see the cause before its consequences.
//
// Received bytes come from peers. Queue takes messages of type 104 only from the master through
// the server (stamped with a quant); an unknown code, a payload that reads short or leaves bytes
// behind, or a count beyond what remains is refused, logged with the sender and counted against
// it, and the other commands of the step run on. Read only decodes (it never changes the battle),
// so a refused command has changed nothing; Execute acts.
//
// Each command class registers its factory under its id at static start-up
// (KV_ENTITY_COMMAND(Class)); a second class for one id stops the program there.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "io/stream.h"
#include "text/object_pool.h"

class eEntity;
class eGameEntity;
namespace Multiplayer
{
    class eMessage;
}

namespace Entity
{
    struct eCommand;

    class eEntityCommandBase
    {
    public:
        explicit eEntityCommandBase(uint16_t commandId) : id(commandId) {}
        virtual ~eEntityCommandBase() = default;
        eEntityCommandBase(const eEntityCommandBase&) = delete;
        eEntityCommandBase& operator=(const eEntityCommandBase&) = delete;

        // Writes the command into a message of the current scope of this thread.
        void Send() const;
        virtual void Write(IO::eStream& stream) const = 0;
        // Takes the payload into the command's fields; false when the bytes do not fit its layout.
        // A target that names no entity (deleted meanwhile) is not a fault: the command then does
        // nothing.
        virtual bool Read(IO::eStream& stream) = 0;
        // Acts on what Read took; false when refused, after logging why.
        virtual bool Execute() = 0;

        const uint16_t id;
    };

    // The target's class from an entity, or null; specialised per target class (eEntity and
    // eGameEntity here, eActor by the actor area).
    template <class T>
    T* CommandTargetCast(eEntity* entity);
    template <>
    eEntity* CommandTargetCast<eEntity>(eEntity* entity);
    template <>
    eGameEntity* CommandTargetCast<eGameEntity>(eEntity* entity);

    // The entity-ref of a target: its registered id (-1 none) and, read back, the entity.
    void WriteEntityReference(IO::eStream& stream, const eEntity* entity);
    // False when the four bytes are missing; entity is null for -1 and for an id without entity.
    bool ReadEntityReference(IO::eStream& stream, eEntity*& entity);

    template <class T, uint16_t Id>
    class eEntityCommand : public eEntityCommandBase
    {
    public:
        static constexpr uint16_t kId = Id;
        eEntityCommand() : eEntityCommandBase(Id) {}
        void SetTarget(T* value) { target = value; }

        void Write(IO::eStream& stream) const final
        {
            WriteEntityReference(stream, target);
            WriteFields(stream);
        }
        bool Read(IO::eStream& stream) final
        {
            eEntity* entity = nullptr;
            if (!ReadEntityReference(stream, entity))
                return false;
            target = CommandTargetCast<T>(entity);
            return ReadFields(stream);
        }
        bool Execute() override { return target ? ExecuteOn(*target) : true; }

        T* target = nullptr;

    protected:
        virtual void WriteFields(IO::eStream& stream) const {}
        virtual bool ReadFields(IO::eStream& stream) { return true; }
        virtual bool ExecuteOn(T& entity) { return true; }
    };

    template <uint16_t Id>
    class eGameCommand : public eEntityCommandBase
    {
    public:
        static constexpr uint16_t kId = Id;
        eGameCommand() : eEntityCommandBase(Id) {}
        void Write(IO::eStream& stream) const override {}
        bool Read(IO::eStream& stream) override { return true; }
        bool Execute() override { return true; }
    };

    // Outgoing messages of one scope, in send order, in their byte form as the master sends them.
    class eEntityCommandScope
    {
    public:
        eEntityCommandScope();
        ~eEntityCommandScope();
        eEntityCommandScope(const eEntityCommandScope&) = delete;
        eEntityCommandScope& operator=(const eEntityCommandScope&) = delete;

        void Enter();
        // Fatal "scope check error" when this is not the current scope.
        void Leave();
        void MoveToOuter();

        size_t MessageCount() const { return count; }
        bool Entered() const { return outer != nullptr; }
        // The held messages as {id, payload}.
        std::vector<eCommand> Collected() const;
        // Calls visit(bytes, size) with each held message's byte form.
        template <class F>
        void ForEachMessage(F&& visit) const;

    private:
        friend class eEntityCommandRouter;
        friend class eEntityCommandBase;
        IO::eMemoryStream& Buffer();
        void Append(const uint8_t* bytes, size_t size, uint32_t messages);
        void Clear();
        const uint8_t* Bytes() const;
        size_t Size() const;

        eEntityCommandScope* outer = nullptr;
        eEntityCommandScope* movedTo = nullptr;
        std::unique_ptr<IO::eMemoryStream> buffer;
        uint32_t count = 0;
    };

    using eCommandFactory = eEntityCommandBase* (*)();
    // Where the master's flushed messages go (the game client service's send); one call per message.
    using eCommandTransport = void (*)(const uint8_t* bytes, size_t size);
    // Told of every message that reaches the root scope (tests, traffic logs).
    using eRootObserver = void (*)(uint16_t id, const uint8_t* payload, size_t size);

    class eEntityCommandRouter
    {
    public:
        eEntityCommandRouter();
        ~eEntityCommandRouter();
        eEntityCommandRouter(const eEntityCommandRouter&) = delete;
        eEntityCommandRouter& operator=(const eEntityCommandRouter&) = delete;

        void Register(uint32_t code, eCommandFactory factory);
        bool Knows(uint32_t code) const;
        // A new command of the code's class; null for a code without one.
        std::unique_ptr<eEntityCommandBase> Create(uint32_t code) const;

        // A received message, from the peer `sender`, due now.
        void Queue(const Multiplayer::eMessage& message, int32_t sender);
        // The same from the message's byte form (refused when the form is).
        void Queue(const uint8_t* bytes, size_t size, int32_t sender);
        // The queued commands, in arrival order; inside a simulation step only.
        void ExecuteInbound();
        // The root scope's messages to the transport (master only).
        void FlushOutbound();
        // Drops queued and unsent commands (scene start and end).
        void DiscardAll();
        // Empties the root scope without sending (every step off the master).
        void DropOutbound();

        // Decodes and executes one command at once; false when refused (logged).
        bool ExecuteNow(uint16_t id, const uint8_t* payload, size_t size, int32_t sender);

        eEntityCommandScope& RootScope() { return root; }
        eEntityCommandScope& CurrentScope();
        size_t InboundCount() const { return inbound.size(); }
        // Messages refused from a peer since the last ResetRefusals.
        uint32_t RefusedFrom(int32_t sender) const;
        void ResetRefusals() { refusals.clear(); }
        int LiveStreams() const { return streams.LiveCount(); }
        int IdleStreams() const { return streams.IdleCount(); }

        void SetTransport(eCommandTransport value) { transport = value; }
        void SetRootObserver(eRootObserver value) { observer = value; }

        // Appends a message with this id and payload to the current scope (commands whose owner
        // still writes bytes instead of a class).
        void SendBytes(uint16_t id, const uint8_t* payload, size_t size);

    private:
        friend class eEntityCommandBase;
        friend class eEntityCommandScope;
        struct eStreamPool : eObjectPool<IO::eMemoryStream>
        {
            eStreamPool() : eObjectPool(1, 0x7FFFFFFF, 128) {}
        };
        struct eInbound
        {
            std::unique_ptr<eEntityCommandBase> command;
            eObjectPool<IO::eMemoryStream>::eLease stream;
            int32_t sender = 0;
        };
        void Refuse(uint16_t id, int32_t sender, const char* why);
        // Appends a message of the id to the calling thread's current scope; write fills the payload.
        template <class Writer>
        void Append(uint16_t id, const Writer& write);
        void QueueChecked(const Multiplayer::eMessage& header, const uint8_t* payload, size_t size, int32_t sender);
        bool Run(eEntityCommandBase& command, IO::eStream& stream, int32_t sender);
        // Called after messages were appended to the root scope at byte offset `from`.
        void NoteRoot(size_t from);

        std::vector<eCommandFactory> factories;   // by code
        std::vector<eInbound> inbound;
        eStreamPool streams;
        eEntityCommandScope root;
        std::mutex rootLock;
        std::map<int32_t, uint32_t> refusals;
        eCommandTransport transport = nullptr;
        eRootObserver observer = nullptr;
    };

    eEntityCommandRouter& EntityCommandRouterInstance();

    template <class Command>
    struct eCommandRegistration
    {
        eCommandRegistration()
        {
            EntityCommandRouterInstance().Register(Command::kId, []() -> eEntityCommandBase* { return new Command(); });
        }
    };

    // The byte form of a message in a scope: type, flags, marker, parameter, payload length.
    constexpr size_t kScopedHeaderSize = 12;

    template <class F>
    void eEntityCommandScope::ForEachMessage(F&& visit) const
    {
        const uint8_t* at = Bytes();
        const uint8_t* end = at + Size();
        while (at < end)
        {
            uint32_t length = 0;
            for (int i = 0; i < 4; ++i)
                length |= uint32_t(at[8 + i]) << (8 * i);
            visit(at, kScopedHeaderSize + length);
            at += kScopedHeaderSize + length;
        }
    }
}

#define KV_ENTITY_COMMAND_JOIN2(a, b) a##b
#define KV_ENTITY_COMMAND_JOIN(a, b) KV_ENTITY_COMMAND_JOIN2(a, b)
#define KV_ENTITY_COMMAND(Class) \
    static const ::Entity::eCommandRegistration<Class> KV_ENTITY_COMMAND_JOIN(kvCommandRegistration, __COUNTER__)
