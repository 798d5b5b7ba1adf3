#pragma once
// The interaction action framework: the machinery under every keyword action and condition that
// entity definitions attach to interaction events.
//
// - eAction / eCondition: the bases; eActionFor<T> and eConditionFor<T> check the entity's kind
//   (game entity, actor, human) before their typed operation.
// - Two registries fill at static start-up, one record per keyword:
//       static Interaction::eActionRegistration r("tally", [] -> eAction* { return new eTally; });
// - eComplexAction reads a run of "{keyword parameters nested-blocks}" blocks and runs them in order.
// - The action index numbers every action made from a keyword, densely from 0 in reading order; the
//   position names an action in replicated commands and saves, so every machine must read the same
//   definitions in the same order. Unloading the definitions empties it and the next reading numbers
//   again from 0.
// - The run gate (Execute) decides where an action runs: everywhere outside a running scene, for a
//   local entity and for ordinary actions; master-only and synced actions only on the master of a
//   server-process game, which sends a synced action's run to the clients as game command 74
//   (eIASyncCommand) carrying the position, the info and the 32-bit state of the generator its Do
//   starts from.
//
// Everything here runs on the simulation thread (reading on the loading thread); actions draw
// random numbers only from the current generator, which the caller made the entity's.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/client_data.h"
#include "entity/entity.h"

class eSDLReader;
class eGameEntity;

namespace Entity
{
    struct eCommand;
}

namespace Interaction
{
    class eInfo;

    class eAction : public DataStorage::eClient
    {
    public:
        eAction() = default;
        ~eAction() override;
        eAction(const eAction&) = delete;
        eAction& operator=(const eAction&) = delete;

        virtual void Do(eInfo& info) = 0;
        // The run gate; the only entry sequences use.
        virtual void Execute(eInfo& info);
        // A delayed entry this action scheduled fell due (the entity's handler calls it).
        virtual void Resume(eInfo& info) {}
        // A replicated spawn made the info's entity on this machine.
        virtual void DoReplicated(eInfo& info) { Do(info); }
        // The parameters right after the keyword.
        virtual void Read(eSDLReader& reader) {}
        // An action for a local entity runs where it is raised.
        virtual bool IsLocal(const eInfo& info) const;
        virtual bool IsMasterOnly() const { return false; }
        virtual bool IsSynced() const { return false; }

        const std::string& Keyword() const { return keyword; }
        // The position in the action index; kNoPosition for an action made without a keyword.
        uint32_t Position() const { return position; }
        static constexpr uint32_t kNoPosition = 0xFFFFFFFFu;

    private:
        friend std::unique_ptr<eAction> CreateAction(const std::string& keyword, eSDLReader* reader);
        std::string keyword;
        uint32_t position = kNoPosition;
    };

    // The kind bit an entity class carries in its class bits (game entity 1, actor 2, human 4); the
    // actor subsystem specialises it for its classes.
    template <class T>
    struct eEntityKind;
    template <>
    struct eEntityKind<eGameEntity>
    {
        static constexpr uint8_t kBit = eEntity::CLASS_GAME_ENTITY;
    };

    // The info's entity when its class bits hold the kind bit, or null.
    eGameEntity* InfoEntityOfKind(const eInfo& info, uint8_t kindBit);
    template <class T>
    T* EntityAs(const eInfo& info)
    {
        return static_cast<T*>(InfoEntityOfKind(info, eEntityKind<T>::kBit));
    }

    template <class T>
    class eActionFor : public eAction
    {
    public:
        void Do(eInfo& info) override
        {
            if (T* entity = EntityAs<T>(info))
                DoFor(info, *entity);
        }
        virtual void DoFor(eInfo& info, T& entity) = 0;
    };

