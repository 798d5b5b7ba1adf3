#pragma once
// One node of an entity's bone tree: a named frame with a local transform relative to its parent,
// a cached world transform, the views drawn in that frame, a parameter list and its children.
//
// Transforms are kept twice: in double precision for all computation and in float for painting.
// World transforms are recomputed lazily: a change marks the bone and its subtree dirty (once; a
// dirty bone's subtree is dirty already) and whoever reads the world transform next brings it up
// to date. The root of an entity's tree is an eSkeleton; a bone that is not attached is its own
// skeleton. Bones take no locks: the frame's phase order keeps one thread on a tree at a time.

#include <cstdint>
#include <string>
#include <vector>

#include "geometry/box.h"
#include "geometry/matrix.h"
#include "data/resource.h"
#include "text/parameters.h"
#include "text/tag.h"

class eBoneState;
class eView;
class eSkeleton;
struct ePaintContext;
struct eTexModVisit;

// A 3x4 transform in double precision (three rotation rows, then the position row).
struct Matrix4x3d
{
    double m[4][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}};

    static Matrix4x3d Identity() { return {}; }
};

// Products apply a first; inversion extends to 4x4 with (0, 0, 0, 1) and eliminates with partial
// pivoting, failing (out untouched) on a pivot below 1e-6.
Matrix4x3d Multiply(const Matrix4x3d& a, const Matrix4x3d& b);
bool Invert(Matrix4x3d& out, const Matrix4x3d& in);
// Conversions that keep each rotation row's length as the source precision measured it.
Matrix4x3d ToDouble(const Matrix4x3& f);
Matrix4x3 ToFloat(const Matrix4x3d& d);

namespace Bone
{
    // Shared, counted parameters of a bone ("Parameters" keyword).
    class eParams : public eReferenced, public eParameters
    {
    };

    class eAnimationSystem;
}

class eBone : public eResource
{
public:
    // flags
    static constexpr uint16_t DIRTY = 0x1;
    static constexpr uint16_t VISIBLE = 0x2;
    static constexpr uint16_t ENABLED = 0x4;
    static constexpr uint16_t SKELETON = 0x8;
    static constexpr uint16_t OWN_COLOUR = 0x10;
    static constexpr uint16_t LOCAL = 0x20;
    // ikFlags
    static constexpr uint16_t IK_JOINT = 0x1;
    static constexpr uint16_t IK_TERMINATOR = 0x2;

    struct eViewEntry
    {
        eView* view = nullptr;   // one counted reference
        uint8_t level = 0;
        uint8_t modeMask = 0;
        uint8_t extends = 0;
    };

    eBone();
    ~eBone() override;
    eBone(const eBone&) = delete;
    eBone& operator=(const eBone&) = delete;

    // Resource operations.
    void ReadBlock(int32_t phase, eSDLReader& reader) override;
    eResource* CreateSameClass() const override { return eReferenced::New<eBone>(); }
    void CopyFrom(const eResource& source, uint32_t requestFlags) override;

    virtual void OnColorChanged();
    virtual void OnLocalChanged();
    virtual void ApplyJoint(Matrix4x3d& transform) const {}
    virtual bool ResetIk(bool immediate);
    virtual void ApplyState(const eBoneState& state, bool restartAnimations);
    virtual void CaptureState(eBoneState& state, const eBone* prototypeRoot) const;
    virtual std::string Describe() const { return name.ToString(); }
    virtual void SyncFrom(eBone& other);

    // Tree.
    eBone* FindBone(const eTag& boneName);
    const eBone* FindBone(const eTag& boneName) const;
    eBone* Skeleton() const { return skeleton; }
    eBone* Parent() const { return parent; }
    const std::vector<eBone*>& Children() const { return children; }
    static void AttachTo(eBone* child, eBone* parent);
    void Detach();
    void DetachChildren();
    void SetSkeleton(eBone* root);
    bool IsSkeleton() const { return (flags & SKELETON) != 0; }
    // The eSkeleton at the root of the tree, or null.
    eSkeleton* RootSkeleton() const;
    // The bone of a path of names below this one, separated by one space ("" is this bone).
    eBone* FindByPath(const std::string& path);
    std::string PathFrom(const eBone* root) const;

