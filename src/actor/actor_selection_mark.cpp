// The selection mark: a sprite of the actor's own views ("selection_active", "selection_selected",
// ...) drawn over it while it is the current unit, selected, led by a selected squad leader or
// merely selectable. A change during the simulation step only marks the actor; the mark itself
// changes at the next paint, on "main_loop".

#include "actor/actor.h"
#include "actor/selection_marks.h"

#include "actor/brain/brain.h"
#include "actor/locomotion/chassis.h"
#include "actor/squad/squad.h"
#include "actor/vitality.h"
#include "base/quant_control.h"
#include "entity/skeleton.h"
#include "entity/view.h"
#include "scene/scene.h"

#include <algorithm>
#include <string>

namespace SelectionMarkDetail
{
    bool Answer(const std::function<bool()>& query) { return !query || query(); }

    int32_t MarkColour(const char* name)
    {
        const std::function<int32_t(const char*)>& query = Actor::ControlQueries().selectionColor;
        return query ? query(name) : -1;
    }

    float MarkScale(const char* name)
    {
        const std::function<float(const char*)>& query = Actor::ControlQueries().selectionScale;
        return query ? query(name) : 1.0f;
    }

    eView* FindMarkView(eActor& actor, const std::string& name)
    {
        if (!actor.skeleton)
            return nullptr;
        const eTag wanted(name);
        eView* found = nullptr;
        actor.skeleton->VisitViews(eView::KIND_SPRITE, -1, [&](eView& view) {
            if (view.name != wanted)
                return false;
            found = &view;
            return true;
        });
        return found;
    }

    // A soldier crawling or swimming and a floating boat keep their mark on the ground, and so do
    // aircraft in flight and actors standing in water of either effect kind.
    bool MarkRaised(const eActor& actor)
    {
        const Actor::eChassis& chassis = actor.Chassis();
        const bool low = (chassis.Kind() == Actor::eChassis::KindFoot && chassis.GetMovementType() == 3) ||
                         (chassis.Kind() == Actor::eChassis::KindWater && chassis.IsInWater());
        const uint8_t effectKind = uint8_t(actor.territory >> 8);
        return !low && !chassis.IsFlying() && effectKind != 7 && effectKind != 8;
    }
}

using namespace SelectionMarkDetail;

void eActor::UpdateSelectionMark()
{
    actorState |= OUTLINE_REFRESH;
    if (Core::IsInQuant())
    {
        actorState |= MARK_REFRESH;
        return;
    }
    actorState &= ~MARK_REFRESH;
    RefreshSelectionMark();
}

void eActor::Paint(ePaintContext& context)
{
    if (HasActorState(MARK_REFRESH))
        UpdateSelectionMark();
    if (brain)
        if (Order::eOrder* order = brain->CurrentOrder() ? brain->CurrentOrder() : brain->StateOrder())
            order->Paint(context);
    eGameEntity::Paint(context);
}

void eActor::ReleaseSelectionMark()
{
    if (!selectionMark.view)
        return;
    selectionMark.view->flags |= eView::HIDDEN;
    selectionMark.view->Release();
    selectionMark.view = nullptr;
}

void eActor::RefreshSelectionMark()
{
    const std::vector<eActor*>& selection = Actor::SelectionList();
    const bool inSelection = std::find(selection.begin(), selection.end(), this) != selection.end();
    eActor* current = Actor::CurrentUnit();
    const Actor::eSquad* squad = brain ? brain->Squad() : nullptr;
    const eActor* leader = squad ? squad->commander : nullptr;
    const bool squadLed = leader && (leader == current || inSelection);
    const Actor::eVitalityExtender* vitality = Actor::Vitality(*this);
    const Actor::eControlQueries& control = Actor::ControlQueries();

    const bool manualCurrent = current == this && Actor::ManualControlActor() == this;
    if ((vitality && (vitality->vitalityFlags & Actor::eVitalityExtender::DYING)) || manualCurrent || !Answer(control.interfaceMarksShown) ||
        !Answer(control.showSceneActorButtons))
    {
        if (selectionMark.view)
            selectionMark.view->flags |= eView::HIDDEN;
        return;
    }

    const bool selectable = ables.Test(AbleSelect()) && Actor::IsOwnedByLocalPlayer(this);
    const char* kind = nullptr;
    if (IsLinked())
        kind = selectable && LinkState() == 5 ? "linked" : nullptr;
    else if (current == this)
        kind = "active";
    else if (inSelection || squadLed)
        kind = "selected";
    else if (selectable || (vitality && vitality->IsBlinded()))
        kind = "selectable";
    eView* view = kind ? FindMarkView(*this, std::string("selection_") + kind) : nullptr;
    if (view != selectionMark.view)
    {
        ReleaseSelectionMark();
        if (view)
        {
            view->AddRef();
            selectionMark.view = view;
        }
    }
    if (!selectionMark.view)
        return;
    // A mark hidden above (direct control, switches) shows again once that ends, even when it is
    // the same view.
    selectionMark.view->flags &= ~eView::HIDDEN;

    selectionMark.raised = MarkRaised(*this);
    const bool underManual = Actor::IsUnderManualControl(*this);
    const char* colourName = nullptr;
    if (control.examines && control.examines(*this))
        colourName = "examining";
    else if (current == this)
        colourName = underManual ? "manual" : squadLed ? "selected" : "active";
    else if (squadLed || inSelection)
        colourName = "selected";
    if (vitality && vitality->IsDown())
        colourName = "senseless";
    const int32_t colour = colourName ? MarkColour(colourName) : -1;
    if (colour != selectionMark.colour)
    {
        selectionMark.colour = colour;
        ++selectionMark.restarts;
    }
    selectionMark.scale = MarkScale(squadLed ? "squad_member" : "normal");
}

void Actor::UpdateAllSelectionMarks()
{
    Scene::eScene* scene = Scene::CurrentScene();
    if (!scene)
        return;
    // A copy: a mark's view may be made or dropped while the list is walked.
    const std::vector<Scene::eSceneEntity*> entities = scene->Entities();
    for (Scene::eSceneEntity* entity : entities)
        if (auto* actor = dynamic_cast<eActor*>(entity))
            actor->UpdateSelectionMark();
}
