#include "entity/interaction/interaction_game_entity.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "base/client_data.h"
#include "core/report.h"
#include "data/sdl_reader.h"
#include "data/sdl_writer.h"
#include "entity/body_simulator.h"
#include "entity/bone.h"
#include "entity/entity_network.h"
#include "entity/game_entity.h"
#include "entity/interaction/interaction_action.h"
#include "entity/interaction/interaction_generic.h"
#include "entity/interaction/interaction_handler.h"
#include "entity/interaction/interaction_info.h"
#include "entity/skeleton.h"
#include "entity/volume.h"
#include "entity/volume_flags.h"
#include "entity/volume_generic.h"
#include "io/stream.h"
#include "scene/scene_signals.h"
#include "text/named_values.h"
#include "text/randomizer.h"

namespace InteractionGameEntityDetail
{
    using namespace Interaction;
    using eNamed = Text::eNamedValue;

    const char* const kSource = "eIA_GameEntity";
    constexpr float kTinySpread = 0.00001f;
    // Metres into world units.
    constexpr float kWorldUnitsPerMetre = 20.0f;
    // km/h into world units per millisecond.
    constexpr float kSpeedScale = 0.0055556f;
    // Longest time a read or saved value may ask for: a day of battle.
    constexpr float kMaxSeconds = 86400.0f;
    constexpr uint32_t kAllAbles = 0x1FFFF;

    const eGameEntityActionServices& Services()
    {
        return GameEntityActionServices();
    }

    bool OrdinaryClient()
    {
        return Entity::IsServerProcessClient();
    }

    float ReadNumber(eSDLReader& reader)
    {
        return ReadFiniteNumber(reader, kSource);
    }

    // x with its spread s: one draw of the current generator unless the spread is nil.
    float Spread(float x, float s)
    {
        if (std::fabs(s) < kTinySpread)
            return x;
        return (2.0f * XRnd::CurrentRandomizer().Unit() - 1.0f) * s + x;
    }

    struct ePair
    {
        float value = 0.0f;
        float spread = 0.0f;
        float Draw() const { return Spread(value, spread); }
    };

    ePair ReadPair(eSDLReader& reader)
    {
        ePair pair;
        pair.value = ReadNumber(reader);
        if (reader.Peek(TOKEN_NUMBER))
            pair.spread = ReadNumber(reader);
        return pair;
    }

    // A random direction: three draws give y, z and x as 2r - 1, rescaled to the length.
    GenericVec3 RandomVector(float length)
    {
        XRnd::eRandomizer& generator = XRnd::CurrentRandomizer();
        GenericVec3 v;
        v.y = 2.0f * generator.Unit() - 1.0f;
        v.z = 2.0f * generator.Unit() - 1.0f;
        v.x = 2.0f * generator.Unit() - 1.0f;
        const float current = std::sqrt(Dot(v, v));
        return current > 0.0f ? v * (length / current) : GenericVec3{};
    }

    GenericVec3 InfoPoint(const eInfo& info)
    {
        return info.Has(INFO_POSITION) ? info.position : info.entity->placement.o;
    }

    eGameEntity* Culprit(eGameEntity& entity)
    {
        if (Services().currentCulprit)
            if (eGameEntity* culprit = Services().currentCulprit())
                return culprit;
        if (Services().igniter)
            if (eGameEntity* igniter = Services().igniter(entity))
                return igniter;
        return &entity;
    }

    // ---- volume abilities -------------------------------------------------------------------------

    // A volume's tags: its definition's, the name first.
    const eTags& VolumeTags(const Entity::eVolume& volume)
    {
        static const eTags kNone;
        return volume.Definition() ? volume.Definition()->tags : kNone;
    }

    class eAction_Volume : public eAction
    {
    public:
        void ReadAbles(eSDLReader& reader)
        {
            const std::string word = reader.ReadIdentifier(true);
            if (word != "enable" && word != "disable")
                reader.ReportError(kSource, 80, "invalid parameter");
            enable = word == "enable";
            while (reader.Peek(TOKEN_IDENTIFIER))
            {
                const std::string able = reader.ReadIdentifier(true);
                const uint32_t bit = able == "all" ? kAllAbles : Entity::VolumeFlagBit(eTag(able.c_str()));
                if (bit == 0)
                    reader.ReportError(kSource, 88, "invalid volume able");
                mask |= bit;
            }
        }
        void Switch(Entity::eVolume& volume) const
        {
            volume.flags = enable ? (volume.flags | mask) : (volume.flags & ~mask);
        }

    protected:
        bool enable = true;
        uint32_t mask = 0;
    };

    class eAction_CurrentVolume : public eAction_Volume
    {
    public:
        void Read(eSDLReader& reader) override { ReadAbles(reader); }
        void Do(eInfo& info) override
        {
            if (info.entity && info.Has(INFO_VOLUME))
                if (Entity::eVolume* volume = info.entity->FindVolume(info.volumeName))
                    Switch(*volume);
        }
    };

