#include "entity/bone.h"

#include <cmath>
#include <cstring>

#include "core/console_variable.h"
#include "base/console_writer.h"
#include "base/fatal_error.h"
#include "data/active_template.h"
#include "data/sdl_keyword.h"
#include "data/sdl_reader.h"
#include "entity/animation.h"
#include "entity/bone_state.h"
#include "entity/entity.h"
#include "entity/lod_control.h"
#include "entity/skeleton.h"
#include "entity/view.h"
#include "scene/scene.h"
#include "text/color.h"

namespace BoneDetail
{
    eSDLKeyword* keywords = nullptr;
    eSDLKeyword kBone(keywords, "Bone", 705);
    eSDLKeyword kView(keywords, "View", 706);
    eSDLKeyword kSpriteView(keywords, "SpriteView", 707);
    eSDLKeyword kVolumeView(keywords, "VolumeView", 708);
    eSDLKeyword kParticleView(keywords, "ParticleView", 709);
    eSDLKeyword kName(keywords, "Name", 710);
    eSDLKeyword kMatrix34(keywords, "Matrix34", 711);
    eSDLKeyword kPosition(keywords, "Position", 712);
    eSDLKeyword kOrientation(keywords, "Orientation", 713);
    eSDLKeyword kVisibility(keywords, "Visibility", 714);
    eSDLKeyword kParameters(keywords, "Parameters", 715);
    eSDLKeyword kTerminator(keywords, "Terminator", 716);
    eSDLKeyword kAnimation(keywords, "Animation", 717);
    eSDLKeyword kDecalView(keywords, "DecalView", 718);
    eSDLKeyword kState(keywords, "State", 719);
    eSDLKeyword kLodView(keywords, "LODView", 720);
    eSDLKeyword kOff(keywords, "OFF", 721);
    eSDLKeyword kControlBone(keywords, "ControlBone", 722);
    eSDLKeyword kColor(keywords, "Color", 723);

    Core::eConsoleValue<bool> dbg_boneHideViews("dbg_boneHideViews", false);
    Core::eConsoleValue<int32_t> v_bones("v_bones", 0);
    Core::eConsoleValue<float> v_bonesScale("v_bonesScale", 1.0f);
    Core::eConsoleValue<float> v_bonesSkeletonScale("v_bonesSkeletonScale", 10.0f);

    const eTag& LandParam()
    {
        static const eTag tag("Land");
        return tag;
    }
    const eTag& IdParam()
    {
        static const eTag tag("ID");
        return tag;
    }
    // Parameter names compare case-folded: "CommonMesh" and "commonmesh" are one name.
    const eTag& CommonMeshParam()
    {
        static const eTag tag("CommonMesh");
        return tag;
    }

    int32_t ViewKindOf(int32_t keyword)
    {
        switch (keyword)
        {
        case 706: return eView::KIND_MESH;
        case 707: return eView::KIND_SPRITE;
        case 708: return eView::KIND_PLAIN;
        case 709: return eView::KIND_PARTICLE;
        case 718: return eView::KIND_SPRITE;
        default: return -1;
        }
    }

    // Rescales a rotation row to a length, falling back to the signed axis of its largest component.
    template <class T>
    void RescaleRow(T (&v)[3], T length)
    {
        T squared = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
        if (squared > T(0.000001))
        {
            T k = length / std::sqrt(squared);
            for (T& c : v)
                c = c * k;
            return;
        }
        int axis = 2;
        if (std::fabs(v[0]) > std::fabs(v[1]) && std::fabs(v[0]) > std::fabs(v[2]))
            axis = 0;
        else if (std::fabs(v[1]) > std::fabs(v[0]) && std::fabs(v[1]) > std::fabs(v[2]))
            axis = 1;
        T sign = v[axis] < 0 ? T(-1) : T(1);
        v[0] = v[1] = v[2] = 0;
        v[axis] = sign * length;
    }

    void ReportLocalViewError()
    {
        FatalError(eReportPlace{"eBone", 936}, "Can not add synced views to local bone", 0x0BAD0001);
    }
}

