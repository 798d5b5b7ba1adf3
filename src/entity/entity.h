#pragma once
// The base of everything that stands in a battle: scenery props, game entities, actors, humans.
// An entity holds a placement with a placement mode, a skeleton of bones carrying its views, an
// identifier that is the same on every machine of a networked game, a name, the definition name
// it was made from, a colour and opacity, fog-of-war settings, a family of flag bits and its own
// random generator.
//
// Entities are counted resources (read from and written to block text against their prototype,
// copied by CopyFrom), reflected data objects and scene entities. Prototypes ("raw" entities) are
// read from ".def" definitions and never enter a scene; every spawned entity is a copy of one.
//
// Local entities exist on one machine only: they draw from "entity_local", are never synchronised
// and never send commands. Everything else draws from "synced_global" inside the step.

#include <cstdint>
#include <string>

#include "data/dda/server.h"
#include "entity/view.h"
#include "geometry/matrix.h"
#include "io/resource_name.h"
#include "scene/registered_entity.h"
#include "text/randomizer.h"

class eSkeleton;
class eBone;
namespace Bone
{
    class eAnimationSystem;
}
class eSDLReader;
class eSDLWriter;
class eSyncer;
struct eLODLevel;

namespace IO
{
    class eStream;
}

class eEntity : public Scene::eRegisteredEntity, public DDA::eServer
{
public:
    // Class bits.
    static constexpr uint8_t CLASS_GAME_ENTITY = 0x1;
    static constexpr uint8_t CLASS_ACTOR = 0x2;
    static constexpr uint8_t CLASS_HUMAN = 0x4;
    static constexpr uint8_t CLASS_VEHICLE = 0x8;

    // The flag word.
    static constexpr uint32_t MANAGER_MASK = 0x3;
    static constexpr uint32_t CONSTRAIN_SHIFT = 2;
    static constexpr uint32_t CONSTRAIN_MASK = 0x1C;
    static constexpr uint32_t JUNK = 0x20;
    static constexpr uint32_t SHOWN = 0x40;
    static constexpr uint32_t VISIBLE_SIDE0 = 0x80;
    static constexpr uint32_t VISIBLE_SIDE1 = 0x100;
    static constexpr uint32_t INACTIVE = 0x200;
    static constexpr uint32_t RAW = 0x400;
    static constexpr uint32_t DELETED = 0x800;
    static constexpr uint32_t DELETE_MODE1 = 0x1000;
    static constexpr uint32_t SPAWNED = 0x2000;
    static constexpr uint32_t ACTIVE = 0x4000;
    static constexpr uint32_t IN_UPDATE_LIST = 0x8000;
    static constexpr uint32_t LOCAL = 0x10000;
    static constexpr uint32_t STOREABLE = 0x20000;
    static constexpr uint32_t ORIENTATION_GIVEN = 0x40000;
    static constexpr uint32_t HEIGHT_GIVEN = 0x80000;
    static constexpr uint32_t POSITION_SET = 0x100000;
    static constexpr uint32_t FOG_TRACKED = 0x200000;
    static constexpr uint32_t FOGABLE_SHIFT = 22;
    static constexpr uint32_t FOGABLE_MASK = 0xC00000;
    static constexpr uint32_t SPAWNED_IN_FOG = 0x1000000;
    static constexpr uint32_t PAINT_MODE_SHIFT = 25;
    static constexpr uint32_t PAINT_MODE_MASK = 0x6000000;
    static constexpr uint32_t FORCE_QUANTABLE = 0x8000000;
    static constexpr uint32_t NO_GROUP_MESH = 0x10000000;
    static constexpr uint32_t ZCLIP_VISIBILITY = 0x20000000;
    static constexpr uint32_t TPC_ZCLIP = 0x40000000;
    static constexpr uint32_t USE_INSTANCING = 0x80000000;
    static constexpr uint32_t INITIAL_FLAGS = 0x20444;

