// The basic orders and their commands.

#include "actor/order/basic_orders.h"

#include <cmath>

#include "actor/actor.h"
#include "actor/brain/brain.h"
#include "actor/item/holder.h"
#include "actor/item/inventory_location.h"
#include "actor/item/inventory_manager.h"
#include "actor/locomotion/chassis.h"
#include "actor/order/binding_orders.h"
#include "actor/order/move_orders.h"
#include "actor/order/order_registry.h"
#include "actor/order/order_services.h"
#include "actor/squad/squad.h"
#include "actor/target.h"
#include "actor/vitality.h"
#include "base/quant_control.h"
#include "base/syncer.h"
#include "core/report.h"
#include "data/sdl_reader.h"
#include "data/sdl_writer.h"
#include "entity/bone.h"
#include "entity/entity_area.h"
#include "entity/entity_network.h"
#include "entity/game_entity.h"
#include "entity/skeleton.h"
#include "geometry/bounding_intersect.h"
#include "scene/registrator.h"
#include "scene/scene_players.h"
#include "text/format.h"

namespace Order
{
    namespace
    {
        eOrderRegistration waitRegistration("eWait", []() -> eOrder* { return new eWait; });
        eOrderRegistration brainUpdateRegistration("eBrainUpdate", []() -> eOrder* { return new eBrainUpdate; });
        eOrderRegistration moveToCoverRegistration("eMoveToCover", []() -> eOrder* { return new eMoveToCover; });
        eOrderRegistration hideoutRegistration("eHideout", []() -> eOrder* { return new eHideout; });
        eOrderRegistration collectRegistration("eCollect", []() -> eOrder* { return new eCollect; });
        eOrderRegistration examineRegistration("eExamine", []() -> eOrder* { return new eExamine; });
        eOrderRegistration attachRegistration("eAttach", []() -> eOrder* { return new eAttach; });
        eOrderRegistration detachRegistration("eDetach", []() -> eOrder* { return new eDetach; });
        eOrderRegistration followAnimationRegistration("eFollowAnimation", []() -> eOrder* { return new eFollowAnimation; });
        // A wait read from a save lasts at most a day of game time.
        constexpr int32_t kMaxWait = 24 * 3600 * 1000;
        // A bone name longer than any the game gives is a broken or hostile save.
        constexpr size_t kMaxBoneName = 256;

        GenericVec2 GroundPosition(const eGameEntity& entity) { return {entity.placement.o.x, entity.placement.o.y}; }

        // A saved entity: its registered id, remapped to this scene's ids; none for -1 or an id
        // that finds nothing.
        eGameEntity* ReadEntity(eSDLReader& reader)
        {
            const int32_t saved = reader.ReadInteger();
            if (saved < 0)
                return nullptr;
            uint32_t id = uint32_t(saved);
            Scene::RemapEntityId(id);
            return dynamic_cast<eGameEntity*>(Scene::FindRegisteredEntity(id));
        }

        void WriteEntity(eSDLWriter& writer, const eGameEntity* entity)
        {
            writer.WriteInt32(entity ? int32_t(entity->id) : -1);
        }

        bool IsDestroyed(const eGameEntity& entity) { return entity.HasFlag(eEntity::JUNK); }

        // An actor that belongs to a player.
        eActor* UnitOf(eGameEntity* entity)
        {
            auto* actor = dynamic_cast<eActor*>(entity);
            return actor && actor->Player() != Scene::kNoPlayer ? actor : nullptr;
        }

        bool HasGenericTag(const eGameEntity& entity, const char* tag)
        {
            return entity.generic && entity.generic->genericTags.Contains(eTag(tag));
        }

        // Some area of the one meets some area of the other.
        bool Overlaps(const eGameEntity& a, const eGameEntity& b)
        {
            for (const Entity::eArea& x : a.areas)
            {
                if (!x.IsLive() || !x.shape)
                    continue;
                for (const Entity::eArea& y : b.areas)
                    if (y.IsLive() && y.shape && AreasIntersect(x.shape->TypeCode(), *x.shape, y.shape->TypeCode(), *y.shape))
                        return true;
            }
            return false;
        }

