#include "actor/actor_actions.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "actor/actor.h"
#include "actor/actor_conditions.h"
#include "actor/brain/brain.h"
#include "actor/damage/component.h"
#include "actor/locomotion/chassis.h"
#include "actor/vitality.h"
#include "actor/weapon/weapon_place.h"
#include "actor/weapon/weaponry.h"
#include "base/console_writer.h"
#include "core/report.h"
#include "data/sdl_reader.h"
#include "entity/colliders.h"
#include "entity/command/entity_command.h"
#include "entity/entity_network.h"
#include "entity/entity_spawn.h"
#include "entity/interaction/interaction_conditions.h"
#include "entity/interaction/interaction_action.h"
#include "entity/interaction/interaction_info.h"
#include "text/named_values.h"
#include "text/format.h"
#include "scene/scene.h"
#include "text/randomizer.h"

namespace ActorActionsDetail
{
    using namespace Interaction;
    using Actor::ActorActionServices;

    constexpr float kTiny = 0.00001f;
    constexpr float kDegreesToRadians = 0.017453292f;
    // Metres per second into world units per millisecond.
    constexpr float kSpeedScale = 0.02f;
    // The brain's reset of dropped orders.
    constexpr uint32_t kDropOrdersReset = 263;
    // The impregnable bits of the state word; impregnability 2 never dies.
    constexpr uint32_t kImpregnableShift = 15;

    using eNamed = Text::eNamedValue;
    constexpr eNamed kMovementModes[] = {{"slow", 0}, {"normal", 1}, {"fast", 2},  {"walk", 3}, {"bow", 4},
                                         {"assault", 5}, {"sneak", 6}, {"spot", 7}, {"none", -1}};
    constexpr eNamed kMovementTypes[] = {{"normal", 0}, {"crawl", 1}, {"squat", 2}, {"swim", 3}, {"none", -1}};
    constexpr eNamed kKillFlags[] = {{"pistol", 0x1}, {"smg", 0x2},    {"mgun", 0x4}, {"rifle", 0x8},  {"piercing", 0x10},
                                     {"blast", 0x20}, {"front", 0x40}, {"back", 0x80}, {"go", 0x100}, {"run", 0x200}};
    constexpr eNamed kComponentStates[] = {{"repair", Actor::COMPONENT_WORK},
                                           {"break", Actor::COMPONENT_BROKEN},
                                           {"destroy", Actor::COMPONENT_DESTROYED}};

    const Actor::eActorActionServices& Services()
    {
        return ActorActionServices();
    }

    bool OrdinaryClient()
    {
        return Entity::IsServerProcessClient();
    }

    // An optional number; 1 when absent.
    bool ReadSwitch(eSDLReader& reader)
    {
        return reader.Peek(TOKEN_NUMBER) ? reader.ReadNumber() != 0.0f : true;
    }

    float Spread(float value, float spread)
    {
        if (std::fabs(spread) < kTiny)
            return value;
        return (2.0f * XRnd::CurrentRandomizer().Unit() - 1.0f) * spread + value;
    }

    eTag ReadTag(eSDLReader& reader)
    {
        return eTag(reader.ReadString().c_str());
    }

    // Actions on an actor that is a human.
    class eHumanAction : public eActionFor<eActor>
    {
    public:
        void DoFor(eInfo& info, eActor& actor) override
        {
            if (actor.IsHuman())
                DoForHuman(info, actor);
        }
        virtual void DoForHuman(eInfo& info, eActor& human) = 0;
    };

    // ---- components -------------------------------------------------------------------------------

    class eAction_Component : public eAction
    {
    public:
        bool IsSynced() const override { return true; }

    protected:
        static int32_t ReadState(eSDLReader& reader)
        {
            const int32_t state = Text::LookupNamedValue(kComponentStates, reader.ReadIdentifier(true), -1);
            if (state < 0)
                reader.ReportError("eIA_Actor", 0, "Invalid component state");
            return state;
        }
        void Apply(Actor::eComponent& component, eInfo& info) const
        {
            const int32_t before = component.state;
            if (wanted == Actor::COMPONENT_BROKEN && before != Actor::COMPONENT_WORK)
                return;
            component.SetState(wanted, &info);
            if (before == Actor::COMPONENT_WORK && wanted != Actor::COMPONENT_WORK)
            {
                Actor::ComponentDamageNotice notice;
                notice.component = &component;
                notice.state = wanted;
            }
        }