    class eAction_Volumes : public eAction_Volume
    {
    public:
        void Read(eSDLReader& reader) override
        {
            if (reader.Peek(TOKEN_STRING))
                tags = eTags(reader.ReadString().c_str(), ' ');
            ReadAbles(reader);
        }
        void Do(eInfo& info) override
        {
            if (!info.entity)
                return;
            for (Entity::eVolume& volume : info.entity->volumes)
                if (tags.empty() || VolumeTags(volume).ContainsAll(tags))
                    Switch(volume);
        }

    private:
        eTags tags;
    };

    class eAction_RestoreVolumeStates : public eAction
    {
    public:
        void Do(eInfo& info) override
        {
            if (info.entity)
                for (Entity::eVolume& volume : info.entity->volumes)
                    volume.RestoreFlags();
        }
    };

    // ---- entity switches --------------------------------------------------------------------------

    // An optional integer; none means 1.
    int32_t ReadOptionalInteger(eSDLReader& reader)
    {
        return reader.Peek(TOKEN_INTEGER) ? reader.ReadInteger() : 1;
    }

    class eAction_Inactive : public eAction
    {
    public:
        void Read(eSDLReader& reader) override { value = ReadOptionalInteger(reader); }
        void Do(eInfo& info) override
        {
            if (info.entity)
                eEntity::SetInactive(info.entity, value != 0);
        }

    private:
        int32_t value = 1;
    };

    class eAction_Explosive : public eAction
    {
    public:
        void Read(eSDLReader& reader) override { value = ReadOptionalInteger(reader) != 0; }
        void Do(eInfo& info) override
        {
            if (!info.entity || info.entity->HasState(eGameEntity::EXPLOSIVE) == value)
                return;
            info.entity->state = value ? (info.entity->state | eGameEntity::EXPLOSIVE) : (info.entity->state & ~eGameEntity::EXPLOSIVE);
            info.entity->Notify({eEntity::NOTIFY_CHANGED, 0, 0});
        }

    private:
        bool value = true;
    };

    class ePhysicsWork : public eAction
    {
    public:
        void Read(eSDLReader& reader) override { value = ReadOptionalInteger(reader) != 0; }
        bool IsSynced() const override { return true; }
        void Do(eInfo& info) override
        {
            if (!info.entity)
                return;
            eGameEntity& entity = *info.entity;
            entity.state = value ? (entity.state | eGameEntity::SIMULATION_ABLE) : (entity.state & ~eGameEntity::SIMULATION_ABLE);
            if (!value)
                entity.StopSimulation(true);
        }

    private:
        bool value = true;
    };

    class eAction_Tags : public eAction
    {
    public:
        void Read(eSDLReader& reader) override
        {
            const std::string word = reader.ReadIdentifier(true);
            if (word != "add" && word != "remove")
                reader.ReportError(kSource, 330, "Invalid tag operation");
            add = word == "add";
            if (reader.Peek(TOKEN_STRING))
                tags = eTags(reader.ReadString().c_str(), ' ');
        }
        void Do(eInfo& info) override
        {
            if (!info.entity)
                return;
            eTags changed = info.entity->tags;
            if (add)
                changed.AddAll(tags);
            else
                changed.RemoveAll(tags);
            info.entity->SetTags(changed);
        }

    private:
        bool add = true;
        eTags tags;
    };

    class eAction_Area : public eAction
    {
    public:
        void Read(eSDLReader& reader) override
        {
            const std::string word = reader.ReadIdentifier(true);
            operation = word == "enable" ? 0 : word == "disable" ? 1 : word == "rebuild" ? 2 : -1;
            if (operation < 0)
                reader.ReportError(kSource, 360, "Invalid area action");
            if (operation != 2 && reader.Peek(TOKEN_STRING))
                tags = eTags(reader.ReadString().c_str(), ' ');
        }
        void Do(eInfo& info) override
        {
            if (!info.entity)
                return;
            if (operation == 2)
                info.entity->RebuildAreas();
            else
                info.entity->SwitchAreasByTags(tags, operation == 0, false);
        }

    private:
        int32_t operation = 0;
        eTags tags;
    };

    class eAction_ChangeObstacle : public eAction
    {
    public:
        void Read(eSDLReader& reader) override
        {
            if (reader.Peek(TOKEN_STRING))
                obstacle = eTag(reader.ReadString().c_str());
        }
        void Do(eInfo& info) override
        {
            if (info.entity)
                info.entity->SetObstacleByName(obstacle);
        }

    private:
        eTag obstacle;
    };

    // ---- the body ---------------------------------------------------------------------------------

    eRigidBody* BodyOf(eGameEntity& entity)
    {
        return entity.simulator ? &entity.simulator->body : nullptr;
    }

