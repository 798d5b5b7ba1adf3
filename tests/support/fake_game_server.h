#pragma once
// An in-process game server for entity commands: it takes the master's flushed messages (install
// it as the router's transport), stamps each with the quant it arrived at, and hands them to a
// client's router from the master's peer once the client's simulation reaches that quant.

#include <cstdint>
#include <vector>

#include "base/quant_control.h"
#include "entity/command/entity_command.h"
#include "entity/command/network_message.h"

namespace KvTest
{
    class eFakeGameServer
    {
    public:
        static constexpr int32_t kMasterPeer = 1;

        eFakeGameServer() { Instance() = this; }
        ~eFakeGameServer()
        {
            Instance() = nullptr;
            Entity::EntityCommandRouterInstance().SetTransport(nullptr);
        }
        eFakeGameServer(const eFakeGameServer&) = delete;
        eFakeGameServer& operator=(const eFakeGameServer&) = delete;

        void Attach() { Entity::EntityCommandRouterInstance().SetTransport(&Receive); }

        // The stamped messages (byte form as distributed) due at or before the quant, in order;
        // queued on the calling process's router.
        size_t DeliverUpTo(int32_t quant)
        {
            size_t delivered = 0;
            while (next < stamped.size())
            {
                Multiplayer::eMessage message;
                if (!message.Parse(stamped[next].data(), stamped[next].size()) || message.quant > quant)
                    break;
                Entity::EntityCommandRouterInstance().Queue(message, kMasterPeer);
                ++next, ++delivered;
            }
            return delivered;
        }

        std::vector<std::vector<uint8_t>> received;   // as the master sent them
        std::vector<std::vector<uint8_t>> stamped;    // as the server distributes them
        size_t next = 0;

    private:
        static eFakeGameServer*& Instance()
        {
            static eFakeGameServer* instance = nullptr;
            return instance;
        }

        static void Receive(const uint8_t* bytes, size_t size)
        {
            eFakeGameServer* server = Instance();
            if (!server)
                return;
            server->received.emplace_back(bytes, bytes + size);
            Multiplayer::eMessage message;
            if (!message.Parse(bytes, size) || message.type != Multiplayer::kEntityCommandMessage)
                return;
            message.SetQuant(Core::CurrentQuant());
            std::vector<uint8_t> out;
            message.Serialize(out);
            server->stamped.push_back(std::move(out));
        }
    };
}