        int32_t wanted = Actor::COMPONENT_WORK;
    };

    class eAction_CurrentComponent : public eAction_Component
    {
    public:
        void Read(eSDLReader& reader) override { wanted = ReadState(reader); }
        void Do(eInfo& info) override
        {
            eActor* actor = EntityAs<eActor>(info);
            Actor::eComponent* component = info.component;
            if (!component && actor)
                component = actor->ComponentOfVolume(info.volume);
            if (component)
                Apply(*component, info);
        }
    };

    class eAction_Components : public eAction_Component
    {
    public:
        void Read(eSDLReader& reader) override
        {
            if (reader.Peek(TOKEN_STRING))
                tags = eTags(reader.ReadString().c_str(), ' ');
            wanted = ReadState(reader);
        }
        void Do(eInfo& info) override
        {
            eActor* actor = EntityAs<eActor>(info);
            if (!actor)
                return;
            std::vector<Actor::eComponent*> chosen;
            for (Actor::eComponent& component : actor->components.components)
                if (component.generic && component.generic->tags.ContainsAll(tags))
                    chosen.push_back(&component);
            if (chosen.size() > 1)
                info.SetBit(INFO_COMPONENTS, true);
            for (Actor::eComponent* component : chosen)
                Apply(*component, info);
        }

    private:
        eTags tags;
    };

    class eAction_DamageReport : public eAction
    {
    public:
        void Read(eSDLReader& reader) override
        {
            tag = ReadTag(reader);
            text = reader.ReadString();
        }
        void Do(eInfo& info) override
        {
            const eActor* actor = EntityAs<eActor>(info);
            if (actor && Actor::IsOwnedByLocalPlayer(actor) && Services().damageReport)
                Services().damageReport(tag, text);
        }

    private:
        eTag tag;
        std::string text;
    };

    // ---- actor switches ---------------------------------------------------------------------------

    class eAction_Die : public eActionFor<eActor>
    {
    public:
        void DoFor(eInfo&, eActor& actor) override
        {
            if (((actor.state >> kImpregnableShift) & 3) == 2)
                return;
            if (Actor::eVitalityExtender* vitality = Actor::Vitality(actor))
                vitality->Die(true);
        }
    };

    class eChassisWork : public eActionFor<eActor>
    {
    public:
        void Read(eSDLReader& reader) override { on = ReadSwitch(reader); }
        void DoFor(eInfo&, eActor& actor) override
        {
            Actor::eChassis& chassis = actor.Chassis();
            if (!chassis.owner)
                return;
            chassis.flags = on ? (chassis.flags & ~uint32_t(Actor::eChassis::Broken)) : (chassis.flags | Actor::eChassis::Broken);
        }

    private:
        bool on = true;
    };

    class eWeaponWork : public eActionFor<eActor>
    {
    public:
        void Read(eSDLReader& reader) override
        {
            place = ReadTag(reader);
            on = ReadSwitch(reader);
        }
        void DoFor(eInfo&, eActor& actor) override
        {
            if (Actor::Weapon::ePlace* found = actor.Weaponry().FindPlace(place))
                found->SetEnabled(on);
        }

    private:
        eTag place;
        bool on = true;
    };

    class eStunned : public eActionFor<eActor>
    {
    public:
        void Read(eSDLReader& reader) override { on = ReadSwitch(reader); }
        void DoFor(eInfo&, eActor& actor) override
        {
            if (Services().setStunned && Services().setStunned(actor, on) && on)
                actor.Stun();
        }

    private:
        bool on = true;
    };