    class eAction_Impulse : public eAction
    {
    public:
        void Read(eSDLReader& reader) override
        {
            while (reader.Peek(TOKEN_IDENTIFIER))
            {
                const std::string word = reader.ReadIdentifier(true);
                if (word == "no_position")
                    noPosition = true;
                else if (word == "com")
                    centreOfMass = true;
                else if (ePair* pair = PairOf(word))
                    *pair = ReadPair(reader);
                else
                    reader.ReportError(kSource, 420, "invalid parameter");
            }
        }
        void Do(eInfo& info) override
        {
            if (!info.entity)
                return;
            eGameEntity& entity = *info.entity;
            Entity::eGeneratorScope generator(EntityGenerator(entity));
            GenericVec3 point = info.Has(INFO_POSITION) && !noPosition ? info.position : entity.placement.o;
            if (centreOfMass && entity.StartSimulation(0, "Interaction impulse use ComPosition"))
                if (eRigidBody* body = BodyOf(entity))
                    point = body->GetPosition();
            point.z += cz.Draw();
            point.y += cy.Draw();
            point.x += cx.Draw();
            const GenericVec3 direction = info.Has(INFO_DIRECTION) ? info.direction : GenericVec3{0.0f, 0.0f, 1.0f};
            const float f = dir.Draw();
            const float u = up.Draw();
            const GenericVec3 random = RandomVector(rndDir.Draw());
            const float g = forward.Draw();
            eRigidBody* body = BodyOf(entity);
            const float mass = body ? body->GetMass() : 1.0f;
            GenericVec3 force = (direction * f + random + entity.placement.x * g + GenericVec3{0.0f, 0.0f, u}) * mass;
            force.z += fz.Draw();
            force.y += fy.Draw();
            force.x += fx.Draw();
            if (body && IsValid(force) && IsValid(point))
                body->AddImpulseAtPoint(force, point);
        }

    private:
        ePair* PairOf(const std::string& word)
        {
            static const char* const kNames[] = {"up", "dir", "cx", "cy", "cz", "fx", "fy", "fz", "rnd_dir", "forward"};
            ePair* pairs[] = {&up, &dir, &cx, &cy, &cz, &fx, &fy, &fz, &rndDir, &forward};
            for (size_t i = 0; i < std::size(kNames); ++i)
                if (word == kNames[i])
                    return pairs[i];
            return nullptr;
        }

        ePair up, dir, cx, cy, cz, fx, fy, fz, rndDir, forward;
        bool noPosition = false;
        bool centreOfMass = false;
    };

    class eAction_Gravity : public eAction
    {
    public:
        void Read(eSDLReader& reader) override { factor = ReadNumber(reader); }
        void Do(eInfo& info) override
        {
            if (eRigidBody* body = info.entity ? BodyOf(*info.entity) : nullptr)
                body->SetGravity({0.0f, 0.0f, -Physics::kGravity * factor});
        }

    private:
        float factor = 1.0f;
    };

    class eAction_LinearDamping : public eAction
    {
    public:
        void Read(eSDLReader& reader) override { value = ReadNumber(reader); }
        void Do(eInfo& info) override
        {
            if (eRigidBody* body = info.entity ? BodyOf(*info.entity) : nullptr)
                body->SetLinearDampingTime(value);
        }

    private:
        float value = 0.0f;
    };

    class eAction_ConstrainVelocity : public eAction
    {
    public:
        void Read(eSDLReader& reader) override { cap = std::max(0.0f, ReadNumber(reader)) * kSpeedScale; }
        void Do(eInfo& info) override
        {
            if (!info.entity || !info.entity->HasState(eGameEntity::SIMULATING))
                return;
            eRigidBody* body = BodyOf(*info.entity);
            if (!body)
                return;
            GenericVec3 velocity = body->GetLinearVelocity();
            const float length = std::sqrt(Dot(velocity, velocity));
            if (length > cap && length > 0.0f)
                velocity = velocity * (cap / length);
            body->SetLinearVelocity(velocity);
        }

    private:
        float cap = 0.0f;
    };

    class eAction_PillarFall : public eAction
    {
    public:
        void Do(eInfo& info) override
        {
            if (!info.entity || OrdinaryClient())
                return;
            eGameEntity& entity = *info.entity;
            float a = 0.0f, b = 0.0f;
            if (info.Has(INFO_POSITION))
            {
                a = entity.placement.o.x - info.position.x;
                b = entity.placement.o.y - info.position.y;
            }
            else
            {
                const GenericVec3 random = RandomVector(1.0f);
                a = random.x;
                b = random.y;
            }
            entity.state |= eGameEntity::SIMULATION_ABLE;
            if (!entity.StartSimulation(1, "FallDown"))
                return;
            const float speed = 0.2f * XRnd::CurrentRandomizer().Unit() + 0.24f;
            const float length = std::sqrt(a * a + b * b);
            if (a * a + b * b > kTinySpread)
            {
                a *= speed / length;
                b *= speed / length;
            }
            else
            {
                a = 1.0f;
                b = 0.0f;
            }
            if (eRigidBody* body = BodyOf(entity))
                body->SetAngularVelocity({-b, a, 0.0f});
        }
    };

