#include "entity/command/entity_command.h"

#include <cstring>

#include "base/log_channel.h"
#include "base/quant_control.h"
#include "core/report.h"
#include "entity/command/network_message.h"
#include "entity/entity.h"
#include "entity/entity_network.h"
#include "entity/game_entity.h"
#include "io/stream.h"
#include "text/format.h"

namespace EntityCommandDetail
{
    // The scope each thread sends into; null: the router's root scope.
    thread_local Entity::eEntityCommandScope* current = nullptr;

    constexpr uint8_t kScopedFlags = Multiplayer::MSG_MARKER | Multiplayer::MSG_PAYLOAD | Multiplayer::MSG_PARAMETER;
    constexpr uint32_t kHighestCode = 128;

    uint32_t LoadU32(const uint8_t* at)
    {
        return uint32_t(at[0]) | (uint32_t(at[1]) << 8) | (uint32_t(at[2]) << 16) | (uint32_t(at[3]) << 24);
    }

    void StoreU32(uint8_t* at, uint32_t value)
    {
        for (int i = 0; i < 4; ++i)
            at[i] = uint8_t(value >> (8 * i));
    }

    void WriteHeader(IO::eStream& stream, uint16_t id)
    {
        uint8_t header[Entity::kScopedHeaderSize] = {Multiplayer::kEntityCommandMessage, kScopedFlags, 0x02, 0xC0};
        StoreU32(header + 4, id);
        stream.Write(header, sizeof(header));
    }

    [[noreturn]] void ScopeCheckError() { FatalError(eReportPlace{"eEntityCommandScope", 0}, "scope check error", APP_ERROR); }
}

namespace Entity
{
    template <>
    eEntity* CommandTargetCast<eEntity>(eEntity* entity)
    {
        return entity;
    }

    template <>
    eGameEntity* CommandTargetCast<eGameEntity>(eEntity* entity)
    {
        return entity && (entity->ClassBits() & eEntity::CLASS_GAME_ENTITY) ? static_cast<eGameEntity*>(entity) : nullptr;
    }

    void WriteEntityReference(IO::eStream& stream, const eEntity* entity)
    {
        const bool game = entity && (entity->ClassBits() & eEntity::CLASS_GAME_ENTITY);
        stream.WriteValue<int32_t>(game ? int32_t(entity->id) : -1);
    }

    bool ReadEntityReference(IO::eStream& stream, eEntity*& entity)
    {
        entity = nullptr;
        if (stream.Remaining() < 4)
            return false;
        const int32_t id = stream.ReadValue<int32_t>();
        if (id == -1)
            return true;
        entity = FindRegisteredEntity(uint32_t(id));
        if (!entity)
            KV_WARNING(eFormat("Entity::Load(): Can't find entity with ID=%1%").Arg(id).Text());
        return true;
    }

    // --- sending -------------------------------------------------------------------------------

    template <class Writer>
    void eEntityCommandRouter::Append(uint16_t id, const Writer& write)
    {
        using namespace EntityCommandDetail;
        eEntityCommandScope* scope = current;
        std::unique_lock<std::mutex> lock(rootLock, std::defer_lock);
        if (!scope)
        {
            lock.lock();
            scope = &root;
        }
        IO::eMemoryStream& stream = scope->Buffer();
        const size_t start = size_t(stream.Position());
        WriteHeader(stream, id);
        write(stream);
        const size_t end = size_t(stream.Position());
        StoreU32(const_cast<uint8_t*>(stream.BufferStart()) + start + 8, uint32_t(end - start - kScopedHeaderSize));
        ++scope->count;
        if (scope == &root)
            NoteRoot(start);
    }

    void eEntityCommandBase::Send() const
    {
        EntityCommandRouterInstance().Append(id, [this](IO::eStream& stream) { Write(stream); });
    }

    void eEntityCommandRouter::SendBytes(uint16_t id, const uint8_t* payload, size_t size)
    {
        Append(id, [payload, size](IO::eStream& stream) {
            if (size)
                stream.Write(payload, uint32_t(size));
        });
    }

    void eEntityCommandRouter::NoteRoot(size_t from)
    {
        if (!observer)
            return;
        const uint8_t* at = root.Bytes() + from;
        const uint8_t* end = root.Bytes() + root.Size();
        while (at < end)
        {
            const uint32_t length = EntityCommandDetail::LoadU32(at + 8);
            observer(uint16_t(EntityCommandDetail::LoadU32(at + 4)), at + kScopedHeaderSize, length);
            at += kScopedHeaderSize + length;
        }
    }

    // --- scopes --------------------------------------------------------------------------------

    eEntityCommandScope::eEntityCommandScope() = default;

