#include "actor/weapon/bullet.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <optional>
#include <string>

#include "actor/actor.h"
#include "actor/damage/armor.h"
#include "actor/damage/damage_effect.h"
#include "actor/item/stuff.h"
#include "base/quant_control.h"
#include "base/syncer.h"
#include "base/unit_constants.h"
#include "core/console_variable.h"
#include "core/report.h"
#include "data/sdl_keyword.h"
#include "data/sdl_keyword_blocks.h"
#include "data/sdl_reader.h"
#include "data/sdl_writer.h"
#include "entity/entity.h"
#include "entity/entity_material.h"
#include "entity/entity_network.h"
#include "entity/game_entity.h"
#include "entity/interaction/interaction_handler.h"
#include "entity/interaction/interaction_info.h"
#include "entity/interaction/terrain_effects.h"
#include "entity/volume.h"
#include "entity/volume_generic.h"
#include "geometry/matrix.h"
#include "geometry/trace_volume.h"
#include "scene/clippers.h"
#include "scene/scene_files.h"
#include "scene/scene_players.h"
#include "scene/scene_services.h"
#include "scene/scene_trace.h"
#include "text/format.h"
#include "text/randomizer.h"

namespace BulletDetail
{
    constexpr const char* kSource = "eBullet";
    constexpr size_t kBlockItems = 512;
    constexpr uint32_t kImpregnabilityShift = 15;

    Core::eConsoleFloat g_bulletMissDistance("g_bulletMissDistance", 250.0f);
    Core::eConsoleInt g_maximumRicochets("g_maximumRicochets", 2);
    Core::eConsoleBool v_bulletPath("v_bulletPath", false);

    eSDLKeyword* keywords = nullptr;
    eSDLKeyword k1069(keywords, "Owner", 1069);
    eSDLKeyword k1070(keywords, "Position", 1070);
    eSDLKeyword k1071(keywords, "Speed", 1071);
    eSDLKeyword k1072(keywords, "Weapon", 1072);
    eSDLKeyword k1073(keywords, "Params", 1073);
    eSDLKeyword k1074(keywords, "Attacker", 1074);
    eSDLKeyword k1075(keywords, "Distance", 1075);

    // One heap item: the owning heap, the next free item, the bullet's storage.
    struct eItem
    {
        const void* heap = nullptr;
        eItem* nextFree = nullptr;
        alignas(eBullet) unsigned char storage[sizeof(eBullet)];
    };

    struct eDying
    {
        float remaining;
        eBullet* bullet;
    };

    struct eState
    {
        std::vector<std::unique_ptr<eItem[]>> blocks;
        size_t usedInLast = kBlockItems;
        eItem* freeList = nullptr;
        std::vector<eBullet*> lists[2];
        int current = 0;
        std::vector<eDying> dying;
        std::vector<eBullet*>& Current() { return lists[current]; }
    };

    eState& State()
    {
        static eState state;
        return state;
    }

    Core::eQuantResetValue& SerialCounter()
    {
        static Core::eQuantResetValue counter("bullet serial", 0);
        return counter;
    }

    Core::eQuantResetValue& NetworkCounter()
    {
        static Core::eQuantResetValue counter("bullet network id", 0);
        return counter;
    }

    eItem* ItemOf(eBullet* bullet)
    {
        return reinterpret_cast<eItem*>(reinterpret_cast<unsigned char*>(bullet) - offsetof(eItem, storage));
    }

    XRnd::eRandomizer& Rnd() { return XRnd::CurrentRandomizer(); }

    bool HasTag(const eStuff* stuff, const char* tag)
    {
        return stuff && (stuff->IdentityTags().Contains(eTag(tag)) || stuff->allTags.Contains(eTag(tag)));
    }

    const eStuffBullet* AsBulletStuff(const eStuff* stuff) { return dynamic_cast<const eStuffBullet*>(stuff); }

    float TrailLength(const eBullet& bullet) { return bullet.trail ? bullet.trail->length : 0.0f; }

    GenericVec3 Unit(const GenericVec3& v)
    {
        const float length = Length(v);
        return length > 0.0f ? v / length : v;
    }