Matrix4x3d Multiply(const Matrix4x3d& a, const Matrix4x3d& b)
{
    Matrix4x3d r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 3; ++j)
        {
            double s = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j];
            if (i == 3)
                s += b.m[3][j];
            r.m[i][j] = s;
        }
    return r;
}

bool Invert(Matrix4x3d& out, const Matrix4x3d& in)
{
    double a[4][8];
    for (int i = 0; i < 4; ++i)
    {
        for (int j = 0; j < 3; ++j)
            a[i][j] = in.m[i][j];
        a[i][3] = i == 3 ? 1.0 : 0.0;
        for (int j = 0; j < 4; ++j)
            a[i][4 + j] = i == j ? 1.0 : 0.0;
    }
    for (int c = 0; c < 4; ++c)
    {
        int pivot = c;
        for (int r = c + 1; r < 4; ++r)
            if (std::fabs(a[r][c]) > std::fabs(a[pivot][c]))
                pivot = r;
        if (std::fabs(a[pivot][c]) < 0.000001)
            return false;
        if (pivot != c)
            for (int j = 0; j < 8; ++j)
                std::swap(a[c][j], a[pivot][j]);
        double d = a[c][c];
        for (int j = 0; j < 8; ++j)
            a[c][j] /= d;
        for (int r = 0; r < 4; ++r)
            if (r != c && a[r][c] != 0.0)
            {
                double f = a[r][c];
                for (int j = 0; j < 8; ++j)
                    a[r][j] -= f * a[c][j];
            }
    }
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 3; ++j)
            out.m[i][j] = a[i][4 + j];
    return true;
}

Matrix4x3d ToDouble(const Matrix4x3& f)
{
    Matrix4x3d d;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 3; ++j)
            d.m[i][j] = f[i][j];
    for (int i = 0; i < 3; ++i)
    {
        float length = std::sqrt(f[i].x * f[i].x + f[i].y * f[i].y + f[i].z * f[i].z);
        BoneDetail::RescaleRow(d.m[i], double(length));
    }
    return d;
}

Matrix4x3 ToFloat(const Matrix4x3d& d)
{
    Matrix4x3 f;
    for (int i = 0; i < 4; ++i)
        f[i] = GenericVec3(float(d.m[i][0]), float(d.m[i][1]), float(d.m[i][2]));
    for (int i = 0; i < 3; ++i)
    {
        double length = std::sqrt(d.m[i][0] * d.m[i][0] + d.m[i][1] * d.m[i][1] + d.m[i][2] * d.m[i][2]);
        float row[3] = {f[i].x, f[i].y, f[i].z};
        BoneDetail::RescaleRow(row, float(length));
        f[i] = GenericVec3(row[0], row[1], row[2]);
    }
    return f;
}

eBone::eBone() : animations(&Bone::EmptyAnimationSystem())
{
    skeleton = this;
}

eBone::~eBone()
{
    if (HasOwnAnimations())
        delete animations;
    animations = &Bone::EmptyAnimationSystem();
    for (eBone* child : children)
    {
        child->parent = nullptr;
        child->SetSkeleton(child);
        child->Release();
    }
    children.clear();
    for (eViewEntry& entry : views)
        if (entry.view)
        {
            if (entry.view->bone == this)
            {
                entry.view->bone = nullptr;
                entry.view->OnBoneSet();
            }
            entry.view->Release();
        }
    views.clear();
    if (params)
        params->Release();
}

eSkeleton* eBone::RootSkeleton() const
{
    return skeleton && skeleton->IsSkeleton() ? static_cast<eSkeleton*>(skeleton) : nullptr;
}

eBone* eBone::FindBone(const eTag& boneName)
{
    if (name == boneName)
        return this;
    for (eBone* child : children)
        if (eBone* found = child->FindBone(boneName))
            return found;
    return nullptr;
}

const eBone* eBone::FindBone(const eTag& boneName) const
{
    return const_cast<eBone*>(this)->FindBone(boneName);
}

eBone* eBone::FindByPath(const std::string& path)
{
    eBone* at = this;
    size_t start = 0;
    while (at && start < path.size())
    {
        size_t end = path.find(' ', start);
        if (end == std::string::npos)
            end = path.size();
        eTag part(std::string_view(path).substr(start, end - start));
        eBone* next = nullptr;
        for (eBone* child : at->children)
            if (child->name == part)
            {
                next = child;
                break;
            }
        at = next;
        start = end + 1;
    }
    return at;
}

