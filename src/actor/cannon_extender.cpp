#include "actor/cannon_extender.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "actor/actor.h"
#include "actor/brain/brain.h"
#include "actor/locomotion/chassis_vehicle.h"
#include "actor/order/animation_orders.h"
#include "actor/order/order.h"
#include "actor/order/order_registry.h"
#include "actor/order/order_services.h"
#include "actor/weapon/weaponry.h"
#include "base/quant_control.h"
#include "base/syncer.h"
#include "base/unit_constants.h"
#include "core/report.h"
#include "data/dda/accessors.h"
#include "data/sdl_reader.h"
#include "data/sdl_writer.h"
#include "entity/command/command_encoding.h"
#include "entity/command/entity_command.h"
#include "entity/entity_network.h"
#include "entity/interaction/interaction_conditions.h"
#include "entity/interaction/interaction_table.h"
#include "entity/interaction/revolute_bone.h"
#include "entity/linker.h"
#include "entity/skeleton.h"
#include "entity/volume.h"
#include "entity/volume_generic.h"

namespace Order
{
    // Moves a gun to a state; it waits while the switch animation plays.
    class eCannonState : public eSingleOrder
    {
    public:
        eCannonState() = default;
        explicit eCannonState(int32_t wanted) : wanted(wanted) {}
        const char* Name() const override { return "eCannonState"; }
        void BindOwner(eOrdered*) override
        {
            if (!dynamic_cast<eActor*>(owner))
                owner = nullptr;
        }
        void Read(eSDLReader& reader) override
        {
            wanted = reader.ReadInteger();
            if (!Entity::eCannonExtender::IsState(wanted))
                reader.ReportError("eCannonState", 0, "unknown cannon state");
        }
        void Write(eSDLWriter& writer) const override { writer.WriteInt32(wanted); }
        int32_t Exec(int32_t mode) override
        {
            auto* actor = dynamic_cast<eActor*>(owner);
            Entity::eCannonExtender* gun = Entity::CannonExtenderOf(actor);
            if (!gun || !gun->IsSwitchable())
                return 2;
            if (mode != 0 && mode != 1)
                return 1;
            if (gun->IsSwitchAnimationPlaying())
                return 0;
            if (gun->state == wanted)
                return 1;
            gun->SetState(wanted);
            return 0;
        }

        int32_t wanted = 0;
    };

    // Ends at once; its end counts the gun's running crew animations down.
    class eAnimationCompleted : public eSingleOrder
    {
    public:
        eAnimationCompleted() = default;
        explicit eAnimationCompleted(std::shared_ptr<int32_t> counter) : counter(std::move(counter)) {}
        ~eAnimationCompleted() override
        {
            if (counter)
                --*counter;
        }
        const char* Name() const override { return "eAnimationCompleted"; }
        void BindOwner(eOrdered*) override
        {
            if (!dynamic_cast<eActor*>(owner))
                owner = nullptr;
        }
        int32_t Exec(int32_t) override { return 1; }

        std::shared_ptr<int32_t> counter;
    };

    namespace
    {
        eOrderRegistration cannonStateRegistration("eCannonState", []() -> eOrder* { return new eCannonState; });
        eOrderRegistration animationCompletedRegistration("eAnimationCompleted", []() -> eOrder* { return new eAnimationCompleted; });
    }
}

namespace CannonDetail
{
    const char* const kSource = "eCannonExtender";
    constexpr float kEpsilon = 0.00001f;
    // Bits 2 and 3 double as "saved" and "properties"; 5 would make the block reflected, and the block
    // has a reader of its own.
    const uint32_t kEvents[] = {0, 2, 3, 9, 15, 16, 17, 18, 19};

    Entity::eExtender* CreateCannon() { return eReferenced::New<Entity::eCannonExtender>(); }
    Entity::eExtenderRegistration registration("cannon", &CreateCannon);

    const char* StateName(int32_t state)
    {
        static const char* const kNames[] = {"fire", "move", "trailing"};
        return state >= 0 && state <= 2 ? kNames[state] : "";
    }

    class eCannonStateCommand : public Entity::eEntityCommand<eActor, Entity::eCannonExtender::kStateCommand>
    {
    public:
        int32_t state = 0;