        eBone* BoneOf(eGameEntity& entity, const char* name)
        {
            eBone* root = static_cast<eBone*>(entity.skeleton);
            return root ? root->FindBone(eTag(name)) : nullptr;
        }

        void SendIfMaster(bool isMaster, const Entity::eCommand& command)
        {
            if (isMaster)
                Entity::SendCommand(command);
        }

    }

    void eActorOrder::BindOwner(eOrdered* newOwner)
    {
        actor = dynamic_cast<eActor*>(newOwner);
        if (!actor)
            owner = nullptr;
    }

    // --- services ------------------------------------------------------------------------------

    eOrderServices& OrderServices()
    {
        static eOrderServices services;
        return services;
    }

    bool IsCarriedBy(const eGameEntity& entity, const eGameEntity& carrier)
    {
        const auto& hostOf = OrderServices().hostOf;
        const eGameEntity* at = &entity;
        // A chain of carriers is short; a loop in broken data must not hang the step.
        for (int32_t depth = 0; at && depth < 64; ++depth)
        {
            if (at == &carrier)
                return true;
            at = hostOf ? hostOf(*at) : nullptr;
        }
        return false;
    }

    void ActorTalk(eActor& actor, const std::string& phrase)
    {
        if (OrderServices().talk)
            OrderServices().talk(actor, phrase);
    }

    bool CanTow(eActor& host, eActor& trailer) { return OrderServices().canTow && OrderServices().canTow(host, trailer); }

    void CoupleTrailer(eActor& host, eActor& trailer)
    {
        if (OrderServices().couple)
            OrderServices().couple(host, trailer);
    }

    void UncoupleTrailers(eActor& actor)
    {
        if (OrderServices().uncouple)
            OrderServices().uncouple(actor);
    }

    bool IsTowing(const eActor& actor) { return OrderServices().isTowing && OrderServices().isTowing(actor); }

    int32_t eWait::Exec(int32_t mode)
    {
        if (mode == 2)
            return 1;
        // A saved wait resumes with what was left: the start takes the remainder, not the whole.
        if (mode == 0 && remaining <= 0)
            remaining = duration;
        remaining -= Core::QuantControl().Step();
        return remaining <= 0 ? 1 : 0;
    }

    void eWait::Read(eSDLReader& reader)
    {
        const int32_t quants = reader.ReadInteger();
        duration = remaining = quants < 0 ? 0 : (quants > kMaxWait ? kMaxWait : quants);
    }

    void eWait::Write(eSDLWriter& writer) const { writer.WriteInt32(remaining > 0 ? remaining : 0); }

    void eWait::Describe(std::string& text) const { text += eFormat("%1% [%2%]").Arg(remaining).Arg(duration).Text(); }

    void eWait::DumpState(eSyncer& syncer) const
    {
        eSingleOrder::DumpState(syncer);
        syncer.SyncInt("remaining", &remaining, "eWait", 1);
    }

    eOrder* MakeWaitOrder(float seconds) { return new eWait(int32_t(seconds * 1000.0f)); }

    int32_t eBrainUpdate::Exec(int32_t mode)
    {
        if (mode == 0 && actor && actor->Brain())
            actor->Brain()->flags |= Actor::eBrain::FLAG_SITUATION;
        return 1;
    }

    eOrder* MakeBrainUpdateOrder() { return new eBrainUpdate; }

    // --- eMoveToCover --------------------------------------------------------------------------

    int32_t eMoveToCover::Exec(int32_t mode)
    {
        if (mode == 2)
        {
            if (reserved && actor)
                place.Release(*actor);
            reserved = false;
            return 1;
        }
        if (!actor)
            return 2;
        if (mode == 0)
        {
            if (place.type == 0 && search && !Cover::FindCoverPlace(searchPoint, place))
                place.position = searchPoint;
            if (Cover::IsCoverPlaceTaken(place, *actor))
                return 2;
            flags |= STOP_NEEDED;
            place.Reserve(*actor);
            reserved = true;
            eOrder* approach = MakeBindPositionOrder({place.position.x, place.position.y, 0.0f});
            approach->SetRetries(3);
            SetChild(approach);
        }
        const int32_t r = RunChild();
        if (r != 1)
            return r;
        place.Release(*actor);
        reserved = false;
        if (place.type != 0)
            actor->Cover().MoveTo(place, "eMoveToCover::Exec");
        return 1;
    }