std::string eBone::PathFrom(const eBone* root) const
{
    std::string path;
    for (const eBone* at = this; at && at != root; at = at->parent)
        path = path.empty() ? at->name.ToString() : at->name.ToString() + " " + path;
    return path;
}

void eBone::SetSkeleton(eBone* root)
{
    skeleton = root;
    for (eBone* child : children)
        child->SetSkeleton(root);
}

void eBone::AttachTo(eBone* child, eBone* parent)
{
    parent->children.push_back(child);
    child->parent = parent;
    child->skeleton = parent->skeleton;
    for (eBone* grandChild : child->children)
        grandChild->SetSkeleton(parent->skeleton);
    if ((child->flags & LOCAL) != (parent->flags & LOCAL))
    {
        child->flags = uint16_t((child->flags & ~LOCAL) | (parent->flags & LOCAL));
        child->OnLocalChanged();
    }
    child->Invalidate();
    if (eSkeleton* root = parent->RootSkeleton())
        root->SetDirty(true);
    parent->RebindUpwards();
}

void eBone::RebindUpwards()
{
    for (eBone* at = this; at; at = at->parent)
        at->animations->Rebind();
}

bool eBone::HasOwnAnimations() const
{
    return animations != &Bone::EmptyAnimationSystem();
}

void eBone::SetAnimationSystem(const Bone::eAnimationSystem& source)
{
    if (HasOwnAnimations())
        delete animations;
    animations = &Bone::EmptyAnimationSystem();
    if (source.HasDefinitions())
        animations = source.CloneFor(this);
}

void eBone::Detach()
{
    if (!parent)
        return;
    eBone* former = parent;
    auto& siblings = former->children;
    for (auto it = siblings.begin(); it != siblings.end(); ++it)
        if (*it == this)
        {
            siblings.erase(it);
            break;
        }
    former->RebindUpwards();
    if (eSkeleton* root = former->RootSkeleton())
        root->SetDirty(true);
    parent = nullptr;
    SetSkeleton(this);
    Invalidate();
}

void eBone::DetachChildren()
{
    while (!children.empty())
    {
        eBone* child = children.front();
        child->Detach();
        child->Release();
    }
}

void eBone::OnLocalChanged()
{
    for (eBone* child : children)
        if ((child->flags & LOCAL) != (flags & LOCAL))
        {
            child->flags = uint16_t((child->flags & ~LOCAL) | (flags & LOCAL));
            child->OnLocalChanged();
        }
}

bool eBone::ResetIk(bool immediate)
{
    bool all = true;
    for (eBone* child : children)
        all = child->ResetIk(immediate) && all;
    return all;
}

void eBone::SetMovable(bool enabled)
{
    if (HasFlag(ENABLED) == enabled)
        return;
    flags = enabled ? uint16_t(flags | ENABLED) : uint16_t(flags & ~ENABLED);
    for (eBone* child : children)
        child->SetMovable(enabled);
    Invalidate();
}

void eBone::SetVisible(bool visible)
{
    flags = visible ? uint16_t(flags | VISIBLE) : uint16_t(flags & ~VISIBLE);
}

void eBone::SetVisibleTree(bool visible)
{
    SetVisible(visible);
    for (eBone* child : children)
        child->SetVisibleTree(visible);
}

void eBone::SetIkLevel(int32_t level)
{
    ikFlags = uint16_t((ikFlags & ~0xC) | ((level & 3) << 2));
}

void eBone::Invalidate()
{
    if (flags & DIRTY)
        return;
    flags |= DIRTY;
    if (eSkeleton* root = RootSkeleton())
        root->SetDirty(true);
    ++changeCount;
    for (eBone* child : children)
        child->Invalidate();
}

Matrix4x3d eBone::ParentWorld()
{
    if (!parent)
        return Matrix4x3d::Identity();
    parent->UpdateTransform();
    return parent->worldD;
}