    // Flags.
    void SetMovable(bool enabled);
    void SetVisible(bool visible);
    void OnVisibleChanged() {}
    void SetVisibleTree(bool visible);
    void SetIkLevel(int32_t level);
    bool HasFlag(uint16_t bit) const { return (flags & bit) != 0; }

    // Transforms.
    void SetTransform(const Matrix4x3& matrix, bool suppressCount = false);
    void SetTransform(const Matrix4x3d& matrix, bool suppressCount = false);
    void SetWorldTransform(const Matrix4x3& matrix);
    void SetWorldTransform(const Matrix4x3d& matrix);
    void Invalidate();
    void UpdateTransform();
    Matrix4x3d ParentWorld();
    void UpdateTransforms(bool recursive);
    void UpdateTransformsFromParent(bool recursive);
    // The float world transform, brought up to date first.
    const Matrix4x3& WorldMatrix();

    // Views.
    void AttachView(eView* view, uint8_t level, uint8_t extends, uint8_t modeMask);
    void CompactViews();
    void PaintViews(ePaintContext& context);
    void AddMeshBounds(Box3& box, bool onlyEnabled);
    void AddViewBounds(Box3& box, bool& haveBox);
    void SetViewState(uint8_t value);
    void NotifyViewsParamsChanged();
    // Hands the scene's two values to the mesh hook of every mesh view of the tree, depth first,
    // with the bone's world transform brought up to date.
    void NotifyMeshViews(uint64_t a, uint64_t b);
    const std::vector<eViewEntry>& Views() const { return views; }
    eViewEntry* FindViewEntry(const eView* view);
    // Every view of the tree, this bone's first, then the children depth first.
    template <class F>
    void ForEachView(F&& f)
    {
        for (eViewEntry& entry : views)
            if (entry.view)
                f(*entry.view, *this);
        for (eBone* child : children)
            child->ForEachView(f);
    }
    template <class F>
    void ForEachBone(F&& f)
    {
        f(*this);
        for (eBone* child : children)
            child->ForEachBone(f);
    }

    // Animations: the bone's own system, or the shared empty one.
    Bone::eAnimationSystem& Animations() const { return *animations; }
    // Drops an own system; then takes a copy of the source's when it has definitions.
    void SetAnimationSystem(const Bone::eAnimationSystem& source);
    bool HasOwnAnimations() const;

    // Parameters.
    const char* FindParam(const eTag& paramName) const;
    void SyncTree(eBone& sourceRoot, eBone* prototypeRoot);

    // The bone whose views a block's views go to: this one, or a skeleton's "##skeleton_views##".
    virtual eBone* ViewsBone() { return this; }

    uint16_t flags = VISIBLE | ENABLED;
    uint16_t ikFlags = 0;
    Matrix4x3 localF;
    Matrix4x3d localD;
    Matrix4x3 worldF;
    Matrix4x3d worldD;
    eBone* parent = nullptr;
    eBone* skeleton = nullptr;
    Bone::eParams* params = nullptr;
    // Never null: the shared empty system until the bone declares animations.
    Bone::eAnimationSystem* animations;
    std::vector<eBone*> children;
    std::vector<eViewEntry> views;
    eTag name;
    int32_t color = -1;
    uint16_t changeCount = 0;
    uint16_t transformCount = 0;

protected:
    void CopyBone(const eBone& source, uint32_t requestFlags);
    void ReadViewBlock(eSDLReader& reader, int32_t kind, uint8_t level, uint8_t extends, eView** made);
    void ReadLodViews(eSDLReader& reader);
    void StoreLocal(const Matrix4x3d& matrix);
    // The local transform that gives the world transform under the joint and the parent.
    Matrix4x3d LocalForWorld(const Matrix4x3d& world);
    // Rebinds the animators of this bone and of every bone above it, bottom up.
    void RebindUpwards();
};

// Bone names for the bone-name display (console "v_bonesNames"); "*" means every bone.
std::vector<std::string>& ShownBoneNames();
// The console command's work: integer or string arguments, or none (prints the setting).
// Returns false, changing nothing, when the arguments are not of those forms.
bool BonesNamesCommand(const std::vector<std::string>& arguments, bool firstIsInteger, std::string& printed);
