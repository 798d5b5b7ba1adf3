#pragma once
// Views: the drawable things attached to bones. A view is one visual of an entity (a model, a
// sprite, a projected decal, a light, a particle system), made by keyword from a view block of a
// skeleton or entity definition (CreateView), read, attached to a bone and from then on driven by
// it: the bone tells it when the bone changes, has it update, asks it for bounds and has it paint
// with the bone's world transform every frame.
//
// The view classes that draw (ePolyView, eSpriteView, eDecalView, eLightView, eParticleView) live
// with the renderer and register themselves with the factory by word; a program without the
// renderer makes plain views of the word's kind, which answer from what their block gave (a box, a
// layer, the textures they use) and log what they paint, so that level of detail, fading and
// hiding can be checked without a device.
//
// A view block: the factory word ("View", "SpriteView", "VolumeView", "ParticleView", "DecalView",
// "LightView"), an optional name, then keyword blocks of the view and its class: {Layer alpha},
// {Ground}, {Visible 0}, {Name "n"}, {NotifyOwner}, {NoCastShadows}, {NoGetShadows},
// {DecalTarget}, {DecalTargetDynamic}, {Fire}, {NoGroupMesh}, {Delay seconds}, {NightOnly},
// {Local}. Plain views also keep the blocks tools and test scenes describe them by:
// {Box minx miny minz maxx maxy maxz}, {Texture "t" "mod" ...}, {Shown 0|1},
// {Mesh vertexCount stride [short]}; any other block inside a plain view is skipped.
//
// Views are read on the loading or main thread and painted from the scene's paint jobs; a view
// holds no lock and no synchronised state.

#include <cstdint>
#include <string>
#include <vector>

#include "geometry/box.h"
#include "geometry/matrix.h"
#include "data/resource.h"
#include "io/resource_name.h"
#include "text/tag.h"

class eBone;
class eMultiMesh;
struct eSDLKeyword;
namespace Render
{
    class eContext;
}
class eSkeleton;
class eSDLReader;
class eSDLWriter;

// A texture-modification set: which named modification each texture of a model uses. A set with a
// name and no entries selects that modification for every texture that offers it.
struct eViewTexMod
{
    struct eEntry
    {
        eResourceName texture;
        eTag modification;
    };

    eTag name;
    eTag defaultName;
    std::vector<eEntry> entries;

    // The modification the set selects for a texture that offers the given names.
    eTag FindTextureMod(const eResourceName& texture, const std::vector<eTag>& offered) const;
    void SetEntry(const eResourceName& texture, const eTag& modification);
    // Optional quoted name, then {default "name"} and {"texture" "modification"} blocks.
    void Read(eSDLReader& reader);
    // Against the prototype's set: the name when it differs (or always, when asked and not empty),
    // then the entries whose modification is not the set's name.
    void Write(eSDLWriter& writer, const eViewTexMod* prototype, bool writeName = false) const;
    bool operator==(const eViewTexMod& other) const;
    // Keeps the entries of textures the skeleton's views use, and the name only when one of their
    // textures offers it.
    void Prune(eSkeleton& skeleton);
};

// A variant file of a texture: "<texture>#<mod>.<ext>", marked when the mod ends with "$".
struct eTextureVariant
{
    eTag mod;
    bool marked = false;
};

// The part of a texture name before its first "#" (all of it without one), and the tag of the part
// after it (empty without one).
std::string TextureBaseName(const std::string& name);
eTag TextureModTag(const std::string& name);
// The variant files found next to a texture, in the repository's order; the repository is scanned
// once per base name for the life of the process.
std::vector<eTextureVariant> GetTextureVariants(const eResourceName& base);
void ClearTextureVariantCache();
// The variant a set dresses a texture in (an empty mod: the texture keeps its file). An entry for
// the texture's file name (without "_x" / "_xx") overrides the set's name; a name without a
// variant file falls back to the set's default. An empty texture name answers the set's name.
eTextureVariant FindTextureMod(const eViewTexMod& set, const std::string& name, std::string* outBase = nullptr);