    void eMoveToCover::Read(eSDLReader& reader)
    {
        searchPoint.x = ReadCoordinate(reader, "eMoveToCover");
        searchPoint.y = ReadCoordinate(reader, "eMoveToCover");
        search = true;
        place = {};
        // Saved again before it starts, the order keeps the point it was to search near.
        place.position = searchPoint;
    }

    void eMoveToCover::Write(eSDLWriter& writer) const { writer.WriteFloat(place.position.x).WriteFloat(place.position.y); }

    void eMoveToCover::DumpState(eSyncer& syncer) const
    {
        eSingleOrder::DumpState(syncer);
        syncer.SyncFloat("x", &place.position.x, "eMoveToCover", 1);
        syncer.SyncFloat("y", &place.position.y, "eMoveToCover", 2);
        syncer.SyncBool("reserved", &reserved, "eMoveToCover", 3);
    }

    eOrder* MakeMoveToCoverOrder(const Cover::eSector& place) { return new eMoveToCover(place); }

    // --- eHideout ------------------------------------------------------------------------------

    int32_t eHideout::Exec(int32_t mode)
    {
        if (mode == 2)
            return 1;
        if (!actor)
            return 2;
        if (mode == 0)
        {
            const GenericVec2 at = (hideFlags & CENTRE) ? centre : GroundPosition(*actor);
            Cover::eSearch search(*actor, at, radius, hideFlags & HIDE);
            if (!search.Run())
                return 2;
            const int32_t mine = search.PickRandom(0.5f);
            SetChild(MakeMoveToCoverOrder(search.Places()[size_t(mine)]));
            search.Remove(mine);
            Actor::eBrain* brain = actor->Brain();
            if ((hideFlags & SQUAD) && brain && brain->Squad() && brain->IsSquadLeader())
            {
                // A copy: an order given may change the squad.
                const std::vector<eActor*> members = brain->Squad()->members;
                for (eActor* member : members)
                {
                    if (search.Places().empty())
                        break;
                    if (!member || member == actor || member->IsVehicle())
                        continue;
                    const int32_t any = search.PickAny();
                    if (Actor::eBrain* theirs = member->Brain())
                        theirs->flags &= ~Actor::eBrain::FLAG_FOLLOW_COMMANDER;
                    member->AddOrder(MakeMoveToCoverOrder(search.Places()[size_t(any)]),
                                     {eOrderFlags::BOTTOM | eOrderFlags::REPLACE, 0});
                    search.Remove(any);
                }
            }
        }
        return RunChild();
    }

    void eHideout::Read(eSDLReader& reader)
    {
        radius = ReadCoordinate(reader, "eHideout");
        if (radius < 0.0f)
            reader.ReportError("eHideout", reader.CurrentLine(), "negative radius");
        hideFlags = reader.ReadInteger() & (HIDE | SQUAD | CENTRE);
        centre = {};
        if (hideFlags & CENTRE)
        {
            centre.x = ReadCoordinate(reader, "eHideout");
            centre.y = ReadCoordinate(reader, "eHideout");
        }
    }

    void eHideout::Write(eSDLWriter& writer) const
    {
        writer.WriteFloat(radius).WriteInt32(hideFlags);
        if (hideFlags & CENTRE)
            writer.WriteFloat(centre.x).WriteFloat(centre.y);
    }

    eOrder* MakeHideoutOrder(float radius, int32_t flags, const GenericVec2* centre)
    {
        return centre ? new eHideout(radius, flags | eHideout::CENTRE, *centre) : new eHideout(radius, flags & ~eHideout::CENTRE, {});
    }

    // --- eCollect ------------------------------------------------------------------------------

    eCollect::eCollect(eGameEntity* entity, bool direct) : item(entity), direct(direct ? 1 : 0) {}

    eGameEntity* eCollect::Item() const { return item.Get(); }