    class eAction_PillarUp : public eAction
    {
    public:
        void Do(eInfo& info) override
        {
            if (!info.entity)
                return;
            eGameEntity& entity = *info.entity;
            entity.state &= ~eGameEntity::PILLAR_FALLEN;
            entity.StopSimulation(true);
            entity.state &= ~eGameEntity::SIMULATION_ABLE;
            Matrix3 upright;
            MatrixFromDirection(upright, GenericVec3{0.0f, 0.0f, 1.0f}, entity.placement.x);
            entity.PlaceAt(nullptr, &upright);
        }
    };

    class eAction_FallDown : public eAction
    {
    public:
        void Do(eInfo& info) override
        {
            if (!info.entity || !info.entity->HasState(eGameEntity::SIMULATING))
                return;
            info.entity->StopSimulation(false);
            info.entity->StartSimulation(1, "FallDown");
        }
    };

    // ---- fading out -------------------------------------------------------------------------------

    class eAction_Hide : public eAction
    {
    public:
        void Read(eSDLReader& reader) override
        {
            if (reader.Peek(TOKEN_NUMBER))
                seconds = std::clamp(ReadNumber(reader), 0.0f, kMaxSeconds);
        }
        void Do(eInfo& info) override
        {
            if (!info.entity)
                return;
            info.entity->SetPaintMode(2);
            info.entity->opacity = 255;
            info.entity->CreateInteractionHandler().AddDelayedEntry(this, nullptr, 0.0f, eTag(), false);
        }
        void Resume(eInfo& info) override
        {
            eGameEntity* entity = info.entity;
            if (!entity)
                return;
            if (entity->opacity == 0)
            {
                eEntity::Delete(entity, 0);
                return;
            }
            const int32_t steps = seconds / 16.0f > 0.1f ? int32_t(seconds / 0.1f) : 16;
            // A fade of more than 256 steps still moves by one each step.
            const int32_t fall = std::max(1, 256 / std::max(1, steps));
            entity->opacity = uint8_t(std::max(0, int32_t(entity->opacity) - fall));
            entity->CreateInteractionHandler().AddDelayedEntry(this, nullptr, std::min(seconds / 16.0f, 0.1f), eTag(), false);
        }

    private:
        float seconds = 2.0f;
    };

    // ---- effects through the damage subsystem -----------------------------------------------------

    class eAction_Blastwave : public eAction
    {
    public:
        void Read(eSDLReader& reader) override
        {
            while (reader.Peek(TOKEN_IDENTIFIER))
            {
                const std::string word = reader.ReadIdentifier(true);
                if (word == "c4")
                    blast.charge = ReadNumber(reader);
                else if (word == "r0")
                    blast.r0 = ReadNumber(reader) * kWorldUnitsPerMetre;
                else if (word == "r1")
                    blast.r1 = ReadNumber(reader) * kWorldUnitsPerMetre;
                else if (word == "bone")
                    bone = eTag(reader.ReadString().c_str());
                else if (word == "offset")
                    for (int i = 0; i < 3; ++i)
                        offset[i] = ReadNumber(reader);
                else if (word == "position")
                    usePosition = true;
                else
                    reader.ReportError(kSource, 560, "invalid parameter");
            }
            blast.r1 = std::max(blast.r1, blast.r0);
        }
        void Do(eInfo& info) override
        {
            if (!info.entity || !Services().blastwave)
                return;
            eGameEntity& entity = *info.entity;
            GenericVec3 point = (usePosition && info.Has(INFO_POSITION) ? info.position : entity.placement.o) + offset;
            if (!bone.IsEmpty() && entity.skeleton)
                if (eBone* found = entity.skeleton->FindBone(bone))
                    point = TransformPoint(offset, found->WorldMatrix());
            Services().blastwave(blast, point, Culprit(entity));
        }

    private:
        eBlastParameters blast;
        eTag bone;
        GenericVec3 offset;
        bool usePosition = false;
    };

    class eAction_Fire : public eAction
    {
    public:
        void Read(eSDLReader& reader) override
        {
            while (reader.Peek(TOKEN_IDENTIFIER))
            {
                const std::string word = reader.ReadIdentifier(true);
                if (word == "radius")
                    fire.radius = std::max(0.0f, ReadNumber(reader)) * kWorldUnitsPerMetre;
                else if (word == "time")
                    fire.quants = uint32_t(std::clamp(ReadNumber(reader), 0.0f, kMaxSeconds) * 1000.0f);
                else if (word == "heating")
                    fire.heating = ReadNumber(reader);
                else if (word == "effector")
                    onEffector = true;
                else if (word == "volume")
                    volume = eTag(reader.ReadString().c_str());
                else if (word == "follow")
                    fire.follow = true;
                else
                    reader.ReportError(kSource, 600, "invalid parameter");
            }
        }
        bool IsSynced() const override { return true; }
        void Do(eInfo& info) override
        {
            if (!info.entity || !Services().fire)
                return;
            eGameEntity& target = onEffector && info.effector ? *info.effector : *info.entity;
            eGameEntity* culprit = Services().igniter ? Services().igniter(*info.entity) : nullptr;
            eFireParameters copy = fire;
            if (!volume.IsEmpty())
            {
                Entity::eVolume* found = info.entity->FindVolume(volume);
                if (!found)
                    return;
                if (copy.radius == 0.0f)
                    copy.radius = std::pow(3.0f * found->BoxVolume() / 12.566371f, 0.33f);
                found->UpdatePosition();
                Services().fire(copy, target, found->World().o, culprit);
                return;
            }
            if (copy.radius == 0.0f)
                copy.radius = target.Radius();
            Services().fire(copy, target, InfoPoint(info), culprit);
        }