void eBone::UpdateTransform()
{
    if (!(flags & DIRTY))
        return;
    Matrix4x3d t = localD;
    ApplyJoint(t);
    Matrix4x3d p = ParentWorld();
    worldD = Multiply(t, p);
    worldF = ToFloat(worldD);
    flags &= uint16_t(~DIRTY);
}

void eBone::NotifyMeshViews(uint64_t a, uint64_t b)
{
    ForEachBone([a, b](eBone& bone) {
        bool transformed = false;
        for (eViewEntry& entry : bone.views)
            if (entry.view && entry.view->Kind() == eView::KIND_MESH)
            {
                if (!transformed)
                    bone.UpdateTransform();
                transformed = true;
                entry.view->OnMeshNotify(a, b, bone.worldF);
            }
    });
}

void eBone::UpdateTransforms(bool recursive)
{
    UpdateTransform();
    if (recursive)
        for (eBone* child : children)
            child->UpdateTransforms(true);
}

void eBone::UpdateTransformsFromParent(bool recursive)
{
    if (parent)
        parent->UpdateTransform();
    UpdateTransforms(recursive);
}

const Matrix4x3& eBone::WorldMatrix()
{
    UpdateTransform();
    return worldF;
}

void eBone::StoreLocal(const Matrix4x3d& matrix)
{
    localD = matrix;
    localF = ToFloat(matrix);
    if (!(flags & DIRTY))
        Invalidate();
}

void eBone::SetTransform(const Matrix4x3& matrix, bool suppressCount)
{
    SetTransform(ToDouble(matrix), suppressCount);
}

void eBone::SetTransform(const Matrix4x3d& matrix, bool suppressCount)
{
    if (!(flags & ENABLED))
        return;
    StoreLocal(matrix);
    if (!suppressCount)
        ++transformCount;
}

void eBone::SetWorldTransform(const Matrix4x3& matrix)
{
    SetWorldTransform(ToDouble(matrix));
}

Matrix4x3d eBone::LocalForWorld(const Matrix4x3d& w)
{
    Matrix4x3d j;
    ApplyJoint(j);
    Matrix4x3d ji, pi;
    if (!Invert(ji, j))
        ji = Matrix4x3d::Identity();
    if (!Invert(pi, ParentWorld()))
        pi = Matrix4x3d::Identity();
    return Multiply(Multiply(ji, w), pi);
}

void eBone::SetWorldTransform(const Matrix4x3d& w)
{
    Matrix4x3d l = LocalForWorld(w);
    if (!(flags & ENABLED))
        return;
    StoreLocal(l);
    ++transformCount;
}

void eBone::AttachView(eView* view, uint8_t level, uint8_t extends, uint8_t modeMask)
{
    if (!view)
        return;
    if ((flags & LOCAL) && !view->IsLocal())
        BoneDetail::ReportLocalViewError();
    views.push_back({view, level, modeMask, extends});
    if (view->bone != this)
    {
        view->bone = this;
        view->OnBoneSet();
    }
    if (view->Kind() == eView::KIND_MESH && view->name.IsEmpty())
        view->name = name;
}

eBone::eViewEntry* eBone::FindViewEntry(const eView* view)
{
    for (eViewEntry& entry : views)
        if (entry.view == view)
            return &entry;
    return nullptr;
}

void eBone::CompactViews()
{
    std::vector<eViewEntry> kept;
    for (const eViewEntry& entry : views)
        if (entry.view)
            kept.push_back(entry);
    views.swap(kept);
}

void eBone::PaintViews(ePaintContext& context)
{
    if (HasFlag(VISIBLE) && HasFlag(ENABLED) && !views.empty() && !BoneDetail::dbg_boneHideViews)
    {
        ePaintRecord saved = context.record;
        UpdateTransform();
        if (context.record.colour == -1)
            context.record.colour = color;
        if (context.record.highlightFlags & 0x2)
        {
            const char* id = FindParam(BoneDetail::IdParam());
            context.record.highlightState = id && strcasecmp(id, context.record.highlightName.c_str()) == 0 ? 2 : -1;
        }
        const uint8_t level = context.record.lodLevel;
        const int32_t mode = CurrentLODVariant(nullptr);
        for (const eViewEntry& entry : views)
        {
            if (!entry.view)
                continue;
            bool qualifies = entry.level == level || (entry.extends && entry.level < level);
            if (!qualifies)
                continue;
            if (entry.modeMask != 0 && (mode >= 8 || !(entry.modeMask & (1u << mode))))
                continue;
            if (entry.view->flags & eView::HIDDEN)
                continue;
            entry.view->Paint(context, worldF);
        }
        context.record = saved;
    }
    if (HasFlag(ENABLED))
        for (eBone* child : children)
            child->PaintViews(context);
}