    bool Finite(const GenericVec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

    void PutVector(std::vector<uint8_t>& out, const GenericVec3& v)
    {
        Entity::PutFloat(out, v.x);
        Entity::PutFloat(out, v.y);
        Entity::PutFloat(out, v.z);
    }

    bool ReadFinite(Entity::ePayloadReader& in, float& out) { return in.Float(out) && std::isfinite(out); }

    bool ReadVector(Entity::ePayloadReader& in, GenericVec3& out)
    {
        return ReadFinite(in, out.x) && ReadFinite(in, out.y) && ReadFinite(in, out.z);
    }

    bool Refuse(const char* why)
    {
        KV_WARNING(std::string("bullet command refused: ") + why);
        return false;
    }

    // One record of a step's trace: a terrain or water touch, or where the ray meets a volume.
    struct eHit
    {
        Entity::eVolume* volume = nullptr;
        eGameEntity* entity = nullptr;
        GenericVec3 normal;
        GenericVec3 point;
        float distance = 0.0f;
        int32_t face = 0;
        uint8_t flags = 0;
    };
    constexpr uint8_t HIT_ENTRY = 0x01;
    constexpr uint8_t HIT_IGNORE = 0x02;
    constexpr uint8_t HIT_INSIDE = 0x04;
    constexpr uint8_t HIT_TERRAIN = 0x08;
    constexpr uint8_t HIT_WATER = 0x10;

    // The entity's volumes along the ray: entry and exit records, or the start and the exit when
    // the ray starts inside.
    void TraceEntityVolumes(eGameEntity& entity, const GenericVec3& from, const GenericVec3& direction,
                            std::vector<eHit>& out)
    {
        for (Entity::eVolume& volume : entity.volumes)
        {
            if (!volume.HasBox() || !volume.IsOn())
                continue;
            volume.UpdatePosition();
            VolumeTransform transform;
            transform.forward = volume.World();
            transform.UpdateInverse();
            TraceVolume::TraceHit trace;
            const int result = volume.Box()->Trace(transform, from, direction, trace);
            if (result == 0)
                continue;
            eHit entry{&volume, &entity, trace.entryNormal, from + direction * trace.entry, trace.entry, trace.entrySide,
                       HIT_ENTRY};
            if (result == 1)
            {
                entry.point = from;
                entry.distance = 0.0f;
                entry.flags = HIT_ENTRY | HIT_INSIDE;
            }
            out.push_back(entry);
            out.push_back({&volume, &entity, trace.exitNormal, from + direction * trace.exit, trace.exit, trace.exitSide,
                           HIT_INSIDE});
        }
    }

    float Energy(const Scene::DamageAmount& amount) { return Scene::ConvertDamage(amount, Scene::DAMAGE_ENERGY); }
}

using BulletDetail::State;

const eGameEntityMaterial* (*GroundMaterial)(const GenericVec3& point) = nullptr;

// ---- heap and lists

eBullet* eBullet::Create(eGameEntity* shooter, eStuff* bulletStuff)
{
    using namespace BulletDetail;
    eState& state = State();
    eItem* item = state.freeList;
    if (item)
        state.freeList = item->nextFree;
    else
    {
        if (state.usedInLast == kBlockItems)
        {
            state.blocks.push_back(std::make_unique<eItem[]>(kBlockItems));
            state.usedInLast = 0;
        }
        item = &state.blocks.back()[state.usedInLast++];
    }
    item->heap = &state;
    item->nextFree = nullptr;
    eBullet* bullet = new (item->storage) eBullet();
    bullet->bulletStuff = bulletStuff;
    bullet->shooterId = shooter ? shooter->id : 0;
    bullet->serial = NextBulletSerial();
    if (shooter && (shooter->classBits & eEntity::CLASS_ACTOR))
        bullet->attribution.Set(shooter);
    state.Current().push_back(bullet);
    return bullet;
}

eBullet::~eBullet() { SetParams(nullptr); }

void ReleaseBullet(eBullet* bullet)
{
    using namespace BulletDetail;
    if (!bullet)
        return;
    eItem* item = ItemOf(bullet);
    if (item->heap != &State())
        KV_FATAL("Attempting to release object that does not belong to this heap");
    bullet->~eBullet();
    item->nextFree = State().freeList;
    State().freeList = item;
}

void ResetBullets()
{
    ClearBullets();
    State().current = 0;
    BulletDetail::SerialCounter().value = 0;
    BulletDetail::NetworkCounter().value = 0;
}

void ClearBullets()
{
    BulletDetail::eState& state = State();
    for (eBullet* bullet : state.Current())
        ReleaseBullet(bullet);
    for (const BulletDetail::eDying& entry : state.dying)
        ReleaseBullet(entry.bullet);
    state.lists[0].clear();
    state.lists[1].clear();
    state.dying.clear();
    // The heap goes with the scene: the next battle starts from empty blocks, and a bullet pointer
    // kept past its scene cannot land on a live bullet of the next one.
    state.blocks.clear();
    state.usedInLast = BulletDetail::kBlockItems;
    state.freeList = nullptr;
}

size_t BulletCount() { return State().Current().size() + State().dying.size(); }

eBullet* BulletAt(size_t index)
{
    BulletDetail::eState& state = State();
    if (index < state.Current().size())
        return state.Current()[index];
    return state.dying.at(index - state.Current().size()).bullet;
}

eBullet* FindBulletBySerial(int32_t serial)
{
    for (size_t i = 0; i < BulletCount(); ++i)
        if (BulletAt(i)->serial == serial)
            return BulletAt(i);
    return nullptr;
}

eBullet* FindBulletByNetworkId(int32_t id)
{
    if (id == 0)
        return nullptr;
    for (size_t i = 0; i < BulletCount(); ++i)
        if (BulletAt(i)->networkId == id)
            return BulletAt(i);
    return nullptr;
}

int32_t NextBulletSerial() { return ++BulletDetail::SerialCounter().value; }
int32_t NextBulletNetworkId() { return ++BulletDetail::NetworkCounter().value; }

// ---- set-up

eGameEntity* eBullet::Shooter() const
{
    return shooterId ? dynamic_cast<eGameEntity*>(Entity::FindRegisteredEntity(shooterId)) : nullptr;
}

void eBullet::SetParams(const eParams* set)
{
    if (set)
        const_cast<eParams*>(set)->AddRef();
    if (params)
        const_cast<eParams*>(params)->Release();
    params = set;
}

void eBullet::SetNetworkId(int32_t id)
{
    networkId = id;
    flags &= ~(REPLICATED | REPLICA);
    if (id != 0 && Entity::IsServerProcessMaster())
        flags |= REPLICATED;
    if (id != 0 && Entity::IsServerProcessClient())
        flags |= REPLICA;
}

void eBullet::Init(const GenericVec3& origin, const GenericVec3& velocity, float gravityFactor)
{
    using namespace BulletDetail;
    launchSpeed = Length(velocity);
    if (!(launchSpeed >= 1e-5f))
        WarningString(eReportPlace{kSource, 0}, eFormat("Invalid bullet velocity - %g").Arg(double(launchSpeed)).Text());
    gravity = Units::kGravityUnitsPerQuant2;
    const float aimRange = params ? params->aimRange : 1.0f;
    if (weaponStuff && (weaponStuff->flags & eStuffWeapon::kReactive))
    {
        spin = (2.0f * Rnd().Unit() - 1.0f) * kTwoPi;
        straightDistance = (0.35f * Rnd().Unit() + 1.05f) * aimRange;
    }
    else
    {
        if (gravityFactor < 0.0f)
        {
            gravityFactor = 1.0f;
            if (weaponStuff && weaponStuff->params && bulletStuff)
                gravityFactor = eStuffWeapon::ParamsByAmmo(*weaponStuff->params, bulletStuff->IdentityTags()).gravity;
        }
        straightDistance = 0.0f;
        gravity *= gravityFactor;
    }
    anchor = position = origin;
    anchorVelocity = velocity;
    if (trail)
        trailStart = trail->length * energyFactor * Rnd().Unit() * 0.5f;
    distance = 0.0f;
    if (HasTag(bulletStuff, "bullet"))
    {
        const float u = Rnd().Unit();
        maxDistance = (2.2f + (1.0f - u * u)) * aimRange;
    }
    else
        maxDistance = 1e38f;
    flightTime = 0;
}

void eBullet::SetMissDistance(float x)
{
    if (BulletDetail::HasTag(bulletStuff, "bullet"))
        maxDistance = float(BulletDetail::g_bulletMissDistance) * Units::kUnitsPerMetre + x;
}

void eBullet::SetForcedRange(float x)
{
    flags |= FORCED_RANGE;
    maxDistance = x;
    if ((flags & REPLICATED) && !(flags & FINISHED))
    {
        std::vector<uint8_t> fields;
        Entity::PutFloat(fields, x);
        Send(eBulletCommand::FORCED_RANGE, fields);
    }
}

GenericVec3 eBullet::Velocity() const
{
    return {anchorVelocity.x, anchorVelocity.y, anchorVelocity.z - float(flightTime) * gravity};
}

void eBullet::Send(uint8_t type, const std::vector<uint8_t>& fields) const
{
    Entity::eCommand command;
    command.id = eBulletCommand::kId;
    Entity::PutU8(command.payload, type);
    Entity::PutU32(command.payload, uint32_t(networkId));
    command.payload.insert(command.payload.end(), fields.begin(), fields.end());
    Entity::SendCommand(command);
}

// ---- endings

void eBullet::Finish(bool quiet)
{
    if (!quiet && (flags & REPLICATED) && !(flags & FINISHED))
        Send(eBulletCommand::FINISH, {});
    flags |= FINISHED;
}

void eBullet::Vanish()
{
    if ((flags & REPLICATED) && !(flags & FINISHED))
        Send(eBulletCommand::VANISH, {});
    flags |= FINISHED;
}

void eBullet::TerrainEffect(const GenericVec3& point, float radius)
{
    eGameEntity* shooter = Shooter();
    Interaction::eInfo info(shooter);
    info.SetPosition(point);
    info.SetBullet(this);
    Interaction::ApplyTerrainEffect(2, info, radius);
}

void eBullet::Explode()
{
    if (flags & FINISHED)
        return;
    if (flags & REPLICATED)
    {
        std::vector<uint8_t> fields;
        BulletDetail::PutVector(fields, position);
        Send(eBulletCommand::EXPLODE, fields);
    }
    Scene::eAttackRef source = attribution;
    source.weapon = weaponOverride ? weaponOverride : weaponStuff ? static_cast<const Scene::eStuff*>(weaponStuff)
                                                                   : bulletStuff;
    source.ammunition = bulletStuff;
    source.damageKind = Scene::kDamageBullet;
    GenericVec3 direction = Velocity();
    const float length = Length(direction);
    if (length < 1e-3f)
    {
        const float ax = std::fabs(direction.x), ay = std::fabs(direction.y), az = std::fabs(direction.z);
        direction = ax >= ay && ax >= az ? GenericVec3(direction.x < 0.0f ? -1.0f : 1.0f, 0.0f, 0.0f)
                    : ay >= az           ? GenericVec3(0.0f, direction.y < 0.0f ? -1.0f : 1.0f, 0.0f)
                                         : GenericVec3(0.0f, 0.0f, direction.z < 0.0f ? -1.0f : 1.0f);
    }
    else
        direction = direction / length;
    float radius = 0.0f;
    if (bulletStuff)
    {
        const float at[3] = {position.x, position.y, position.z};
        const float along[3] = {direction.x, direction.y, direction.z};
        for (const auto& effect : bulletStuff->damage)
        {
            effect->Apply(at, along, source);
            radius = std::max(radius, effect->Radius() * effect->GroundInteractionRadius());
        }
    }
    TerrainEffect(position, radius);
    flags |= FINISHED;
}

void eBullet::RemoteMiss(const GenericVec3* point, bool finish)
{
    if ((flags & REPLICATED) && !(flags & FINISHED))
    {
        std::vector<uint8_t> fields;
        Entity::PutU8(fields, uint8_t((point ? 1 : 0) | (finish ? 2 : 0)));
        if (point)
            BulletDetail::PutVector(fields, *point);
        Send(eBulletCommand::MISS, fields);
    }
    if (point)
        TerrainEffect(*point, 0.0f);
    if (finish)
        flags |= FINISHED;
}

bool eBullet::Lost()
{
    const Scene::eClipper& clipper = Scene::Clippers().ForEntity(Shooter());
    float p[3] = {position.x, position.y, position.z};
    const bool outside = clipper.Clamp(p, 0.0f);
    return outside || distance > maxDistance;
}

// ---- the step

bool eBullet::Quant(int32_t step)
{
    using namespace BulletDetail;
    if (flags & REINIT)
    {
        flags &= ~REINIT;
        if (!params && weaponStuff && weaponStuff->params && bulletStuff)
            SetParams(static_cast<const eParams*>(
                &eStuffWeapon::ParamsByAmmo(*weaponStuff->params, bulletStuff->allTags)));
        const float kept = distance;
        Init(anchor, anchorVelocity, -1.0f);
        distance = kept;
    }
    if (attachedEntityId)
    {
        if (auto* entity = dynamic_cast<eGameEntity*>(Entity::FindRegisteredEntity(attachedEntityId)))
            if (Entity::eVolume* volume = entity->FindVolume(attachedVolume))
            {
                volume->UpdatePosition();
                position = anchor = TransformPoint(attachedStart, volume->World());
            }
        attachedEntityId = 0;
    }
    if ((flags & REPLICA) && (flags & FINISHED))
        return false;
    if (flags & WAITING)
        return true;
    flightTime += step;
    float drop = gravity;
    if (params && params->falloffStrength != 0.0f)
    {
        const float d = 0.05f * distance - params->falloffMeter;
        if (d > 0.0f)
            drop += params->falloffStrength * d * d * 2e-5f;
    }
    float fall = drop * float(flightTime) * float(flightTime);
    GenericVec3 end = anchor + anchorVelocity * float(flightTime);
    const bool reactive = weaponStuff && (weaponStuff->flags & eStuffWeapon::kReactive);
    if (reactive && !(flags & SECOND_PHASE))
        fall = 0.0f;
    end.z -= 0.5f * fall;

    GenericVec3 normal;
    const eGameEntityMaterial* material = nullptr;
    Entity::eVolume* volume = nullptr;
    const int32_t result = TraceSegment(end, normal, material, volume);

    if (reactive && !(flags & SECOND_PHASE) && distance > straightDistance)
    {
        anchorVelocity = Unit(Velocity()) * Length(anchorVelocity);
        flags |= SECOND_PHASE;
        anchor = position;
        flightTime = 0;
    }
    if ((flags & FORCED_RANGE) && distance > maxDistance)
    {
        if (flags & REPLICA)
        {
            flags |= WAITING;
            return true;
        }
        Vanish();
        return false;
    }
    switch (result)
    {
    case 0:
        if (!Lost())
            return true;
        if (flags & REPLICA)
        {
            flags |= WAITING;
            return true;
        }
        RemoteMiss(nullptr, true);
        return false;
    case 1: return true;
    case 2:
        if (flags & REPLICA)
        {
            flags |= WAITING;
            return true;
        }
        return false;
    default:
        if (flags & REPLICA)
        {
            flags |= WAITING;
            return true;
        }
        Ricochet(normal, material, volume);
        Finish(false);
        return false;
    }
}

int32_t eBullet::TraceSegment(const GenericVec3& end, GenericVec3& normal, const eGameEntityMaterial*& material,
                              Entity::eVolume*& volume)
{
    using namespace BulletDetail;
    eGameEntity* shooter = Shooter();
    std::vector<Scene::eSceneRayHit> sceneHits;
    Scene::eSceneRayTrace trace(0x403, shooter);
    trace.SetSegment(position, end);
    const float length = Length(end - position);
    const GenericVec3 direction = length > 0.0f ? (end - position) / length : GenericVec3(1.0f, 0.0f, 0.0f);
    std::vector<eHit> records;
    if (length > 0.0f && trace.Run(&sceneHits))
        for (const Scene::eSceneRayHit& hit : sceneHits)
        {
            if (hit.kind == Scene::HIT_TERRAIN || hit.kind == Scene::HIT_WATER)
            {
                records.push_back({nullptr, nullptr, {}, hit.point, hit.distance, 0,
                                   uint8_t(hit.kind == Scene::HIT_WATER ? HIT_TERRAIN | HIT_WATER : HIT_TERRAIN)});
                continue;
            }
            auto* entity = dynamic_cast<eGameEntity*>(hit.entity);
            if (!entity || entity->id == lastEntityId)
                continue;
            std::vector<eHit> own;
            TraceEntityVolumes(*entity, position, direction, own);
            own.erase(std::remove_if(own.begin(), own.end(),
                                     [&](const eHit& h) {
                                         return (h.flags & HIT_IGNORE) || (generation > 0 && (h.flags & HIT_INSIDE));
                                     }),
                      own.end());
            const bool within = std::any_of(own.begin(), own.end(), [&](const eHit& h) { return h.distance <= length; });
            if (within)
            {
                records.insert(records.end(), own.begin(), own.end());
                lastEntityId = entity->id;
            }
        }
    std::stable_sort(records.begin(), records.end(), [](const eHit& a, const eHit& b) { return a.distance < b.distance; });

    const bool noRicochet = (weaponStuff && weaponStuff->disableRicochet) || HasTag(bulletStuff, "fg") ||
                            HasTag(bulletStuff, "no_ricochet");
    bool passed = false;
    float lastA = 0.0f;
    eTag lastComponent;
    bool hadVolume = false;
    std::vector<uint32_t> hitEntities;
    for (const eHit& record : records)
    {
        const float a = record.distance;
        if (record.flags & HIT_TERRAIN && !(record.flags & HIT_WATER))
        {
            position = record.point;
            if (noRicochet)
            {
                if (!(flags & REPLICA))
                    Explode();
                return 2;
            }
            normal = TerrainNormal(position.x, position.y);
            material = GroundMaterial ? GroundMaterial(position) : nullptr;
            volume = nullptr;
            position.z = TerrainHeight(position.x, position.y);
            TerrainEffect(position, 0.0f);
            position += normal * 0.3f;
            return 3;
        }
        if (record.flags & HIT_WATER)
        {
            flags |= IN_WATER;
            if (HasTag(bulletStuff, "fg"))
            {
                position = record.point;
                if (!(flags & REPLICA))
                    Explode();
                return 2;
            }
            if (flags & REPLICA)
                continue;
            RemoteMiss(&record.point, false);
            continue;
        }
        const Entity::eVolumeGeneric* definition = Damage::VolumeDefinition(record.volume);
        const eTag component = definition ? definition->component : eTag();
        if (hadVolume && !component.IsEmpty() && component == lastComponent)
            continue;
        hadVolume = true;
        lastComponent = component;
        const int32_t resolved = ResolveHit(*record.entity, *record.volume, record.point, record.normal, direction, a,
                                            record.face, (record.flags & HIT_ENTRY) != 0, hitEntities);
        if (resolved == 1)
        {
            passed = true;
            lastA = a;
        }
        else if (resolved == 2)
        {
            position += direction * (a - 0.3f);
            Explode();
            return 2;
        }
        else if (resolved == 3)
        {
            position += direction * (a - 0.3f);
            normal = record.normal;
            material = &Damage::VolumeMaterial(definition);
            volume = record.volume;
            return 3;
        }
    }
    if (passed)
    {
        position += direction * (lastA + 0.3f);
        if (!(flags & NO_DISTANCE))
            distance += lastA;
        return 1;
    }
    if (!(flags & NO_DISTANCE))
        distance += Length(end - position);
    position = end;
    return 0;
}

int32_t eBullet::ResolveHit(eGameEntity& target, Entity::eVolume& volume, const GenericVec3& point,
                            const GenericVec3& normal, const GenericVec3& direction, float a, int32_t face, bool entry,
                            std::vector<uint32_t>& hitEntities)
{
    using namespace BulletDetail;
    eGameEntity* shooter = Shooter();
    if (((target.state >> kImpregnabilityShift) & 3u) == 2u)
        return 0;
    const bool targetHuman = (target.classBits & eEntity::CLASS_HUMAN) != 0;
    if (shooter && !(flags & HITS_ALLIES) && targetHuman)
    {
        const int a1 = shooter->Player(), b1 = target.Player();
        if (a1 == b1 || (a1 < Scene::kMaxPlayers && b1 < Scene::kMaxPlayers && Scene::PlayerRelation(a1, b1) == 2))
            return 0;
    }
    const float m = distance + a;
    if ((flags & FORCED_RANGE) && m > maxDistance)
        return 0;
    const bool antiTank = targetHuman && (HasTag(bulletStuff, "rocketlauncher") || HasTag(bulletStuff, "heat") ||
                                          HasTag(bulletStuff, "atgm") || HasTag(bulletStuff, "fg"));
    const eStuffBullet* ammunition = AsBulletStuff(bulletStuff);
    if (!(flags & (FORCED_RANGE | REPLICA)) && ammunition && ammunition->cumulative > 0.0f && !antiTank)
        SetForcedRange(m + ammunition->cumulative);

    Interaction::eInfo info(&target);
    info.SetPosition(position + direction * a);
    info.SetDirection(direction);
    info.SetNormal(normal);
    info.SetBullet(this);
    info.SetEffector(shooter);
    info.SetVolume(&volume);
    info.SetVolumeSide(face);
    if (shooter)
    {
        const int a1 = shooter->Player(), b1 = target.Player();
        info.SetBit(Interaction::INFO_FRIENDLY_FIRE,
                    a1 < Scene::kMaxPlayers && b1 < Scene::kMaxPlayers && Scene::PlayerRelation(a1, b1) == 2);
    }
    if (!(flags & REPLICA) && std::find(hitEntities.begin(), hitEntities.end(), target.id) == hitEntities.end())
    {
        if (flags & REPLICATED)
        {
            Entity::SendCommand(Interaction::eInteractionProcessCommand::Encode(eTag("bullet_hit_effect"), info));
            Entity::SendCommand(Interaction::eInteractionProcessCommand::Encode(eTag("bullet_hit"), info));
        }
        info.Raise(eTag("bullet_hit_effect"));
        info.Raise(eTag("bullet_hit"));
        if (flags & DETONATE)
            return 2;
        hitEntities.push_back(target.id);
    }
    const float c = std::fabs(Dot(normal, direction));
    const float x = std::max(c, 0.01f);
    const float damage = (params ? params->DamageAt(m) : 0.0f) * damageFactor;
    if (damage < 1e-5f)
        return 0;
    const Scene::DamageAmount incoming{Scene::DAMAGE_PROJECTILE, damage};
    eArmorHit hit{point, normal, direction, face, &volume, entry};
    eArmorProjectile projectile;
    projectile.amount = incoming;
    projectile.calibre = weaponStuff ? weaponStuff->calibre : 0.0f;
    if (params)
        projectile.Fill(*params, x);
    eArmorEvaluation evaluation(&target, shooter, hit, projectile);
    const uint8_t settingFlags = evaluation.setting->flags;
    if (!entry && (settingFlags & eGameEntityArmor::eSetting::RAY_CAST_THICKNESS))
        return 1;
    if (settingFlags & (eGameEntityArmor::eSetting::WHOLE_WOUND | eGameEntityArmor::eSetting::RAY_CAST_THICKNESS))
        projectile.slopeFactor = 1.0f;
    evaluation.Evaluate();
    if (projectile.flags & eArmorProjectile::DAMAGES)
    {
        int32_t n = (projectile.flags & eArmorProjectile::PASSES) ? 1 : 2;
        if (ammunition && Energy(projectile.amount) >= Energy(ammunition->detonationThickness))
        {
            if (ammunition->applyProjectile)
                evaluation.ApplyWound();
            n = 2;
        }
        else if (entry)
        {
            evaluation.ApplyWound();
            if ((projectile.flags & eArmorProjectile::PASSES) && !(flags & REPLICA))
            {
                if (flags & REPLICATED)
                {
                    Entity::SendCommand(Interaction::eInteractionProcessCommand::Encode(eTag("pierce_effect"), info));
                    Entity::SendCommand(Interaction::eInteractionProcessCommand::Encode(eTag("pierce"), info));
                }
                info.Raise(eTag("pierce_effect"));
                info.Raise(eTag("pierce"));
                ArmorBreakEvent(info, projectile.amount);
                if (flags & DETONATE)
                    return 2;
            }
            const float whole = Energy(incoming);
            if (whole > 0.0f)
                damageFactor = std::clamp(damageFactor - Energy(projectile.amount) / whole, 0.0f, 1.0f);
        }
        if (n == 1)
            return 1;
    }
    const bool noRicochet = (weaponStuff && weaponStuff->disableRicochet) || HasTag(bulletStuff, "fg") ||
                            HasTag(bulletStuff, "no_ricochet");
    return noRicochet ? 2 : 3;
}

void eBullet::Ricochet(const GenericVec3& normal, const eGameEntityMaterial* material, Entity::eVolume* volume)
{
    using namespace BulletDetail;
    const GenericVec3 v = Velocity();
    const GenericVec3 unitV = Unit(v);
    const float c = std::clamp(std::fabs(Dot(unitV, normal)), 0.0f, 1.0f);
    const float t = 0.5f * kPi - std::acos(c);
    std::optional<float> chance;
    if (material)
        chance = BoundedLookup(material->ricochetChance, t);
    const bool possible = !(weaponStuff && weaponStuff->disableRicochet) && generation < int32_t(g_maximumRicochets) &&
                          material && chance;
    if (!possible || Rnd().Unit() > *chance)
    {
        Explode();
        return;
    }
    const float k = (0.9f - 0.2f * c) * material->velocityDumping;
    const float delta = BoundedLookup(material->ricochetAngle, t).value_or(0.0f);
    GenericVec3 axis = Cross(v, normal);
    axis = Length(axis) < 1e-3f ? GenericVec3(0.0f, 0.0f, 1.0f) : Unit(axis);
    // A row vector times the rotation is the transposed rotation applied: -v turned back by the
    // angle, which leaves the surface at delta in the plane of incidence, going on forward.
    Matrix3 turn;
    MatrixFromAxisAngle(turn, axis, kPi - t - delta);
    GenericVec3 d = Unit(TransformVector(-v, turn)) * (Length(anchorVelocity) * k);
    if (c > 0.8f)
    {
        const float u1 = Rnd().Unit();
        const float u2 = Rnd().Unit();
        const float alpha = (0.3f + 0.7f * c * u1) * 0.5f * kPi;
        const float beta = u2 * kTwoPi;
        const float size = Length(d);
        const float phi = std::atan2(d.y, d.x);
        const float theta = size > 0.0f ? std::acos(std::clamp(d.z / size, -1.0f, 1.0f)) : 0.0f;
        const GenericVec3 local(std::sin(alpha) * std::cos(beta), std::sin(alpha) * std::sin(beta), std::cos(alpha));
        const GenericVec3 c0(std::cos(theta) * std::cos(phi), std::cos(theta) * std::sin(phi), -std::sin(theta));
        const GenericVec3 c1(-std::sin(phi), std::cos(phi), 0.0f);
        const GenericVec3 c2(std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi), std::cos(theta));
        d = (c0 * local.x + c1 * local.y + c2 * local.z) * size;
    }
    if (!(Length(d) > 0.002f))
        return;
    float damping = k;
    if (params && !params->ricochetEnergyDamping.empty())
    {
        const auto& rows = params->ricochetEnergyDamping;
        if (t <= rows.front().first)
            damping = rows.front().second;
        else if (t >= rows.back().first)
            damping = rows.back().second;
        else
            damping = BoundedLookup(rows, t).value_or(k);
    }
    eBullet* child = Create(Shooter(), bulletStuff);
    child->shooterId = shooterId;
    child->weaponStuff = weaponStuff;
    child->SetParams(params);
    child->attribution = attribution;
    child->generation = generation + 1;
    child->trail = trail;
    child->energyFactor = k * energyFactor;
    if (flags & REPLICATED)
    {
        child->networkId = NextBulletNetworkId();
        child->flags |= REPLICATED;
    }
    child->Init(position, d, -1.0f);
    if (volume && volume->owner)
    {
        volume->UpdatePosition();
        Matrix4x3 inverse;
        if (InvertAffineMatrix(inverse, volume->World()))
        {
            child->attachedEntityId = volume->owner->id;
            child->attachedVolume = volume->Name();
            child->attachedStart = TransformPoint(position, inverse);
        }
    }
    child->damageFactor = damping * damageFactor;
    child->gravity = material->gravityScale * gravity;
    child->flags |= SECOND_PHASE;
    child->distance = distance;
    if (params && params->ricochetDamageClip != 0.0f)
    {
        const float q = params->DamageAt(distance) * child->damageFactor;
        if (q > params->ricochetDamageClip)
            child->damageFactor *= params->ricochetDamageClip / q;
    }
    if (flags & REPLICATED)
    {
        std::vector<uint8_t> fields;
        const eGameEntity* shooter = Shooter();
        Entity::PutU32(fields, shooter ? shooter->id : 0xFFFFFFFFu);
        Entity::PutU32(fields, uint32_t(child->networkId));
        Entity::PutFloat(fields, child->energyFactor);
        Entity::PutFloat(fields, child->damageFactor);
        Entity::PutFloat(fields, child->gravity);
        Entity::PutFloat(fields, child->distance);
        PutVector(fields, child->anchor);
        PutVector(fields, child->anchorVelocity);
        Entity::PutU32(fields, child->attachedEntityId ? child->attachedEntityId : 0xFFFFFFFFu);
        if (child->attachedEntityId)
        {
            Entity::PutString(fields, child->attachedVolume.ToString());
            PutVector(fields, child->attachedStart);
        }
        Send(eBulletCommand::RICOCHET, fields);
    }
}

