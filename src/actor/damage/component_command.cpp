// The console command "component": lists the damage components of the actors the command acts on,
// or breaks, destroys or restores one of them by name. The selected actors are those of the local
// player's selection (the actors with their selected bit), else the current unit. The change runs
// inside a quant, as a step would make it; in a game driven by the server process it travels as a
// player control command instead, so that the master makes it on every machine.

#include <algorithm>
#include <vector>

#include "actor/actor.h"
#include "base/console_writer.h"
#include "base/quant_control.h"
#include "core/report.h"
#include "data/active_template.h"
#include "entity/entity_network.h"
#include "scene/scene.h"
#include "text/format.h"

namespace ComponentCommandDetail
{
    std::vector<eActor*> SelectedActors()
    {
        std::vector<eActor*> selected;
        if (Scene::eScene* scene = Scene::CurrentScene())
            for (Scene::eSceneEntity* entity : scene->Entities())
                if (auto* actor = dynamic_cast<eActor*>(entity); actor && actor->HasActorState(eActor::SELECTED))
                    selected.push_back(actor);
        std::sort(selected.begin(), selected.end(), [](const eActor* a, const eActor* b) { return a->id < b->id; });
        if (selected.empty() && Actor::CurrentUnit())
            selected.push_back(Actor::CurrentUnit());
        return selected;
    }

    void ComponentAtom(ActiveTemplate::eArgs& args)
    {
        args.Next();
        const std::string operation = args.Kind() == ActiveTemplate::eArgs::STRING ? args.GetString() : args.GetIdent();
        args.Next();
        std::string name;
        if (args.Kind() != ActiveTemplate::eArgs::END)
        {
            name = args.GetString();
            args.Next();
        }
        if (!args.Error().empty() || !args.ExpectEnd())
            return;
        const std::vector<eActor*> actors = SelectedActors();
        if (operation == "list" && name.empty())
        {
            for (eActor* actor : actors)
            {
                Console::eWriter(Console::e_debug) << actor->resourceId.Path() << ": ";
                for (const Actor::eComponent& component : actor->components.components)
                    Console::eWriter(Console::e_debug) << component.Name().ToString();
            }
            return;
        }
        const int32_t state = operation == "break" ? Actor::COMPONENT_BROKEN
                              : operation == "destroy" ? Actor::COMPONENT_DESTROYED
                              : operation == "restore" ? Actor::COMPONENT_WORK
                                                       : -1;
        if (state < 0)
        {
            KV_WARNING("Unknown operation for component");
            return;
        }
        if (Entity::IsServerProcessMaster() || Entity::IsServerProcessClient())
        {
            Actor::eComponentControl control;
            for (eActor* actor : actors)
                control.units.push_back(actor->id);
            control.name = name;
            control.state = state;
            Actor::SendComponentControl(control);
            return;
        }
        Core::QuantControl().PushInQuant(true);
        for (eActor* actor : actors)
        {
            if (Actor::eComponent* component = Actor::FindComponent(actor->components, eTag(name)))
                component->SetState(state, nullptr);
            else
                KV_WARNING(eFormat("Can't find component in entity \"%s\"").Arg(DescribeEntity(actor)).Text());
        }
        Core::QuantControl().PopInQuant();
    }

    const ActiveTemplate::eAtomRegistration componentAtom(
        "component", &ComponentAtom, "component [break, destroy, restore] \"<<component_name>\"");
}