    eEntityCommandScope::~eEntityCommandScope()
    {
        if (Entered())
        {
            Warning(eReportPlace{"eEntityCommandScope", 0}, "Command scope did not exit properly!");
            // Left as it should have been; scopes entered inside it and still open are dropped too.
            EntityCommandDetail::current = outer == &EntityCommandRouterInstance().root ? nullptr : outer;
            movedTo = outer;
            outer = nullptr;
        }
    }

    IO::eMemoryStream& eEntityCommandScope::Buffer()
    {
        if (!buffer)
            buffer = std::make_unique<IO::eMemoryStream>(256);
        return *buffer;
    }

    const uint8_t* eEntityCommandScope::Bytes() const { return buffer ? buffer->BufferStart() : nullptr; }
    size_t eEntityCommandScope::Size() const { return buffer ? size_t(buffer->Length()) : 0; }

    void eEntityCommandScope::Clear()
    {
        if (buffer)
        {
            buffer->Seek(0);
            buffer->Truncate();
        }
        count = 0;
    }

    void eEntityCommandScope::Append(const uint8_t* bytes, size_t size, uint32_t messages)
    {
        if (size)
            Buffer().Write(bytes, uint32_t(size));
        count += messages;
    }

    void eEntityCommandScope::Enter()
    {
        eEntityCommandRouter& router = EntityCommandRouterInstance();
        if (Entered() || this == &router.root)
            EntityCommandDetail::ScopeCheckError();
        outer = &router.CurrentScope();
        movedTo = nullptr;
        EntityCommandDetail::current = this;
    }

    void eEntityCommandScope::Leave()
    {
        if (!Entered() || &EntityCommandRouterInstance().CurrentScope() != this)
            EntityCommandDetail::ScopeCheckError();
        EntityCommandDetail::current = outer == &EntityCommandRouterInstance().root ? nullptr : outer;
        movedTo = outer;
        outer = nullptr;
    }

    void eEntityCommandScope::MoveToOuter()
    {
        if (!movedTo || count == 0)
            return;
        eEntityCommandRouter& router = EntityCommandRouterInstance();
        if (movedTo == &router.root)
        {
            std::lock_guard<std::mutex> lock(router.rootLock);
            const size_t from = router.root.Size();
            router.root.Append(Bytes(), Size(), count);
            router.NoteRoot(from);
        }
        else
            movedTo->Append(Bytes(), Size(), count);
        Clear();
    }

    std::vector<eCommand> eEntityCommandScope::Collected() const
    {
        std::vector<eCommand> out;
        ForEachMessage([&](const uint8_t* at, size_t size) {
            eCommand command;
            command.id = uint16_t(EntityCommandDetail::LoadU32(at + 4));
            command.payload.assign(at + kScopedHeaderSize, at + size);
            out.push_back(std::move(command));
        });
        return out;
    }

    // --- the router ----------------------------------------------------------------------------

    eEntityCommandRouter& EntityCommandRouterInstance()
    {
        static eEntityCommandRouter router;
        return router;
    }

    // In command_table.cpp: called from here so that every program that routes commands links it.
    void RegisterForwardedCommands(eEntityCommandRouter& router);

    eEntityCommandRouter::eEntityCommandRouter() : factories(EntityCommandDetail::kHighestCode + 1, nullptr)
    {
        RegisterForwardedCommands(*this);
    }
    eEntityCommandRouter::~eEntityCommandRouter() = default;

    eEntityCommandScope& eEntityCommandRouter::CurrentScope()
    {
        return EntityCommandDetail::current ? *EntityCommandDetail::current : root;
    }

    void eEntityCommandRouter::Register(uint32_t code, eCommandFactory factory)
    {
        if (code == 0 || code > EntityCommandDetail::kHighestCode || !factory)
            FatalErrorString(eReportPlace{"eEntityCommandRouter", 0}, eFormat("bad command code %d").Arg(code).Text(), APP_ERROR);
        if (factories[code])
            FatalErrorString(eReportPlace{"eEntityCommandRouter", 0},
                             eFormat("command with code %d registered twice").Arg(code).Text(), APP_ERROR);
        factories[code] = factory;
    }

    bool eEntityCommandRouter::Knows(uint32_t code) const { return code < factories.size() && factories[code]; }

    std::unique_ptr<eEntityCommandBase> eEntityCommandRouter::Create(uint32_t code) const
    {
        return Knows(code) ? std::unique_ptr<eEntityCommandBase>(factories[code]()) : nullptr;
    }

    uint32_t eEntityCommandRouter::RefusedFrom(int32_t sender) const
    {
        const auto found = refusals.find(sender);
        return found == refusals.end() ? 0 : found->second;
    }

    void eEntityCommandRouter::Refuse(uint16_t id, int32_t sender, const char* why)
    {
        uint32_t& count = refusals[sender];
        if (count < 0xFFFFFFFF)
            ++count;
        WarningString(eReportPlace{"eEntityCommandRouter", 0},
                      eFormat("Entity command %1% from peer %2% refused: %3%").Arg(int32_t(id)).Arg(sender).Arg(why).Text());
    }

