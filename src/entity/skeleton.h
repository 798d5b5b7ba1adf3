#pragma once
// The root bone of an entity's tree and, with it, the entity's model instance: the owner entity,
// saved bone states waiting to be applied, a fixed view volume, three world boxes kept current for
// culling (visual, volume, shadow), the level-of-detail class, the texture modifications with their
// aliases, the decal, shadow and rim-light switches.
//
// Bounds are kept lazily: a change in the tree marks the skeleton dirty and puts it on the view
// pyramid's update list; once per painted view the list is worked off, recomputing each skeleton
// fully at most every 0.4 s of game time and only translating its boxes in between.
//
// Texture modifications asked for during a frame are queued and applied on main_loop at
// cmFrameFinallyRender, when no render or quant thread touches the views; the queue is dropped at
// cmSceneDestroy.

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "entity/bone.h"
#include "entity/bone_state.h"
#include "entity/view.h"

class eEntity;
struct eLODClass;

class eSkeleton : public eBone
{
public:
    // flags
    static constexpr uint32_t CHANGED_SINCE_PAINT = 0x1;
    static constexpr uint32_t DECALS = 0x2;
    static constexpr uint32_t SHADOWS = 0x4;
    static constexpr uint32_t IN_UPDATE_LIST = 0x8;
    static constexpr uint32_t IN_PYRAMID = 0x10;
    static constexpr uint32_t BOUNDS_DIRTY = 0x20;
    static constexpr uint32_t HAS_VIEW_VOLUME = 0x40;
    static constexpr uint32_t VOLUME_HAS_SIZE = 0x80;
    static constexpr uint32_t NO_CAST_SHADOWS = 0x100;
    static constexpr uint32_t NO_GET_SHADOWS = 0x200;
    static constexpr uint32_t SPECIAL_MESH = 0x400;
    static constexpr uint32_t WATER_LAYER = 0x800;
    static constexpr uint32_t HUMAN_OWNER = 0x1000;
    static constexpr uint32_t HOLDS_STUFF = 0x2000;
    static constexpr uint32_t INTERIOR = 0x4000;
    static constexpr uint32_t RIM_LIGHT = 0x10000;
    static constexpr uint32_t WRITE_SAVED_TEXMODS = 0x20000;

    struct eTexModAlias
    {
        eTag alias;
        eTag target;
    };
    class eTexModAliases : public eReferenced, public std::vector<eTexModAlias>
    {
    };

    struct eBoneSaves
    {
        std::vector<eBoneState> states;
        eBoneState own;
        eTags workingViews;
    };

    eSkeleton();
    ~eSkeleton() override;

    void ReadBlock(int32_t phase, eSDLReader& reader) override;
    void Write(eSDLWriter& writer, const eResource* prototype) override;
    eResource* CreateSameClass() const override { return eReferenced::New<eSkeleton>(); }
    void CopyFrom(const eResource& source, uint32_t requestFlags) override;
    eBone* ViewsBone() override;

    // Sets "morph_opacity" (morphOpacity / 255) on every morph material of the tree's meshes; a
    // morph material without the property is fatal.
    virtual bool ApplyMorphOpacity();
    virtual void OnDirtyChanged();
    virtual void OnUpdateListChanged();
    virtual void OnPyramidChanged();

    void CopySkeletonSettings(const eSkeleton& source, uint32_t requestFlags);
    eBone* ScaleBone(bool create);
    void ApplyBoneSaves(bool restartAnimations);
    void TakeBoneSaves(eSkeleton& other);
    void SetLODClass(const std::string& className);
    // The model's reflected properties, declared inside the entity's "view" group.
    void ModelProperties();
    void TexModProperties();
    void ListLODChoices(std::vector<std::string>& out) const;
    // Nothing while the scene is being destroyed; mesh views of a skeleton with special meshes get
    // bit 0x4 first, then every view is switched off.
    void SwitchOffViews();
    // Every view gets Bind (mesh views resolve their skins without changing the bind pose).
    void BindViews();
    // Every mesh view makes the present pose its skin's bind pose.
    void RebindSkins();
    // Every view gets SetState(the owner's raw bit, 0).
    void PropagateOwnerFlag();
    void ReleaseViewResources();
    void RestoreViewResources();
    // The walk every view setting shares: the views of the tree depth first (a bone's views, then
    // its children), filtered by kind (-1 any) and level (-1 any; entries above it are skipped);
    // true from the action stops the walk. True when an action stopped it.
    template <class F>
    bool VisitViews(int32_t kind, int32_t level, F&& action)
    {
        return VisitBoneViews(*this, kind, level, action);
    }

