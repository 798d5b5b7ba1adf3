#pragma once
// The drawable things attached to bones, as the bone tree, the skeleton and the entity see them:
// a counted view with a name, a flag word, a kind, a state hook, bounds, painting, copying and the
// texture-modification visit. The renderer's view classes (meshes, sprites, decals, particles,
// lights) derive from eView and answer these operations with real drawing; until they exist the
// base class answers them from what its block gave (a box, a layer, the textures it uses), and
// painting appends a line to the paint context's log, so that level of detail, fading and hiding
// can be checked without a device.
//
// A view block: "{View" (or SpriteView, VolumeView, ParticleView, DecalView, LightView) followed by
// any of {Name "n"}, {Layer id}, {Box minx miny minz maxx maxy maxz}, {Texture "t" "mod" ...},
// {Shown 0|1}, {Mesh vertexCount stride [short]}; any other block inside is skipped, so model files written for the renderer read.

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
    // Without a base every part; with one only what differs from it.
    void Write(eSDLWriter& writer, const eViewTexMod* base) const;
    bool operator==(const eViewTexMod& other) const;
};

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
};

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
};

class eView : public eResource
{
public:
    static constexpr uint32_t RUNNING = 0x1;
    static constexpr uint32_t SHOWN = 0x2;
    static constexpr uint32_t FINISHED = 0x4;
    static constexpr uint32_t HIDDEN = 0x8;
    static constexpr uint32_t DECAL = 0x20;            // decal views: projected onto the ground
    static constexpr uint32_t CASTS_SHADOWS = 0x100;   // mesh views
    static constexpr uint32_t GETS_SHADOWS = 0x200;    // mesh views
    static constexpr uint32_t SPECIAL_MESH = 0x6000;   // mesh views of either special kind
    static constexpr uint32_t PAUSED = 0x400;          // paused because its entity went inactive
    static constexpr uint32_t LOD_ALTERNATIVES = 0x8000;
    static constexpr uint32_t SYNC_COPIED = 0x40000;
    static constexpr uint32_t LOCAL = 0x80000;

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

    eResource* CreateSameClass() const override { return eReferenced::New<eView>(); }
    void CopyFrom(const eResource& source, uint32_t requestFlags) override;

    bool IsLocal() const { return (flags & LOCAL) != 0; }

    eTag name;
    uint32_t flags = SHOWN;
    int32_t second = -1;
    int32_t layer = -1;
    int32_t startDelay = 0;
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
    // Mesh views: the mesh (one counted reference, shared by copies) and the last mesh animation
    // applied to it with the frame of its record.
    eMultiMesh* mesh = nullptr;
    eTag lastMeshAnimation;
    int32_t lastMeshFrame = 0;
};

// Reads the rest of a view block whose keyword was just read, making a view of the given kind;
// local and land views when asked.
eView* ReadView(eSDLReader& reader, int32_t kind, bool local, bool land);
