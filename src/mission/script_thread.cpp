#include "mission/script_thread.h"

#include "actor/actor.h"
#include "actor/squad/squad.h"
#include "base/quant_control.h"
#include "base/syncer.h"
#include "core/report.h"
#include "data/sdl_reader.h"
#include "data/sdl_writer.h"
#include "entity/game_entity.h"
#include "mission/mission_logic.h"
#include "mission/script_function.h"
#include "mission/selector.h"
#include "mission/statement.h"
#include "mission/trigger.h"
#include "scene/registrator.h"
#include "scene/remapable_id.h"
#include "scene/scene_events.h"
#include "text/format.h"

namespace Helper
{
    namespace ThreadDetail
    {
        Thread::eExecuter* currentExecuter = nullptr;
        int32_t spawnDepth = 0;

        const eTrigger* OwningTrigger(const Thread::eStatement* root)
        {
            const eTriggers& triggers = Triggers();
            for (size_t i = 0; i < triggers.size(); ++i)
                if (triggers.At(i)->actions.get() == root)
                    return triggers.At(i);
            return nullptr;
        }
    }

    namespace Thread
    {
        eExecuter* CurrentExecuter() { return ThreadDetail::currentExecuter; }
        bool IsInThreadContext() { return ThreadDetail::currentExecuter != nullptr; }

        eExecuterScope::eExecuterScope(eExecuter* executer) : previous(ThreadDetail::currentExecuter)
        {
            ThreadDetail::currentExecuter = executer;
        }
        eExecuterScope::~eExecuterScope() { ThreadDetail::currentExecuter = previous; }

        eExecState::~eExecState()
        {
            if (ownsSelector)
                delete selector;
            Clear();
        }

        eContext eExecState::MakeContext() const
        {
            eContext context;
            context.waypoint = waypoint;
            context.trigger = trigger;
            context.actor = dynamic_cast<eActor*>(actor.Get());
            context.squad = squadId != -1 ? Actor::FindSquadById(squadId) : nullptr;
            context.player = player;
            context.selector = selector;
            return context;
        }

        void eExecState::SetSelector(eSelector* newSelector, bool owned)
        {
            if (ownsSelector && selector != newSelector)
                delete selector;
            selector = newSelector;
            ownsSelector = owned;
        }

        eExecuter::eExecuter(const eContext& context)
        {
            root = current = context.root;
            waypoint = context.waypoint;
            trigger = context.trigger;
            selector = context.selector;
            player = context.player;
            if (context.squad)
                squadId = context.squad->id;
            if (context.actor)
                actor.Set(context.actor);
        }

        void eExecuter::Advance()
        {
            while (current)
            {
                eStatement* statement = current;
                current = nullptr;
                bool done = true;
                if (statement->enabled)
                {
                    eExecuterScope scope(this);
                    done = statement->Run();
                }
                if (!done)
                {
                    if (!current)
                        current = statement;
                    return;
                }
                // The next statement: the parent's next after this one, climbing while none; the
                // thread's own root ends the climb.
                for (eStatement* at = statement; at != root && at->parent && !current; at = at->parent)
                    current = at->parent->Next(at);
            }
        }

