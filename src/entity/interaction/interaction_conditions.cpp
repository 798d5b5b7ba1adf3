#include "entity/interaction/interaction_conditions.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "core/console_variable.h"
#include "data/sdl_reader.h"
#include "entity/bone.h"
#include "entity/colliders.h"
#include "entity/entity_network.h"
#include "entity/game_entity.h"
#include "entity/interaction/interaction_handler.h"
#include "entity/interaction/interaction_info.h"
#include "entity/skeleton.h"
#include "entity/volume.h"
#include "scene/scene_players.h"
#include "scene/territory.h"
#include "scene/unit_ref.h"
#include "text/named_values.h"
#include "text/randomizer.h"

namespace InteractionConditionsDetail
{
    using namespace Interaction;

    Core::eConsoleFloat g_airAltitude("g_airAltitude", 20.0f);

    // Both impregnable bits of the state word; "impregnable" asks for the first alone.
    constexpr uint32_t kImpregnableBits = 0x18000;
    constexpr uint32_t kImpregnable = 0x10000;

    using eNamed = Text::eNamedValue;
    constexpr eNamed kHitSides[] = {{"front", 0}, {"top", 1}, {"left", 2}, {"right", 3}, {"back", 4}, {"bottom", 5}};
    constexpr eNamed kCoverTypes[] = {{"none", 0},        {"look_left", 1},   {"look_right", 2}, {"look_2way", 3},
                                      {"snipe_cover", 4}, {"squat_lie", 5},   {"hide_stand", 6}, {"hide_squat", 7},
                                      {"open_lie", 8},    {"bush_stand", 9},  {"bush_squat", 10}, {"bush_lie", 11},
                                      {"terrain_lie", 12}};
    constexpr eNamed kCannonStates[] = {{"fire", 0}, {"move", 1}, {"trailing", 2}};
    constexpr eNamed kKillFlags[] = {{"piercing", 16}, {"blast", 32}};

    GenericVec3 EntityPosition(const eGameEntity& entity)
    {
        return entity.placement.o;
    }

    // The info's point, else the entity's.
    bool PointOf(const eInfo& info, GenericVec3& out)
    {
        if (info.Has(INFO_POSITION))
            out = info.position;
        else if (info.entity)
            out = EntityPosition(*info.entity);
        else
            return false;
        return true;
    }

    float GroundHeight(const GenericVec3& point)
    {
        return TerrainHeight(point.x, point.y);
    }

    float SurfaceHeight(const GenericVec3& point)
    {
        return std::max(GroundHeight(point), TerrainServices().waterLevel);
    }

    bool OverWater(const GenericVec3& point)
    {
        return Scene::IsWaterPP(Scene::TerritoryAt(point.x, point.y) & 0xFF);
    }

    bool InAir(const GenericVec3& point)
    {
        const float altitude = std::max(float(g_airAltitude), 1.0f);
        return !OverWater(point) && point.z - GroundHeight(point) > altitude;
    }

    bool UnderWater(const GenericVec3& point)
    {
        return OverWater(point) && point.z < TerrainServices().waterLevel;
    }

    eTag ReadTagString(eSDLReader& reader)
    {
        return eTag(reader.ReadString().c_str());
    }

    template <class T>
    eCondition* Make()
    {
        return new T;
    }

    // ---- info and event -------------------------------------------------------------------------

    class eCondition_Volume : public eCondition
    {
    public:
        void Read(eSDLReader& reader) override { name = ReadTagString(reader); }
        bool Test(const eInfo& info) override { return info.volume && info.volume->name == name; }

    private:
        eTag name;
    };

    class eCondition_VolumeAny : public eCondition
    {
    public:
        void Read(eSDLReader& reader) override { names = eTags(reader.ReadString().c_str(), ' '); }
        bool Test(const eInfo& info) override { return info.volume && names.Contains(info.volume->name); }

    private:
        eTags names;
    };

    class eCondition_Material : public eCondition
    {
    public:
        void Read(eSDLReader& reader) override { material = ReadTagString(reader); }
        bool Test(const eInfo& info) override { return info.volume && info.volume->MaterialName() == material; }

