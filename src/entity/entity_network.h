#pragma once
// What entities need of the scene's identifier registry and of the network while those land:
// which role this process plays in a networked game, the registry of entity ids (pools chosen by
// manager class, local flag and waiting for the master), the outgoing entity commands and the
// checked execution of incoming ones.
//
// Incoming commands come from peers: each is decoded within its bytes (a short payload or a
// trailing remainder rejects it), accepted only from the master, and only for ids, actor numbers
// and flag values in range and an entity that exists. A rejected command is logged and dropped.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class eEntity;
namespace Scene
{
    struct StatsEvent;
}

namespace Entity
{
    struct eNetworkRole
    {
        bool serverProcessMaster = false;
        bool serverProcessClient = false;
        bool multiplayerStarted = false;
        // The peer number of the master, from which alone entity commands are taken; -1 unknown.
        int32_t masterPeer = -1;
    };
    eNetworkRole& NetworkRole();
    bool IsServerProcessMaster();
    bool IsServerProcessClient();
    bool IsMultiplayerStarted();

    // Entity command ids.
    constexpr uint16_t kAssignIdCommand = 2;
    constexpr uint16_t kDeleteCommand = 36;
    constexpr uint16_t kInactiveCommand = 37;
    constexpr uint16_t kPlacementUpdateCommand = 38;
    constexpr uint16_t kSimulationCommand = 39;
    // The master's destroy statistics event, counted by the clients when it arrives.
    constexpr uint16_t kStatsDestroyCommand = 124;

    struct eCommand
    {
        uint16_t id = 0;
        std::vector<uint8_t> payload;
    };
    using eCommandSink = std::function<void(const eCommand&)>;
    // Told of every command that reaches the root scope of the command router (what the master
    // sends at the end of the step); tests and traffic logs watch it. None: nobody is told.
    void SetCommandSink(eCommandSink sink);
    // Sends a command whose owner writes its payload bytes itself: into the current scope.
    void SendCommand(const eCommand& command);

    // Payload helpers (little-endian).
    void PutU8(std::vector<uint8_t>& out, uint8_t value);
    void PutU16(std::vector<uint8_t>& out, uint16_t value);
    void PutU32(std::vector<uint8_t>& out, uint32_t value);
    void PutString(std::vector<uint8_t>& out, const std::string& text);
    void PutFloat(std::vector<uint8_t>& out, float value);

    // A bounded reader over a command payload (little-endian): every read checks what remains and
    // fails instead of reading past the end.
    class ePayloadReader
    {
    public:
        explicit ePayloadReader(const std::vector<uint8_t>& bytes) : bytes(bytes) {}
        bool U8(uint8_t& out);
        bool U16(uint16_t& out);
        bool U32(uint32_t& out);
        // The raw bits; whether the value is finite is the caller's to check.
        bool Float(float& out);
        // A length (at most 1024) and that many bytes.
        bool String(std::string& out);
        size_t Remaining() const { return bytes.size() - at; }
        bool Done() const { return at == bytes.size(); }

    private:
        const std::vector<uint8_t>& bytes;
        size_t at = 0;
    };

    // Synchronised ids are those of the map and mission ranges of the scene's entity registrator;
    // the local and client-spawned ranges lie above.
    constexpr uint32_t kSyncedIdLimit = 65536;
    constexpr uint32_t kMaxActorNumber = 0xFFFE;

    // Registers an entity with the scene's registrator (an id from the pool of its origin, local
    // flag and whether it waits for the master); true when a running scene took a reference to it
    // (the scene then owns it).
    bool RegisterEntity(eEntity* entity, bool awaitingMaster);
    void UnregisterEntity(eEntity* entity);
    eEntity* FindRegisteredEntity(uint32_t id);
    // Forgets identifier assignments waiting on either side.
    void ClearPendingAssignments();

    // Identifier reconciliation on a client.
    void OnNetworkNamedSpawn(eEntity* entity, const std::string& name);
    size_t PendingAssignmentCount();

    // Sends the destroy event as command 124 (the scene's statistics call it on the master).
    void SendStatsDestroy(const Scene::StatsEvent& event);
    // Gives the scene's statistics this process's network role and the command sender.
    void InstallStatisticsHooks();

    // Decodes and executes a received command at once through the command router (the queued
    // road is eEntityCommandRouter::Queue); false (logged) when it is refused.
    bool ExecuteReceivedCommand(const eCommand& command, bool fromMaster);
    // The receiver of a command id that other subsystems own (their own decoding and checks; the
    // master check is made before). False: refused, and the handler has logged why.
    using eCommandHandler = bool (*)(const eCommand& command);
    void SetCommandHandler(uint16_t id, eCommandHandler handler);
}