    class eCrewEnable : public eActionFor<eActor>
    {
    public:
        void Read(eSDLReader& reader) override
        {
            const std::string selector = reader.ReadIdentifier(true);
            if (selector != "place" && selector != "group")
                reader.ReportError("eIA_Actor", 0, "unexpected token");
            group = selector == "group";
            name = ReadTag(reader);
            on = ReadSwitch(reader);
        }
        void DoFor(eInfo&, eActor& actor) override
        {
            if (Services().crewEnable)
                Services().crewEnable(actor, group, name, on);
        }

    private:
        bool group = false;
        eTag name;
        bool on = true;
    };

    // Actions that hand an actor to one service slot with an optional name.
    template <void (*Actor::eActorActionServices::*Slot)(eActor&, const eTag&), bool Synced>
    class eNamedActorService : public eActionFor<eActor>
    {
    public:
        void Read(eSDLReader& reader) override
        {
            if (reader.Peek(TOKEN_STRING))
                name = ReadTag(reader);
        }
        void DoFor(eInfo&, eActor& actor) override
        {
            if (const auto slot = Services().*Slot)
                slot(actor, name);
        }
        bool IsSynced() const override { return Synced; }

    private:
        eTag name;
    };

    class eKillCrew : public eNamedActorService<&Actor::eActorActionServices::killCrew, false>
    {
    public:
        void DoFor(eInfo& info, eActor& actor) override
        {
            if (!OrdinaryClient())
                eNamedActorService::DoFor(info, actor);
        }
    };

    template <void (*Actor::eActorActionServices::*Slot)(eActor&), bool Synced>
    class eActorService : public eActionFor<eActor>
    {
    public:
        void DoFor(eInfo&, eActor& actor) override
        {
            if (const auto slot = Services().*Slot)
                slot(actor);
        }
        bool IsSynced() const override { return Synced; }
    };

    class eTalk : public eActionFor<eActor>
    {
    public:
        void Read(eSDLReader& reader) override { talk = ReadTag(reader); }
        void DoFor(eInfo&, eActor& actor) override
        {
            if (Services().talk)
                Services().talk(actor, talk);
        }

    private:
        eTag talk;
    };

    template <void (*Actor::eActorActionServices::*Slot)(const eGameEntity&)>
    class eAttackAction : public eActionFor<eGameEntity>
    {
    public:
        void DoFor(eInfo&, eGameEntity& entity) override
        {
            if (const auto slot = Services().*Slot)
                slot(entity);
        }
    };

    class eAble : public eActionFor<eActor>
    {
    public:
        void Read(eSDLReader& reader) override
        {
            while (reader.Peek(TOKEN_IDENTIFIER) || reader.Peek(TOKEN_STRING))
            {
                const std::string name = reader.Peek(TOKEN_STRING) ? reader.ReadString() : reader.ReadIdentifier(false);
                const eTag tag(name.c_str());
                const std::vector<eTag>& registered = eActorAbles::Registry();
                const auto found = std::find(registered.begin(), registered.end(), tag);
                if (found == registered.end())
                    reader.ReportError("eIA_Actor", 0, "invalid ability");
                pairs.emplace_back(int32_t(found - registered.begin()), ReadSwitch(reader));
            }
        }
        void DoFor(eInfo&, eActor& actor) override
        {
            for (const auto& [bit, on] : pairs)
                actor.ables.Assign(bit, on);
        }
        bool IsSynced() const override { return true; }

    private:
        std::vector<std::pair<int32_t, bool>> pairs;
    };

    class eAction_ResetManualControl : public eActionFor<eActor>
    {
    public:
        void DoFor(eInfo&, eActor& actor) override { actor.ResetManualControl(); }
    };

    class eAction_DropOrders : public eActionFor<eActor>
    {
    public:
        void DoFor(eInfo&, eActor& actor) override
        {
            if (actor.Brain())
                actor.Brain()->Reset(kDropOrdersReset);
        }
    };

    class eAction_MovementLimit : public eActionFor<eActor>
    {
    public:
        void Read(eSDLReader& reader) override
        {
            mode = MovementModeByName(reader.ReadIdentifier(true));
            if (mode < 0)
                reader.ReportError("eIA_Actor", 0, "Invalid movement mode");
        }
        void DoFor(eInfo&, eActor& actor) override
        {
            if (actor.Chassis().owner)
                actor.Chassis().SetMovementModeLimit(mode, false);
        }