    int32_t eCollect::Exec(int32_t mode)
    {
        if (mode == 2)
            return 1;
        eGameEntity* it = item.Get();
        if (!actor || !it || it->IsLinked())
            return 2;
        if (mode == 0 && !direct)
        {
            float distance = 2.0f * actor->Radius();
            if (actor->Chassis().GetMovementType() == 1)
                distance *= 1.5f;
            SetChild(MakeBindTightOrder(it, false, distance));
        }
        if (stage == STAGE_TRANSFER)
            return IsInventoryOperationDone(actor, operation) ? 1 : 0;
        if (OrderServices().itemBusy && OrderServices().itemBusy(*it))
            return 2;
        const int32_t r = RunChild();
        if (r != 1)
            return r;
        const Inventory::eHolder* hand = GetRightHandHolder(actor);
        if (hand && !hand->IsEmpty())
            return 2;
        if (Actor::CurrentUnit() == actor && OrderServices().resetCollectAction)
            OrderServices().resetCollectAction();
        Inventory::eTransfer transfer("PickupToRight");
        transfer.source = Inventory::eLocation::OfEntity(it);
        transfer.destination = Inventory::eLocation::OfEntity(actor);
        transfer.entity = actor;
        transfer.params = eReferenced::New<Inventory::eParams>();
        AssignCString((*transfer.params)[eTag("try_arrange_box")], "1");
        operation = transfer.Execute();
        stage = STAGE_TRANSFER;
        return 0;
    }

    void eCollect::Read(eSDLReader& reader)
    {
        item.Set(ReadEntity(reader));
        operation = -1;
        stage = STAGE_APPROACH;
    }

    void eCollect::Write(eSDLWriter& writer) const { WriteEntity(writer, item.Get()); }

    void eCollect::DumpState(eSyncer& syncer) const
    {
        eSingleOrder::DumpState(syncer);
        syncer.SyncInt("operation", &operation, "eCollect", 1);
        syncer.SyncUInt8("stage", &stage, "eCollect", 2);
    }

    eOrder* MakeCollectOrder(eGameEntity* item, bool direct) { return new eCollect(item, direct); }

    // --- eExamine ------------------------------------------------------------------------------

    eExamine::eExamine(eGameEntity* examined, bool direct) : entity(examined), direct(direct) {}

    int32_t eExamine::Fail()
    {
        static const char* const phrase = "examine failed";
        ActorTalk(*actor, phrase);
        SendIfMaster(isMaster, EncodeActorTalk({actor->id, phrase}));
        return 2;
    }

    int32_t eExamine::Open()
    {
        eGameEntity* e = entity.Get();
        const eOrderServices& services = OrderServices();
        if (services.playerIsExamining && services.playerIsExamining(actor->Player()))
            return 0;
        if (services.inScenario && services.inScenario())
            return 1;
        if (services.isInExamine && services.isInExamine(*e))
        {
            Fail();
            return 1;
        }
        const bool inside = !IsCarriedBy(*e, *actor);
        if (services.beginExamine)
            services.beginExamine(*actor, *e, inside, direct);
        SendIfMaster(isMaster, EncodeExamineBegin({actor->id, e->id, inside, direct}));
        return 1;
    }

    int32_t eExamine::Exec(int32_t mode)
    {
        if (mode == 2)
            return 1;
        eGameEntity* e = entity.Get();
        if (!actor || !e)
            return 2;
        if (mode == 0)
        {
            isMaster = Entity::IsServerProcessMaster();
            if (e == actor || IsCarriedBy(*e, *actor) || direct)
                stage = STAGE_READY;
            else
            {
                stage = STAGE_START;
                SetChild(MakeExamineBindOrder(e));
            }
        }
        if (IsDestroyed(*e))
            return 2;
        if (eActor* unit = UnitOf(e); unit && (!unit->ables.Test(eActor::AbleSelect()) || unit->Player() != actor->Player()))
            return Fail();
        if (child)
        {
            const int32_t r = child->Process();
            if (r == 2)
            {
                DropChild();
                return 2;
            }
            if (r == 0 && !((stage == STAGE_START || stage == STAGE_APPROACH) && Overlaps(*actor, *e)))
                return 0;
            DropChild();
            if (stage == STAGE_APPROACH)
                stage = STAGE_READY;
        }
        for (;;)
        {
            switch (stage)
            {
            case STAGE_START:
            {
                auto* other = dynamic_cast<eActor*>(e);
                const Actor::eVitalityExtender* vitality = other ? Actor::Vitality(*other) : nullptr;
                if (other && HasGenericTag(*other, "creature") && !(vitality && (vitality->IsDead() || vitality->IsDown())))
                {
                    eTarget look;
                    look.SetPoint(actor->placement.o);
                    other->AddOrder(MakeRotateOrder(look, 0.0f), {eOrderFlags::BOTTOM, 0});
                    stage = STAGE_TURN;
                }
                else
                    stage = actor->IsHuman() ? STAGE_APPROACH : STAGE_READY;
                continue;
            }
            case STAGE_TURN:
            {
                auto* other = dynamic_cast<eActor*>(e);
                const Actor::eBrain* brain = other ? other->Brain() : nullptr;
                if (brain && (brain->CurrentOrder() || brain->HasPendingOrders()))
                    return 0;
                stage = actor->IsHuman() ? STAGE_APPROACH : STAGE_READY;
                continue;
            }
            case STAGE_APPROACH:
                SetChild(MakeExamineBindOrder(e));
                return 0;
            default:
                return Open();
            }
        }
    }

