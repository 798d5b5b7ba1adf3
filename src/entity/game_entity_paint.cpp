#include "entity/game_entity_paint.h"

#include <algorithm>
#include <cmath>

#include "core/console_variable.h"
#include "entity/entity_manager.h"
#include "entity/entity_spawn.h"
#include "entity/game_entity.h"
#include "entity/linker.h"
#include "entity/lod_control.h"
#include "entity/placer.h"
#include "entity/skeleton.h"
#include "entity/view.h"
#include "scene/scene_players.h"

namespace
{
    // 1: linked entities may vanish at a coarse level of detail on their own; 0: only with their
    // host; otherwise with their host, except humans and what carries no item.
    Core::eConsoleValue<int32_t> r_linkedEntityLODHide("r_linkedEntityLODHide", 2);

    // Link chains are short; the bound only keeps a broken cycle from hanging the painting.
    constexpr int32_t kMaxLinkDepth = 1024;

    const eGameEntity* Host(const eGameEntity& entity)
    {
        return entity.IsLinked() ? entity.Linker().host : nullptr;
    }

    const eGameEntity& TopmostHost(const eGameEntity& entity)
    {
        const eGameEntity* top = &entity;
        for (int32_t depth = 0; depth < kMaxLinkDepth; ++depth)
        {
            const eGameEntity* host = Host(*top);
            if (!host)
                break;
            top = host;
        }
        return *top;
    }

    // The outline of an id, when the manager has one and its kind's setting is on.
    bool CountingOutline(uint32_t id, Entity::eOutline& out)
    {
        const Entity::ePaintQueries& q = Entity::PaintQueries();
        return q.findOutline && q.findOutline(id, out) && q.outlineKindOn && q.outlineKindOn(out.kind);
    }

    // 0 when no relation tint applies.
    uint32_t RelationTint(const eGameEntity& subject)
    {
        const Entity::ePaintQueries& q = Entity::PaintQueries();
        static const eTag bleeding("bleeding");
        const bool isBleeding = subject.tags.Contains(bleeding);
        const bool manual = q.manualControl && q.manualControl();
        const bool tintSwitch = q.tintSwitch && q.tintSwitch();
        if (!((manual && !tintSwitch) || isBleeding))
            return 0;
        if (!(subject.classBits & eEntity::CLASS_ACTOR) || !q.relationTinted || !q.relationTinted(subject))
            return 0;
        const int32_t local = Scene::CurrentPlayer();
        const int32_t player = subject.Player();
        if (player == local && ((q.selectableByLocal && q.selectableByLocal(subject)) || isBleeding))
            return Entity::kTintOwn;
        if (Scene::PlayerRelation(local, player) == 1)
            return Entity::kTintEnemy;
        if (Scene::PlayerRelation(player, local) == 2 && !(q.allyTintOff && q.allyTintOff(subject)))
            return Entity::kTintAlly;
        return 0;
    }
}

namespace Entity
{
    ePaintQueries& PaintQueries()
    {
        static ePaintQueries queries;
        return queries;
    }
}

uint32_t eGameEntity::LinkedTint() const
{
    const eGameEntity* host = Host(*this);
    const Entity::ePaintQueries& q = Entity::PaintQueries();
    if (!host || !(host->classBits & CLASS_ACTOR) || !q.actorTint)
        return 0;
    return q.actorTint(*host);
}

bool eGameEntity::IsInFog() const
{
    if (const eGameEntity* host = Host(*this))
        return host->IsInFog();
    return eEntity::IsInFog();
}

void eGameEntity::UpdateVisible()
{
    eGameEntity* host = IsLinked() ? Linker().host : nullptr;
    if (!host)
    {
        eEntity::UpdateVisible();
        return;
    }
    host->UpdateVisible();
    const bool tracked = host->Fogable() != FOGABLE_AUTO ? host->Fogable() == FOGABLE_ALWAYS : host->HasFlag(FOG_TRACKED);
    flags = tracked ? (flags | FOG_TRACKED) : (flags & ~FOG_TRACKED);
}