    // Render flags.
    static constexpr uint32_t RENDER_LAYER25 = 0x1;
    static constexpr uint32_t RENDER_SHADOW_SKELETON = 0x2;
    static constexpr uint32_t RENDER_PREVIOUS_VALID = 0x4;
    static constexpr uint32_t RENDER_DYN_CMP_PERSISTENT = 0x8;

    // Placement modes and fog modes.
    enum eConstrain : uint32_t
    {
        CONSTRAIN_NONE = 0,
        CONSTRAIN_GROUND = 1,
        CONSTRAIN_ZERO = 2,
        CONSTRAIN_WATER = 3,
        CONSTRAIN_SURFACE = 4,
    };
    enum eFogable : uint32_t
    {
        FOGABLE_AUTO = 0,
        FOGABLE_ALWAYS = 1,
        FOGABLE_NEVER = 2,
    };

    // Notification types.
    enum eNotificationType : int32_t
    {
        NOTIFY_BEFORE_READ = 0,
        NOTIFY_AFTER_READ = 1,
        NOTIFY_SPAWNED = 2,
        NOTIFY_DESTROYED = 3,
        NOTIFY_DELETED = 4,
        NOTIFY_ANIMATION_EVENT = 5,
        NOTIFY_ANIMATION_END = 6,
        NOTIFY_CHANGED = 7,
        NOTIFY_ACTIVITY = 8,
        NOTIFY_TEXMODS_CHANGED = 9,
        NOTIFY_SCALE = 11,
    };
    struct eNotification
    {
        int32_t type = 0;
        uint64_t a = 0;
        uint64_t b = 0;
    };

    eEntity();
    ~eEntity() override;
    eEntity(const eEntity&) = delete;
    eEntity& operator=(const eEntity&) = delete;

    // Resource part (serialisation).
    using eResource::Read;
    void Write(eSDLWriter& writer, const eResource* prototype) override;
    void ReadBlock(int32_t phase, eSDLReader& reader) override;
    eResource* CreateSameClass() const override { return eReferenced::New<eEntity>(); }
    void CopyFrom(const eResource& source, uint32_t requestFlags) override;

    // Reflected part.
    const char* GetClassName() const override { return "entity"; }
    void Properties() override;

    // Scene part.
    void EarlyUpdate() override { PreQuant(); }
    bool IsVisibleToSide(int32_t side) const override;
    void Sync(eSyncer& syncer) const override;
    void Destroy() override;
    void FinishSpawn() override;
    std::string Describe() const override;
    void BroadcastState(uint32_t) override { SyncPlacement(); }
    uint32_t ClassBits() const override { return classBits; }
    void NotifyWithoutArguments(int32_t type) override { Notify({type, 0, 0}); }
    // Scene loading: the saved bone states read with the entity are applied once it has spawned.
    void TellBonesSpawned() override;

    // The entity's own operations.
    virtual void UpdateGroupMesh();
    virtual bool ApplyColor();
    virtual void UpdateHidden();
    virtual void UpdateShadowSkeleton();
    virtual void PrepareViewMaterials();
    virtual float Radius() const { return 10.0f; }
    virtual void Paint(ePaintContext& context);
    virtual bool IsInFog() const;
    virtual void UpdateVisible();
    virtual void PreQuant() {}
    void Quant() override {}
    void DeltaQuant() override;
    virtual void ComputePlacement(Matrix4x3& out, const GenericVec3* position, const Matrix3* orientation) const;
    virtual const char* ClassWord() const { return "entity"; }
    // Entity commands 36 (delete) and 37 (inactive); false when the command is not the entity's.
    virtual bool HandleCommand(uint16_t commandId, IO::eStream& payload);
    virtual void SyncPlacement() {}
    virtual void BeforeRead() {}
    virtual bool NeedsUpdate() const { return HasFlag(FORCE_QUANTABLE); }
    virtual void UpdateDiscovered();
    virtual void SetMatrix(uint32_t changeFlags, uint32_t extraFlags);
    virtual void RefreshMatrix(uint32_t extraFlags) { SetMatrix(3, extraFlags); }
    virtual void Notify(const eNotification& notification);
    virtual float ZClipFade(const Box3* viewerBox, ePaintContext* context);
    virtual const eLODLevel* SelectLod(const GenericVec3& viewer) const;
    virtual bool MayHideAtLod(const GenericVec3& viewer) const { return true; }
    virtual uint32_t DefaultPaintMode() const { return 0; }
    virtual void OnInactiveChanged();
    virtual bool IsLinked() const { return false; }