    private:
        static int32_t MovementModeByName(const std::string& name) { return Actor::MovementModeByName(name); }
        int32_t mode = 0;
    };

    class eAction_MovementType : public eActionFor<eActor>
    {
    public:
        void Read(eSDLReader& reader) override
        {
            type = Actor::MovementTypeByName(reader.ReadIdentifier(true));
            if (type < 0)
                reader.ReportError("eIA_Actor", 0, "Invalid movement type");
        }
        void DoFor(eInfo&, eActor& actor) override
        {
            if (actor.Chassis().owner)
                actor.Chassis().SetMovementType(type, false);
        }

    private:
        int32_t type = 0;
    };

    class eAction_AutoOperatable : public eActionFor<eActor>
    {
    public:
        void Read(eSDLReader& reader) override { on = ReadSwitch(reader); }
        void DoFor(eInfo&, eActor& actor) override
        {
            actor.actorState = on ? (actor.actorState | eActor::AUTO_OPERATABLE) : (actor.actorState & ~eActor::AUTO_OPERATABLE);
            actor.UpdateOperatable();
        }

    private:
        bool on = true;
    };

    class eAction_Player : public eActionFor<eActor>
    {
    public:
        void Read(eSDLReader& reader) override
        {
            const int32_t index = reader.ReadInteger();
            // Players are bytes; 255 is "none".
            if (index < 0 || index > 255)
                reader.ReportError("eIA_Actor", 0, "invalid parameter");
            player = uint8_t(index);
        }
        void DoFor(eInfo&, eActor& actor) override
        {
            if (actor.Player() != player)
                actor.SetPlayer(player);
        }

    private:
        uint8_t player = 0;
    };

    class eAction_CrewEmit : public eActionFor<eActor>
    {
    public:
        void Read(eSDLReader& reader) override
        {
            if (reader.Peek(TOKEN_IDENTIFIER))
            {
                if (reader.ReadIdentifier(true) == "force")
                    force = true;
                else
                    reader.Unget();
            }
        }
        void DoFor(eInfo&, eActor& actor) override
        {
            if (!OrdinaryClient() && Services().crewEmit)
                Services().crewEmit(actor, force);
        }

    private:
        bool force = false;
    };

    class eAction_AnimatePlace : public eAction
    {
    public:
        void Read(eSDLReader& reader) override
        {
            place = ReadTag(reader);
            animation = ReadTag(reader);
        }
        void Do(eInfo& info) override
        {
            if (info.entity && Services().animatePlace)
                Services().animatePlace(*info.entity, place, animation);
        }

    private:
        eTag place;
        eTag animation;
    };

    class eAction_StuffDetonate : public eAction
    {
    public:
        void Do(eInfo& info) override
        {
            if (!info.entity || (!info.entity->HasFlag(eEntity::LOCAL) && OrdinaryClient()))
                return;
            const GenericVec3 direction = info.Has(INFO_DIRECTION) ? info.direction : GenericVec3{0.0f, 0.0f, 1.0f};
            if (Services().stuffDetonate)
                Services().stuffDetonate(*info.entity, direction);
        }
    };

    class eAction_TakeOff : public eComplexAction
    {
    public:
        void Read(eSDLReader& reader) override
        {
            holder = ReadTag(reader);
            eComplexAction::Read(reader);
        }
        void Do(eInfo& info) override
        {
            eGameEntity* taken = info.entity && Services().takeOff ? Services().takeOff(*info.entity, holder) : nullptr;
            if (!taken)
                return;
            eInfo nested(info);
            nested.SetEntity(taken);
            eComplexAction::Do(nested);
        }

    private:
        eTag holder;
    };

    // ---- humans -----------------------------------------------------------------------------------