    // View settings. Each answers false (and clears its flag) when the tree has no view it applies
    // to: decal views; for shadows, sprites named "shadow" and mesh views.
    bool SetUseDecal(bool on);
    // The order is kept in 8 bits.
    bool SetDecalOrder(int32_t order);
    bool SetUseShadow(bool on);
    void SetRimLight(bool on);
    // Settles the switches and the owner-dependent flags after the entity's block was read.
    void AfterEntityRead();

    // Bounds and the update pass.
    void SetDirty(bool dirty);
    void SetInPyramid(bool in);
    bool UpdateBounds(bool force);
    void RecomputeBounds();
    void GetVolumeBox(Box3& out);
    void UpdateSwayParameters() {}
    bool IsForcedVisible() const;
    bool HasFlag32(uint32_t bit) const { return (flags32 & bit) != 0; }
    void SetFlag32(uint32_t bit, bool on) { flags32 = on ? (flags32 | bit) : (flags32 & ~bit); }

    // Texture modifications.
    void SetTexModByName(const eTag& modName, bool silent, bool deferrable);
    void SetTexMods(const eViewTexMod& set, bool silent, bool deferrable);
    void ResetTexMods(int32_t kind);
    void ApplyTexMods(const eViewTexMod& set, bool silent, bool deferrable);
    void ReadTexModAliases(eSDLReader& reader);
    void ReadTexMod(eSDLReader& reader);
    void WriteTexMod(eSDLWriter& writer, const eSkeleton* prototype) const;
    // Only the material parameters that differ from the reference skeleton ("MtlParams").
    void WriteMaterialParams(eSDLWriter& writer, const eSkeleton* reference) const;
    eTag ResolveTexModAlias(const eTag& modName, bool* matched = nullptr) const;
    bool HasTexMod(const eTag& modName);

private:
    template <class F>
    static bool VisitBoneViews(eBone& bone, int32_t kind, int32_t level, F& action)
    {
        for (eViewEntry& entry : bone.views)
            if (entry.view && (kind < 0 || entry.view->Kind() == kind) && (level < 0 || entry.level <= level) &&
                action(*entry.view))
                return true;
        for (eBone* child : bone.Children())
            if (VisitBoneViews(*child, kind, level, action))
                return true;
        return false;
    }

public:

    eEntity* owner = nullptr;
    eBoneSaves* boneSaves = nullptr;
    GenericVec3 viewVolumeMin;
    GenericVec3 viewVolumeMax;
    Box3 visualBox;
    Box3 volumeBox;
    Box3 shadowBox;
    uint32_t serial = 0;
    GenericVec3 lastOwnerPosition;
    eViewTexMod texMods;
    eViewTexMod savedTexMods;
    eTexModAliases* texModAliases = nullptr;
    std::vector<eResourceName> textures;
    uint32_t nextFullUpdate = 0;
    float lodDistanceOverride = 0.0f;
    std::string lodClassName;
    std::vector<float> lodDistances;
    int32_t lodChoice = 0;
    eLODClass* lodClass = nullptr;
    float swayPhase = 0.0f;
    uint8_t morphOpacity = 0;
    uint8_t decalOrder = 0;
    uint32_t flags32 = DECALS | SHADOWS;
};

// Creation numbers of skeletons (the scene view sorts what it culled by them).
uint32_t SkeletonSerialCounter();
void ResetSkeletonSerialCounter();

// The shadow light direction (of the shadow-map record) and the terrain segment test that the
// bounds use; until the renderer and the terrain provide them, no direction and no hit.
struct eBoundsServices
{
    bool hasShadowDirection = false;
    GenericVec3 shadowDirection{0.0f, 0.0f, -1.0f};
    bool (*terrainSegmentHit)(const GenericVec3& start, const GenericVec3& end, GenericVec3& hit) = nullptr;
    // The in-game control's silhouette and item-highlight switches.
    bool gameControl = false;
    uint8_t silhouettes[4] = {0, 0, 0, 0};
};
eBoundsServices& BoundsServices();

// Queued texture modifications (applied at cmFrameFinallyRender, dropped at cmSceneDestroy).
size_t PendingTexModCount();
void ApplyPendingTexMods();
void DropPendingTexMods();

// The texture -> offered names map of one skeleton (the "" key holds every name).
void CollectTexModChoices(eSkeleton& skeleton, std::map<std::string, std::set<std::string>>& out);

// The modification names the selected entities offer, by texture ("" for any texture), for the
// editor's choice lists. The map is rebuilt lazily after selection changes (events 4096, 4094)
// and after changes made through the properties. Until the in-game control exists, the selection
// comes from this source (the selected entities in order, or the one entity pointed at).
using eSelectionSource = std::vector<eEntity*> (*)();
void SetSelectionSource(eSelectionSource source);
void MarkSelectionModsStale();
// An empty choice first, then every name of the texture's entry (of "" without a texture); empty
// when the entry is.
void ListTexModChoices(std::vector<std::string>& list, const std::string* texture);