    // Fields.
    uint32_t Constrain() const { return (flags & CONSTRAIN_MASK) >> CONSTRAIN_SHIFT; }
    void SetConstrain(uint32_t mode) { flags = (flags & ~CONSTRAIN_MASK) | ((mode << CONSTRAIN_SHIFT) & CONSTRAIN_MASK); }
    uint32_t Fogable() const { return (flags & FOGABLE_MASK) >> FOGABLE_SHIFT; }
    void SetFogable(uint32_t mode) { flags = (flags & ~FOGABLE_MASK) | ((mode << FOGABLE_SHIFT) & FOGABLE_MASK); }
    uint32_t PaintMode() const { return (flags & PAINT_MODE_MASK) >> PAINT_MODE_SHIFT; }
    void SetPaintMode(uint32_t mode) { flags = (flags & ~PAINT_MODE_MASK) | ((mode << PAINT_MODE_SHIFT) & PAINT_MODE_MASK); }
    uint32_t ManagerClass() const { return flags & MANAGER_MASK; }
    void SetManagerClass(uint32_t value) { flags = (flags & ~MANAGER_MASK) | (value & MANAGER_MASK); }
    bool IsRaw() const { return HasFlag(RAW); }

    // Operations.
    void SetId(uint32_t value) { SetEntityId(value); }
    // Also seeds the entity's own generator with the id.
    void SetEntityId(uint32_t value) override;
    eSkeleton* EnsureSkeleton();
    // The skeleton's animation system (the shared empty one without a skeleton).
    Bone::eAnimationSystem& Animations() const;
    static void Delete(eEntity* entity, int32_t deleteMode);
    void DeleteLocally(int32_t deleteMode);
    static bool SetInactive(eEntity* entity, bool inactive);
    static void UpdateActive(eEntity* entity);
    void MarkPositionSet() { flags |= POSITION_SET; }
    void Place(const GenericVec3& position, const GenericVec3& direction, uint32_t placeFlags, bool randomOrientation);
    void PlaceAt(const GenericVec3* position, const Matrix3* orientation);
    void PlaceWithOffset(const Matrix4x3& offset, const GenericVec3& position, uint32_t extraFlags);
    void PlacementOffset(Matrix4x3& out) const;
    void SetPlacement(const Matrix4x3& matrix, uint32_t extraFlags);
    float Scale() const;
    void SetScale(float value);
    void SetSkeleton(eSkeleton* newSkeleton, const eResourceName& sourceDefinition);
    XRnd::eRandomizer& Randomizer() { return randomizer; }