    protected:
        void WriteFields(IO::eStream& stream) const override { stream.WriteValue(state); }
        bool ReadFields(IO::eStream& stream) override { return Entity::ReadPlain(stream, state); }
        bool ExecuteOn(eActor& actor) override
        {
            // A state no gun has is a peer's fault: ignored, the gun stays as it is.
            if (!Entity::eCannonExtender::IsState(state))
            {
                WarningString(eReportPlace{kSource, 0}, "eCannonStateCommand: state out of range");
                return false;
            }
            Entity::eCannonExtender* gun = Entity::CannonExtenderOf(&actor);
            if (gun && gun->state != state)
                gun->SetState(state);
            return true;
        }
    };

    KV_ENTITY_COMMAND(eCannonStateCommand);

    std::string ReadName(eSDLReader& reader) { return reader.Peek(TOKEN_STRING) ? reader.ReadString() : reader.ReadIdentifier(); }

    void ReadAnimationList(eSDLReader& reader, std::vector<eTag>& list)
    {
        list.clear();
        while (reader.Peek(TOKEN_STRING) || reader.Peek(TOKEN_IDENTIFIER))
        {
            if (list.size() >= Entity::eCannonExtender::kMaxAnimations)
                reader.ReportError(kSource, 0, "too many animations");
            list.emplace_back(ReadName(reader));
        }
    }

    void WriteNames(eSDLWriter& writer, const char* word, const std::vector<eTag>& list)
    {
        writer.BeginBlock().WriteWord(word);
        for (const eTag& name : list)
            writer.WriteString(name.ToString());
        writer.EndBlock();
    }

    void WriteCrew(eSDLWriter& writer, const char* word, const Entity::eCrewPlaces& crew, const eTag* obstacle)
    {
        writer.BeginBlock().WriteWord(word).BeginBlock().WriteWord("workers");
        for (const eTag& name : crew.names)
            writer.WriteString(name.ToString());
        if (crew.minWorkers != 1)
            writer.WriteWord("minworkers").WriteInt32(crew.minWorkers);
        writer.EndBlock();
        if (obstacle && !obstacle->IsEmpty())
            writer.BeginBlock().WriteWord("obstacle").WriteString(obstacle->ToString()).EndBlock();
        writer.EndBlock().NewLine();
    }

    bool SameCrew(const Entity::eCrewPlaces& a, const Entity::eCrewPlaces& b) { return a.names == b.names && a.minWorkers == b.minWorkers; }

    // Switches the volumes whose definition carries the tag on or off.
    void SetTaggedVolumesActive(eGameEntity& entity, const eTag& tag, bool on)
    {
        for (Entity::eVolume& volume : entity.volumes)
        {
            const Entity::eVolumeGeneric* definition = volume.Definition();
            if (definition && std::find(definition->tags.begin(), definition->tags.end(), tag) != definition->tags.end())
                volume.SetDisabled(!on);
        }
    }

    eGameEntity* OccupantOf(Entity::ePlacer& placer, const eTag& placeName)
    {
        Entity::ePlace* place = placer.GetPlace(placeName);
        return place ? place->occupant.Get() : nullptr;
    }

    float Sign(float value) { return value < 0.0f ? -1.0f : 1.0f; }

    // The actors seated at the places below the smaller count of places and animations.
    template <class Visit>
    void ForEachCrewMember(eGameEntity* gun, const Entity::eCrewPlaces& places, const std::vector<eTag>& animations, Visit visit)
    {
        Entity::ePlacer* placer = Entity::PlacerOf(gun);
        if (!placer)
            return;
        const size_t count = std::min(animations.size(), places.names.size());
        for (size_t i = 0; i < count; ++i)
            if (auto* crew = dynamic_cast<eActor*>(OccupantOf(*placer, places.names[i])))
                visit(i, *crew);
    }

    // Crew animations run after what the soldier is doing, even when he is locked for orders.
    void GiveCrewOrder(eActor& crew, Order::eOrder* order)
    {
        Order::eOrderFlags flags;
        flags.flags = Order::eOrderFlags::FORCE | Order::eOrderFlags::BOTTOM;
        crew.AddOrder(order, flags);
    }