void eBone::AddMeshBounds(Box3& box, bool onlyEnabled)
{
    if (onlyEnabled && !HasFlag(ENABLED))
        return;
    bool own = !onlyEnabled || (HasFlag(VISIBLE) && HasFlag(ENABLED));
    if (own)
        for (const eViewEntry& entry : views)
        {
            eView* view = entry.view;
            if (!view || view->Kind() != eView::KIND_MESH || view->ExcludedFromMeshBounds())
                continue;
            if (!(view->flags & eView::SHOWN) || (view->flags & eView::HIDDEN))
                continue;
            Box3 viewBox;
            int32_t answer = view->Bounds(viewBox, WorldMatrix());
            if (answer == 1)
            {
                Box3 world;
                TransformBox(world, viewBox, worldF);
                box.Merge(world);
            }
            else if (answer == 2)
                box.Merge(viewBox);
        }
    for (eBone* child : children)
        child->AddMeshBounds(box, onlyEnabled);
}

void eBone::AddViewBounds(Box3& box, bool& haveBox)
{
    for (const eViewEntry& entry : views)
    {
        eView* view = entry.view;
        if (!view || !(view->flags & eView::SHOWN) || (view->flags & eView::HIDDEN))
            continue;
        Box3 viewBox;
        int32_t answer = view->Bounds(viewBox, WorldMatrix());
        if (answer == 0)
            continue;
        if (answer == 1)
        {
            Box3 world;
            TransformBox(world, viewBox, worldF);
            viewBox = world;
        }
        if (!haveBox)
        {
            box = viewBox;
            haveBox = true;
        }
        else
            box.Merge(viewBox);
    }
    for (eBone* child : children)
        child->AddViewBounds(box, haveBox);
}

void eBone::SetViewState(uint8_t value)
{
    uint8_t first = 0;
    if (eSkeleton* root = RootSkeleton())
        if (root->owner && !root->owner->HasFlag(eEntity::RAW))
            first = 1;
    ForEachView([&](eView& view, eBone&) { view.SetState(first, value); });
}

void eBone::NotifyViewsParamsChanged()
{
    for (eViewEntry& entry : views)
        if (entry.view)
            entry.view->OnParametersChanged();
}

const char* eBone::FindParam(const eTag& paramName) const
{
    if (!params)
        return nullptr;
    const eParameters::eSlot* slot = params->Find(paramName);
    if (!slot)
        return nullptr;
    return *slot ? *slot : "";
}

void eBone::OnColorChanged()
{
    if (Scene::SceneStage() != Scene::Running)
        return;
    for (eViewEntry& entry : views)
        if (entry.view && entry.view->Kind() == eView::KIND_SPRITE)
            entry.view->Control(0);   // decal views re-project at their next paint
}

void eBone::CopyFrom(const eResource& source, uint32_t requestFlags)
{
    eResource::CopyFrom(source, requestFlags);
    CopyBone(static_cast<const eBone&>(source), requestFlags);
}

void eBone::CopyBone(const eBone& source, uint32_t requestFlags)
{
    if (source.params)
        source.params->AddRef();
    if (params)
        params->Release();
    params = source.params;
    name = source.name;
    localF = source.localF;
    localD = source.localD;
    worldF = source.worldF;
    worldD = source.worldD;
    flags = source.flags;
    ikFlags = source.ikFlags;
    color = source.color;
    for (eBone* child : source.children)
    {
        eResource* copy = child->Instantiate(requestFlags);
        AttachTo(static_cast<eBone*>(copy), this);
    }
    if (requestFlags & 0x8)
        return;
    for (const eViewEntry& entry : source.views)
    {
        if (!entry.view)
            continue;
        uint32_t viewFlags = entry.view->CloneFlags() | ((HasFlag(LOCAL) || (requestFlags & 0x4)) ? 4u : 0u) | 2u;
        auto* copy = static_cast<eView*>(entry.view->Instantiate(viewFlags));
        if (viewFlags & 4)
            copy->flags |= eView::LOCAL;
        AttachView(copy, entry.level, entry.extends, entry.modeMask);
    }
    SetAnimationSystem(*source.animations);
}