    void eEntityCommandRouter::Queue(const Multiplayer::eMessage& message, int32_t sender)
    {
        QueueChecked(message, message.payload.data(), message.payload.size(), sender);
    }

    void eEntityCommandRouter::Queue(const uint8_t* bytes, size_t size, int32_t sender)
    {
        Multiplayer::eMessage header;
        const uint8_t* payload = nullptr;
        uint32_t length = 0;
        if (!header.ParseHeader(bytes, size, payload, length))
            return Refuse(0, sender, "malformed message");
        QueueChecked(header, payload, length, sender);
    }

    void eEntityCommandRouter::QueueChecked(const Multiplayer::eMessage& message, const uint8_t* payload, size_t size, int32_t sender)
    {
        const uint16_t shownId = uint16_t(message.parameter > 0xFFFF ? 0xFFFF : message.parameter);
        if (message.type != Multiplayer::kEntityCommandMessage)
            return Refuse(shownId, sender, "not an entity command message");
        // The master applied its own commands before sending them; single player receives none.
        if (!IsServerProcessClient())
            return;
        if (NetworkRole().masterPeer < 0 || sender != NetworkRole().masterPeer || !message.Has(Multiplayer::MSG_QUANT))
            return Refuse(shownId, sender, "not sent by the master through the server");
        if (!message.Has(Multiplayer::MSG_PARAMETER) || !Knows(message.parameter))
            return Refuse(shownId, sender, eFormat("unknown command with code %d").Arg(message.parameter).c_str());
        if (size > Multiplayer::kMaxPayload)
            return Refuse(shownId, sender, "payload too long");
        eInbound entry;
        entry.command = Create(message.parameter);
        entry.stream = streams.Take();
        entry.sender = sender;
        IO::eMemoryStream& stream = *entry.stream.Get();
        stream.ClearFlags(IO_FAILED | IO_FATAL);
        stream.AddFlags(IO_QUIET);
        stream.Seek(0);
        stream.Truncate();
        if (size)
            stream.Write(payload, uint32_t(size));
        if (Log::mp.Enabled(2))
            Log::mp.BeginLine() << "EntityCommand::Queue " << Log::end;
        inbound.push_back(std::move(entry));
    }

    bool eEntityCommandRouter::Run(eEntityCommandBase& command, IO::eStream& stream, int32_t sender)
    {
        if (!command.Read(stream) || stream.Failed())
        {
            Refuse(command.id, sender, "malformed payload");
            return false;
        }
        if (stream.Remaining() != 0)
        {
            Refuse(command.id, sender, "trailing bytes");
            return false;
        }
        if (!command.Execute())
        {
            uint32_t& count = refusals[sender];
            if (count < 0xFFFFFFFF)
                ++count;
            return false;
        }
        return true;
    }

    void eEntityCommandRouter::ExecuteInbound()
    {
        if (!Core::IsInQuant())
            FatalError(eReportPlace{"eEntityCommandRouter", 0}, "must be called in quant", APP_ERROR);
        // A command may queue nothing, but executing one may send: keep the list apart while it runs.
        std::vector<eInbound> running;
        running.swap(inbound);
        for (eInbound& entry : running)
        {
            IO::eMemoryStream& stream = *entry.stream.Get();
            stream.Seek(0);
            Run(*entry.command, stream, entry.sender);
        }
        running.clear();
        if (inbound.empty())
            inbound.swap(running);
    }

    bool eEntityCommandRouter::ExecuteNow(uint16_t id, const uint8_t* payload, size_t size, int32_t sender)
    {
        std::unique_ptr<eEntityCommandBase> command = Create(id);
        if (!command)
        {
            Refuse(id, sender, "unknown command");
            return false;
        }
        IO::eBufferStream stream(payload, size);
        stream.ClearFlags(IO_FATAL);
        stream.AddFlags(IO_QUIET);
        return Run(*command, stream, sender);
    }

    void eEntityCommandRouter::FlushOutbound()
    {
        if (EntityCommandDetail::current)
            EntityCommandDetail::ScopeCheckError();
        std::lock_guard<std::mutex> lock(rootLock);
        if (transport)
            root.ForEachMessage([this](const uint8_t* bytes, size_t size) { transport(bytes, size); });
        root.Clear();
    }

    void eEntityCommandRouter::DropOutbound()
    {
        if (EntityCommandDetail::current)
            return;
        std::lock_guard<std::mutex> lock(rootLock);
        root.Clear();
    }

    void eEntityCommandRouter::DiscardAll()
    {
        if (EntityCommandDetail::current)
            EntityCommandDetail::ScopeCheckError();
        inbound.clear();
        std::lock_guard<std::mutex> lock(rootLock);
        root.Clear();
    }
}