    // The pivot's angle in hundredths of a radian: what the obstacle check compares.
    int16_t PivotState(const eRevoluteBone& pivot)
    {
        const float hundredths = std::clamp(pivot.angle * 100.0f, -32000.0f, 32000.0f);
        return std::isfinite(hundredths) ? int16_t(std::lround(hundredths)) : int16_t(0);
    }
}

namespace Entity
{
    bool HasChangedNoticeably(float value, float& last)
    {
        if (std::fabs(last - value) <= CannonDetail::kEpsilon)
            return false;
        if (std::fabs(value) < CannonDetail::kEpsilon)
        {
            last = 0.0f;
            return true;
        }
        if (std::fabs((last - value) / value) > 0.02f)
        {
            last = value;
            return true;
        }
        return false;
    }

    eCannonExtender* CannonExtenderOf(const eGameEntity* entity)
    {
        static const eTag kName("cannon");
        return entity ? dynamic_cast<eCannonExtender*>(entity->FindExtender(kName)) : nullptr;
    }

    void RequestCannonState(eActor& actor, uint32_t options, int32_t state)
    {
        static const eTag kTag("cannon");
        if (!actor.generic || !actor.generic->genericTags.Contains(kTag))
            return;
        Order::eOrderFlags flags;
        flags.flags = (options & 2) ? Order::eOrderFlags::TOP : Order::eOrderFlags::BOTTOM;
        actor.AddOrder(new Order::eCannonState(state), flags);
    }

    void InstallCannonServices()
    {
        Order::OrderServices().cannonState = [](const eActor& actor) {
            const eCannonExtender* gun = CannonExtenderOf(&actor);
            return gun ? gun->state : -1;
        };
        Order::OrderServices().cannonBusy = [](const eActor& actor) {
            const eCannonExtender* gun = CannonExtenderOf(&actor);
            return gun && (!gun->IsSwitchable() || gun->IsSwitchAnimationPlaying());
        };
        Order::OrderServices().makeCannonStateOrder = [](int32_t state) -> Order::eOrder* { return new Order::eCannonState(state); };
        Interaction::ConditionServices().cannonState = [](const eGameEntity& entity) {
            const eCannonExtender* gun = CannonExtenderOf(&entity);
            return gun ? gun->state : -1;
        };
    }

    namespace
    {
        const bool servicesInstalled = (InstallCannonServices(), true);
    }

    eCannonExtender::eCannonExtender()
    {
        name = eTag("cannon");
        fireCrew.names = {eTag("gunner"), eTag("commander")};
        moveCrew.names = {eTag("driver1"), eTag("driver2")};
        trailingCrew.names = {eTag("seat1"), eTag("seat2")};
        for (uint32_t id : CannonDetail::kEvents)
            Subscribe(id, true);
    }

    eResource* eCannonExtender::CreateSameClass() const { return eReferenced::New<eCannonExtender>(); }

    void eCannonExtender::CopyFrom(const eResource& source, uint32_t mode)
    {
        eExtender::CopyFrom(source, mode);
        const auto* from = dynamic_cast<const eCannonExtender*>(&source);
        if (!from)
            return;
        state = from->state;
        fireCrew = from->fireCrew;
        fireObstacle = from->fireObstacle;
        moveCrew = from->moveCrew;
        moveObstacle = from->moveObstacle;
        trailingCrew = from->trailingCrew;
        moveAnimations = from->moveAnimations;
        fireAnimations = from->fireAnimations;
        aimAnimations = from->aimAnimations;
        reloadAnimations = from->reloadAnimations;
        switchAnimation = from->switchAnimation;
        rotateBone = from->rotateBone;
        disabled = from->disabled;
        rotateLimit = from->rotateLimit;
        rotateLimitDegrees = from->rotateLimitDegrees;
        hasMoved = from->hasMoved;
    }

    eActor* eCannonExtender::OwnerActor() const { return dynamic_cast<eActor*>(owner); }