    private:
        eFireParameters fire;
        eTag volume;
        bool onEffector = false;
    };

    class eAction_Burn : public eAction
    {
    public:
        void Read(eSDLReader& reader) override
        {
            while (reader.Peek(TOKEN_IDENTIFIER))
            {
                const std::string word = reader.ReadIdentifier(true);
                if (word == "volume")
                {
                    infoVolume = !reader.Peek(TOKEN_STRING);
                    if (!infoVolume)
                        volume = eTag(reader.ReadString().c_str());
                }
                else if (word == "fx")
                    effect = reader.ReadString();
                else if (word == "time")
                    time = ReadPair(reader);
                else if (word == "fake")
                    fake = true;
                else if (word == "even_law")
                    evenLaw = true;
                else if (word == "first_volume")
                    firstVolume = true;
                else if (word == "stop")
                    stop = 1;
                else if (word == "stop_retry")
                    stop = 2;
                else
                    reader.ReportError(kSource, 660, "Unknown burn parameter");
            }
        }
        bool IsSynced() const override { return true; }
        void Do(eInfo& info) override
        {
            if (!info.entity)
                return;
            eGameEntity& entity = *info.entity;
            if (stop)
            {
                if (Services().stopBurning)
                    Services().stopBurning(entity, stop == 2);
                return;
            }
            eBurnRequest request;
            request.quants = uint32_t(std::clamp(time.Draw(), 0.0f, kMaxSeconds) * 1000.0f);
            request.effect = effect;
            request.evenLaw = evenLaw;
            request.ignite = !fake;
            request.volume = infoVolume && info.Has(INFO_VOLUME) ? info.volumeName : volume;
            if (firstVolume && !entity.volumes.empty())
                request.volume = entity.volumes[0].Name();
            if (!request.volume.IsEmpty() && !entity.FindVolume(request.volume))
                request.volume = eTag();
            request.point = InfoPoint(info);
            if (info.Has(INFO_NORMAL))
                request.normal = info.normal;
            if (Services().burn)
                Services().burn(entity, request);
        }

    private:
        eTag volume;
        bool infoVolume = false;
        std::string effect;
        ePair time;
        bool fake = false;
        bool evenLaw = false;
        bool firstVolume = false;
        int32_t stop = 0;
    };

    class eAction_SetHeater : public eAction
    {
    public:
        void Do(eInfo& info) override
        {
            eGameEntity* culprit = Services().currentCulprit ? Services().currentCulprit() : nullptr;
            if (info.entity && culprit && Services().setHeater)
                Services().setHeater(*info.entity, *culprit);
        }
    };

    class eAction_BulletDetonate : public eAction
    {
    public:
        void Do(eInfo& info) override
        {
            if (info.Has(INFO_BULLET) && Services().detonateBullet)
                Services().detonateBullet(info);
        }
    };

    // ---- reports, places --------------------------------------------------------------------------

    constexpr eNamed kStatKinds[] = {{"die", 0}, {"break", 1}, {"leave", 2}};

    class eAction_StatNotify : public eAction
    {
    public:
        void Read(eSDLReader& reader) override
        {
            kind = Text::LookupNamedValue(kStatKinds, reader.ReadIdentifier(true), -1);
            if (kind < 0)
                reader.ReportError(kSource, 720, "invalid parameter");
            if (reader.Peek(TOKEN_IDENTIFIER))
            {
                if (reader.ReadIdentifier(true) != "burned")
                    reader.ReportError(kSource, 724, "invalid parameter");
                burned = true;
            }
        }
        void Do(eInfo& info) override
        {
            if (info.entity && (info.entity->classBits & eEntity::CLASS_ACTOR) && Services().statNotify)
                Services().statNotify(*info.entity, kind, burned);
        }

    private:
        int32_t kind = 0;
        bool burned = false;
    };

    class eAction_Land : public eAction
    {
    public:
        void Read(eSDLReader& reader) override
        {
            const std::string word = reader.ReadIdentifier(true);
            if (word != "on" && word != "off")
                reader.ReportError(kSource, 750, "invalid parameter");
            on = word == "on";
        }
        void Do(eInfo& info) override
        {
            if (info.entity && Services().setLand && Services().setLand(*info.entity, on))
                info.entity->Notify({eEntity::NOTIFY_CHANGED, 0, 0});
        }

    private:
        bool on = true;
    };

    class eAction_KickEntityManager : public eAction
    {
    public:
        void Do(eInfo&) override {}
    };