    uint8_t classBits = 0;
    uint32_t renderFlags = 0;
    uint8_t placementDirty = 0;
    uint8_t stateDirty = 0;
    eEntity* placementOwner = this;
    Matrix4x3 placement;
    Matrix4x3 previousPlacement;
    // The last placement SetMatrix took; a non-finite one is refused and this one stays.
    Matrix4x3 acceptedPlacement;
    bool placementRefused = false;
    eSkeleton* skeleton = nullptr;
    eSkeleton* shadowSkeleton = nullptr;
    uint32_t color = 0xFFFFFFFF;
    eResourceName skeletonSource;
    eResourceName resourceId;
    int64_t fadeTime = 0;
    // What the last fade steps left below one alpha step, in 1/"r_zNearClipHideMs" of a step:
    // carried so that the fade takes its full time at any paint rate.
    int32_t fadeCarry = 0;
    uint8_t fadeAlpha = 255;
    uint8_t opacity = 255;
    uint32_t viewMode = 0;
    int16_t lightCache = 0;
    XRnd::eRandomizer randomizer{0, "", 4};

protected:
    // Takes the placement when all twelve values are finite; otherwise warns (once per entity)
    // and puts the last accepted placement back. False when refused.
    bool AcceptPlacement();
    // The fog rule of IsVisibleToSide with the given fog tracking (a linked entity takes its host's).
    bool VisibleToSideWith(int32_t side, bool fogTracked) const;
    void ReadEntityBlock(int32_t keywordId, eSDLReader& reader);
    void CopyEntityPart(const eEntity& source, uint32_t requestFlags);
    void WriteEntityPart(eSDLWriter& writer, const eEntity* prototype);
    void ApplySkeletonRoot();
};

// A placement change to apply later: SetMatrix with the flags, when there are change flags.
struct ePlacementUpdate
{
    eEntity* entity = nullptr;
    uint32_t extraFlags = 0;
    uint32_t changeFlags = 0;
    void Apply() const
    {
        if (changeFlags)
            entity->SetMatrix(changeFlags, extraFlags);
    }
};

namespace Entity
{
    // Makes a generator current on the calling thread for a scope, then the previous one again.
    class eGeneratorScope
    {
    public:
        explicit eGeneratorScope(XRnd::eRandomizer& generator) : previous(&XRnd::SetCurrentRandomizer(generator)) {}
        ~eGeneratorScope() { XRnd::SetCurrentRandomizer(*previous); }
        eGeneratorScope(const eGeneratorScope&) = delete;
        eGeneratorScope& operator=(const eGeneratorScope&) = delete;

    private:
        XRnd::eRandomizer* previous;
    };
}

// The text that names an entity in messages: "crate(12 entity local)"; "null" for none.
std::string DescribeEntity(const eEntity* entity);
std::string EntityNameOrNull(const eEntity* entity);

float TerrainHeight(float x, float y);
GenericVec3 TerrainNormal(float x, float y);
void SetTerrainHeight(GenericVec3& point);
Matrix3 RotationAroundZ(float angle);
// Third row up; first row the forward direction without its up part; second row up x first.
void MatrixFromDirection(Matrix3& out, const GenericVec3& up, const GenericVec3& forward);

// Ground height, normal and water level of the scene territory. Until the scene keeps its
// heightmap reachable from here, the slots are empty: no ground (0, up) and water at 0.
struct eTerrainServices
{
    float (*height)(float x, float y) = nullptr;
    GenericVec3 (*normal)(float x, float y) = nullptr;
    float waterLevel = 0.0f;
};
eTerrainServices& TerrainServices();

// A rotation as turns about z, then y, then z (radians) and a scale; false when it is none.
bool DecomposeRotation(const Matrix3& rotation, float tolerance, float& zl, float& y, float& zw, float& scale);

// Entity references on binary streams: the id as 4 little-endian bytes, 0xFFFFFFFF for none.
void WriteEntityReference(const eEntity* entity, IO::eStream& stream);
eEntity* ReadEntityReference(IO::eStream& stream);
eEntity* ReadActorReference(IO::eStream& stream);

// The time a paint context fades by: its frame's paint time, else the clock (milliseconds).
int64_t PaintTime(const ePaintContext* context);

// Whether an active fog visor sees a bounding sphere (the sector visors of perception); none set:
// no visor sees anything.
bool (*&FogVisorSees())(const GenericVec3& centre, float radius);

// The scene's save-flag word, set by the saver before it writes entities: 0x1 placement, 0x10
// manager class, 0x20 saved game, 0x100 full skeleton state.
uint32_t& SceneSaveFlags();

// Whether "r_ignoreNoGroupMesh" is on (entity reading and the property).
bool IgnoreNoGroupMesh();