    eRevoluteBone* eCannonExtender::RotateBone() const
    {
        if (!owner || !owner->skeleton)
            return nullptr;
        return dynamic_cast<eRevoluteBone*>(owner->skeleton->FindBone(rotateBone));
    }

    // ---- state ----------------------------------------------------------------------------------

    void eCannonExtender::SetState(int32_t newState)
    {
        const int32_t old = state;
        state = newState;
        if (!owner || !owner->HasFlag(eEntity::SPAWNED))
            return;
        eActor* actor = OwnerActor();
        if (IsServerProcessMaster() && actor)
        {
            CannonDetail::eCannonStateCommand command;
            command.SetTarget(actor);
            command.state = newState;
            command.Send();
        }
        ApplyStatePlaces();
        switch (newState)
        {
        case StateMove:
            if (old == StateTrailing)
            {
                MoveCrew(trailingCrew, moveCrew);
                break;
            }
            owner->Animations().Play(switchAnimation, ANM_START, 1.0f, 0, ANM_ANY_VARIANT);
            MoveCrew(fireCrew, moveCrew);
            if (eRevoluteBone* bone = RotateBone())
            {
                // The whole gun turns to where the barrel points; the barrel stays straight ahead.
                Matrix4x3 matrix = owner->placement;
                const float c = std::cos(bone->angle);
                const float s = std::sin(bone->angle);
                const GenericVec3 x = matrix.x * c + matrix.y * s;
                const GenericVec3 y = matrix.y * c - matrix.x * s;
                const float xLength = Length(x);
                const float yLength = Length(y);
                if (xLength > CannonDetail::kEpsilon && yLength > CannonDetail::kEpsilon)
                {
                    matrix.x = x * (1.0f / xLength);
                    matrix.y = y * (1.0f / yLength);
                    owner->SetPlacement(matrix, 0);
                }
                bone->angle = 0.0f;
                bone->goal = 0.0f;
                bone->minAngle = 0.0f;
                bone->maxAngle = 0.0f;
            }
            break;
        case StateTrailing: MoveCrew(moveCrew, trailingCrew); break;
        case StateFire:
            PlayPushAnimations(false);
            owner->Animations().Play(switchAnimation, ANM_START | ANM_REVERSE, -1.0f, 0, ANM_ANY_VARIANT);
            MoveCrew(moveCrew, fireCrew);
            ApplyRotateLimit();
            break;
        default: break;
        }
    }

    bool eCannonExtender::IsSwitchable() const
    {
        if (disabled || state == StateTrailing || moveCrew.names.empty())
            return false;
        const eActor* actor = OwnerActor();
        return !(actor && actor->HasRealWeaponry() && actor->Weaponry().IsManual());
    }

    bool eCannonExtender::IsSwitchAnimationPlaying() const
    {
        if (!owner || switchAnimation.IsEmpty())
            return false;
        const Bone::eAnimator* animator = owner->Animations().Find(switchAnimation);
        return animator && animator->IsActive();
    }

    void eCannonExtender::ApplyStatePlaces()
    {
        if (!owner)
            return;
        ApplyStateObstacle();
        if (ePlacer* placer = PlacerOf(owner))
        {
            const auto enable = [placer](const eCrewPlaces& crew, bool on) {
                for (const eTag& placeName : crew.names)
                    if (ePlace* place = placer->GetPlace(placeName))
                        place->flags = on ? place->flags & ~ePlace::DISABLED : place->flags | ePlace::DISABLED;
            };
            // The trailing seats may share names with the others: the state's own set comes last.
            enable(fireCrew, false);
            enable(moveCrew, false);
            enable(trailingCrew, false);
            if (state == StateFire)
                enable(fireCrew, true);
            else if (state == StateMove)
                enable(moveCrew, true);
            else if (state == StateTrailing)
                enable(trailingCrew, true);
        }
        SetUpdate(state == StateFire || state == StateMove);
    }

    void eCannonExtender::ApplyStateObstacle()
    {
        if (!owner || fireObstacle.IsEmpty() || moveObstacle.IsEmpty())
            return;
        const bool firing = state == StateFire;
        CannonDetail::SetTaggedVolumesActive(*owner, firing ? moveObstacle : fireObstacle, false);
        CannonDetail::SetTaggedVolumesActive(*owner, firing ? fireObstacle : moveObstacle, true);
    }