    private:
        eTag material;
    };

    class eCondition_VolumeBoneLevel : public eCondition
    {
    public:
        void Read(eSDLReader& reader) override { level = reader.ReadInteger(); }
        bool Test(const eInfo& info) override
        {
            if (!info.volume || !info.entity || !info.entity->skeleton)
                return false;
            const eBone* bone = info.entity->skeleton->FindBone(info.volume->name);
            int32_t depth = 0;
            for (; bone && bone->Parent(); bone = bone->Parent())
                ++depth;
            return bone && depth >= level;
        }

    private:
        int32_t level = 0;
    };

    class eCondition_Stuff : public eCondition
    {
    public:
        void Read(eSDLReader& reader) override { tags = eTags(reader.ReadString().c_str(), ' '); }
        bool Test(const eInfo& info) override { return info.stuff && info.stuff->tags.ContainsAll(tags); }

    private:
        eTags tags;
    };

    class eCondition_NoStuff : public eCondition
    {
    public:
        bool Test(const eInfo& info) override { return !info.stuff; }
    };

    class eCondition_MinEnergy : public eCondition_Value
    {
    };

    // Motion conditions test the sign of the data value the chassis reports.
    class eCondition_Positive : public eCondition
    {
    public:
        bool Test(const eInfo& info) override { return info.Has(INFO_DATA) && info.DataFloat() > 0.0f; }
    };
    class eCondition_Negative : public eCondition
    {
    public:
        bool Test(const eInfo& info) override { return info.Has(INFO_DATA) && info.DataFloat() < 0.0f; }
    };

    class eCondition_Speed : public eCondition_Velocity
    {
    };
    class eCondition_ContactVelocity : public eCondition_Velocity
    {
    };

    class eCondition_VolumeArmored : public eCondition
    {
    public:
        bool Test(const eInfo& info) override
        {
            const auto armour = ConditionServices().wornArmour;
            return info.volume && info.entity && armour && armour(*info.entity, info.volume->name) > 0.0f;
        }
    };

    class eCondition_MineEffector : public eCondition_Effector
    {
    public:
        bool Test(const eInfo& info) override
        {
            if (!eCondition_Effector::Test(info) || !info.entity || !(info.effector->classBits & eEntity::CLASS_ACTOR))
                return false;
            const eConditionServices& services = ConditionServices();
            const int32_t minePlayer = services.minePlayer ? services.minePlayer(*info.entity) : -1;
            if (minePlayer < 0)
                return false;
            const eGameEntity* effector = info.effector;
            const auto linkKind = Entity::ActorQueries().linkKind;
            if (effector->IsLinked() && linkKind && linkKind(*effector) == 6 && services.holder)
                if (const eGameEntity* vehicle = services.holder(*effector))
                    effector = vehicle;
            return Scene::PlayerRelationToActor(minePlayer, effector, false) != 2;
        }
    };

    class eCondition_CanCrush : public eCondition
    {
    public:
        bool Test(const eInfo& info) override
        {
            const auto canCrush = ConditionServices().canCrush;
            return info.entity && info.effector && (info.effector->classBits & eEntity::CLASS_ACTOR) &&
                   (info.entity->state & kImpregnableBits) == 0 && canCrush && canCrush(*info.effector, *info.entity);
        }
    };

    class eCondition_FriendlyFire : public eCondition
    {
    public:
        bool Test(const eInfo& info) override { return info.Has(INFO_FRIENDLY_FIRE); }
    };

    class eCondition_EffectorVelocity : public eCondition_Velocity
    {
    public:
        bool Test(const eInfo& info) override
        {
            if (!info.effector || !info.entity)
                return false;
            GenericVec3 towards = EntityPosition(*info.entity) - EntityPosition(*info.effector);
            const float length = Length(towards);
            towards = length < 0.001f ? GenericVec3{0.0f, 0.0f, 1.0f} : towards * (1.0f / length);
            return Dot(info.effector->Velocity(), towards) > threshold;
        }
    };