    class eAction_Signal : public eAction
    {
    public:
        void Read(eSDLReader& reader) override { Scene::ReadSignal(signal, reader); }
        void Do(eInfo& info) override
        {
            if (info.entity)
                Scene::EmitSignal(signal, info.entity, info.entity->placement.o);
        }

    private:
        Scene::SceneSignal signal;
    };

    class eAction_UpdateVisibilityPatch : public eAction
    {
    public:
        void Do(eInfo& info) override
        {
            if (info.entity && Services().updateVisibilityPatch)
                Services().updateVisibilityPatch(*info.entity);
        }
    };

    class eAction_MarkForPersistence : public eAction
    {
    public:
        void Do(eInfo& info) override
        {
            if (info.entity && Services().markForPersistence)
                Services().markForPersistence(*info.entity);
        }
    };

    // The children on each occupant of the entity's places (of one place when named).
    class eAction_ForEachLink : public eComplexAction
    {
    public:
        void Do(eInfo& info) override
        {
            if (!info.entity || !Services().occupants)
                return;
            for (eGameEntity* occupant : Services().occupants(*info.entity, place.IsEmpty() ? nullptr : &place))
            {
                eInfo child(info);
                child.SetEntity(occupant);
                eComplexAction::Do(child);
            }
        }

    protected:
        eTag place;
    };

    class eAction_WithLinkedEntity : public eAction_ForEachLink
    {
    public:
        void Read(eSDLReader& reader) override
        {
            place = eTag(reader.ReadString().c_str());
            eComplexAction::Read(reader);
        }
    };

    class eAction_LinkGrenadeToNearestHuman : public eAction
    {
    public:
        void Read(eSDLReader& reader) override
        {
            if (reader.Peek(TOKEN_IDENTIFIER))
            {
                if (reader.ReadIdentifier(true) != "teleport")
                    reader.ReportError(kSource, 820, "unexpected token");
                teleport = true;
            }
        }
        void Do(eInfo& info) override
        {
            if (info.entity && info.effector && Services().linkGrenade)
                Services().linkGrenade(*info.entity, *info.effector, teleport);
        }

    private:
        bool teleport = false;
    };

    class eAction_BreakWindowInHole : public eAction
    {
    public:
        void Do(eInfo& info) override
        {
            if (!info.entity || !info.effector)
                return;
            Entity::eVolume* nearest = nullptr;
            float best = 0.0f;
            for (Entity::eVolume& volume : info.effector->volumes)
            {
                if (!volume.IsOn() || !(volume.flags & Entity::VOLUME_WINDOW))
                    continue;
                volume.UpdatePosition();
                const GenericVec3 d = volume.World().o - info.entity->placement.o;
                const float distance = Dot(d, d);
                if (!nearest || distance < best)
                {
                    nearest = &volume;
                    best = distance;
                }
            }
            if (!nearest)
                return;
            eInfo broken(info.effector);
            broken.SetVolume(nearest);
            broken.Raise(eTag("break_window"));
        }
    };
}

// ---- the volume queue ------------------------------------------------------------------------------

namespace Interaction
{
    // The volumes a "for_each_volume" visits, by name, and the one it is at (-1 before the first).
    struct eVolumesQueue
    {
        // Names a saved queue may hold.
        static constexpr size_t kMaxNames = 4096;

        int32_t index = -1;
        std::vector<eTag> names;

        static const char* KindName() { return "volumes_queue"; }
        void Read(eSDLReader& reader)
        {
            index = std::max(-1, reader.ReadInteger());
            while (reader.Peek(TOKEN_STRING))
            {
                if (names.size() >= kMaxNames)
                    reader.ReportError(InteractionGameEntityDetail::kSource, 900, "Too many volumes");
                names.push_back(eTag(reader.ReadString().c_str()));
            }
        }
        void Write(eSDLWriter& writer) const
        {
            writer.WriteInt32(index);
            for (const eTag& name : names)
                writer.WriteString(name.ToString());
        }
    };
}

namespace InteractionGameEntityDetail
{
    using eQueueData = DataStorage::eData<eVolumesQueue>;

    const DataStorage::eDataKind kVolumesQueueKind("volumes_queue", []() -> std::unique_ptr<DataStorage::eDataGeneric> {
        return std::make_unique<eQueueData>();
    });

    class eAction_ForEachVolume : public eComplexAction
    {
    public:
        void Read(eSDLReader& reader) override
        {
            if (reader.Peek(TOKEN_STRING))
                tag = eTag(reader.ReadString().c_str());
            if (reader.Peek(TOKEN_NUMBER))
                delay = std::clamp(ReadNumber(reader), 0.0f, kMaxSeconds);
            if (reader.Peek(TOKEN_NUMBER))
                spread = std::clamp(ReadNumber(reader), 0.0f, kMaxSeconds);
            eComplexAction::Read(reader);
        }