        bool eExecuter::Read(eSDLReader& reader)
        {
            const std::string first = reader.ReadIdentifier(true);
            bool known = true;
            if (first == "trigger")
            {
                eRemapableId id;
                id.Read(reader);
                trigger = Triggers().Find(id.tag);
                if (trigger)
                    root = trigger->actions.get();
                else
                {
                    KV_WARNING("Saved script thread of the missing trigger \"" + id.tag.ToString() + "\" skipped");
                    known = false;
                }
            }
            else if (first == "waypoint")
            {
                eRemapableId id;
                id.Read(reader);
                // The waypoints come later: a waypoint's thread cannot be restored yet.
                KV_WARNING("Saved script thread of the missing waypoint \"" + id.tag.ToString() + "\" skipped");
                known = false;
            }
            else if (first == "function")
            {
                const std::string name = reader.ReadString();
                if (C_Function* function = Functions().Find(name))
                    root = function->body.get();
                else
                {
                    KV_WARNING("Saved script thread of the missing function \"" + name + "\" skipped");
                    known = false;
                }
            }
            else
                reader.ReportError("eHelperThreadExec", 199, "unexpected token");

            while (reader.Peek(TOKEN_BLOCK_START))
            {
                reader.ReadBlockStart();
                const std::string key = reader.ReadIdentifier(true);
                if (key == "squad")
                    squadId = reader.ReadInteger();
                else if (key == "actor")
                {
                    uint32_t id = reader.ReadUInt32();
                    Scene::RemapEntityId(id);
                    actor.Set(dynamic_cast<eGameEntity*>(Scene::FindRegisteredEntity(id)));
                }
                else if (key == "player")
                    player = uint8_t(reader.ReadInteger());
                else if (key == "selector")
                {
                    auto* read = new eSelector();
                    SetSelector(read, true);
                    read->Read(reader);
                }
                else if (key == "trigger" && first == "function")
                {
                    eRemapableId id;
                    id.Read(reader);
                    trigger = Triggers().Find(id.tag);
                }
                else if (key == "current")
                {
                    const std::string path = reader.ReadString();
                    current = root ? root->FindByPath(path) : nullptr;
                }
                else if (key == "state")
                {
                    const std::string path = reader.ReadString();
                    eStatement* statement = root ? root->FindByPath(path) : nullptr;
                    if (!statement)
                    {
                        if (known)
                            KV_WARNING("Saved state of the missing statement \"" + path + "\" skipped");
                        reader.SkipBlock(false);
                        continue;
                    }
                    eExecuterScope scope(this);
                    statement->ReadState(reader);
                }
                else
                    reader.ReportError("eHelperThreadExec", 240, "unexpected token");
                reader.ReadBlockEnd();
            }
            return known && root;
        }

        void eExecuter::Write(eSDLWriter& writer) const
        {
            if (auto* body = dynamic_cast<const C_Function::eCode*>(root))
            {
                writer.WriteWord("function").WriteString(body->name.ToString());
                if (trigger)
                {
                    writer.BeginBlock().WriteWord("trigger");
                    eRemapableId(trigger->name.View()).Write(writer);
                    writer.EndBlock();
                }
            }
            else if (trigger)
            {
                writer.WriteWord("trigger");
                eRemapableId(trigger->name.View()).Write(writer);
            }
            writer.NewLine();
            if (squadId != -1)
                writer.BeginBlock().WriteWord("squad").WriteInt32(squadId).EndBlock().NewLine();
            if (eGameEntity* entity = actor.Get())
                writer.BeginBlock().WriteWord("actor").Hex().WriteInt64(int64_t(entity->id)).EndBlock().NewLine();
            if (player < 18)
                writer.BeginBlock().WriteWord("player").WriteInt32(player).EndBlock().NewLine();
            if (selector)
            {
                writer.BeginBlock().WriteWord("selector");
                // A selector at its default source leaves "source" out; a restored one starts from
                // none, so the source is named here.
                if (selector->Source() == selector->DefaultSource() && selector->Source() > 0)
                    writer.BeginBlock().WriteWord("source").WriteWord(SelectorSourceName(selector->Source())).EndBlock();
                selector->Write(writer);
                writer.EndBlock().NewLine();
            }
            if (current)
                writer.BeginBlock().WriteWord("current").WriteString(current->Path()).EndBlock().NewLine();
            std::vector<eStatement*> statements;
            root->Collect(statements);
            eExecuterScope scope(const_cast<eExecuter*>(this));
            for (eStatement* statement : statements)
                if (statement->HasState())
                {
                    writer.BeginBlock().WriteWord("state").WriteString(statement->Path());
                    statement->WriteState(writer);
                    writer.EndBlock().NewLine();
                }
        }

        eManager::eManager()
        {
            Subscribe(Events::Scene::cmSceneDone::kId);
            Subscribe(Events::Scene::cmQuant::kId);
        }

        eManager::~eManager() = default;