    class eCondition_HitSide : public eCondition
    {
    public:
        void Read(eSDLReader& reader) override
        {
            side = HitSideByName(reader.ReadIdentifier(true));
            if (side < 0)
                reader.ReportError("eIA_If", 889, "Unknown side");
        }
        bool Test(const eInfo& info) override
        {
            if (info.bullet)
                return info.Has(INFO_DATA) && std::fabs(float(side) - info.DataFloat()) <= 0.00001f;
            if (!info.Has(INFO_POSITION) || !info.entity)
                return false;
            // A degenerate frame has no sides: no stale inverse of another entity stands in for it.
            float localX = 0.0f;
            if (!LocalXOf(*info.entity, info.position, localX))
                return false;
            if (side == 0)
                return localX > 0.0f;
            if (side == 4)
                return localX <= 0.0f;
            return false;
        }

    private:
        int32_t side = 0;
    };

    class eCondition_Name : public eCondition
    {
    public:
        void Read(eSDLReader& reader) override { names.Read(reader, false); }
        bool Test(const eInfo& info) override { return info.Has(INFO_NAME) && names.Contains(info.name); }

    private:
        eTags names;
    };

    class eCondition_Rand : public eCondition
    {
    public:
        void Read(eSDLReader& reader) override { chance = reader.ReadNumber(); }
        bool Test(const eInfo&) override { return XRnd::CurrentRandomizer().Unit() < chance; }

    private:
        float chance = 0.0f;
    };

    class eCondition_True : public eCondition
    {
    public:
        bool Test(const eInfo&) override { return true; }
    };
    class eCondition_False : public eCondition
    {
    public:
        bool Test(const eInfo&) override { return false; }
    };

    // ---- entity -----------------------------------------------------------------------------------

    // Conditions on the info's entity: false without one.
    class eEntityCondition : public eCondition
    {
    public:
        bool Test(const eInfo& info) override { return info.entity && TestEntity(info, *info.entity); }
        virtual bool TestEntity(const eInfo& info, eGameEntity& entity) = 0;
    };

    class eCondition_Tagged : public eEntityCondition
    {
    public:
        void Read(eSDLReader& reader) override { tag = ReadTagString(reader); }
        bool TestEntity(const eInfo&, eGameEntity& entity) override { return entity.tags.Contains(tag); }

    private:
        eTag tag;
    };

    class eCondition_Prop : public eEntityCondition
    {
    public:
        void Read(eSDLReader& reader) override { tag = ReadTagString(reader); }
        bool TestEntity(const eInfo&, eGameEntity& entity) override
        {
            return entity.generic && entity.generic->genericTags.Contains(tag);
        }

    private:
        eTag tag;
    };

    class eCondition_Bone : public eEntityCondition
    {
    public:
        void Read(eSDLReader& reader) override
        {
            name = ReadTagString(reader);
            if (reader.Peek(TOKEN_IDENTIFIER))
            {
                if (reader.ReadIdentifier(true) != "visible")
                    reader.ReportError("eIA_If", 292, "unexpected token");
                visible = true;
            }
        }
        bool TestEntity(const eInfo&, eGameEntity& entity) override
        {
            const eBone* bone = entity.skeleton ? entity.skeleton->FindBone(name) : nullptr;
            return bone && (!visible || (bone->flags & eBone::VISIBLE) != 0);
        }

    private:
        eTag name;
        bool visible = false;
    };

    class eCondition_TexMod : public eEntityCondition
    {
    public:
        void Read(eSDLReader& reader) override
        {
            while (reader.Peek(TOKEN_STRING))
                names.push_back(ReadTagString(reader));
        }
        bool TestEntity(const eInfo&, eGameEntity& entity) override
        {
            if (!entity.skeleton)
                return false;
            for (const eTag& name : names)
                if (entity.skeleton->HasTexMod(entity.skeleton->ResolveTexModAlias(name)))
                    return true;
            return false;
        }

    private:
        std::vector<eTag> names;
    };