        void Do(eInfo& info) override
        {
            if (!info.entity)
                return;
            eGameEntity& entity = *info.entity;
            std::vector<Entity::eVolume*> chosen;
            for (Entity::eVolume& volume : entity.volumes)
                if (tag.IsEmpty() || VolumeTags(volume).Contains(tag))
                    chosen.push_back(&volume);
            if (chosen.empty())
                return;
            GenericVec3 reference = entity.placement.o;
            if (info.Has(INFO_VOLUME))
                if (Entity::eVolume* own = entity.FindVolume(info.volumeName))
                {
                    own->UpdatePosition();
                    reference = own->World().o;
                }
            auto distance = [&](Entity::eVolume* volume) {
                volume->UpdatePosition();
                const GenericVec3 d = volume->World().o - reference;
                return Dot(d, d);
            };
            std::stable_sort(chosen.begin(), chosen.end(),
                             [&](Entity::eVolume* a, Entity::eVolume* b) { return distance(a) < distance(b); });
            auto* data = new eQueueData();
            for (Entity::eVolume* volume : chosen)
                data->Get().names.push_back(volume->Name());
            entity.CreateInteractionHandler().Set(data, this);
            Resume(info);
        }

        void Resume(eInfo& info) override
        {
            if (!info.entity)
                return;
            eEntityHandler& handler = info.entity->CreateInteractionHandler();
            auto* data = static_cast<eQueueData*>(handler.Find(this));
            if (!data)
            {
                Warning(eReportPlace{kSource, 940}, "ForEachVolume data lost");
                return;
            }
            eVolumesQueue& queue = data->Get();
            ++queue.index;
            if (queue.index < 0 || size_t(queue.index) >= queue.names.size())
            {
                handler.Remove(this);
                return;
            }
            if (Entity::eVolume* volume = info.entity->FindVolume(queue.names[size_t(queue.index)]))
            {
                volume->UpdatePosition();
                eInfo child(info);
                child.SetVolume(volume);
                child.SetPosition(volume->World().o);
                eComplexAction::Do(child);
            }
            // The children may have deleted the entity's data; the next step then warns and ends.
            const float seconds = Spread(delay, spread);
            info.entity->CreateInteractionHandler().AddDelayedEntry(this, nullptr, seconds, eTag(), false);
        }

    private:
        eTag tag;
        float delay = 0.0f;
        float spread = 0.0f;
    };

    // ---- the inventory blown up -------------------------------------------------------------------

    // The blast of an exploded inventory with the entity it leaves and the shock wave.
    void Explode(const eBlastParameters& blast, const GenericVec3& point, const std::string& definition, eGameEntity* culprit)
    {
        if (Services().blastwave)
            Services().blastwave(blast, point, culprit);
        if (Services().spawnLocal)
        {
            Services().spawnLocal(definition, point);
            Services().spawnLocal("shockwave", point);
        }
    }

    class eAction_ExplodeInventory : public eAction
    {
    public:
        struct eEntry
        {
            float amount = 0.0f;
            std::string definition;
            float radius = 0.0f;
        };

        void Read(eSDLReader& reader) override
        {
            while (reader.Peek(TOKEN_BLOCK_START))
            {
                reader.ReadBlockStart();
                eEntry entry;
                entry.amount = ReadNumber(reader);
                entry.definition = eResourceName(reader.ReadString()).Path();
                entry.radius = std::max(0.0f, ReadNumber(reader));
                reader.ReadBlockEnd();
                if (!entries.empty() && entry.amount <= entries.back().amount)
                    reader.ReportError(kSource, 1000, "Items must be sorted by amount");
                entries.push_back(entry);
            }
        }

        void Do(eInfo& info) override
        {
            if (!info.entity || OrdinaryClient() || !Services().explosiveCharge)
                return;
            eGameEntity& entity = *info.entity;
            const float r = XRnd::CurrentRandomizer().Unit();
            const float charge = Services().explosiveCharge(entity) * (0.49999997f * r + 0.4f);
            if (!(charge > 0.1f))
                return;
            for (size_t i = 0; i < entries.size(); ++i)
            {
                if (entries[i].amount < charge)
                    continue;
                const float previousAmount = i ? entries[i - 1].amount : 0.0f;
                const float previousRadius = i ? entries[i - 1].radius : 0.0f;
                const float radius =
                    InterpolatedBlastRadius(charge, previousAmount, previousRadius, entries[i].amount, entries[i].radius);
                eGameEntity* culprit = Services().currentCulprit ? Services().currentCulprit() : nullptr;
                const eBlastParameters blast{charge, radius / 2.0f, radius};
                eGameEntity& blamed = culprit ? *culprit : entity;
                Explode(blast, entity.placement.o, entries[i].definition, &blamed);
                if (Entity::IsServerProcessMaster())
                {
                    IO::eMemoryStream stream;
                    for (float value : {blast.r1, blast.r0, blast.charge, entity.placement.o.x, entity.placement.o.y,
                                        entity.placement.o.z})
                        stream.WriteValue(value);
                    WriteStreamText(stream, entries[i].definition);
                    stream.WriteValue(uint32_t(blamed.id));
                    Entity::eCommand command;
                    command.id = eExplodeInventoryCommand::kId;
                    const std::string bytes = stream.Content();
                    command.payload.assign(bytes.begin(), bytes.end());
                    Entity::SendCommand(command);
                }
                return;
            }
        }

