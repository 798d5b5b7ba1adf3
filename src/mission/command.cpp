#include "mission/command.h"

#include "actor/actor.h"
#include "data/dda/accessors.h"
#include "entity/game_entity.h"
#include "mission/search.h"

#include <vector>

namespace Helper
{
    eCommand* CreateCommand(const char* name, int32_t contextKind)
    {
        const eCommandFactory* record = eCommandFactory::Find(name);
        eCommand* command = record ? record->create(name) : nullptr;
        if (!command)
            return nullptr;
        command->SetContextKind(contextKind);
        command->OnCreated();
        return command;
    }

    eGameEntityCommand::eGameEntityCommand(std::string name) : eCommand(std::move(name))
    {
        selector.SetSource(1, SOURCE_STANDART);
    }

    void eGameEntityCommand::Properties()
    {
        if (DDA::BeginGroup("selector"))
        {
            selector.Properties();
            DDA::EndGroup();
        }
    }

    void eCommand::Visit(eSearch& search) { search.VisitCommand(name); }

    void eGameEntityCommand::Visit(eSearch& search)
    {
        eCommand::Visit(search);
        selector.Visit(search);
    }

    void eGameEntityCommand::Execute(const eContext& context)
    {
        std::vector<eEntity*> entities;
        selector.SelectEntities(&context, entities);
        for (eEntity* entity : entities)
        {
            auto* actor = dynamic_cast<eActor*>(entity);
            if (actor && selector.ignoreCapturedByUser && actor->HasActorState(eActor::CAPTURED_BY_USER))
                continue;
            ExecuteOn(*entity, context);
        }
    }

    void SetEntityInactiveSynced(eEntity* entity, bool inactive)
    {
        if (!entity)
            return;
        eEntity::SetInactive(entity, inactive);
        if (auto* game = dynamic_cast<eGameEntity*>(entity))
        {
            static const eTag hidden("hidden");
            eTags tags = game->SceneTags();
            if (inactive && !tags.Contains(hidden))
                tags.Add(hidden);
            else if (!inactive && tags.Contains(hidden))
                tags.Remove(hidden);
            else
                return;
            game->SetTags(tags);
        }
    }
}