    class eAction_KillFlags : public eHumanAction
    {
    public:
        void Read(eSDLReader& reader) override
        {
            while (reader.Peek(TOKEN_IDENTIFIER))
            {
                const std::string word = reader.ReadIdentifier(true);
                if (word == "reset")
                {
                    flags = 0;
                    continue;
                }
                const uint32_t flag = Actor::HumanKillFlagByName(word);
                if (flag == 0)
                    reader.ReportError("eIA_Actor", 0, "Invalid human kill flags");
                flags |= flag;
            }
        }
        void DoForHuman(eInfo&, eActor& human) override
        {
            const Actor::eActorActionServices& services = Services();
            if (!services.setKillFlags)
                return;
            const auto killFlags = Actor::ActorConditionFacts().killFlags;
            const uint32_t current = killFlags ? killFlags(human) : 0u;
            services.setKillFlags(human, flags ? (current | flags) : 0u);
        }

    private:
        uint32_t flags = 0;
    };

    class eKnockDown : public eHumanAction
    {
    public:
        void Read(eSDLReader& reader) override
        {
            seconds = reader.ReadNumber();
            if (reader.Peek(TOKEN_NUMBER))
                spread = reader.ReadNumber();
        }
        void DoForHuman(eInfo&, eActor& human) override
        {
            if (OrdinaryClient() || !Services().knockDown)
                return;
            const float time = Spread(seconds, spread);
            Services().knockDown(human, time > 0.0f ? uint32_t(std::min(time, 2.0e6f) * 1000.0f) : 0u);
        }

    private:
        float seconds = 0.0f;
        float spread = 0.0f;
    };

    class eAction_ThrowOnGround : public eHumanAction
    {
    public:
        void DoForHuman(eInfo&, eActor& human) override
        {
            if (Services().requestGround)
                Services().requestGround(human);
            const GenericVec3 at = human.placement.o;
            human.PlaceAt(&at, nullptr);
        }
        bool IsSynced() const override { return true; }
    };

    class eAction_Smoke : public eHumanAction
    {
    public:
        void DoForHuman(eInfo&, eActor& human) override
        {
            Console::eWriter(Console::e_message) << "Smoking kills";
            if (Services().startSmoking)
                Services().startSmoking(human);
        }
    };

    class eAction_SetIdleAnimation : public eHumanAction
    {
    public:
        void Read(eSDLReader& reader) override
        {
            while (reader.Peek(TOKEN_STRING))
                names.push_back(reader.ReadString());
        }
        void DoForHuman(eInfo&, eActor& human) override
        {
            if (names.empty())
                return;
            const uint32_t index = (XRnd::CurrentRandomizer().Next() >> 8) % uint32_t(names.size());
            if (Services().setIdleAnimation)
                Services().setIdleAnimation(human, names[index]);
        }

    private:
        std::vector<std::string> names;
    };

    // The throw of a human: its parameters and the flight they start.
    struct eThrowParameters
    {
        float up[2] = {0, 0};
        float dir[2] = {0, 0};
        float forward[2] = {0, 0};
        float turn[2] = {0, 0};
        bool force = false;
        bool die = false;
        float randomDie = 0.0f;
        bool rotateToDirection = false;

        void Read(eSDLReader& reader)
        {
            while (reader.Peek(TOKEN_IDENTIFIER))
            {
                const std::string word = reader.ReadIdentifier(true);
                if (word == "up")
                    ReadPair(reader, up);
                else if (word == "dir")
                    ReadPair(reader, dir);
                else if (word == "forward")
                    ReadPair(reader, forward);
                else if (word == "turn")
                {
                    ReadPair(reader, turn);
                    turn[0] *= kDegreesToRadians;
                    turn[1] *= kDegreesToRadians;
                }
                else if (word == "force")
                    force = ReadSwitch(reader);
                else if (word == "die")
                    die = ReadSwitch(reader);
                else if (word == "rnd_die")
                    randomDie = reader.ReadNumber();
                else if (word == "rotate_to_dir")
                    rotateToDirection = ReadSwitch(reader);
                else
                    reader.ReportError("eIA_Actor", 0, "invalid parameter");
            }
        }

        static void ReadPair(eSDLReader& reader, float (&pair)[2])
        {
            pair[0] = reader.ReadNumber();
            pair[1] = reader.Peek(TOKEN_NUMBER) ? reader.ReadNumber() : 0.0f;
        }