        const std::vector<eEntry>& Entries() const { return entries; }

    private:
        std::vector<eEntry> entries;
    };

    const eActionRegistration kRegistrations[] = {
        {"volume", &MakeAction<eAction_CurrentVolume>},
        {"inactive", &MakeAction<eAction_Inactive>},
        {"volumes", &MakeAction<eAction_Volumes>},
        {"impulse", &MakeAction<eAction_Impulse>},
        {"gravity", &MakeAction<eAction_Gravity>},
        {"linear_damping", &MakeAction<eAction_LinearDamping>},
        {"blastwave", &MakeAction<eAction_Blastwave>},
        {"fire", &MakeAction<eAction_Fire>},
        {"bullet_detonate", &MakeAction<eAction_BulletDetonate>},
        {"explosive", &MakeAction<eAction_Explosive>},
        {"area", &MakeAction<eAction_Area>},
        {"hide", &MakeAction<eAction_Hide>},
        {"update_visibility_patch", &MakeAction<eAction_UpdateVisibilityPatch>},
        {"pillar_fall", &MakeAction<eAction_PillarFall>},
        {"pillar_up", &MakeAction<eAction_PillarUp>},
        {"fall_down", &MakeAction<eAction_FallDown>},
        {"set_heater", &MakeAction<eAction_SetHeater>},
        {"burn", &MakeAction<eAction_Burn>},
        {"tags", &MakeAction<eAction_Tags>},
        {"constrain_velocity", &MakeAction<eAction_ConstrainVelocity>},
        {"change_obstacle", &MakeAction<eAction_ChangeObstacle>},
        {"stat_notify", &MakeAction<eAction_StatNotify>},
        {"for_each_link", &MakeAction<eAction_ForEachLink>},
        {"for_each_volume", &MakeAction<eAction_ForEachVolume>},
        {"land", &MakeAction<eAction_Land>},
        {"kick_entity_manager", &MakeAction<eAction_KickEntityManager>},
        {"signal", &MakeAction<eAction_Signal>},
        {"explode_inventory", &MakeAction<eAction_ExplodeInventory>},
        {"physics_work", &MakeAction<ePhysicsWork>},
        {"with_linked_entity", &MakeAction<eAction_WithLinkedEntity>},
        {"link_grenade_to_nearest_human", &MakeAction<eAction_LinkGrenadeToNearestHuman>},
        {"break_window_in_hole", &MakeAction<eAction_BreakWindowInHole>},
        {"restore_volume_states", &MakeAction<eAction_RestoreVolumeStates>},
        {"mark_for_persistence", &MakeAction<eAction_MarkForPersistence>},
    };
}

namespace Interaction
{
    using namespace InteractionGameEntityDetail;

    eGameEntityActionServices& GameEntityActionServices()
    {
        static eGameEntityActionServices services;
        return services;
    }

    bool eExplodeInventoryCommand::Execute(const Entity::eCommand& command)
    {
        IO::eBufferStream stream(command.payload.data(), command.payload.size());
        float values[6];
        for (float& value : values)
            value = stream.ReadValue<float>();
        std::string definition;
        const bool text = ReadStreamText(stream, definition);
        const uint32_t culpritId = stream.ReadValue<uint32_t>();
        if (!text || stream.Failed() || stream.Remaining() != 0)
            return RefuseCommand(command, "malformed payload");
        for (float value : values)
            if (!std::isfinite(value))
                return RefuseCommand(command, "value not finite");
        // Radii beyond a few kilometres are no inventory's.
        constexpr float kMaxRadius = 100000.0f;
        if (values[0] < 0.0f || values[1] < 0.0f || values[0] > kMaxRadius || values[1] > values[0])
            return RefuseCommand(command, "radius out of range");
        if (!IsDefinitionOfEntityTree(definition))
            return RefuseCommand(command, "no such entity definition");
        eEntity* found = Entity::FindRegisteredEntity(culpritId);
        eGameEntity* culprit = found && (found->classBits & eEntity::CLASS_GAME_ENTITY) ? static_cast<eGameEntity*>(found) : nullptr;
        const eBlastParameters blast{values[2], values[1], values[0]};
        Explode(blast, {values[3], values[4], values[5]}, definition, culprit);
        return true;
    }

    void InstallGameEntityCommandHandlers()
    {
        Entity::SetCommandHandler(eExplodeInventoryCommand::kId, &eExplodeInventoryCommand::Execute);
    }

    float InterpolatedBlastRadius(float charge, float previousAmount, float previousRadius, float amount, float radius)
    {
        const float span = amount - previousAmount;
        if (!(span > 0.0f))
            return radius;
        const float along = std::clamp((charge - previousAmount) / span, 0.0f, 1.0f);
        return previousRadius + (radius - previousRadius) * along;
    }
}