    void eCannonExtender::MoveCrew(const eCrewPlaces& from, const eCrewPlaces& to)
    {
        if (IsServerProcessClient() || !owner)
            return;
        ePlacer* placer = PlacerOf(owner);
        if (!placer)
            return;
        const size_t count = std::min(from.names.size(), to.names.size());
        for (size_t i = 0; i < count; ++i)
        {
            const int16_t source = placer->IndexOfPlace(from.names[i]);
            const int16_t target = placer->IndexOfPlace(to.names[i]);
            if (source < 0 || target < 0 || source == target)
                continue;
            // A place that is taken keeps its occupant: the mover stays where he was rather than
            // being unseated into nowhere.
            if (!placer->places[size_t(source)].IsOccupied() || placer->places[size_t(target)].IsOccupied())
                continue;
            placer->MoveOccupant(source, target);
        }
    }

    void eCannonExtender::ApplyRotateLimit()
    {
        eRevoluteBone* bone = RotateBone();
        if (!bone)
            return;
        const float limit = rotateLimit < 0.0f ? 3.14159265f : rotateLimit;
        bone->minAngle = -limit;
        bone->maxAngle = limit;
    }

    // ---- crew animations ------------------------------------------------------------------------

    void eCannonExtender::PlayCrewAnimations(const eCrewPlaces& places, const std::vector<eTag>& animations, bool reverse)
    {
        PlayMoveAnimations(false);
        CannonDetail::ForEachCrewMember(owner, places, animations, [&](size_t i, eActor& crew) {
            if (animations[i].IsEmpty())
                return;
            if (*runningAnimations == 0 && crew.Brain())
                crew.Brain()->Reset(3);
            Order::eAnimationListParams params;
            params.animations = animations[i].ToString();
            params.speed = reverse ? -1.0f : 1.0f;
            CannonDetail::GiveCrewOrder(crew, Order::MakePlayAnimationsOrder(params, 0));
            ++*runningAnimations;
            CannonDetail::GiveCrewOrder(crew, new Order::eAnimationCompleted(runningAnimations));
        });
    }

    void eCannonExtender::PlayPushAnimations(bool on)
    {
        *runningAnimations = 0;
        eActor* gun = OwnerActor();
        if (!gun)
            return;
        CannonDetail::ForEachCrewMember(owner, moveCrew, moveAnimations, [&](size_t i, eActor& crew) {
            if (crew.Brain())
                crew.Brain()->Reset(3);
            if (!on)
                return;
            // Each pusher walks at his own ground speed: the gun's speed along his facing plus the
            // turn carried out to where he stands, on his side of the gun.
            const GenericVec2 heading = gun->Chassis().heading;
            const GenericVec3& facing = crew.placement.x;
            const float linear = lastSpeed * Units::kMpsPerUnitPerQuant * CannonDetail::Sign(heading.x * facing.x + heading.y * facing.y);
            const GenericVec3 offset = crew.placement.o - gun->placement.o;
            const float distance = Length(offset) * Units::kMetresPerUnit;
            const float turning = distance * lastTurn * Units::kQuantsPerSecond * CannonDetail::Sign(Dot(offset, gun->placement.y));
            CannonDetail::GiveCrewOrder(crew, Order::MakePlayAnimationOrder(moveAnimations[i].ToString(), linear + turning, 258, false, 0));
        });
    }

    void eCannonExtender::PlayMoveAnimations(bool on)
    {
        if (*runningAnimations > 0)
            return;
        CannonDetail::ForEachCrewMember(owner, moveCrew, moveAnimations, [&](size_t i, eActor& crew) {
            if (moveAnimations[i].IsEmpty())
                return;
            if (crew.Brain())
                crew.Brain()->Reset(3);
            if (on)
                CannonDetail::GiveCrewOrder(crew, Order::MakePlayAnimationOrder(moveAnimations[i].ToString(), 1.0f, 258, false, 0));
        });
    }

    // ---- events ---------------------------------------------------------------------------------