// ---- the phase

void QuantBullets(int32_t step)
{
    BulletDetail::eState& state = State();
    for (BulletDetail::eDying& entry : state.dying)
        if (entry.remaining > 0.0f)
            entry.remaining -= float(step) * Length(entry.bullet->Velocity());
    std::vector<eBullet*>& old = state.Current();
    state.current ^= 1;
    state.Current().clear();
    for (eBullet* bullet : old)
    {
        if (bullet->Quant(step))
            state.Current().push_back(bullet);
        else
        {
            bullet->flags |= eBullet::FINISHED;
            const float remaining = bullet->trail ? std::min(BulletDetail::TrailLength(*bullet) * bullet->energyFactor,
                                                             Length(bullet->position - bullet->anchor))
                                                  : 0.0f;
            state.dying.push_back({remaining, bullet});
        }
    }
    old.clear();
    auto kept = state.dying.begin();
    for (auto it = state.dying.begin(); it != state.dying.end(); ++it)
    {
        if (it->remaining <= 0.0f)
            ReleaseBullet(it->bullet);
        else
            *kept++ = *it;
    }
    state.dying.erase(kept, state.dying.end());
}

void SyncBullets(eSyncer& syncer)
{
    BulletDetail::eState& state = State();
    uint32_t count = static_cast<uint32_t>(state.Current().size());
    syncer.SyncUInt("static_cast<uint32_t>(bullets->size())", &count, __FILE__, __LINE__);
    for (eBullet* bullet : state.Current())
    {
        GenericVec3 velocity = bullet->Velocity();
        const float at[3] = {bullet->position.x, bullet->position.y, bullet->position.z};
        const float speed[3] = {velocity.x, velocity.y, velocity.z};
        syncer.SyncVector("position", at, __FILE__, __LINE__);
        syncer.SyncVector("Velocity()", speed, __FILE__, __LINE__);
        syncer.SyncFloat("distance", &bullet->distance, __FILE__, __LINE__);
    }
}