        void Throw(const eInfo& info, eActor& human) const
        {
            const Actor::eActorActionServices& services = Services();
            if (OrdinaryClient())
                return;
            if (services.bodySimulated && services.bodySimulated(human))
            {
                WarningString(eReportPlace{"eIA_Actor", 0},
                              eFormat("Trying to throw_off simulating human : %1%").Arg(human.Describe()).Text());
                return;
            }
            const GenericVec3 d = info.Has(INFO_DIRECTION) ? info.direction : GenericVec3{0.0f, 0.0f, 1.0f};
            const float b = Spread(dir[0], dir[1]);
            const float u = Spread(up[0], up[1]);
            const float f = Spread(forward[0], forward[1]);
            const GenericVec3 ahead = human.placement.x;
            GenericVec3 v{b * d.x + f * ahead.x, b * d.y + f * ahead.y, b * std::max(d.z, 0.0f) + u + f * ahead.z};
            v = v * kSpeedScale;
            const float t = Spread(turn[0], turn[1]);
            v = {std::cos(t) * v.x - std::sin(t) * v.y, std::sin(t) * v.x + std::cos(t) * v.y, v.z};
            // The host carries its passengers along.
            eThrowHost(human, v);

            Actor::eThrow thrown;
            if (info.Has(INFO_DATA) && info.DataFloat() <= 1.0f && !human.IsLinked())
                thrown.flags |= 2;
            if (rotateToDirection)
                thrown.flags |= 4;
            if (thrown.flags & 6)
            {
                const float length = Length(v);
                GenericVec3 facing = length > 0.0f ? v * (1.0f / length) : GenericVec3{};
                if (v.x * ahead.x + v.y * ahead.y <= 0.0f)
                    facing = facing * -1.0f;
                thrown.facing = facing;
            }
            const float flight = services.predictThrow ? services.predictThrow(human, v) : 0.0f;
            bool dies = die;
            if (!(flight > 2500.0f) && std::fabs(randomDie) >= kTiny)
                dies = XRnd::CurrentRandomizer().Unit() < randomDie;
            if (dies)
                thrown.flags |= 1;
            thrown.velocity = v;
            if (force || flight > 0.0f)
            {
                thrown.knockDownSeconds = dies ? 0.0f : Spread(4.5f, 1.5f);
                if (services.coverLeave)
                    services.coverLeave(human, thrown);
                return;
            }
            if (dies)
            {
                eInfo died(&human);
                died.Raise(eTag("die"));
            }
        }

        static void eThrowHost(eActor& human, GenericVec3& v)
        {
            const auto holderOf = Interaction::ConditionServices().holder;
            if (human.IsLinked() && holderOf)
                if (const eGameEntity* host = holderOf(human))
                    v = v + host->Velocity();
        }
    };

    class eAction_ThrowOff : public eHumanAction
    {
    public:
        void Read(eSDLReader& reader) override { throwing.Read(reader); }
        void DoForHuman(eInfo& info, eActor& human) override { throwing.Throw(info, human); }

    private:
        eThrowParameters throwing;
    };

    class eAction_CrewThrowOff : public eActionFor<eActor>
    {
    public:
        eAction_CrewThrowOff() { throwing.force = true; }
        void Read(eSDLReader& reader) override { throwing.Read(reader); }
        void DoFor(eInfo& info, eActor& actor) override
        {
            if (!Services().crewHumans)
                return;
            for (eActor* human : Services().crewHumans(actor))
                if (human && human->IsHuman())
                    throwing.Throw(info, *human);
        }

    private:
        eThrowParameters throwing;
    };