    void eCannonExtender::OnRegistered()
    {
        gunEvent = mgunEvent = -1;
        if (const Interaction::eEntityTable* table = Interaction::TableOf(*owner))
        {
            const uint16_t gun = table->EffectColumn(eTag("gun"));
            const uint16_t mgun = table->EffectColumn(eTag("mgun"));
            gunEvent = gun == Interaction::kNoColumn ? int16_t(-1) : int16_t(gun);
            mgunEvent = mgun == Interaction::kNoColumn ? int16_t(-1) : int16_t(mgun);
        }
        HookInteraction(eTag("gun"));
        HookInteraction(eTag("mgun"));
        ApplyStatePlaces();
        if (state == StateFire)
            ApplyRotateLimit();
        else
            owner->Animations().JumpToEnd(switchAnimation, 0);
        if (eActor* actor = OwnerActor(); actor && !moveCrew.names.empty())
        {
            Actor::eCrewPlaces places;
            places.names = moveCrew.names;
            places.minimum = moveCrew.minWorkers;
            actor->Chassis().SetCrewPlaces(places);
        }
        lastSpeedCheck = Core::CurrentQuant();
    }

    void eCannonExtender::OnLinkChanged()
    {
        if (IsServerProcessClient() || !owner)
            return;
        int32_t wanted = state;
        const int32_t link = owner->IsLinked() ? owner->Linker().kind : LINK_NONE;
        if (link == 0 && !moveCrew.names.empty())
            wanted = StateMove;
        else if (link == LINK_TRAILER)
            wanted = StateTrailing;
        if (wanted != state)
            SetState(wanted);
    }

    void eCannonExtender::Update()
    {
        ePlacer* placer = PlacerOf(owner);
        if (state == StateMove && !IsServerProcessClient())
        {
            bool manned = false;
            if (placer)
                for (const ePlace& place : placer->places)
                    manned = manned || place.IsOccupied();
            if (!manned)
            {
                SetState(StateFire);
                return;
            }
        }
        const int32_t now = Core::CurrentQuant();
        if (now - lastSpeedCheck > Core::SecondsToQuants(0.2f))
        {
            lastSpeedCheck = now;
            eActor* actor = OwnerActor();
            if (auto* vehicle = actor ? dynamic_cast<Actor::eChassisVehicle*>(&actor->Chassis()) : nullptr)
            {
                const float speed = std::fabs(vehicle->currentSpeed);
                const float turn = vehicle->currentTurnSpeed;
                const bool speedChanged = HasChangedNoticeably(speed, lastSpeed);
                const bool turnChanged = HasChangedNoticeably(turn, lastTurn);
                if (speedChanged || turnChanged)
                    PlayPushAnimations(vehicle->CanMove() && (std::fabs(speed) >= CannonDetail::kEpsilon || std::fabs(turn) >= CannonDetail::kEpsilon));
            }
        }
        const int32_t period = Core::SecondsToQuants(0.5f);
        if (obstacleCheckNext == 0)
            obstacleCheckNext = now + period;
        else if (now >= obstacleCheckNext)
        {
            obstacleCheckNext += period;
            if (pivotBone && CannonDetail::PivotState(*pivotBone) != pivotState)
            {
                pivotState = CannonDetail::PivotState(*pivotBone);
                if (state == StateFire)
                {
                    owner->RebuildObstacleAreas(true);
                    ++obstacleRebuilds;
                }
            }
        }
    }

    void eCannonExtender::OnEvent(const eExtenderEventRecord& record)
    {
        if (!owner)
            return;
        switch (record.id)
        {
        case EE_PLACED: OnRegistered(); break;
        case EE_NOTIFY_7:
            pivotBone = owner->skeleton ? dynamic_cast<eRevoluteBone*>(owner->skeleton->FindBone(eTag("pivot_front"))) : nullptr;
            break;
        case EE_UPDATE:
            if (state == StateFire || state == StateMove)
                Update();
            break;
        case EE_INACTIVE:
        case EE_ACTOR_13: ApplyStateObstacle(); break;
        case EE_CREW_ACCURACY:
            // The leaving soldier comes by id: a record never carries an address that may be gone.
            if (auto* soldier = dynamic_cast<eActor*>(FindRegisteredEntity(uint32_t(record.payload))); soldier && soldier->Brain())
                soldier->Brain()->Reset(3);
            break;
        case EE_LINK: OnLinkChanged(); break;
        case EE_ACTOR_39: PlayCrewAnimations(fireCrew, reloadAnimations, (record.payload & 4) != 0); break;
        default: break;
        }
    }