    void eExamine::Read(eSDLReader& reader)
    {
        entity.Set(ReadEntity(reader));
        stage = STAGE_START;
    }

    void eExamine::Write(eSDLWriter& writer) const { WriteEntity(writer, entity.Get()); }

    void eExamine::DumpState(eSyncer& syncer) const
    {
        eSingleOrder::DumpState(syncer);
        syncer.SyncInt("stage", &stage, "eExamine", 1);
    }

    eOrder* MakeExamineOrder(eGameEntity* entity, bool direct) { return new eExamine(entity, direct); }

    // --- eAttach -------------------------------------------------------------------------------

    eAttach::eAttach(eGameEntity* entity) : target(entity) {}

    int32_t eAttach::Exec(int32_t mode)
    {
        if (mode == 2)
            return 1;
        eGameEntity* aim = target.Get();
        if (!actor || !aim)
            return 2;
        if (mode == 0)
        {
            isMaster = Entity::IsServerProcessMaster();
            host.Set(actor);
            trailer.Set(aim);
            if (HasGenericTag(*actor, "trailer"))
            {
                host.Set(aim);
                trailer.Set(actor);
            }
        }
        if (IsDestroyed(*aim))
            return 2;
        if (eActor* unit = UnitOf(aim); unit && (!unit->ables.Test(eActor::AbleSelect()) || unit->Player() != actor->Player()))
            return 2;
        auto* towing = dynamic_cast<eActor*>(host.Get());
        auto* towed = dynamic_cast<eActor*>(trailer.Get());
        if (!towing || !towed)
            return 2;
        if (child && !Overlaps(*towing, *towed))
        {
            const int32_t r = child->Process();
            if (r == 0)
                return 0;
            DropChild();
            // A failed approach is tried again from where it ended.
            if (r == 2)
                return 0;
        }
        DropChild();
        eBone* hitch = BoneOf(*towing, "link2");
        eBone* eye = BoneOf(*towed, "link1");
        if (hitch && eye)
        {
            const GenericVec3 a = hitch->WorldMatrix().o;
            const GenericVec3 b = eye->WorldMatrix().o;
            const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
            if (dx * dx + dy * dy + dz * dz < kCoupleDistance * kCoupleDistance)
            {
                if (!CanTow(*towing, *towed))
                    return 2;
                SendIfMaster(isMaster, EncodeAttach({towing->id, towed->actorId}));
                CoupleTrailer(*towing, *towed);
                return 1;
            }
        }
        const eOrderServices& services = OrderServices();
        const int32_t gun = services.cannonState ? services.cannonState(*actor) : -1;
        if (gun >= 0 && gun != 1)
        {
            if ((services.cannonBusy && services.cannonBusy(*actor)) || !services.makeCannonStateOrder)
                return 2;
            eOrder* limber = services.makeCannonStateOrder(1);
            if (!limber)
                return 2;
            SetChild(limber);
            return 0;
        }
        if (!actor->Chassis().CanMove())
            return 2;
        eBone* goal = BoneOf(*aim, HasGenericTag(*aim, "tractor") ? "link2" : "link1");
        if (!goal)
            return 2;
        const GenericVec3 at = goal->WorldMatrix().o;
        SetChild(MakeMoveTaskOrder({at.x, at.y}, 0));
        return 0;
    }

