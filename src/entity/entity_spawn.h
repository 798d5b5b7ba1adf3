#pragma once
// Spawn requests. A request names a definition (or an existing prototype), where and how to place
// the new entity, who spawned it and whether it is local; Spawn copies the prototype, places the
// copy, registers it in the scene, names it and, in a networked game, takes the identifier the
// master decides, then finishes it. A request is used once.
//
//     eEntity* crate = eEntitySpawnInfo().SetDefinition("crate").SetPosition({10, 20, 0}).Spawn();

#include <cstdint>
#include <string>

#include "geometry/vector.h"
#include "io/resource_name.h"
#include "text/tag.h"

class eEntity;
class eBone;

class eEntitySpawnInfo
{
public:
    static constexpr uint32_t SPAWNED = 0x1;
    static constexpr uint32_t POSITION = 0x2;
    static constexpr uint32_t HEIGHT = 0x4;
    static constexpr uint32_t PARENT_BONE = 0x8;
    static constexpr uint32_t DIRECTION = 0x10;
    static constexpr uint32_t BONE_DIRECTION = 0x20;
    static constexpr uint32_t RANDOM_ORIENTATION = 0x40;
    static constexpr uint32_t FIXED_SCALE = 0x80;
    static constexpr uint32_t RANDOM_SCALE = 0x100;
    static constexpr uint32_t MANAGER_CLASS = 0x200;
    static constexpr uint32_t NO_REGISTER = 0x400;
    static constexpr uint32_t PROTOTYPE = 0x800;
    static constexpr uint32_t EDITOR_HUMAN = 0x1000;
    static constexpr uint32_t SOURCE = 0x2000;
    static constexpr uint32_t FREE_PLACE = 0x4000;
    static constexpr uint32_t LOCAL = 0x8000;
    static constexpr uint32_t APPLY_CONSTRAIN = 0x10000;
    static constexpr uint32_t NO_NETWORK_NAME = 0x20000;

    eEntitySpawnInfo& SetDefinition(const std::string& name);
    eEntitySpawnInfo& SetPrototype(eEntity* entity);
    eEntitySpawnInfo& SetRequestedId(int32_t id);
    eEntitySpawnInfo& SetActorNumber(uint16_t number);
    eEntitySpawnInfo& SetPosition(const GenericVec3& point);
    eEntitySpawnInfo& SetPosition2D(float x, float y);
    eEntitySpawnInfo& SetSource(eEntity* entity, bool takePosition);
    eEntitySpawnInfo& AttachToBone(eBone* bone, int32_t parameter);
    eEntitySpawnInfo& SetDirection(const GenericVec3& vector);
    eEntitySpawnInfo& SetRandomOrientation();
    eEntitySpawnInfo& SetFixedScale(float s);
    eEntitySpawnInfo& SetRandomScale(float minimum, float maximum);
    eEntitySpawnInfo& SetTexMod(const eTag& tag);
    eEntitySpawnInfo& SetManagerClass(int32_t n);
    eEntitySpawnInfo& SetNoRegister();
    eEntitySpawnInfo& SetFindFreePlace();
    eEntitySpawnInfo& SetLocal();
    eEntitySpawnInfo& SetApplyConstrain();
    eEntitySpawnInfo& SetNoNetworkName();
    // The editor's human model: the definition named by the registry key "editor/human_model".
    eEntitySpawnInfo& UseEditorHumanModel(const eTag& model);

    // The new entity, or null. A spawn registered in a running scene belongs to the scene (the
    // pointer is borrowed); otherwise the caller receives the one reference.
    eEntity* Spawn();
    eEntity* SpawnGameEntity();
    eEntity* SpawnActor();
    eEntity* SpawnHuman();

    uint32_t spawnFlags = 0;
    eResourceName definition;
    int32_t requestedId = -1;
    uint16_t actorNumber = 0;
    eEntity* source = nullptr;
    eEntity* prototype = nullptr;
    GenericVec3 position;
    eBone* parentBone = nullptr;
    GenericVec3 direction;
    int32_t boneParameter = 0;
    float scale = 1.0f;
    float scaleMin = 0.0f;
    float scaleMax = 1.0f;
    int32_t managerClass = 0;
    eTag humanModel;
    eTag texMod;
};

void PushSpawnName(const std::string& text);
void PopSpawnName();
// The manager class used when a request gives none.
int32_t& DefaultManagerClass();

// Where effect prototypes (manager class 3) start their particle effect, until the particle
// manager exists: the effect name, the orientation with position, the source actor and fog flag.
struct eEffectStart
{
    std::string effect;
    float placement[12] = {};
    eEntity* sourceActor = nullptr;
    bool fog = false;
};
using eEffectStarter = void (*)(const eEffectStart& start);
void SetEffectStarter(eEffectStarter starter);

// Whether the scene manager has entered game mode (loading and editing have not).
bool SceneInGameMode();