    class eAction_SpawnHuman : public eComplexAction
    {
    public:
        void Read(eSDLReader& reader) override
        {
            definition = reader.ReadString();
            eComplexAction::Read(reader);
        }
        void Do(eInfo& info) override
        {
            if (!info.entity || OrdinaryClient())
                return;
            Entity::eEntityCommandScope commands;
            commands.Enter();
            eEntitySpawnInfo spawn;
            spawn.SetDefinition(definition).SetPosition(info.entity->placement.o).SetDirection(info.entity->placement.x);
            const bool sceneOwns = Scene::CurrentScene() != nullptr;
            eEntity* spawned = spawn.SpawnGameEntity();
            commands.Leave();
            if (spawned)
            {
                eInfo nested(info);
                nested.SetEntity(static_cast<eGameEntity*>(spawned));
                eComplexAction::Do(nested);
            }
            commands.MoveToOuter();
            if (spawned && !sceneOwns)
            {
                Entity::UnregisterEntity(spawned);
                spawned->Release();
            }
        }
        void DoReplicated(eInfo& info) override { eComplexAction::Do(info); }

    private:
        std::string definition;
    };

    const eActionRegistration kRegistrations[] = {
        {"component", &MakeAction<eAction_CurrentComponent>},
        {"components", &MakeAction<eAction_Components>},
        {"damage_report", &MakeAction<eAction_DamageReport>},
        {"take_off", &MakeAction<eAction_TakeOff>},
        {"stuff_detonate", &MakeAction<eAction_StuffDetonate>},
        {"die", &MakeAction<eAction_Die>},
        {"chassis_work", &MakeAction<eChassisWork>},
        {"weapon_work", &MakeAction<eWeaponWork>},
        {"stunned", &MakeAction<eStunned>},
        {"crew_enable", &MakeAction<eCrewEnable>},
        {"kill_crew", &MakeAction<eKillCrew>},
        {"clear_inventory", &MakeAction<eActorService<&Actor::eActorActionServices::clearInventory, false>>},
        {"holder_drop", &MakeAction<eNamedActorService<&Actor::eActorActionServices::holderDrop, true>>},
        {"talk", &MakeAction<eTalk>},
        {"attack_save", &MakeAction<eAttackAction<&Actor::eActorActionServices::saveAttack>>},
        {"attack_load", &MakeAction<eAttackAction<&Actor::eActorActionServices::loadAttack>>},
        {"able", &MakeAction<eAble>},
        {"throw_off", &MakeAction<eAction_ThrowOff>},
        {"crew_throw_off", &MakeAction<eAction_CrewThrowOff>},
        {"spawn_human", &MakeAction<eAction_SpawnHuman>},
        {"throw_on_ground", &MakeAction<eAction_ThrowOnGround>},
        {"knockdown", &MakeAction<eKnockDown>},
        {"reset_manual_control", &MakeAction<eAction_ResetManualControl>},
        {"kill_flags", &MakeAction<eAction_KillFlags>},
        {"drop_orders", &MakeAction<eAction_DropOrders>},
        {"movement_limit", &MakeAction<eAction_MovementLimit>},
        {"movement_type", &MakeAction<eAction_MovementType>},
        {"animate_place", &MakeAction<eAction_AnimatePlace>},
        {"auto_operatable", &MakeAction<eAction_AutoOperatable>},
        {"smoke", &MakeAction<eAction_Smoke>},
        {"set_idle_animation", &MakeAction<eAction_SetIdleAnimation>},
        {"unlink", &MakeAction<eActorService<&Actor::eActorActionServices::unlink, true>>},
        {"crew_emit", &MakeAction<eAction_CrewEmit>},
        {"player", &MakeAction<eAction_Player>},
        {"unlink_trailer", &MakeAction<eActorService<&Actor::eActorActionServices::unlinkTrailer, true>>},
    };
}

namespace Actor
{
    using namespace ActorActionsDetail;

    int32_t MovementModeByName(const std::string& name)
    {
        return Text::LookupNamedValue(kMovementModes, name, -1);
    }

    int32_t MovementTypeByName(const std::string& name)
    {
        return Text::LookupNamedValue(kMovementTypes, name, -1);
    }

    uint32_t HumanKillFlagByName(const std::string& name)
    {
        return uint32_t(Text::LookupNamedValue(kKillFlags, name, 0));
    }

    eActorActionServices& ActorActionServices()
    {
        static eActorActionServices services;
        return services;
    }
}