// One pass of the texture-modification visit over the views of a tree.
struct eTexModVisit
{
    enum eMode
    {
        APPLY = 0,       // apply `set`, append unmet textures to `message`
        LIST_TEXTURES,   // append the used textures to `textures`
        LIST_NAMES,      // append the offered names to `names`
    };
    eMode mode = APPLY;
    const eViewTexMod* set = nullptr;
    std::string message;
    std::vector<eResourceName> textures;
    std::vector<eTag> names;
    // Poly views may morph their first texture into the variant instead of switching at once.
    bool allowMorph = false;
};

// What a view does per texture slot: applying, the slot's new name (base, "#mod", "$" when
// marked) and true when it differs from the current one; collecting, the slot's texture and its
// variants' names join the visit's lists and the answer is false.
bool ResolveTextureVariant(eTexModVisit& visit, const std::string& slotName, std::string& outName, bool& outMarked);

// The paint record and context of one view being painted.
struct ePaintRecord
{
    uint8_t lodLevel = 0;
    uint32_t lodFlags = 0;
    uint32_t flags = 0;             // 0x1 shadowed region, 0x8 dithered, 0x400000 previous placement
    int32_t layer = -1;
    uint8_t alpha = 255;
    Matrix4x3 previousPlacement;
    const int16_t* lightSelection = nullptr;
    int32_t colour = -1;
    uint32_t highlightFlags = 0;    // 0x2: highlight by bone parameter "ID"
    std::string highlightName;
    int32_t highlightState = -1;
    // With flag 0x2000.
    uint32_t tint = 0;
    // With flag 0x200000: the outline manager's values, the distance from the camera and the alpha.
    int32_t outlineMode = -1;
    uint32_t outlineColour = 0;
    float outlineDistance = 0.0f;
    uint8_t outlineAlpha = 0;
};

struct ePaintContext
{
    ePaintRecord record;
    GenericVec3 viewerPosition;
    // The near-clip test of the render context: true when the box lies wholly in front of the plane.
    bool (*inFrontOfNearPlane)(const Box3& box) = nullptr;
    // The frame's paint time in milliseconds, so that every entity of a frame fades by the same
    // time; 0 reads the clock.
    int64_t paintMs = 0;
    // Painted views, one line each ("name level alpha"), when a test or tool wants them.
    std::vector<std::string>* log = nullptr;
    // The renderer's context the views queue their primitives on; none paints nothing.
    Render::eContext* render = nullptr;
};

class eView : public eResource
{
public:
    static constexpr uint32_t RUNNING = 0x1;           // enabled
    static constexpr uint32_t SHOWN = 0x2;             // painted by its bone (cleared by lights, which draw nothing)
    static constexpr uint32_t FINISHED = 0x4;
    static constexpr uint32_t HIDDEN = 0x8;
    static constexpr uint32_t GROUND = 0x10;           // lies on the ground: an unset layer becomes "ground"
    static constexpr uint32_t NOTIFY_OWNER = 0x20;
    static constexpr uint32_t DECAL = 0x80;            // decal views: projected onto their targets
    static constexpr uint32_t CASTS_SHADOWS = 0x100;
    static constexpr uint32_t GETS_SHADOWS = 0x200;
    static constexpr uint32_t PAUSED = 0x400;          // paused because its entity went inactive
    static constexpr uint32_t FIRE = 0x800;            // lights: goes out under water
    static constexpr uint32_t NIGHT_ONLY = 0x1000;     // enabled only at night
    static constexpr uint32_t DECAL_TARGET = 0x2000;
    static constexpr uint32_t DECAL_TARGET_DYNAMIC = 0x4000;
    static constexpr uint32_t SPECIAL_MESH = DECAL_TARGET | DECAL_TARGET_DYNAMIC;
    static constexpr uint32_t NO_GROUP_MESH = 0x8000;
    static constexpr uint32_t LOD_ALTERNATIVES = NO_GROUP_MESH;
    static constexpr uint32_t BONE_ALIGNED = 0x10000;  // the bone has "commonmesh" or "align"
    static constexpr uint32_t SYNC_COPIED = 0x40000;
    static constexpr uint32_t LOCAL = 0x80000;         // this machine's alone: no part in synchronised state
    static constexpr uint32_t QUALITY_FIRST = 0x100000;