// ---- the scene file

void WriteBullets(eSDLWriter& writer)
{
    writer.PushKeywords(BulletDetail::keywords);
    for (eBullet* bullet : State().Current())
    {
        if (!bullet->bulletStuff)
            continue;
        writer.BeginBlock().WriteString(bullet->bulletStuff->IdentityTags().ToString(' '));
        if (eGameEntity* shooter = bullet->Shooter())
            writer.WriteKeywordBlock(1069).WriteInt32(int32_t(shooter->id)).EndBlock();
        else if (bullet->attribution.HasPlayer())
        {
            writer.WriteKeywordBlock(1074);
            bullet->attribution.WriteText(writer);
            writer.EndBlock();
        }
        writer.WriteKeywordBlock(1072)
            .WriteString(bullet->weaponStuff ? bullet->weaponStuff->IdentityTags().ToString(' ') : std::string())
            .EndBlock();
        const GenericVec3 velocity = bullet->Velocity();
        writer.WriteKeywordBlock(1070).WriteFloat(bullet->position.x).WriteFloat(bullet->position.y).WriteFloat(
            bullet->position.z).EndBlock();
        writer.WriteKeywordBlock(1071).WriteFloat(velocity.x).WriteFloat(velocity.y).WriteFloat(velocity.z).EndBlock();
        if (bullet->distance != 0.0f)
            writer.WriteKeywordBlock(1075).WriteFloat(bullet->distance).EndBlock();
        writer.EndBlock().NewLine();
    }
    writer.PopKeywords();
}