    void eCannonExtender::OnInteraction(uint16_t eventId, Interaction::eInfo&) { OnInteractionEvent(eventId); }

    void eCannonExtender::OnInteractionEvent(uint16_t eventId)
    {
        if ((gunEvent >= 0 && eventId == uint16_t(gunEvent)) || (mgunEvent >= 0 && eventId == uint16_t(mgunEvent)))
            PlayCrewAnimations(fireCrew, fireAnimations, false);
    }

    // ---- properties and block text -----------------------------------------------------------------

    void eCannonExtender::Properties()
    {
        std::string name = CannonDetail::StateName(state);
        if (DDA::Property("state", name).Assigned())
        {
            // A name no state has leaves the gun as it is: a gun in no state neither updates nor
            // saves its state.
            const int32_t wanted = Interaction::CannonStateByName(name);
            if (IsState(wanted) && wanted != state)
                SetState(wanted);
        }
        DDA::Property("disable", disabled);
        DDA::Property("hasMoved", hasMoved);
    }

    void eCannonExtender::ReadGroup(eSDLReader& reader, const std::string& word)
    {
        while (reader.Peek(TOKEN_BLOCK_START))
        {
            reader.ReadBlockStart();
            const std::string part = reader.ReadIdentifier(true);
            if (word == "animation")
            {
                if (part == "switch")
                    switchAnimation = eTag(CannonDetail::ReadName(reader));
                else if (part == "move" || part == "drivers")
                    CannonDetail::ReadAnimationList(reader, moveAnimations);
                else if (part == "fire" || part == "gunners")
                    CannonDetail::ReadAnimationList(reader, fireAnimations);
                else if (part == "aim" || part == "aimers")
                    CannonDetail::ReadAnimationList(reader, aimAnimations);
                else if (part == "reload")
                    CannonDetail::ReadAnimationList(reader, reloadAnimations);
                else
                    reader.ReportError(CannonDetail::kSource, 0, "unexpected token");
            }
            else
            {
                eCrewPlaces& crew = word == "move" ? moveCrew : word == "attack" ? fireCrew : trailingCrew;
                eTag* obstacle = word == "move" ? &moveObstacle : word == "attack" ? &fireObstacle : nullptr;
                if (part == "workers")
                    crew.Read(reader);
                else if (part == "obstacle" && obstacle)
                    *obstacle = eTag(CannonDetail::ReadName(reader));
                else
                    reader.ReportError(CannonDetail::kSource, 0, "unexpected token");
            }
            reader.ReadBlockEnd();
        }
    }

    void eCannonExtender::ReadBlock(int32_t phase, eSDLReader& reader)
    {
        if (phase != 0)
            return;
        const std::string word = reader.ReadIdentifier(true);
        if (word == "state")
        {
            const int32_t wanted = Interaction::CannonStateByName(CannonDetail::ReadName(reader));
            if (!IsState(wanted))
                reader.ReportError(CannonDetail::kSource, 0, "unknown cannon state");
            if (wanted != state)
                SetState(wanted);
        }
        else if (word == "disable")
            disabled = reader.ReadBool();
        else if (word == "hasmoved")
            hasMoved = reader.ReadBool();
        else if (word == "rotate_bone")
            rotateBone = eTag(CannonDetail::ReadName(reader));
        else if (word == "rotate_ik_limit")
        {
            const float degrees = ReadFiniteNumber(reader, CannonDetail::kSource);
            rotateLimitDegrees = degrees < 0.0f ? -1.0f : std::min(degrees, 180.0f);
            rotateLimit = degrees < 0.0f ? -1.0f : rotateLimitDegrees * Units::kRadiansPerDegree;
        }
        else if (word == "animation" || word == "move" || word == "attack" || word == "trailing")
            ReadGroup(reader, word);
        else if (word == "ik")
            // Bone limits belong to the gun's skeleton, which reads its own.
            while (reader.Peek(TOKEN_BLOCK_START))
                reader.SkipBlock(false);
        else
            reader.ReportError(CannonDetail::kSource, 0, "unexpected token");
    }