        void eManager::OnEvent(eEvent& event)
        {
            if (event.id == Events::Scene::cmSceneDone::kId)
                Clear();
            else if (event.id == Events::Scene::cmQuant::kId)
                Quant();
        }

        void eManager::Clear() { threads.clear(); }

        void eManager::Quant()
        {
            if (MissionOutcome() == 2)
                return;
            const size_t count = threads.size();
            for (size_t i = 0; i < count; ++i)
            {
                eExecuter* executer = threads[i].get();
                executer->Advance();
            }
            std::erase_if(threads, [](const std::unique_ptr<eExecuter>& thread) { return !thread->current; });
        }

        void eManager::Add(std::unique_ptr<eExecuter> executer) { threads.push_back(std::move(executer)); }

        void WriteThreads(eSDLWriter& writer)
        {
            for (const auto& thread : Manager().Threads())
            {
                if (!thread->current)
                    continue;
                const bool savable = dynamic_cast<const C_Function::eCode*>(thread->root) ||
                                     (thread->trigger && thread->root == thread->trigger->actions.get());
                if (!savable)
                {
                    // A "thread" command's block has no name a saved game could find it by.
                    KV_WARNING("A script thread started by a thread command is not saved");
                    continue;
                }
                writer.BeginBlock();
                thread->Write(writer);
                writer.EndBlock().NewLine();
            }
        }

        void ReadThreads(eSDLReader& reader)
        {
            while (reader.Peek(TOKEN_BLOCK_START))
            {
                reader.ReadBlockStart();
                auto executer = std::make_unique<eExecuter>();
                const bool restored = executer->Read(reader);
                reader.ReadBlockEnd();
                if (restored)
                    Manager().Add(std::move(executer));
            }
        }

        void SyncThreads(eSyncer& syncer)
        {
            const int32_t count = int32_t(Manager().Threads().size());
            syncer.SyncInt("Helper::Thread::Manager().Count()", &count, __FILE__, __LINE__);
            for (const auto& thread : Manager().Threads())
            {
                syncer.SyncText("Helper::Thread::eExecuter::current", thread->current ? thread->current->Path() : std::string(), __FILE__, __LINE__);
                const int32_t player = thread->player;
                syncer.SyncInt("Helper::Thread::eExecuter::player", &player, __FILE__, __LINE__);
                syncer.SyncInt("Helper::Thread::eExecuter::squad", &thread->squadId, __FILE__, __LINE__);
                if (!thread->root)
                    continue;
                std::vector<eStatement*> statements;
                thread->root->Collect(statements);
                // Values by statement, the statement's own when the thread has none yet: a loaded
                // thread holds values the running one has not made.
                eExecuterScope scope(thread.get());
                for (eStatement* statement : statements)
                    statement->SyncState(syncer);
            }
        }

        eManager& Manager();
    }

    void SpawnHelperThread(const eContext& context)
    {
        if (!context.root)
            return;
        if (ThreadDetail::spawnDepth >= Thread::kMaxSpawnDepth)
        {
            KV_WARNING("Script threads started inside each other more than 32 deep: the thread is not started");
            return;
        }
        auto executer = std::make_unique<Thread::eExecuter>(context);
        // A selector its starting thread owns ends with that thread: the new one takes a copy.
        if (Thread::eExecuter* parent = Thread::CurrentExecuter(); parent && parent->ownsSelector && parent->selector && context.selector == parent->selector)
            executer->SetSelector(parent->selector->Clone().release(), true);
        ++ThreadDetail::spawnDepth;
        executer->Advance();
        --ThreadDetail::spawnDepth;
        if (!executer->current)
            return;
        for (const auto& running : Thread::Manager().Threads())
        {
            if (executer->trigger && running->trigger == executer->trigger)
            {
                KV_WARNING(eFormat("Multiple threads spawned by trigger %1%").Arg(executer->trigger->name.Text()).Text());
                break;
            }
            if (executer->waypoint && running->waypoint == executer->waypoint)
                break;
        }
        Thread::Manager().Add(std::move(executer));
    }
}