bool eGameEntity::IsVisibleToSide(int32_t side) const
{
    if (SceneInGameMode())
    {
        const eGameEntity* at = this;
        for (int32_t depth = 0; at && depth < kMaxLinkDepth; ++depth, at = Host(*at))
            if (!at->HasState(DISCOVERED))
                return false;
    }
    // A linked entity decides by the host's fog tracking, as UpdateVisible would give it, without
    // writing it: painting and perception only read the entity.
    if (const eGameEntity* host = Host(*this))
        return VisibleToSideWith(side, host->Fogable() != FOGABLE_AUTO ? host->Fogable() == FOGABLE_ALWAYS
                                                                        : host->HasFlag(FOG_TRACKED));
    return eEntity::IsVisibleToSide(side);
}

void eGameEntity::Paint(ePaintContext& context)
{
    if (opacity == 0)
        return;
    const ePaintRecord saved = context.record;
    ePaintRecord& record = context.record;
    const Entity::ePaintQueries& q = Entity::PaintQueries();
    if (q.directControlled && q.directControlled() == this)
    {
        record.highlightState = q.directPaintValue ? q.directPaintValue() : -1;
        const char* name = q.overrideName ? q.overrideName() : nullptr;
        if (name && *name)
        {
            record.highlightFlags |= 0x2;
            record.highlightName = name;
        }
    }
    if (const uint32_t tint = LinkedTint(); tint != 0)
    {
        record.tint = tint;
        record.flags |= Entity::kRecordTint;
    }
    const eGameEntity& root = TopmostHost(*this);
    if (HasState(OUTLINED) || root.HasState(OUTLINED))
    {
        Entity::eOutline outline;
        const eGameEntity* subject = nullptr;
        if (CountingOutline(id, outline))
            subject = this;
        else if (&root != this && CountingOutline(root.id, outline))
            subject = &root;
        if (subject)
        {
            record.outlineMode = outline.mode;
            record.outlineColour = outline.colour;
            record.outlineDistance = Distance(context.viewerPosition, placement.o);
            record.outlineAlpha = uint8_t(std::clamp(outline.strength, 0.0f, 1.0f) * 255.0f);
            record.flags |= Entity::kRecordOutline;
            if (const uint32_t tint = RelationTint(*subject); tint != 0)
            {
                record.tint = tint;
                record.flags |= Entity::kRecordTint;
            }
        }
    }
    if (extenders->Listens(Entity::EE_PAINT))
        Entity::DispatchToExtenders(*extenders, {Entity::EE_PAINT, uint64_t(reinterpret_cast<uintptr_t>(&context))});
    eEntity::Paint(context);
    context.record = saved;
}

float eGameEntity::ZClipFade(const Box3* viewerBox, ePaintContext* context)
{
    if (!HasFlag(ZCLIP_VISIBILITY) || !NeedsUpdate())
    {
        if (IsLinked() && Linker().host)
            return Linker().host->ZClipFade(nullptr, context);
        return eEntity::ZClipFade(viewerBox, context);
    }
    if (fadeTime == PaintTime(context))
        return float(fadeAlpha) / 255.0f;
    // A vehicle's fade covers the occupants whose structure shows through it.
    Box3 box{GenericVec3(), GenericVec3()};
    bool any = false;
    for (size_t i = 0; i < placer->Count(); ++i)
    {
        const Entity::ePlace* place = placer->At(int32_t(i));
        const eGameEntity* occupant = place ? place->occupant.Get() : nullptr;
        if (!occupant || !occupant->HasState(HAS_STRUCTURE_BONE) || !occupant->skeleton)
            continue;
        if (any)
            box.Merge(occupant->skeleton->visualBox);
        else
            box = occupant->skeleton->visualBox;
        any = true;
    }
    return eEntity::ZClipFade(&box, context);
}

bool eGameEntity::MayHideAtLod(const GenericVec3& viewer) const
{
    const int32_t mode = r_linkedEntityLODHide;
    if (mode == 1 || !IsLinked() || !Linker().host)
        return true;
    if (mode != 0)
    {
        const Entity::eManagerQueries& m = Entity::ManagerQueries();
        if ((classBits & CLASS_HUMAN) || !m.stuffTags || !m.stuffTags(*this))
            return true;
    }
    const eGameEntity& host = *Linker().host;
    const eLODLevel* lod = host.SelectLod(viewer);
    return lod && (lod->flags & eLODLevel::OFF) && host.MayHideAtLod(viewer);
}