    void eCannonExtender::Write(eSDLWriter& writer, const eResource* prototype)
    {
        eExtender::Write(writer, prototype);
        const auto* base = dynamic_cast<const eCannonExtender*>(prototype);
        if (!base || base->state != state)
            if (const char* stateName = CannonDetail::StateName(state); *stateName)
                writer.BeginBlock().WriteWord("state").WriteString(stateName).EndBlock().NewLine();
        if (!base || base->disabled != disabled)
            writer.BeginBlock().WriteWord("disable").WriteBool(disabled).EndBlock().NewLine();
        if (!base || base->hasMoved != hasMoved)
            writer.BeginBlock().WriteWord("hasMoved").WriteBool(hasMoved).EndBlock().NewLine();
        if (!base || base->rotateBone != rotateBone)
            writer.BeginBlock().WriteWord("rotate_bone").WriteString(rotateBone.ToString()).EndBlock().NewLine();
        if ((!base || base->rotateLimitDegrees != rotateLimitDegrees) && rotateLimitDegrees >= 0.0f)
            writer.BeginBlock().WriteWord("rotate_ik_Limit").WriteFloat(rotateLimitDegrees).EndBlock().NewLine();
        if (!base || base->switchAnimation != switchAnimation || base->moveAnimations != moveAnimations ||
            base->fireAnimations != fireAnimations || base->aimAnimations != aimAnimations || base->reloadAnimations != reloadAnimations)
        {
            writer.BeginBlock().WriteWord("animation");
            writer.BeginBlock().WriteWord("switch").WriteString(switchAnimation.ToString()).EndBlock();
            CannonDetail::WriteNames(writer, "move", moveAnimations);
            CannonDetail::WriteNames(writer, "fire", fireAnimations);
            CannonDetail::WriteNames(writer, "aim", aimAnimations);
            CannonDetail::WriteNames(writer, "reload", reloadAnimations);
            writer.EndBlock().NewLine();
        }
        if (!base || !CannonDetail::SameCrew(base->moveCrew, moveCrew) || base->moveObstacle != moveObstacle)
            CannonDetail::WriteCrew(writer, "move", moveCrew, &moveObstacle);
        if (!base || !CannonDetail::SameCrew(base->fireCrew, fireCrew) || base->fireObstacle != fireObstacle)
            CannonDetail::WriteCrew(writer, "attack", fireCrew, &fireObstacle);
        if (!base || !CannonDetail::SameCrew(base->trailingCrew, trailingCrew))
            CannonDetail::WriteCrew(writer, "trailing", trailingCrew, nullptr);
    }

    void eCannonExtender::Sync(eSyncer& syncer) const
    {
        syncer.SyncInt("cannon.state", &state, CannonDetail::kSource, 1);
        syncer.SyncFloat("cannon.lastSpeed", &lastSpeed, CannonDetail::kSource, 2);
        syncer.SyncFloat("cannon.lastTurn", &lastTurn, CannonDetail::kSource, 3);
        syncer.SyncInt("cannon.lastSpeedCheck", &lastSpeedCheck, CannonDetail::kSource, 4);
        syncer.SyncInt("cannon.obstacleCheckNext", &obstacleCheckNext, CannonDetail::kSource, 5);
        syncer.SyncInt("cannon.runningAnimations", runningAnimations.get(), CannonDetail::kSource, 6);
        syncer.SyncBool("cannon.hasMoved", &hasMoved, CannonDetail::kSource, 7);
        // The switch is battle state (a property may set it), and the pivot's last angle decides
        // when the gun's obstacle is rebuilt for the planners.
        syncer.SyncBool("cannon.disabled", &disabled, CannonDetail::kSource, 8);
        const int32_t pivot = pivotState;
        syncer.SyncInt("cannon.pivotState", &pivot, CannonDetail::kSource, 9);
    }
}