    // Ids of the view keywords.
    enum eKeyword : int32_t
    {
        KW_LAYER = 95,
        KW_GROUND,
        KW_VISIBLE,
        KW_NAME,
        KW_NOTIFY_OWNER,
        KW_NO_CAST_SHADOWS,
        KW_NO_GET_SHADOWS,
        KW_DECAL_TARGET,
        KW_DECAL_TARGET_DYNAMIC,
        KW_FIRE,
        KW_NO_GROUP_MESH,
        KW_DELAY,
        KW_NIGHT_ONLY,
        KW_LOCAL,
    };

    enum eKind : int32_t
    {
        KIND_PLAIN = 0,
        KIND_SPRITE = 1,
        KIND_PARTICLE = 2,
        KIND_LIGHT = 3,
        KIND_MESH = 4,
    };

    struct eTextureUse
    {
        eResourceName texture;
        std::vector<eTag> offered;
        eTag current;
    };

    eView() = default;
    explicit eView(int32_t kind) : kind(kind) {}
    ~eView() override;

    virtual int32_t Kind() const { return kind; }
    // Bit 0 enables (NightOnly views only at night), bit 1 disables after that, bit 2 restarts
    // (passed on to the classes that animate).
    virtual void SetEnabled(uint32_t mode);
    // The per-frame update the skeleton runs on the views of a bone tree.
    virtual void Update(eBone* bone) {}
    // Makes the view's resources ready for drawing (at load, after texture modifications).
    virtual void PrepareResources(uint32_t prepareFlags) {}
    virtual void ReadBoneParams();
    void SetLocal(uint32_t flag);
    // 2, or 6 when Local, plus 8 when bone-aligned.
    int32_t TransformMode() const;
    // Finds the view's entry in its bone's list and selects its quality bits by QUALITY_FIRST.
    void UpdateBoneEntry();
    // What every view class copies: flags, layer, name and delay; Local when the source is or
    // copy flag bit 2 asks for it.
    void CopyViewFields(const eView& source, uint32_t copyFlags);
    // 1 start, 2 stop, 4 restart, 5 switch on, 6 switch off.
    virtual void Control(uint32_t how);
    virtual void SetState(uint8_t first, uint8_t second)
    {
        firstState = first;
        lastState = second;
    }
    // Mesh views resolve their skin's bone names (the bind pose stays).
    virtual void Bind(eSkeleton& skeleton);
    // Decal views keep the bit and project themselves again; other sprites ignore it.
    virtual void SetDecal(bool on);
    virtual void Reproject() { ++reprojectCount; }
    virtual void ReleaseResources() { resourcesReleased = true; }
    virtual void RestoreResources() { resourcesReleased = false; }
    // Mesh views: 1 for the big mesh views, which the rim light leaves alone.
    virtual int32_t IsBig() const { return 0; }
    // Mesh views: finds the bones the mesh's skin follows, first below the parent of the view's
    // bone, else anywhere in the skeleton; with rebind the present pose becomes the bind pose.
    void ResolveSkin(eSkeleton& skeleton, bool rebind);
    // A mesh view detached from its bone lets go of the mesh updates still queued for it.
    virtual void OnBoneSet();
    virtual void OnParametersChanged() {}
    // 0 nothing, 1 a box in the bone's frame, 2 a box in world space.
    virtual int32_t Bounds(Box3& out, const Matrix4x3& boneWorld) const;
    // True leaves a mesh view out of the mesh bounds.
    virtual bool ExcludedFromMeshBounds() const { return false; }
    // The mesh hook: the scene's two values with the world transform of the view's bone.
    virtual void OnMeshNotify(uint64_t a, uint64_t b, const Matrix4x3& boneWorld) {}
    virtual void Paint(ePaintContext& context, const Matrix4x3& boneWorld);
    virtual uint32_t CloneFlags() const { return (flags & LOCAL) ? 4 : 0; }
    virtual void VisitTexMods(eTexModVisit& visit);