void eBone::SyncFrom(eBone& other)
{
    const uint16_t keepLocal = flags & LOCAL;
    flags = uint16_t((other.flags & ~LOCAL) | keepLocal);
    if (ikFlags & IK_JOINT)
        ikFlags = other.ikFlags;
    color = other.color;
    flags |= DIRTY;
    other.UpdateTransform();
    Matrix4x3d l = LocalForWorld(ToDouble(other.worldF));
    if (flags & ENABLED)
    {
        localD = l;
        localF = ToFloat(l);
        ++transformCount;
    }
    changeCount = other.changeCount;
    for (eViewEntry& own : views)
    {
        if (!own.view)
            continue;
        for (const eViewEntry& theirs : other.views)
            if (theirs.view && theirs.view->Kind() == own.view->Kind() && theirs.view->name == own.view->name &&
                theirs.level == own.level)
            {
                own.view->second = theirs.view->second;
                own.view->flags = (own.view->flags & ~eView::SYNC_COPIED) | (theirs.view->flags & eView::SYNC_COPIED);
                break;
            }
    }
}

void eBone::SyncTree(eBone& sourceRoot, eBone* prototypeRoot)
{
    ForEachBone([&](eBone& bone) {
        if (bone.name.IsEmpty())
            return;
        if (eBone* source = sourceRoot.FindBone(bone.name))
            bone.SyncFrom(*source);
        else if (prototypeRoot && prototypeRoot->FindBone(bone.name))
            bone.SetMovable(false);
    });
}

void eBone::ApplyState(const eBoneState& state, bool restartAnimations)
{
    Matrix4x3 m = localF;
    if (state.Has(eBoneState::ROTATION))
        for (int i = 0; i < 3; ++i)
            m[i] = GenericVec3(state.rotation[i * 3], state.rotation[i * 3 + 1], state.rotation[i * 3 + 2]);
    if (state.Has(eBoneState::POSITION))
        m.o = GenericVec3(state.position[0], state.position[1], state.position[2]);
    if (flags & ENABLED)
    {
        StoreLocal(ToDouble(m));
        ++transformCount;
    }
    if (state.Has(eBoneState::VISIBLE))
        SetVisible(state.Visible());
    if (state.Has(eBoneState::ENABLED))
        flags = state.Enabled() ? uint16_t(flags | ENABLED) : uint16_t(flags & ~ENABLED);
    if (!state.lastMeshAnimator.IsEmpty() && FindParam(BoneDetail::CommonMeshParam()))
        if (eBone* root = skeleton)
            if (Bone::eAnimation* definition = root->animations->FindAnimation(state.lastMeshAnimator))
                if (Bone::eAnimator* animator = definition->CreateAnimator(this, ANM_ANY_VARIANT))
                {
                    animator->ApplyMeshStateUpTo(this, state.lastMeshFrame);
                    delete animator;
                }
    if (restartAnimations)
        animations->ApplyStates(state.animations);
}

void eBone::CaptureState(eBoneState& state, const eBone* prototypeRoot) const
{
    const eBone* proto = prototypeRoot ? state.FindByPath(*const_cast<eBone*>(prototypeRoot)) : nullptr;
    if (proto)
    {
        bool rotation = false, position = false;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                rotation |= std::fabs(localF[i][j] - proto->localF[i][j]) > 0.001f;
        for (int j = 0; j < 3; ++j)
            position |= std::fabs(localF.o[j] - proto->localF.o[j]) > 0.001f;
        if (rotation)
        {
            state.present |= eBoneState::ROTATION;
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j)
                    state.rotation[i * 3 + j] = localF[i][j];
        }
        if (position)
        {
            state.present |= eBoneState::POSITION;
            for (int j = 0; j < 3; ++j)
                state.position[j] = localF.o[j];
        }
        if (HasFlag(VISIBLE) != proto->HasFlag(VISIBLE))
        {
            state.present |= eBoneState::VISIBLE;
            state.SetVisible(HasFlag(VISIBLE));
        }
        if (HasFlag(ENABLED) != proto->HasFlag(ENABLED))
        {
            state.present |= eBoneState::ENABLED;
            state.SetEnabled(HasFlag(ENABLED));
        }
        if (FindParam(BoneDetail::CommonMeshParam()))
            for (const eViewEntry& entry : views)
                if (entry.view && entry.view->Kind() == eView::KIND_MESH)
                {
                    state.lastMeshAnimator = entry.view->lastMeshAnimation;
                    state.lastMeshFrame = entry.view->lastMeshFrame;
                    break;
                }
    }
    animations->CaptureStates(state.animations);
}