    class eCondition_Active : public eEntityCondition
    {
    public:
        bool TestEntity(const eInfo&, eGameEntity& entity) override
        {
            const eConditionServices& services = ConditionServices();
            eGameEntity* active = services.activeActor ? services.activeActor() : nullptr;
            if (!active)
                return false;
            // Bounded: a corrupt link chain must not hang the step.
            const eGameEntity* walk = &entity;
            for (int32_t hops = 0; walk && hops < 16; ++hops)
            {
                if (walk == active)
                    return true;
                walk = walk->IsLinked() && services.holder ? services.holder(*walk) : nullptr;
            }
            return false;
        }
    };

    class eCondition_Linked : public eEntityCondition
    {
    public:
        void Read(eSDLReader& reader) override
        {
            if (reader.Peek(TOKEN_STRING))
                name = ReadTagString(reader);
        }
        bool TestEntity(const eInfo&, eGameEntity& entity) override
        {
            if (!entity.IsLinked())
                return false;
            if (name.IsEmpty())
                return true;
            const auto holderOf = ConditionServices().holder;
            const eGameEntity* holder = holderOf ? holderOf(entity) : nullptr;
            return holder && holder->generic && holder->generic->genericTags.Contains(name);
        }

    private:
        eTag name;
    };

    template <uint32_t Bits, uint32_t Required>
    class eCondition_StateBits : public eEntityCondition
    {
    public:
        bool TestEntity(const eInfo&, eGameEntity& entity) override { return (entity.state & Bits) == Required; }
    };

    template <bool (*eConditionServices::*Slot)(const eGameEntity&)>
    class eCondition_EntityFact : public eEntityCondition
    {
    public:
        bool TestEntity(const eInfo&, eGameEntity& entity) override
        {
            const auto slot = ConditionServices().*Slot;
            return slot && slot(entity);
        }
    };

    class eCondition_StuffFilled : public eEntityCondition
    {
    public:
        void Read(eSDLReader& reader) override
        {
            tag = ReadTagString(reader);
            if (reader.Peek(TOKEN_INTEGER))
                count = reader.ReadInteger();
        }
        bool TestEntity(const eInfo&, eGameEntity& entity) override
        {
            const auto filled = ConditionServices().stuffFilled;
            return filled && filled(entity, tag, count);
        }

    private:
        eTag tag;
        int32_t count = 0;
    };

    class eCondition_MinMass : public eEntityCondition
    {
    public:
        void Read(eSDLReader& reader) override { threshold = reader.ReadNumber(); }
        bool TestEntity(const eInfo&, eGameEntity& entity) override { return entity.ownMass + entity.carriedMass > threshold; }

    private:
        float threshold = 0.0f;
    };

    class eCondition_ExplosiveAmount : public eEntityCondition
    {
    public:
        void Read(eSDLReader& reader) override { threshold = reader.ReadNumber(); }
        bool TestEntity(const eInfo&, eGameEntity& entity) override
        {
            const auto charge = ConditionServices().explosiveCharge;
            return charge && charge(entity) > threshold;
        }

    private:
        float threshold = 0.0f;
    };

    class eCondition_EntityVelocity : public eCondition_Velocity
    {
    public:
        bool Test(const eInfo& info) override { return info.entity && Length(info.entity->Velocity()) > threshold; }
    };

    class eCondition_Altitude : public eEntityCondition
    {
    public:
        void Read(eSDLReader& reader) override { height = reader.ReadNumber() * kMetresToWorld; }
        bool TestEntity(const eInfo&, eGameEntity& entity) override
        {
            const GenericVec3 at = EntityPosition(entity);
            return at.z > height + SurfaceHeight(at);
        }

    private:
        float height = 0.0f;
    };

    class eCondition_WaterLevel : public eEntityCondition
    {
    public:
        void Read(eSDLReader& reader) override { depth = reader.ReadNumber() * kMetresToWorld; }
        bool TestEntity(const eInfo&, eGameEntity& entity) override
        {
            const GenericVec3 at = EntityPosition(entity);
            return OverWater(at) && TerrainServices().waterLevel - at.z > depth;
        }