    eResource* CreateSameClass() const override { return eReferenced::New<eView>(kind); }
    void CopyFrom(const eResource& source, uint32_t requestFlags) override;
    void ReadBlock(int32_t phase, eSDLReader& reader) override;
    static const eSDLKeyword* ViewKeywords();

    bool IsLocal() const { return (flags & LOCAL) != 0; }

    eTag name;
    uint32_t flags = SHOWN;
    int32_t second = -1;
    int32_t layer = -1;
    int32_t startDelay = 0;   // quants (milliseconds of game time)
    eBone* bone = nullptr;   // not counted
    int32_t kind = KIND_PLAIN;
    bool hasBox = false;
    Box3 box;
    std::vector<eTextureUse> textures;
    uint8_t firstState = 0;
    uint8_t lastState = 0;
    int32_t bindCount = 0;
    // Decal views (read from "DecalView") and their drawing order; how often they were projected
    // again, and whether their resources are released, until the renderer's views answer these.
    bool decalView = false;
    uint8_t decalOrder = 0;
    int32_t reprojectCount = 0;
    bool resourcesReleased = false;
    // Mesh views: per bone name of the mesh's skin, the bone found (not counted: a bone of the same
    // tree, resolved again whenever the views are bound) and the transform from the view's bone to
    // that bone in the bind pose.
    struct eSkinBinding
    {
        eBone* bone = nullptr;
        Matrix4x3 bind;
    };
    std::vector<eSkinBinding> skin;
    // Plain views made for a word whose class the program lacks read the blocks tools describe
    // them by and skip the others.
    bool plain = true;
    // Mesh views: the mesh (one counted reference, shared by copies) and the last mesh animation
    // applied to it with the frame of its record.
    eMultiMesh* mesh = nullptr;
    eTag lastMeshAnimation;
    int32_t lastMeshFrame = 0;
};

// The view factory. The reader's current token is the view block's first word (lower-cased and
// matched exactly): "view" names a file holding a view, "volumeview" a resource (a model becomes a
// poly view), "spriteview", "lightview", "decalview" and "particleview" make a view of that class;
// any other word is the data error "Unknown view - <word>". The created view is made Local by
// `local` and reads the rest of the block; `forwarded` (the bone has the parameter "Land") is
// passed on to the view a file names. View files naming each other stop at a depth of 16.
eView* CreateView(eSDLReader& reader, bool local, bool forwarded);

// A number of a view block (a size, an offset, a time): finite and within what a scene holds, else
// the reader's data error "Invalid number" from source.
float ReadViewNumber(eSDLReader& reader, const char* source);

// The renderer's view classes register their makers by factory word at start-up. A "volumeview"
// maker is given the resource name the block names; the others an empty one. A maker returns a new
// view (count 1) or null when the name is not of its class.
using eViewMaker = eView* (*)(const eResourceName& resource);
void RegisterViewMaker(const char* word, eViewMaker maker);

// The renderer's layer table, as "Layer" reads it: the id of a layer name (case-insensitive);
// false when the name is unknown.
using eLayerLookup = bool (*)(const std::string& name, int32_t& id);
void SetViewLayerLookup(eLayerLookup lookup);

// Whether the environment's light parameter "night" is set, for NightOnly views; the scene's
// environment installs it.
using eNightQuery = bool (*)();
void SetViewNightQuery(eNightQuery query);
