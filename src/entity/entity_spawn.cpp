#include "entity/entity_spawn.h"

#include <vector>

#include "base/debug_stack.h"
#include "base/event.h"
#include "data/registry.h"
#include "base/fatal_error.h"
#include "entity/bone.h"
#include "entity/entity.h"
#include "entity/entity_network.h"
#include "entity/entity_raw.h"
#include "entity/game_entity.h"
#include "entity/skeleton.h"
#include "scene/scene.h"
#include "text/format.h"
#include "text/randomizer.h"

namespace EntitySpawnDetail
{
    std::vector<std::string> spawnNames;
    int32_t defaultManagerClass = 0;
    eEffectStarter effectStarter = nullptr;


    // Sent when an entity has been spawned (payload: the entity).
    using cmSpawn = eGenericEvent<3012, eEntity*>;
}

void PushSpawnName(const std::string& text)
{
    EntitySpawnDetail::spawnNames.push_back(text);
}

void PopSpawnName()
{
    if (!EntitySpawnDetail::spawnNames.empty())
        EntitySpawnDetail::spawnNames.pop_back();
}

int32_t& DefaultManagerClass()
{
    return EntitySpawnDetail::defaultManagerClass;
}

void SetEffectStarter(eEffectStarter starter)
{
    EntitySpawnDetail::effectStarter = starter;
}

bool SceneInGameMode()
{
    const Scene::eSceneQueries& queries = Scene::Queries();
    return queries.gameMode && queries.gameMode();
}

eEntitySpawnInfo& eEntitySpawnInfo::SetDefinition(const std::string& name)
{
    definition = eResourceName(name);
    return *this;
}

eEntitySpawnInfo& eEntitySpawnInfo::SetPrototype(eEntity* entity)
{
    spawnFlags |= PROTOTYPE;
    prototype = entity;
    return *this;
}

eEntitySpawnInfo& eEntitySpawnInfo::SetRequestedId(int32_t id)
{
    requestedId = id;
    return *this;
}

eEntitySpawnInfo& eEntitySpawnInfo::SetActorNumber(uint16_t number)
{
    actorNumber = number;
    return *this;
}

eEntitySpawnInfo& eEntitySpawnInfo::SetPosition(const GenericVec3& point)
{
    spawnFlags |= POSITION | HEIGHT;
    position = point;
    return *this;
}

eEntitySpawnInfo& eEntitySpawnInfo::SetPosition2D(float x, float y)
{
    spawnFlags |= POSITION;
    position = GenericVec3(x, y, 0.0f);
    return *this;
}

eEntitySpawnInfo& eEntitySpawnInfo::SetSource(eEntity* entity, bool takePosition)
{
    if (!entity)
        return *this;
    spawnFlags |= SOURCE;
    source = entity;
    if (!(spawnFlags & POSITION) && takePosition)
    {
        spawnFlags |= POSITION;
        position = entity->placement.o;
    }
    if (entity->HasFlag(eEntity::LOCAL))
        spawnFlags |= LOCAL;
    return *this;
}

eEntitySpawnInfo& eEntitySpawnInfo::AttachToBone(eBone* bone, int32_t parameter)
{
    spawnFlags |= PARENT_BONE;
    parentBone = bone;
    if (parameter != 0)
    {
        boneParameter = parameter;
        spawnFlags |= BONE_DIRECTION;
    }
    return *this;
}

eEntitySpawnInfo& eEntitySpawnInfo::SetDirection(const GenericVec3& vector)
{
    spawnFlags |= DIRECTION;
    direction = vector;
    return *this;
}

eEntitySpawnInfo& eEntitySpawnInfo::SetRandomOrientation()
{
    spawnFlags |= RANDOM_ORIENTATION;
    return *this;
}

eEntitySpawnInfo& eEntitySpawnInfo::SetFixedScale(float s)
{
    spawnFlags |= FIXED_SCALE;
    scale = s;
    return *this;
}

eEntitySpawnInfo& eEntitySpawnInfo::SetRandomScale(float minimum, float maximum)
{
    spawnFlags |= RANDOM_SCALE;
    scaleMin = minimum;
    scaleMax = maximum;
    return *this;
}

eEntitySpawnInfo& eEntitySpawnInfo::SetTexMod(const eTag& tag)
{
    texMod = tag;
    return *this;
}

eEntitySpawnInfo& eEntitySpawnInfo::SetManagerClass(int32_t n)
{
    spawnFlags |= MANAGER_CLASS;
    managerClass = n;
    return *this;
}