    private:
        float depth = 0.0f;
    };

    class eCondition_Air : public eCondition
    {
    public:
        bool Test(const eInfo& info) override
        {
            GenericVec3 at;
            return PointOf(info, at) && InAir(at);
        }
    };

    class eCondition_UnderWater : public eCondition
    {
    public:
        bool Test(const eInfo& info) override
        {
            GenericVec3 at;
            return PointOf(info, at) && UnderWater(at);
        }
    };

    template <const eTag& (*Name)(Scene::TerritoryCode)>
    class eCondition_TerrainName : public eEntityCondition
    {
    public:
        void Read(eSDLReader& reader) override { name = ReadTagString(reader); }
        bool TestEntity(const eInfo&, eGameEntity& entity) override
        {
            const GenericVec3 at = EntityPosition(entity);
            const eTag& found = Name(Scene::TerritoryAt(at.x, at.y));
            return !found.IsEmpty() && found == name;
        }

    private:
        eTag name;
    };

    class eCondition_CannonState : public eEntityCondition
    {
    public:
        void Read(eSDLReader& reader) override { wanted = CannonStateByName(reader.ReadString()); }
        bool TestEntity(const eInfo&, eGameEntity& entity) override
        {
            const auto state = ConditionServices().cannonState;
            return wanted >= 0 && state && state(entity) == wanted;
        }

    private:
        int32_t wanted = -1;
    };

    template <bool (*eConditionServices::*Slot)(const eGameEntity&, const eTag&)>
    class eCondition_PlaceFact : public eEntityCondition
    {
    public:
        void Read(eSDLReader& reader) override { place = ReadTagString(reader); }
        bool TestEntity(const eInfo&, eGameEntity& entity) override
        {
            const auto slot = ConditionServices().*Slot;
            return slot && slot(entity, place);
        }

    private:
        eTag place;
    };

    class eCondition_Place : public eEntityCondition
    {
    public:
        void Read(eSDLReader& reader) override { place = ReadTagString(reader); }
        bool TestEntity(const eInfo&, eGameEntity& entity) override
        {
            const auto occupied = ConditionServices().occupiedPlace;
            return entity.IsLinked() && occupied && occupied(entity) == place;
        }

    private:
        eTag place;
    };

    // ---- scene and game ---------------------------------------------------------------------------

    template <eTag (*eConditionServices::*Slot)(), bool Multiplayer>
    class eCondition_SceneName : public eCondition
    {
    public:
        void Read(eSDLReader& reader) override { name = ReadTagString(reader); }
        bool Test(const eInfo&) override
        {
            if (Multiplayer && !Entity::IsMultiplayerStarted())
                return false;
            const auto slot = ConditionServices().*Slot;
            return slot && slot() == name;
        }

    private:
        eTag name;
    };

    template <bool (*eConditionServices::*Slot)(), bool Multiplayer>
    class eCondition_SceneFact : public eCondition
    {
    public:
        bool Test(const eInfo&) override
        {
            if (Multiplayer && !Entity::IsMultiplayerStarted())
                return false;
            const auto slot = ConditionServices().*Slot;
            return slot && slot();
        }
    };

    class eCondition_Fogged : public eEntityCondition
    {
    public:
        bool TestEntity(const eInfo& info, eGameEntity& entity) override
        {
            const eConditionServices& services = ConditionServices();
            if (!services.fogMode || services.fogMode() == 0)
                return false;
            // A friendly effector of the local player sees through the fog.
            if (info.effector && (info.effector->classBits & eEntity::CLASS_ACTOR) &&
                Scene::PlayerRelationToActor(Scene::CurrentPlayer(), info.effector, false) == 2)
                return false;
            return (services.hiddenByFog && services.hiddenByFog(entity)) ||
                   (services.inSectorFog && services.inSectorFog(EntityPosition(entity)));
        }
    };

