#pragma once
// Script threads: a statement tree run over as many simulation steps as it needs, with the context
// it was started with. `SpawnHelperThread` runs a new thread at once; one that waits joins the
// manager's list and advances on every simulation step (cmQuant), threads present at the step's
// start only; finished threads are deleted at the end of the step, all of them when the scene is
// done. A failed mission freezes the list. The game file keeps the list in its "Threads" block.
//
// Threads start, advance, save and load on the "quant" thread or between steps; no lock.

#include "base/client_data.h"
#include "base/event.h"
#include "core/soft_link.h"
#include "mission/context.h"

#include <cstdint>
#include <memory>
#include <vector>

class eSDLReader;
class eSDLWriter;
class eSyncer;
class eGameEntity;

namespace Helper
{
    class eSelector;

    namespace Thread
    {
        class eStatement;

        // Starting threads inside starting threads ("thread" and "call" commands, triggers they
        // switch on) beyond this depth is refused with a warning.
        inline constexpr int32_t kMaxSpawnDepth = 32;

        class eExecState : public DataStorage::eServer
        {
        public:
            eExecState() = default;
            ~eExecState() override;

            eContext MakeContext() const;
            // Deletes an owned current selector first.
            void SetSelector(eSelector* selector, bool owned);

            eTrigger* trigger = nullptr;
            eWaypoint* waypoint = nullptr;
            eStatement* current = nullptr;
            uint8_t player = kNoPlayer;
            int32_t squadId = -1;
            Core::SoftLink<eGameEntity> actor;
            bool ownsSelector = false;
            eSelector* selector = nullptr;
            eStatement* root = nullptr;
        };

        class eExecuter : public eExecState
        {
        public:
            eExecuter() = default;
            explicit eExecuter(const eContext& context);
            // Runs from the current statement until one waits or the tree ends.
            void Advance();
            bool Read(eSDLReader& reader);
            void Write(eSDLWriter& writer) const;
        };

        class eManager : public eEventable
        {
        public:
            eManager();
            ~eManager() override;
            void OnEvent(eEvent& event) override;
            void Clear();
            // The step: advances the threads present at its start, then drops finished ones.
            void Quant();
            void Add(std::unique_ptr<eExecuter> executer);
            const std::vector<std::unique_ptr<eExecuter>>& Threads() const { return threads; }

        private:
            std::vector<std::unique_ptr<eExecuter>> threads;
        };

        eManager& Manager();
        // The thread whose statement runs, or whose state is read or written; null otherwise.
        eExecuter* CurrentExecuter();
        bool IsInThreadContext();
        // Makes an executer current for a scope (statements find their per-thread data through it).
        class eExecuterScope
        {
        public:
            explicit eExecuterScope(eExecuter* executer);
            ~eExecuterScope();
            eExecuterScope(const eExecuterScope&) = delete;
            eExecuterScope& operator=(const eExecuterScope&) = delete;

        private:
            eExecuter* previous;
        };

        // The body of the game file's "Threads" block.
        void WriteThreads(eSDLWriter& writer);
        void ReadThreads(eSDLReader& reader);
        void SyncThreads(eSyncer& syncer);
    }

    // Starts a thread on the context's root and runs it at once; it is kept only when it waits.
    void SpawnHelperThread(const eContext& context);
}
