#include "entity/interaction/interaction_action.h"

#include <cstring>

#include "core/report.h"
#include "data/sdl_reader.h"
#include "entity/entity_network.h"
#include "entity/game_entity.h"
#include "entity/interaction/interaction_game_entity.h"
#include "entity/interaction/interaction_generic.h"
#include "entity/interaction/interaction_handler.h"
#include "entity/interaction/interaction_info.h"
#include "entity/interaction/interaction_skeleton.h"
#include "io/stream.h"
#include "scene/scene.h"
#include "text/format.h"
#include "text/randomizer.h"

namespace InteractionActionDetail
{
    using namespace Interaction;

    // Positions name actions on the wire and in saves; a slot is null once its action is gone.
    std::vector<eAction*>& Index()
    {
        static std::vector<eAction*> index;
        return index;
    }

    eFlagConditionFactory flagConditionFactory = nullptr;

    // Nested action blocks recurse through the readers of sequence-derived actions; a mod nesting
    // thousands deep must not exhaust the stack.
    constexpr int32_t kMaxNesting = 64;
    // Every action of every definition has a position; beyond this many a file is refused.
    constexpr size_t kMaxActions = size_t(1) << 20;
    thread_local int32_t nesting = 0;

    bool SameWord(const char* a, const std::string& b)
    {
        const size_t n = std::strlen(a);
        if (n != b.size())
            return false;
        for (size_t i = 0; i < n; ++i)
        {
            const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
            if (lower(a[i]) != lower(b[i]))
                return false;
        }
        return true;
    }

    // The generator a synced Do starts from on a receiver; both generators come back as they were.
    class eCarriedGenerator
    {
    public:
        explicit eCarriedGenerator(uint32_t state)
            : own(XRnd::ThreadRandomizer()), ownSeed(own.Seed()), ownCount(own.Count()),
              previous(XRnd::SetCurrentRandomizer(own)), previousSeed(previous.Seed()), previousCount(previous.Count())
        {
            own.SetSeed(state);
        }
        ~eCarriedGenerator()
        {
            XRnd::SetCurrentRandomizer(previous);
            previous.SetSeed(previousSeed);
            previous.SetCount(previousCount);
            own.SetSeed(ownSeed);
            own.SetCount(ownCount);
        }
        eCarriedGenerator(const eCarriedGenerator&) = delete;
        eCarriedGenerator& operator=(const eCarriedGenerator&) = delete;

    private:
        XRnd::eRandomizer& own;
        uint32_t ownSeed, ownCount;
        XRnd::eRandomizer& previous;
        uint32_t previousSeed, previousCount;
    };
}

namespace Interaction
{
    using namespace InteractionActionDetail;

    eAction::~eAction()
    {
        std::vector<eAction*>& index = Index();
        if (position < index.size() && index[position] == this)
            index[position] = nullptr;
    }

    bool eAction::IsLocal(const eInfo& info) const
    {
        return info.entity && info.entity->HasFlag(eEntity::LOCAL);
    }

    void eAction::Execute(eInfo& info)
    {
        if (Scene::SceneStage() != Scene::Running || IsLocal(info) || (!IsMasterOnly() && !IsSynced()))
        {
            Do(info);
            return;
        }
        if (Entity::IsServerProcessClient())
            return;
        if (IsSynced() && Entity::IsServerProcessMaster())
            Entity::SendCommand(eIASyncCommand::Encode(*this, info));
        Do(info);
    }

    XRnd::eRandomizer& EntityGenerator(const eGameEntity& entity)
    {
        if (entity.HasFlag(eEntity::LOCAL))
            return XRnd::EntityLocalRandomizer();
        return XRnd::SyncedGlobalRandomizer();
    }

    bool RefuseCommand(const Entity::eCommand& command, const char* why)
    {
        WarningString(eReportPlace{"eInteraction", 0},
                      eFormat("Entity command %1% refused: %2%").Arg(int32_t(command.id)).Arg(why).Text());
        return false;
    }

    eGameEntity* InfoEntityOfKind(const eInfo& info, uint8_t kindBit)
    {
        return info.entity && (info.entity->classBits & kindBit) != 0 ? info.entity : nullptr;
    }

    void eComplexAction::Do(eInfo& info)
    {
        for (const std::unique_ptr<eAction>& child : children)
            child->Execute(info);
    }

    void eComplexAction::Read(eSDLReader& reader)
    {
        if (nesting >= kMaxNesting)
            reader.ReportError("eIA_Generic", 700, "actions nested too deeply");
        ++nesting;
        struct eLeave
        {
            ~eLeave() { --nesting; }
        } leave;
        while (reader.Peek(TOKEN_BLOCK_START))
        {
            reader.ReadBlockStart();
            std::unique_ptr<eAction> action = CreateAction(reader.ReadIdentifier(true), &reader);
            action->Read(reader);
            children.push_back(std::move(action));
            reader.ReadBlockEnd();
        }
    }

    eActionRecord*& ActionRegistry()
    {
        static eActionRecord* head = nullptr;
        return head;
    }

    eConditionRecord*& ConditionRegistry()
    {
        static eConditionRecord* head = nullptr;
        return head;
    }