    // An action sequence: runs its children's Execute in order with the same info.
    class eComplexAction : public eAction
    {
    public:
        void Do(eInfo& info) override;
        // Child blocks while the next token is "{".
        void Read(eSDLReader& reader) override;
        void Add(std::unique_ptr<eAction> child) { children.push_back(std::move(child)); }
        const std::vector<std::unique_ptr<eAction>>& Children() const { return children; }

    private:
        std::vector<std::unique_ptr<eAction>> children;
    };

    class eCondition
    {
    public:
        virtual ~eCondition() = default;
        virtual bool Test(const eInfo& info) = 0;
        virtual void Read(eSDLReader& reader) {}
    };

    template <class T>
    class eConditionFor : public eCondition
    {
    public:
        bool Test(const eInfo& info) override
        {
            T* entity = EntityAs<T>(info);
            return entity && TestFor(info, *entity);
        }
        virtual bool TestFor(const eInfo& info, T& entity) = 0;
    };

    // Registries: singly linked lists of static records, newest first.
    struct eActionRecord
    {
        const char* keyword = nullptr;
        eAction* (*factory)() = nullptr;
        eActionRecord* next = nullptr;
    };
    struct eConditionRecord
    {
        const char* keyword = nullptr;
        eCondition* (*factory)() = nullptr;
        eConditionRecord* next = nullptr;
    };
    eActionRecord*& ActionRegistry();
    eConditionRecord*& ConditionRegistry();
    void RegisterAction(eActionRecord& record, const char* keyword, eAction* (*factory)());
    void RegisterCondition(eConditionRecord& record, const char* keyword, eCondition* (*factory)());
    // The factory of a keyword record: a new default-made action of the class.
    template <class T>
    eAction* MakeAction()
    {
        return new T;
    }
    struct eActionRegistration : eActionRecord
    {
        eActionRegistration(const char* keyword, eAction* (*factory)()) { RegisterAction(*this, keyword, factory); }
    };
    struct eConditionRegistration : eConditionRecord
    {
        eConditionRegistration(const char* keyword, eCondition* (*factory)()) { RegisterCondition(*this, keyword, factory); }
    };

    // A new action of the keyword (case-insensitive, first match), appended to the action index. An
    // unknown keyword is "unknown action '%1%'": a data error through the reader when given, else fatal.
    std::unique_ptr<eAction> CreateAction(const std::string& keyword, eSDLReader* reader = nullptr);
    const eConditionRecord* FindCondition(const std::string& keyword);
    // A quoted string is a flag test (made through the flag-condition factory when one is
    // registered); an identifier a registered condition; any other token: none.
    std::unique_ptr<eCondition> ReadCondition(eSDLReader& reader);
    // The factory of the quoted-string flag test, installed by the conditions' file.
    using eFlagConditionFactory = eCondition* (*)();
    void SetFlagConditionFactory(eFlagConditionFactory factory);

    // The action index. ActionIndex: the position, or ActionCount() when the action is not indexed.
    uint32_t ActionIndex(const eAction* action);
    eAction* ActionByIndex(uint32_t position);
    uint32_t ActionCount();
    // Forgets every position (the actions themselves belong to their sequences).
    void ClearActionIndex();

    // Game command 74: a synced action's run on the master, replayed by the clients. Payload: the
    // 32-bit position, the info's stream form, the 32-bit generator state.
    struct eIASyncCommand
    {
        static constexpr uint16_t kId = 74;

        // Encodes an action's run with the current generator's state.
        static Entity::eCommand Encode(const eAction& action, const eInfo& info);
        // Decodes and runs a received command; false (logged) when it is refused.
        static bool Execute(const Entity::eCommand& command);
    };

    // The generator an entity's reactions draw from: "entity_local" for a local entity, else
    // "synced_global".
    XRnd::eRandomizer& EntityGenerator(const eGameEntity& entity);
    // Logs a refused interaction command; false.
    bool RefuseCommand(const Entity::eCommand& command, const char* why);

    // Installs the receivers of the interaction commands (66, 74 and 102) on the entity command path.
    void InstallCommandHandlers();
}