    void eAttach::Read(eSDLReader& reader) { target.Set(ReadEntity(reader)); }

    void eAttach::Write(eSDLWriter& writer) const { WriteEntity(writer, target.Get()); }

    eOrder* MakeAttachOrder(eGameEntity* entity) { return new eAttach(entity); }

    // --- eDetach -------------------------------------------------------------------------------

    int32_t eDetach::Exec(int32_t mode)
    {
        if (mode == 2)
            return 1;
        if (!actor)
            return 2;
        if (mode == 0)
            isMaster = Entity::IsServerProcessMaster();
        if (actor->Chassis().quantState & Actor::eChassis::StateMoving)
            return 0;
        if (!IsTowing(*actor))
            return 2;
        SendIfMaster(isMaster, EncodeDetach(actor->id));
        UncoupleTrailers(*actor);
        return 1;
    }

    eOrder* MakeDetachOrder() { return new eDetach; }

    // --- eFollowAnimation ----------------------------------------------------------------------

    int32_t eFollowAnimation::Exec(int32_t mode)
    {
        if (!actor)
            return mode == 2 ? 1 : 2;
        Actor::eChassis& chassis = actor->Chassis();
        if (mode == 2)
        {
            chassis.flags &= ~uint32_t(Actor::eChassis::ExternalPlacement);
            return 1;
        }
        if (mode == 0)
        {
            flags |= STOP_NEEDED;
            chassis.flags |= Actor::eChassis::ExternalPlacement;
        }
        if (!chassis.CanDrive())
            return 2;
        auto* carrier = entityId < 0 ? nullptr : dynamic_cast<eGameEntity*>(Scene::FindRegisteredEntity(uint32_t(entityId)));
        eBone* on = carrier ? BoneOf(*carrier, bone.c_str()) : nullptr;
        if (!on)
            return 2;
        const Matrix4x3& world = on->WorldMatrix();
        actor->placement.x = world.x;
        actor->placement.y = {-world.y.x, -world.y.y, -world.y.z};
        actor->placement.z = world.z;
        actor->placement.o = world.o;
        actor->SetMatrix(3, 0);
        return 0;
    }

    void eFollowAnimation::Read(eSDLReader& reader)
    {
        // The id names an entity of the save, which this scene may have renumbered.
        const int32_t saved = reader.ReadInteger();
        entityId = -1;
        if (saved >= 0)
        {
            uint32_t id = uint32_t(saved);
            Scene::RemapEntityId(id);
            entityId = int32_t(id);
        }
        bone = reader.ReadString();
        if (bone.size() > kMaxBoneName)
            reader.ReportError("eFollowAnimation", reader.CurrentLine(), "name too long");
    }

    void eFollowAnimation::Write(eSDLWriter& writer) const { writer.WriteInt32(entityId).WriteString(bone); }

    eOrder* MakeFollowAnimationOrder(int32_t entityId, const std::string& bone) { return new eFollowAnimation(entityId, bone); }

    // --- commands ------------------------------------------------------------------------------

    Entity::eCommand EncodeExamineBegin(const eExaminePayload& payload)
    {
        Entity::eCommand command;
        command.id = kExamineBeginCommand;
        Entity::PutU32(command.payload, payload.examiner);
        Entity::PutU32(command.payload, payload.examined);
        Entity::PutU8(command.payload, payload.inside ? 1 : 0);
        Entity::PutU8(command.payload, payload.direct ? 1 : 0);
        return command;
    }

    Entity::eCommand EncodeActorTalk(const eTalkPayload& payload)
    {
        Entity::eCommand command;
        command.id = kActorTalkCommand;
        Entity::PutU32(command.payload, payload.actor);
        Entity::PutString(command.payload, payload.phrase);
        return command;
    }

    Entity::eCommand EncodeAttach(const eAttachPayload& payload)
    {
        Entity::eCommand command;
        command.id = kAttachCommand;
        Entity::PutU32(command.payload, payload.host);
        Entity::PutU16(command.payload, payload.trailerActorId);
        return command;
    }