void eBone::ReadViewBlock(eSDLReader& reader, int32_t kind, uint8_t level, uint8_t extends, eView** made)
{
    bool land = FindParam(BoneDetail::LandParam()) != nullptr;
    (void)kind;
    eView* view = CreateView(reader, HasFlag(LOCAL), land);
    if (made)
        *made = view;
    if (view)
        ViewsBone()->AttachView(view, level, extends, 0);
}

void eBone::ReadLodViews(eSDLReader& reader)
{
    uint8_t index = 0;
    bool off = false;
    eBone* target = ViewsBone();
    size_t first = target->views.size();
    int32_t attached = 0;
    while (reader.Peek(TOKEN_BLOCK_START))
    {
        reader.ReadBlockStart();
        reader.PushKeywords(BoneDetail::keywords);
        if (!reader.Peek(TOKEN_KEYWORD))
        {
            reader.PopKeywords();
            reader.ReportError("eBone", 816, "unexpected token");
        }
        int32_t id = reader.ReadKeyword();
        reader.PopKeywords();
        int32_t kind = BoneDetail::ViewKindOf(id);
        if (kind >= 0)
        {
            eView* view = nullptr;
            ReadViewBlock(reader, kind, index, 0, &view);
            if (view)
            {
                view->decalView = id == 718;
                ++attached;
            }
            ++index;
        }
        else if (id == 721)
            off = true;
        else if (id == 722)
            reader.SkipBlock(true);
        else
            reader.ReportError("eBone", 816, "unexpected token");
        reader.ReadBlockEnd();
    }
    if (attached > 0 && !off)
        target->views.back().extends = 1;
    if (attached >= 2)
        for (size_t i = first; i < target->views.size(); ++i)
            if (target->views[i].view && target->views[i].level == 0 && target->views[i].view->Kind() == eView::KIND_MESH)
                target->views[i].view->flags |= eView::LOD_ALTERNATIVES;
}