eEntitySpawnInfo& eEntitySpawnInfo::SetNoRegister()
{
    spawnFlags |= NO_REGISTER;
    return *this;
}

eEntitySpawnInfo& eEntitySpawnInfo::SetFindFreePlace()
{
    spawnFlags |= FREE_PLACE;
    return *this;
}

eEntitySpawnInfo& eEntitySpawnInfo::SetLocal()
{
    spawnFlags |= LOCAL;
    return *this;
}

eEntitySpawnInfo& eEntitySpawnInfo::SetApplyConstrain()
{
    spawnFlags |= APPLY_CONSTRAIN;
    return *this;
}

eEntitySpawnInfo& eEntitySpawnInfo::SetNoNetworkName()
{
    spawnFlags |= NO_NETWORK_NAME;
    return *this;
}

eEntitySpawnInfo& eEntitySpawnInfo::UseEditorHumanModel(const eTag& model)
{
    spawnFlags |= EDITOR_HUMAN;
    definition = eResourceName::Normalized(eRegistryKey::FromText("editor/human_model").Value());
    humanModel = model;
    return *this;
}

eEntity* eEntitySpawnInfo::Spawn()
{
    if (spawnFlags & SPAWNED)
        return nullptr;
    Core::eScope scope("entitySpawn");
    // A definition is named by its file name; a full resource path names the same file.
    const std::string name = definition.Path().find('/') == std::string::npos ? definition.Path()
                                                                             : definition.Part(eResourceName::Title).Path();
    eEntity* proto = (spawnFlags & PROTOTYPE) ? prototype : LoadRawEntity(name);
    if (!proto)
    {
        WarningString(eReportPlace{"eEntitySpawn", 0}, eFormat("can't spawn entity %1%").Arg(definition.Path()).Text());
        return nullptr;
    }
    spawnFlags |= SPAWNED;

    GenericVec3 dir(1.0f, 0.0f, 0.0f);
    GenericVec3 pos;
    uint32_t placeFlags = (spawnFlags & DIRECTION) ? 4 : 0;
    if (spawnFlags & DIRECTION)
        dir = direction;
    if (spawnFlags & POSITION)
    {
        pos = position;
        placeFlags |= 1;
        if (spawnFlags & HEIGHT)
            placeFlags |= 2;
    }
    if ((spawnFlags & PARENT_BONE) && parentBone)
    {
        parentBone->UpdateTransform();
        pos = parentBone->worldF.o;
        placeFlags = 7;
        dir = (spawnFlags & BONE_DIRECTION) ? parentBone->worldF.x : GenericVec3(1.0f, 0.0f, 0.0f);
    }

    const bool local = (spawnFlags & LOCAL) || proto->ManagerClass() == 3 || proto->HasFlag(eEntity::LOCAL);
    XRnd::eRandomizer& localGenerator = XRnd::EntityLocalRandomizer();
    std::unique_ptr<Entity::eGeneratorScope> localScope;
    if (local)
        localScope = std::make_unique<Entity::eGeneratorScope>(localGenerator);

    if (proto->ManagerClass() == 3)
    {
        Matrix3 r;
        MatrixFromDirection(r, GenericVec3(0.0f, 0.0f, 1.0f), dir);
        eEffectStart start;
        start.effect = proto->resourceId.Path();
        const GenericVec3 rows[4] = {r.x, r.y, r.z, pos};
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 3; ++j)
                start.placement[i * 3 + j] = rows[i][j];
        if (source)
        {
            start.sourceActor = (source->classBits & eEntity::CLASS_ACTOR) ? source : nullptr;
            const uint32_t fogable = source->Fogable();
            start.fog = fogable != eEntity::FOGABLE_AUTO ? fogable == eEntity::FOGABLE_ALWAYS
                                                         : source->HasFlag(eEntity::FOG_TRACKED);
        }
        if (EntitySpawnDetail::effectStarter)
            EntitySpawnDetail::effectStarter(start);
        return nullptr;
    }

    const bool networked = Entity::IsServerProcessMaster() || Entity::IsServerProcessClient();
    std::string networkName;
    if (networked && !(spawnFlags & NO_NETWORK_NAME) && requestedId == -1)
        for (const std::string& part : EntitySpawnDetail::spawnNames)
            networkName += part + ".";
    const bool networkNamed = !local && !networkName.empty();

    const uint32_t mode = local ? 6 : 2;
    bool sceneOwns = false;
    eEntity* entity = static_cast<eEntity*>(proto->Instantiate(mode));
    entity->SetManagerClass(uint32_t((spawnFlags & MANAGER_CLASS) ? managerClass : EntitySpawnDetail::defaultManagerClass));
    entity->Notify({eEntity::NOTIFY_SPAWNED, reinterpret_cast<uint64_t>(source), 0});
    entity->Place(pos, dir, placeFlags, (spawnFlags & RANDOM_ORIENTATION) != 0);
    if (spawnFlags & APPLY_CONSTRAIN)
        entity->PlaceAt(&pos, nullptr);
    if (requestedId != -1)
        entity->SetId(uint32_t(requestedId));
    if (!(spawnFlags & EDITOR_HUMAN) && !texMod.IsEmpty() && entity->skeleton)
        entity->skeleton->SetTexModByName(texMod, false, true);

    if (!(spawnFlags & NO_REGISTER))
    {
        sceneOwns = Entity::RegisterEntity(entity, networkNamed && !Entity::IsServerProcessMaster());
        if (!entity->HasFlag(eEntity::LOCAL) && networkName.empty())
            networkName = eFormat("spawn-%1%").Arg(entity->id).Text();
        entity->name = eTag(networkName);
        if (networkNamed)
        {
            if (Entity::IsServerProcessMaster())
            {
                Entity::eCommand command;
                command.id = Entity::kAssignIdCommand;
                Entity::PutString(command.payload, networkName);
                Entity::PutU32(command.payload, entity->id);
                Entity::PutU16(command.payload, (entity->classBits & eEntity::CLASS_ACTOR) ? actorNumber : 0);
                Entity::SendCommand(command);
            }
            else
                Entity::OnNetworkNamedSpawn(entity, networkName);
        }
        entity->FinishSpawn();
        entity->SetFlag(Scene::ENTITY_SPAWNED, true);
        if (spawnFlags & RANDOM_SCALE)
            entity->SetScale(scaleMin + (scaleMax - scaleMin) * XRnd::CurrentRandomizer().Unit());
        if (spawnFlags & FIXED_SCALE)
            entity->SetScale(scale);
        if (!SceneInGameMode())
        {
            EntitySpawnDetail::cmSpawn event;
            event.parameters[0] = reinterpret_cast<uint64_t>(entity);
            SendEvent(event);
        }
    }

    {
        XRnd::eRandomizer& generator = entity->HasFlag(eEntity::LOCAL)
                                           ? static_cast<XRnd::eRandomizer&>(XRnd::EntityLocalRandomizer())
                                           : static_cast<XRnd::eRandomizer&>(XRnd::SyncedGlobalRandomizer());
        Entity::eGeneratorScope rest(generator);
        // The editor's human model: the human takes its model tag when humans exist; the texture
        // modification follows it.
        if ((spawnFlags & EDITOR_HUMAN) && !texMod.IsEmpty() && entity->skeleton)
            entity->skeleton->SetTexModByName(texMod, false, true);
        if (entity->classBits & eEntity::CLASS_GAME_ENTITY)
        {
            auto* game = static_cast<eGameEntity*>(entity);
            if (game->HasFlag(eEntity::LOCAL) && game->HasObstacle())
            {
                WarningString(eReportPlace{"eEntitySpawn", 0},
                              eFormat("local entity %1% must not have obstacle").Arg(DescribeEntity(game)).Text());
                game->RemoveObstacleAreas();
            }
            if (!(spawnFlags & NO_REGISTER) && (spawnFlags & FREE_PLACE))
            {
                GenericVec3 free;
                if (game->FindFreePlace(pos, free))
                {
                    game->placement.o = free;
                    game->SetMatrix(1, 0);
                }
            }
        }
    }
    // A registered entity belongs to the scene; without a scene the caller holds the reference.
    if (sceneOwns)
        entity->Release();
    return entity;
}

eEntity* eEntitySpawnInfo::SpawnGameEntity()
{
    eEntity* e = Spawn();
    return e && (e->classBits & eEntity::CLASS_GAME_ENTITY) ? e : nullptr;
}

eEntity* eEntitySpawnInfo::SpawnActor()
{
    eEntity* e = Spawn();
    return e && (e->classBits & eEntity::CLASS_ACTOR) ? e : nullptr;
}

eEntity* eEntitySpawnInfo::SpawnHuman()
{
    eEntity* e = Spawn();
    return e && (e->classBits & eEntity::CLASS_HUMAN) ? e : nullptr;
}