void ReadBullets(eSDLReader& reader)
{
    using namespace BulletDetail;
    reader.PushKeywords(keywords);
    while (reader.Peek(TOKEN_BLOCK_START))
    {
        reader.ReadBlockStart();
        const std::string tags = reader.ReadString();
        auto* stuff = const_cast<eStuff*>(AsStuff(Scene::eStuffs::FindByTags(tags, "Bullets")));
        if (!stuff)
            reader.ReportError(kSource, 0, "unknown bullet stuff");
        eBullet* bullet = eBullet::Create(nullptr, stuff);
        // A bullet that does not read whole leaves no half-made record behind.
        struct eUnfinished
        {
            eBullet* bullet;
            ~eUnfinished()
            {
                if (!bullet)
                    return;
                std::vector<eBullet*>& list = State().Current();
                list.erase(std::remove(list.begin(), list.end(), bullet), list.end());
                ReleaseBullet(bullet);
            }
        } unfinished{bullet};
        ReadKeywordBlocks(reader, kSource, [&](int32_t id) {
            switch (id)
            {
            case 1069:
            {
                const uint32_t owner = uint32_t(reader.ReadInteger()) & 0xFFFFu;
                if (auto* entity = dynamic_cast<eGameEntity*>(Entity::FindRegisteredEntity(owner)))
                {
                    bullet->shooterId = entity->id;
                    if (entity->classBits & eEntity::CLASS_ACTOR)
                        bullet->attribution.Set(entity);
                }
                return true;
            }
            case 1070:
                for (float* v : {&bullet->anchor.x, &bullet->anchor.y, &bullet->anchor.z})
                    *v = ReadFiniteNumber(reader, kSource);
                bullet->position = bullet->anchor;
                return true;
            case 1071:
                for (float* v : {&bullet->anchorVelocity.x, &bullet->anchorVelocity.y, &bullet->anchorVelocity.z})
                    *v = ReadFiniteNumber(reader, kSource);
                return true;
            case 1072:
            {
                const std::string weapon = reader.ReadString();
                bullet->weaponStuff = GetStuffWeaponBullet(
                    const_cast<eStuff*>(AsStuff(Scene::eStuffs::FindByTags(weapon, "Bullets"))));
                return true;
            }
            case 1074: bullet->attribution.ReadText(reader); return true;
            case 1075: bullet->distance = ReadFiniteNumber(reader, kSource); return true;
            default: return false;
            }
        });
        reader.ReadBlockEnd();
        unfinished.bullet = nullptr;
        bullet->flags = eBullet::REINIT;
    }
    reader.PopKeywords();
}