    const eConditionRegistration kRegistrations[] = {
        {"volume", &Make<eCondition_Volume>},
        {"volume_any", &Make<eCondition_VolumeAny>},
        {"material", &Make<eCondition_Material>},
        {"volume_bone_level", &Make<eCondition_VolumeBoneLevel>},
        {"stuff", &Make<eCondition_Stuff>},
        {"no_stuff", &Make<eCondition_NoStuff>},
        {"min_energy", &Make<eCondition_MinEnergy>},
        {"move_forward", &Make<eCondition_Positive>},
        {"move_backward", &Make<eCondition_Negative>},
        {"turn_left", &Make<eCondition_Positive>},
        {"turn_right", &Make<eCondition_Negative>},
        {"min_speed", &Make<eCondition_Speed>},
        {"contact_velocity", &Make<eCondition_ContactVelocity>},
        {"effector", &Make<eCondition_Effector>},
        {"friendly_fire", &Make<eCondition_FriendlyFire>},
        {"volume_armored", &Make<eCondition_VolumeArmored>},
        {"mine_effector", &Make<eCondition_MineEffector>},
        {"can_crush", &Make<eCondition_CanCrush>},
        {"effector_velocity", &Make<eCondition_EffectorVelocity>},
        {"hit_side", &Make<eCondition_HitSide>},
        {"name", &Make<eCondition_Name>},
        {"rand", &Make<eCondition_Rand>},
        {"true", &Make<eCondition_True>},
        {"false", &Make<eCondition_False>},
        {"tagged", &Make<eCondition_Tagged>},
        {"prop", &Make<eCondition_Prop>},
        {"bone", &Make<eCondition_Bone>},
        {"tex_mod", &Make<eCondition_TexMod>},
        {"active", &Make<eCondition_Active>},
        {"linked", &Make<eCondition_Linked>},
        {"fallen", &Make<eCondition_StateBits<eGameEntity::PILLAR_FALLEN, eGameEntity::PILLAR_FALLEN>>},
        {"simulating", &Make<eCondition_StateBits<eGameEntity::SIMULATING, eGameEntity::SIMULATING>>},
        {"impregnable", &Make<eCondition_StateBits<kImpregnableBits, kImpregnable>>},
        {"mined", &Make<eCondition_EntityFact<&eConditionServices::mined>>},
        {"burned", &Make<eCondition_EntityFact<&eConditionServices::burned>>},
        {"stuff_filled", &Make<eCondition_StuffFilled>},
        {"stuff_activated", &Make<eCondition_EntityFact<&eConditionServices::stuffActivated>>},
        {"min_mass", &Make<eCondition_MinMass>},
        {"explosive_amount", &Make<eCondition_ExplosiveAmount>},
        {"velocity", &Make<eCondition_EntityVelocity>},
        {"altitude", &Make<eCondition_Altitude>},
        {"water_level", &Make<eCondition_WaterLevel>},
        {"air", &Make<eCondition_Air>},
        {"under_water", &Make<eCondition_UnderWater>},
        {"terrain_pp", &Make<eCondition_TerrainName<&Scene::TerrainPPName>>},
        {"terrain_fx", &Make<eCondition_TerrainName<&Scene::TerrainFXName>>},
        {"fogged", &Make<eCondition_Fogged>},
        {"cannon_state", &Make<eCondition_CannonState>},
        {"has_place", &Make<eCondition_PlaceFact<&eConditionServices::hasPlace>>},
        {"crew_in_place", &Make<eCondition_PlaceFact<&eConditionServices::crewInPlace>>},
        {"place", &Make<eCondition_Place>},
        {"weaponry_sealed", &Make<eCondition_EntityFact<&eConditionServices::weaponrySealed>>},
        {"difficulty", &Make<eCondition_SceneName<&eConditionServices::difficulty, false>>},
        {"gamemode", &Make<eCondition_SceneName<&eConditionServices::gameMode, true>>},
        {"season", &Make<eCondition_SceneName<&eConditionServices::season, true>>},
        {"flora_regenerate", &Make<eCondition_SceneFact<&eConditionServices::floraRegenerate, true>>},
        {"sunlight", &Make<eCondition_SceneFact<&eConditionServices::sunlight, false>>},
        {"rain", &Make<eCondition_SceneFact<&eConditionServices::raining, false>>},
    };