    Entity::eCommand EncodeDetach(uint32_t actor)
    {
        Entity::eCommand command;
        command.id = kDetachCommand;
        Entity::PutU32(command.payload, actor);
        return command;
    }

    bool DecodeExamineBegin(const Entity::eCommand& command, eExaminePayload& payload)
    {
        Entity::ePayloadReader in(command.payload);
        eExaminePayload read;
        uint8_t inside = 0, direct = 0;
        if (command.id != kExamineBeginCommand || !in.U32(read.examiner) || !in.U32(read.examined) || !in.U8(inside) ||
            !in.U8(direct) || !in.Done() || inside > 1 || direct > 1)
            return false;
        read.inside = inside != 0;
        read.direct = direct != 0;
        payload = read;
        return true;
    }

    bool DecodeActorTalk(const Entity::eCommand& command, eTalkPayload& payload)
    {
        Entity::ePayloadReader in(command.payload);
        eTalkPayload read;
        if (command.id != kActorTalkCommand || !in.U32(read.actor) || !in.String(read.phrase) || !in.Done())
            return false;
        payload = std::move(read);
        return true;
    }

    bool DecodeAttach(const Entity::eCommand& command, eAttachPayload& payload)
    {
        Entity::ePayloadReader in(command.payload);
        eAttachPayload read;
        if (command.id != kAttachCommand || !in.U32(read.host) || !in.U16(read.trailerActorId) || !in.Done())
            return false;
        payload = read;
        return true;
    }

    bool DecodeDetach(const Entity::eCommand& command, uint32_t& actor)
    {
        Entity::ePayloadReader in(command.payload);
        uint32_t read = 0;
        if (command.id != kDetachCommand || !in.U32(read) || !in.Done())
            return false;
        actor = read;
        return true;
    }

    namespace
    {
        template <class T>
        T* Registered(uint32_t id, uint16_t command)
        {
            auto* found = dynamic_cast<T*>(Entity::FindRegisteredEntity(id));
            if (!found)
                WarningString(eReportPlace{"eOrderCommand", 0},
                              eFormat("command %d for %d: no such entity").Arg(int32_t(command)).Arg(int32_t(id)).Text());
            return found;
        }

        bool OnExamineBegin(const Entity::eCommand& command)
        {
            eExaminePayload payload;
            if (!DecodeExamineBegin(command, payload))
                return false;
            eActor* examiner = Registered<eActor>(payload.examiner, command.id);
            eGameEntity* examined = Registered<eGameEntity>(payload.examined, command.id);
            if (!examiner || !examined)
                return false;
            if (OrderServices().beginExamine)
                OrderServices().beginExamine(*examiner, *examined, payload.inside, payload.direct);
            return true;
        }

        bool OnActorTalk(const Entity::eCommand& command)
        {
            eTalkPayload payload;
            if (!DecodeActorTalk(command, payload))
                return false;
            eActor* actor = Registered<eActor>(payload.actor, command.id);
            if (!actor)
                return false;
            ActorTalk(*actor, payload.phrase);
            return true;
        }

        bool OnAttach(const Entity::eCommand& command)
        {
            eAttachPayload payload;
            if (!DecodeAttach(command, payload))
                return false;
            eActor* towing = Registered<eActor>(payload.host, command.id);
            auto* towed = dynamic_cast<eActor*>(Scene::FindActorById(payload.trailerActorId));
            if (!towing || !towed || towed == towing)
                return false;
            CoupleTrailer(*towing, *towed);
            return true;
        }

        bool OnDetach(const Entity::eCommand& command)
        {
            uint32_t id = 0;
            if (!DecodeDetach(command, id))
                return false;
            eActor* actor = Registered<eActor>(id, command.id);
            if (!actor)
                return false;
            UncoupleTrailers(*actor);
            return true;
        }
    }

    void InstallBasicOrderCommandHandlers()
    {
        Entity::SetCommandHandler(kExamineBeginCommand, &OnExamineBegin);
        Entity::SetCommandHandler(kActorTalkCommand, &OnActorTalk);
        Entity::SetCommandHandler(kAttachCommand, &OnAttach);
        Entity::SetCommandHandler(kDetachCommand, &OnDetach);
    }
}