// ---- command 14

bool eBulletCommand::Execute(const std::vector<uint8_t>& payload)
{
    using namespace BulletDetail;
    Entity::ePayloadReader in(payload);
    uint8_t type = 0;
    uint32_t id = 0;
    if (!in.U8(type) || !in.U32(id))
        return Refuse("short payload");
    eBullet* bullet = FindBulletByNetworkId(int32_t(id));
    switch (type)
    {
    case EXPLODE:
    {
        GenericVec3 at;
        if (!ReadVector(in, at) || !in.Done())
            return Refuse("malformed explosion");
        if (bullet)
        {
            bullet->position = at;
            bullet->flags &= ~eBullet::REPLICA;
            bullet->Explode();
            bullet->flags |= eBullet::REPLICA;
        }
        return true;
    }
    case FORCED_RANGE:
    {
        float range = 0.0f;
        if (!ReadFinite(in, range) || !in.Done())
            return Refuse("malformed range");
        if (bullet)
            bullet->SetForcedRange(range);
        return true;
    }
    case VANISH:
    case FINISH:
        if (!in.Done())
            return Refuse("trailing bytes");
        if (bullet)
            bullet->flags |= eBullet::FINISHED;
        return true;
    case MISS:
    {
        uint8_t what = 0;
        GenericVec3 point;
        if (!in.U8(what) || (what & ~3u) || ((what & 1) && !ReadVector(in, point)) || !in.Done())
            return Refuse("malformed miss");
        if (bullet)
            bullet->RemoteMiss((what & 1) ? &point : nullptr, (what & 2) != 0);
        return true;
    }
    case ACTOR_HIT:
    {
        uint16_t target = 0;
        std::string volume;
        if (!in.U16(target) || !in.String(volume) || !in.Done())
            return Refuse("malformed hit");
        return true;
    }
    case RICOCHET:
    {
        uint32_t shooterRef = 0, childId = 0, attached = 0;
        float energy = 0, damage = 0, gravity = 0, travelled = 0;
        GenericVec3 anchor, velocity, start;
        std::string volumeName;
        if (!in.U32(shooterRef) || !in.U32(childId) || !ReadFinite(in, energy) || !ReadFinite(in, damage) ||
            !ReadFinite(in, gravity) || !ReadFinite(in, travelled) || !ReadVector(in, anchor) ||
            !ReadVector(in, velocity) || !in.U32(attached))
            return Refuse("malformed ricochet");
        if (attached != 0xFFFFFFFFu && (!in.String(volumeName) || !ReadVector(in, start)))
            return Refuse("malformed ricochet");
        if (!in.Done())
            return Refuse("trailing bytes");
        eGameEntity* shooter = shooterRef == 0xFFFFFFFFu
                                   ? nullptr
                                   : dynamic_cast<eGameEntity*>(Entity::FindRegisteredEntity(shooterRef));
        if (!bullet || !shooter || childId == 0)
            return Refuse("ricochet without parent or shooter");
        eBullet* child = eBullet::Create(shooter, bullet->bulletStuff);
        child->weaponStuff = bullet->weaponStuff;
        child->SetParams(bullet->params);
        child->attribution = bullet->attribution;
        child->generation = bullet->generation + 1;
        child->trail = bullet->trail;
        child->energyFactor = energy;
        child->SetNetworkId(int32_t(childId));
        child->Init(anchor, velocity, -1.0f);
        if (attached != 0xFFFFFFFFu)
        {
            child->attachedEntityId = attached;
            child->attachedVolume = eTag(volumeName);
            child->attachedStart = start;
        }
        child->flags |= eBullet::SECOND_PHASE;
        child->damageFactor = damage;
        child->distance = travelled;
        child->gravity = gravity;
        return true;
    }
    case FIRE:
        // The shooters answer the fire command; until they fire here it is read and dropped.
        return true;
    default: return Refuse("unknown type");
    }
}