    void RegisterAction(eActionRecord& record, const char* keyword, eAction* (*factory)())
    {
        record.keyword = keyword;
        record.factory = factory;
        record.next = ActionRegistry();
        ActionRegistry() = &record;
    }

    void RegisterCondition(eConditionRecord& record, const char* keyword, eCondition* (*factory)())
    {
        record.keyword = keyword;
        record.factory = factory;
        record.next = ConditionRegistry();
        ConditionRegistry() = &record;
    }

    std::unique_ptr<eAction> CreateAction(const std::string& keyword, eSDLReader* reader)
    {
        const eActionRecord* record = ActionRegistry();
        while (record && !SameWord(record->keyword, keyword))
            record = record->next;
        if (!record)
        {
            const std::string message = eFormat("unknown action '%1%'").Arg(keyword).Text();
            if (reader)
                reader->ReportError("eIA_Generic", 714, message);
            FatalErrorString(eReportPlace{"eIA_Generic", 714}, message, APP_ERROR);
        }
        std::vector<eAction*>& index = Index();
        if (index.size() >= kMaxActions)
        {
            const char* message = "too many interaction actions";
            if (reader)
                reader->ReportError("eIA_Generic", 714, message);
            FatalErrorString(eReportPlace{"eIA_Generic", 714}, message, APP_ERROR);
        }
        std::unique_ptr<eAction> action(record->factory());
        action->keyword = keyword;
        action->position = uint32_t(index.size());
        index.push_back(action.get());
        return action;
    }

    const eConditionRecord* FindCondition(const std::string& keyword)
    {
        const eConditionRecord* record = ConditionRegistry();
        while (record && !SameWord(record->keyword, keyword))
            record = record->next;
        return record;
    }

    void SetFlagConditionFactory(eFlagConditionFactory factory)
    {
        flagConditionFactory = factory;
    }

    std::unique_ptr<eCondition> ReadCondition(eSDLReader& reader)
    {
        if (reader.Peek(TOKEN_STRING))
        {
            if (!flagConditionFactory)
                reader.ReportError("eIA_If", 1182, "unknown condition");
            std::unique_ptr<eCondition> condition(flagConditionFactory());
            condition->Read(reader);
            return condition;
        }
        if (!reader.Peek(TOKEN_IDENTIFIER) && !reader.Peek(TOKEN_KEYWORD))
            return nullptr;
        const eConditionRecord* record = FindCondition(reader.ReadIdentifier(true));
        if (!record)
            reader.ReportError("eIA_If", 1182, "unknown condition");
        std::unique_ptr<eCondition> condition(record->factory());
        condition->Read(reader);
        return condition;
    }

    uint32_t ActionIndex(const eAction* action)
    {
        const std::vector<eAction*>& index = Index();
        if (action && action->Position() < index.size() && index[action->Position()] == action)
            return action->Position();
        return uint32_t(index.size());
    }

    eAction* ActionByIndex(uint32_t position)
    {
        const std::vector<eAction*>& index = Index();
        return position < index.size() ? index[position] : nullptr;
    }

    uint32_t ActionCount()
    {
        return uint32_t(Index().size());
    }

    void ClearActionIndex()
    {
        Index().clear();
    }

    Entity::eCommand eIASyncCommand::Encode(const eAction& action, const eInfo& info)
    {
        Entity::eCommand command;
        command.id = kId;
        IO::eMemoryStream stream;
        stream.WriteValue(ActionIndex(&action));
        info.WriteStream(stream);
        stream.WriteValue(XRnd::CurrentRandomizer().Seed());
        const std::string bytes = stream.Content();
        command.payload.assign(bytes.begin(), bytes.end());
        return command;
    }

    bool eIASyncCommand::Execute(const Entity::eCommand& command)
    {
        // The smallest payload: position, an empty info's word is absent, state.
        if (command.payload.size() < 8)
            return RefuseCommand(command, "malformed payload");
        IO::eBufferStream stream(command.payload.data(), command.payload.size());
        const uint32_t position = stream.ReadValue<uint32_t>();
        eInfo info;
        // An info whose word is 0 writes nothing: then only the state follows the position.
        if (command.payload.size() > 8 && !info.ReadStream(stream))
            return RefuseCommand(command, "malformed payload");
        const uint32_t state = stream.ReadValue<uint32_t>();
        if (stream.Failed() || stream.Remaining() != 0)
            return RefuseCommand(command, "malformed payload");
        eAction* action = ActionByIndex(position);
        if (!action)
            return RefuseCommand(command, "no action at that position");
        if (!info.entity)
            return true;
        eCarriedGenerator generator(state);
        action->Do(info);
        return true;
    }

    void InstallCommandHandlers()
    {
        Entity::SetCommandHandler(eIASyncCommand::kId, &eIASyncCommand::Execute);
        Entity::SetCommandHandler(eInteractionProcessCommand::kId, &eInteractionProcessCommand::Execute);
        InstallGenericCommandHandlers();
        InstallSkeletonCommandHandlers();
        InstallGameEntityCommandHandlers();
    }
}