void eBone::ReadBlock(int32_t phase, eSDLReader& reader)
{
    if (phase < 0)
    {
        eResource::ReadBlock(phase, reader);
        return;
    }
    reader.PushKeywords(BoneDetail::keywords);
    if (!reader.Peek(TOKEN_KEYWORD))
    {
        reader.PopKeywords();
        eResource::ReadBlock(phase, reader);
        return;
    }
    int32_t id = reader.ReadKeyword();
    reader.PopKeywords();
    switch (id)
    {
    case 705:
    {
        eBone* child = eReferenced::New<eBone>();
        if (HasFlag(LOCAL))
            child->flags |= LOCAL;
        try
        {
            child->Read(reader);
        }
        catch (...)
        {
            // Readers of outside content throw their data errors: nothing half-read stays behind.
            child->Release();
            throw;
        }
        AttachTo(child, this);
        break;
    }
    case 706:
    case 707:
    case 708:
    case 709:
    case 718:
    {
        eView* view = nullptr;
        ReadViewBlock(reader, BoneDetail::ViewKindOf(id), 0, 1, &view);
        if (view)
            view->decalView = id == 718;
        break;
    }
    case 710:
    {
        // Saved bone states find their bone by a path of names separated by spaces.
        std::string text = reader.ReadString();
        if (text.find(' ') != std::string::npos)
            reader.ReportError("eBone", 0, "Bone name with ' '");
        name = eTag(text);
        break;
    }
    case 711:
    {
        float rows[12];
        reader.ReadTransform(rows);
        for (int i = 0; i < 4; ++i)
            localF[i] = GenericVec3(rows[i * 3], rows[i * 3 + 1], rows[i * 3 + 2]);
        localD = ToDouble(localF);
        break;
    }
    case 712:
    {
        float x = reader.ReadNumber();
        float y = reader.ReadNumber();
        float z = reader.ReadNumber();
        localF.o = GenericVec3(x, y, z);
        localD = ToDouble(localF);
        break;
    }
    case 713:
    {
        float rows[9];
        reader.ReadMatrix3(rows);
        for (int i = 0; i < 3; ++i)
            localF[i] = GenericVec3(rows[i * 3], rows[i * 3 + 1], rows[i * 3 + 2]);
        localD = ToDouble(localF);
        break;
    }
    case 714:
        SetVisible(reader.Peek(TOKEN_NUMBER) ? reader.ReadInteger() != 0 : true);
        break;
    case 715:
        if (!params)
            params = eReferenced::New<Bone::eParams>();
        // Reported through the reader: with the file's place, and not the end of the program when
        // the file comes from a mod or a save.
        if (!params->Parse(reader.ReadString(), false))
            reader.ReportError("eBone", 0, "Invalid bone params");
        NotifyViewsParamsChanged();
        break;
    case 716:
        ikFlags |= IK_TERMINATOR;
        break;
    case 717:
    {
        if (!HasOwnAnimations())
            animations = new Bone::eAnimationSystem(this);
        try
        {
            animations->Read(reader);
        }
        catch (...)
        {
            // A data error of outside content leaves nothing half-read on the bone.
            delete animations;
            animations = &Bone::EmptyAnimationSystem();
            throw;
        }
        if (!animations->HasDefinitions())
        {
            delete animations;
            animations = &Bone::EmptyAnimationSystem();
        }
        break;
    }
    case 719:
        break;
    case 720:
        ReadLodViews(reader);
        break;
    case 723:
        flags |= OWN_COLOUR;
        if (reader.Peek(TOKEN_NUMBER) || reader.Peek(TOKEN_STRING) || reader.Peek(TOKEN_IDENTIFIER))
        {
            eRGBAColor colour;
            ReadColor(reader, colour);
            color = int32_t(colour.value);
        }
        break;
    default:
        reader.ReportError("eBone", 0, "unexpected token");
    }
}

std::vector<std::string>& ShownBoneNames()
{
    static std::vector<std::string> names;
    return names;
}

bool BonesNamesCommand(const std::vector<std::string>& arguments, bool firstIsInteger, std::string& printed)
{
    std::vector<std::string>& names = ShownBoneNames();
    if (arguments.empty())
    {
        if (names.empty())
            printed = "0";
        else if (names.size() == 1 && names[0] == "*")
            printed = "1";
        else
        {
            printed = "Showing bones started from:";
            for (const std::string& n : names)
                printed += " \"" + n + "\"";
        }
        return true;
    }
    if (firstIsInteger)
    {
        if (arguments.size() != 1)
            return false;
        names.clear();
        if (std::atoi(arguments[0].c_str()) != 0)
            names.push_back("*");
        return true;
    }
    names = arguments;
    return true;
}

namespace BoneDetail
{
    void BonesNamesAtom(ActiveTemplate::eArgs& args)
    {
        std::vector<std::string> arguments;
        args.Next();
        bool integer = false;
        if (args.Kind() == ActiveTemplate::eArgs::INTEGER)
        {
            integer = true;
            arguments.push_back(std::to_string(args.GetInt()));
            args.Next();
        }
        else
            while (args.Kind() == ActiveTemplate::eArgs::STRING)
            {
                arguments.push_back(args.GetString());
                args.Next();
            }
        if (!args.ExpectEnd())
            return;
        std::string printed;
        if (BonesNamesCommand(arguments, integer, printed) && !printed.empty())
            Console::eWriter(Console::e_debug) << printed << "\n";
    }

    ActiveTemplate::eAtomRegistration bonesNames("v_bonesNames", &BonesNamesAtom,
                                                 "\"name1\" \"name2\" \"...\" - show bones names started from parameters");
}