namespace Actor
{
    void InstallBulletServices()
    {
        Scene::SetServiceHook(Scene::eService::BulletsStep, [](const char*) { QuantBullets(Core::QuantControl().Step()); });
        Scene::SetServiceHook(Scene::eService::ResetBullets, [](const char*) { ResetBullets(); });
        Scene::SetServiceHook(Scene::eService::ReleaseBullets, [](const char*) { ClearBullets(); });
        Scene::Queries().checkBullets = [](eSyncer& syncer) { SyncBullets(syncer); };
        Scene::SetSceneBlockOwner(Scene::kwBullets, {[](eSDLReader& reader, int) { ReadBullets(reader); },
                                                     [](eSDLWriter& writer, int) { WriteBullets(writer); }});
        Interaction::eInfoServices& info = Interaction::InfoServices();
        info.bulletId = [](const eBullet& bullet) { return uint32_t(bullet.networkId ? bullet.networkId : 0); };
        info.bulletStuff = [](const eBullet& bullet) -> const Scene::eStuff* { return bullet.bulletStuff; };
        info.findBullet = [](uint32_t id) { return FindBulletByNetworkId(int32_t(id)); };
        Entity::SetCommandHandler(eBulletCommand::kId,
                                  [](const Entity::eCommand& command) { return eBulletCommand::Execute(command.payload); });
    }
}