    eCondition* MakeFlag()
    {
        return new eCondition_Flag;
    }

    struct eFlagFactory
    {
        eFlagFactory() { SetFlagConditionFactory(&MakeFlag); }
    } const kFlagFactory;

    eAction* MakeIf()
    {
        return new eAction_If;
    }
    const eActionRegistration kIf("if", &MakeIf);
}

namespace Interaction
{
    using namespace InteractionConditionsDetail;

    void eAction_If::Read(eSDLReader& reader)
    {
        for (;;)
        {
            eBranch& branch = branches.emplace_back();
            if (reader.Peek(TOKEN_IDENTIFIER))
            {
                if (reader.ReadIdentifier(true) == "not")
                    branch.negate = true;
                else
                    reader.Unget();
            }
            branch.condition = ReadCondition(reader);
            branch.actions = std::make_unique<eComplexAction>();
            branch.actions->Read(reader);
            if (!reader.Peek(TOKEN_IDENTIFIER))
                return;
            if (reader.ReadIdentifier(true) != "else")
                reader.ReportError("eIA_If", 126, "'else' expected");
        }
    }

    void eAction_If::Do(eInfo& info)
    {
        for (eBranch& branch : branches)
        {
            const bool test = !branch.condition || branch.condition->Test(info);
            if (test != branch.negate)
            {
                branch.actions->Do(info);
                return;
            }
        }
    }

    void eCondition_Flag::Read(eSDLReader& reader)
    {
        bit = eInteractionFlags::BitIndex(eTag(reader.ReadString().c_str()), &reader);
    }

    bool eCondition_Flag::Test(const eInfo& info)
    {
        return info.entity && info.entity->CreateInteractionHandler().flags.Test(bit);
    }

    void eCondition_Value::Read(eSDLReader& reader)
    {
        threshold = reader.ReadNumber();
    }

    bool eCondition_Value::Test(const eInfo& info)
    {
        return info.Has(INFO_DATA) && info.DataFloat() > threshold;
    }

    void eCondition_Velocity::Read(eSDLReader& reader)
    {
        threshold = reader.ReadNumber() * kKmhToWorldPerMs;
    }

    bool eCondition_Velocity::Test(const eInfo& info)
    {
        return info.Has(INFO_DATA) && std::fabs(info.DataFloat()) > threshold;
    }

    void eCondition_Effector::Read(eSDLReader& reader)
    {
        if (reader.Peek(TOKEN_STRING))
            tags = eTags(reader.ReadString().c_str(), ' ');
    }

    bool eCondition_Effector::Test(const eInfo& info)
    {
        if (!info.effector)
            return false;
        return tags.empty() || (info.effector->generic && info.effector->generic->genericTags.ContainsAll(tags));
    }

    int32_t HitSideByName(const std::string& name)
    {
        return Text::LookupNamedValue(kHitSides, name, -1);
    }

    int32_t CoverTypeByName(const std::string& name)
    {
        return Text::LookupNamedValue(kCoverTypes, name, 0);
    }

    int32_t CannonStateByName(const std::string& name)
    {
        return Text::LookupNamedValue(kCannonStates, name, -1);
    }

    int32_t KillFlagByName(const std::string& name)
    {
        return Text::LookupNamedValue(kKillFlags, name, 0);
    }

    bool LocalXOf(const eGameEntity& entity, const GenericVec3& point, float& localX)
    {
        const Matrix4x3& frame = entity.placement;
        const GenericVec3 yz = Cross(frame.y, frame.z);
        const float determinant = Dot(frame.x, yz);
        if (!std::isfinite(determinant) || std::fabs(determinant) < 1e-10f)
            return false;
        localX = Dot(point - frame.o, yz) / determinant;
        return std::isfinite(localX);
    }

    eConditionServices& ConditionServices()
    {
        static eConditionServices services;
        return services;
    }
}
