#include "entity/skeleton.h"

#include <cmath>
#include <cstdlib>
#include <mutex>

#include "base/event.h"
#include "base/fatal_error.h"
#include "base/main_thread.h"
#include "base/quant_control.h"
#include "data/dda/accessors.h"
#include "data/dda/report.h"
#include "data/dda/scope.h"
#include "data/dda/type_registry.h"
#include "data/dda/value.h"
#include "data/sdl_keyword.h"
#include "data/sdl_reader.h"
#include "data/sdl_writer.h"
#include "entity/entity.h"
#include "entity/lod_control.h"
#include "entity/mesh_material.h"
#include "entity/multi_mesh.h"
#include "entity/view_pyramid.h"
#include "scene/scene.h"
#include "text/format.h"
#include "text/randomizer.h"

namespace SkeletonDetail
{
    eSDLKeyword* keywords = nullptr;
    eSDLKeyword kBoneSave(keywords, "BoneSave", 404);
    eSDLKeyword kWorkingViews(keywords, "WorkingViews", 405);
    eSDLKeyword kViewVolume(keywords, "ViewVolume", 406);
    eSDLKeyword kCenter(keywords, "Center", 407);
    eSDLKeyword kExtent(keywords, "Extent", 408);
    eSDLKeyword kTexMods(keywords, "TexMods", 409);
    eSDLKeyword kMtlParams(keywords, "MtlParams", 410);

    const char* const kScaleBone = "##scaleBone##";
    const char* const kViewsBone = "##skeleton_views##";

    uint32_t serialCounter = 0;

    struct ePendingTexMod
    {
        eSkeleton* skeleton;   // one counted reference
        eViewTexMod set;
        bool silent;
    };

    std::mutex& QueueLock()
    {
        static std::mutex lock;
        return lock;
    }
    std::vector<ePendingTexMod>& Queue()
    {
        static std::vector<ePendingTexMod> queue;
        return queue;
    }

    std::vector<ePendingTexMod> TakeQueue()
    {
        std::vector<ePendingTexMod> taken;
        std::lock_guard<std::mutex> guard(QueueLock());
        taken.swap(Queue());
        return taken;
    }

    void ReadVector(eSDLReader& reader, GenericVec3& v)
    {
        v.x = reader.ReadNumber();
        v.y = reader.ReadNumber();
        v.z = reader.ReadNumber();
    }

    bool Contains(const std::vector<eTag>& list, const eTag& tag)
    {
        for (const eTag& t : list)
            if (t == tag)
                return true;
        return false;
    }

    class ePendingTexmodApplier : public eEventable
    {
    public:
        ePendingTexmodApplier()
        {
            Subscribe(38);
            Subscribe(4019);
        }
        ~ePendingTexmodApplier() override
        {
            Subscribe(38, false);
            Subscribe(4019, false);
        }
        void OnEvent(eEvent& event) override
        {
            if (event.id == 38)
                ApplyPendingTexMods();
            else if (event.id == 4019)
                DropPendingTexMods();
        }
    };
    ePendingTexmodApplier applier;

    class eSelectionMods : public eEventable
    {
    public:
        eSelectionMods()
        {
            Subscribe(4096);
            Subscribe(4094);
        }
        ~eSelectionMods() override
        {
            Subscribe(4096, false);
            Subscribe(4094, false);
        }
        void OnEvent(eEvent&) override { stale = true; }

        void Rebuild()
        {
            stale = false;
            map.clear();
            map[""];
            if (!source)
                return;
            for (eEntity* entity : source())
                if (entity && entity->skeleton)
                    CollectTexModChoices(*entity->skeleton, map);
        }

        std::map<std::string, std::set<std::string>> map;
        bool stale = true;
        eSelectionSource source = nullptr;
    };
    eSelectionMods selectionMods;
}

uint32_t SkeletonSerialCounter()
{
    return SkeletonDetail::serialCounter;
}

void ResetSkeletonSerialCounter()
{
    SkeletonDetail::serialCounter = 0;
}

eBoundsServices& BoundsServices()
{
    static eBoundsServices services;
    return services;
}

eSkeleton::eSkeleton()
{
    flags |= SKELETON;
    serial = SkeletonDetail::serialCounter++;
    name = eTag("root");
    // A phase in [0, 0.25) that only the look depends on: drawn from the entity-local generator,
    // so it never advances the synchronised sequence (skeletons are made inside and outside
    // simulation steps alike).
    swayPhase = XRnd::EntityLocalRandomizer().FloatRange(0.0f, 0.25f);
}

eSkeleton::~eSkeleton()
{
    if (texModAliases)
        texModAliases->Release();
    delete boneSaves;
    if (HasFlag32(IN_UPDATE_LIST))
    {
        SetFlag32(IN_UPDATE_LIST, false);
        OnUpdateListChanged();
    }
    if (HasFlag32(IN_PYRAMID))
    {
        SetFlag32(IN_PYRAMID, false);
        OnPyramidChanged();
    }
}

eBone* eSkeleton::ScaleBone(bool create)
{
    if (children.empty())
        return nullptr;
    if (children.front()->name == eTag(SkeletonDetail::kScaleBone))
        return children.front();
    if (!create)
        return nullptr;
    eBone* scale = eReferenced::New<eBone>();
    scale->name = eTag(SkeletonDetail::kScaleBone);
    std::vector<eBone*> moved = children;
    for (eBone* child : moved)
    {
        child->Detach();
        AttachTo(child, scale);
    }
    AttachTo(scale, this);
    return scale;
}

eBone* eSkeleton::ViewsBone()
{
    if (eBone* found = FindBone(eTag(SkeletonDetail::kViewsBone)))
        return found;
    eBone* views = eReferenced::New<eBone>();
    views->name = eTag(SkeletonDetail::kViewsBone);
    AttachTo(views, this);
    return views;
}

void eSkeleton::ReadBlock(int32_t phase, eSDLReader& reader)
{
    if (phase < 0)
    {
        eBone::ReadBlock(phase, reader);
        if (phase == -2)
        {
            bool water = false;
            ForEachView([&](eView& view, eBone&) { water |= view.layer == 17; });
            SetFlag32(WATER_LAYER, water);
        }
        return;
    }
    reader.PushKeywords(SkeletonDetail::keywords);
    if (!reader.Peek(TOKEN_KEYWORD))
    {
        reader.PopKeywords();
        eBone::ReadBlock(phase, reader);
        return;
    }
    int32_t id = reader.ReadKeyword();
    switch (id)
    {
    case 404:
        if (!boneSaves)
            boneSaves = new eBoneSaves();
        boneSaves->states.emplace_back();
        reader.PopKeywords();
        boneSaves->states.back().Read(reader);
        reader.PushKeywords(SkeletonDetail::keywords);
        break;
    case 405:
        if (!boneSaves)
            boneSaves = new eBoneSaves();
        boneSaves->workingViews.Read(reader, false);
        break;
    case 406:
    {
        GenericVec3 centre, extent;
        while (reader.Peek(TOKEN_BLOCK_START))
        {
            int32_t inner = reader.ReadKeywordBlock(0);
            if (inner == 407)
                SkeletonDetail::ReadVector(reader, centre);
            else if (inner == 408)
                SkeletonDetail::ReadVector(reader, extent);
            else
                reader.ReportError("eSkeleton", 423, "unexpected token");
            reader.ReadBlockEnd();
        }
        SetFlag32(HAS_VIEW_VOLUME, true);
        viewVolumeMin = centre - extent;
        viewVolumeMax = centre + extent;
        break;
    }
    case 409:
        ReadTexModAliases(reader);
        break;
    case 410:
        // Material parameters come with the renderer's materials; a path no parameter has is ignored.
        while (reader.Peek(TOKEN_BLOCK_START))
        {
            reader.ReadBlockStart();
            reader.ReadString();
            reader.ReadString();
            reader.ReadBlockEnd();
        }
        break;
    default:
        reader.PopKeywords();
        reader.ReportError("eSkeleton", 0, "unexpected token");
    }
    reader.PopKeywords();
}

void eSkeleton::Write(eSDLWriter& writer, const eResource* prototype)
{
    const auto* proto = static_cast<const eSkeleton*>(prototype);
    writer.PushKeywords(SkeletonDetail::keywords);
    eBone* walkRoot = ScaleBone(false);
    if (!walkRoot)
        walkRoot = this;
    const eBone* protoRoot = nullptr;
    if (proto)
    {
        protoRoot = const_cast<eSkeleton*>(proto)->ScaleBone(false);
        if (!protoRoot)
            protoRoot = proto;
    }
    walkRoot->ForEachBone([&](eBone& bone) {
        eBoneState state;
        state.SetPath(bone, walkRoot);
        bone.CaptureState(state, protoRoot);
        // The root's own record carries nothing but its running animations.
        if (&bone == walkRoot && state.animations.empty())
            return;
        writer.WriteKeywordBlock(404);
        writer.PopKeywords();
        state.Write(writer);
        writer.PushKeywords(SkeletonDetail::keywords);
        writer.EndBlock().NewLine();
    });
    eTags working;
    walkRoot->ForEachView([&](eView& view, eBone&) {
        if (view.Kind() == eView::KIND_PARTICLE && (view.flags & eView::RUNNING))
            working.Add(view.name);
    });
    if (!working.empty())
    {
        writer.WriteKeywordBlock(405);
        working.Write(writer);
        writer.EndBlock().NewLine();
    }
    writer.WriteKeywordBlock(410).EndBlock();
    writer.PopKeywords();
}

void eSkeleton::WriteMaterialParams(eSDLWriter& writer, const eSkeleton* reference) const
{
    // Materials and their parameters come with the renderer; until then no parameter differs.
    (void)reference;
    writer.PushKeywords(SkeletonDetail::keywords);
    writer.WriteKeywordBlock(410).EndBlock();
    writer.PopKeywords();
}

void eSkeleton::CopyFrom(const eResource& source, uint32_t requestFlags)
{
    eBone::CopyFrom(source, requestFlags);
    CopySkeletonSettings(static_cast<const eSkeleton&>(source), requestFlags);
}

void eSkeleton::CopySkeletonSettings(const eSkeleton& source, uint32_t requestFlags)
{
    if (requestFlags & 8)
        return;
    if (source.texModAliases)
        source.texModAliases->AddRef();
    if (texModAliases)
        texModAliases->Release();
    texModAliases = source.texModAliases;
    texMods = source.texMods;
    savedTexMods = source.savedTexMods;
    SetFlag32(HAS_VIEW_VOLUME, source.HasFlag32(HAS_VIEW_VOLUME));
    viewVolumeMin = source.viewVolumeMin;
    viewVolumeMax = source.viewVolumeMax;
    decalOrder = source.decalOrder;
    const uint32_t copied = SPECIAL_MESH | WATER_LAYER | NO_CAST_SHADOWS | NO_GET_SHADOWS | HUMAN_OWNER | HOLDS_STUFF | INTERIOR;
    flags32 = (flags32 & ~copied) | (source.flags32 & copied);
    lodClass = source.lodClass;
    SetUseDecal(source.HasFlag32(DECALS));
    SetUseShadow(source.HasFlag32(SHADOWS));
    SetRimLight(source.HasFlag32(RIM_LIGHT));
}

void eSkeleton::ApplyBoneSaves(bool restartAnimations)
{
    if (!boneSaves)
        return;
    const bool restart = restartAnimations && owner;
    eBone* root = ScaleBone(false);
    if (!root)
        root = this;
    for (const eBoneState& state : boneSaves->states)
        if (eBone* bone = state.FindByPath(*root))
            bone->ApplyState(state, restart);
    for (const eTag& viewName : boneSaves->workingViews)
        ForEachView([&](eView& view, eBone&) {
            if (viewName.IsEmpty() || view.name == viewName)
                view.Control(5);
        });
    ApplyState(boneSaves->own, restart);
    delete boneSaves;
    boneSaves = nullptr;
    flags &= uint16_t(~DIRTY);
    Invalidate();
}

void eSkeleton::TakeBoneSaves(eSkeleton& other)
{
    delete boneSaves;
    boneSaves = other.boneSaves;
    other.boneSaves = nullptr;
}

void eSkeleton::SetLODClass(const std::string& className)
{
    lodClass = FindLODClass(className);
}

void eSkeleton::ListLODChoices(std::vector<std::string>& out) const
{
    out.push_back("auto");
    out.push_back("high poly");
    if (!lodClass)
        return;
    int32_t i = 1;
    for (const eLODLevel& level : LODClassLevels(*lodClass))
    {
        char distance[32];
        std::snprintf(distance, sizeof distance, "%g", level.distance);
        out.push_back(eFormat("lod %1% (%2%+)").Arg(i++).Arg(distance).Text());
    }
}

void eSkeleton::ModelProperties()
{
    if (DDA::BeginGroup("stamp"))
    {
        bool decal = HasFlag32(DECALS);
        if (DDA::Property("decal", decal).Assigned())
            SetUseDecal(decal);
        int32_t order = decalOrder;
        if (DDA::Property("order", order).Assigned())
            SetDecalOrder(uint8_t(order));
        DDA::EndGroup();
    }
    bool shadow = HasFlag32(SHADOWS);
    if (DDA::Property("shadow", shadow).Assigned())
        SetUseShadow(shadow);
    if (DDA::BeginGroup("texmods"))
    {
        TexModProperties();
        DDA::EndGroup();
    }
    if (lodDistances.empty() && lodClass)
    {
        lodClassName = LODClassName(*lodClass);
        lodDistances.push_back(0.0f);
        for (const eLODLevel& level : LODClassLevels(*lodClass))
            lodDistances.push_back(level.distance);
    }
    if (lodDistances.size() >= 2 && DDA::BeginGroup("lod"))
    {
        DDA::StringProperty("type", lodClassName);
        int32_t choice = lodChoice;
        if (DDA::Property("quality", choice).Assigned() && choice >= 0 && size_t(choice) <= lodDistances.size())
        {
            lodChoice = choice;
            lodDistanceOverride = choice == 0 ? 0.0f : lodDistances[size_t(choice) - 1] + 1.0f;
        }
        DDA::EndGroup();
    }
}

void eSkeleton::TexModProperties()
{
    eTag current = texMods.name;
    if (DDA::Property("", current).Assigned())
    {
        MarkSelectionModsStale();
        const eTag resolved = ResolveTexModAlias(current);
        if (HasTexMod(resolved))
        {
            eViewTexMod set;
            set.name = resolved;
            set.defaultName = texMods.defaultName;
            texMods = set;
            ApplyTexMods(texMods, false, true);
        }
    }
    if (textures.empty())
        ResetTexMods(0);
}

void eSkeleton::SwitchOffViews()
{
    if (Scene::SceneStage() == Scene::Destroying)
        return;
    if (HasFlag32(SPECIAL_MESH))
        VisitViews(eView::KIND_MESH, -1, [](eView& view) {
            view.flags |= eView::FINISHED;
            return false;
        });
    VisitViews(-1, -1, [](eView& view) {
        view.Control(6);
        return false;
    });
}

void eSkeleton::BindViews()
{
    VisitViews(-1, -1, [this](eView& view) {
        view.Bind(*this);
        return false;
    });
}

void eSkeleton::RebindSkins()
{
    VisitViews(eView::KIND_MESH, -1, [this](eView& view) {
        view.ResolveSkin(*this, true);
        return false;
    });
}

void eSkeleton::PropagateOwnerFlag()
{
    const uint8_t raw = owner && owner->HasFlag(eEntity::RAW) ? 1 : 0;
    VisitViews(-1, -1, [raw](eView& view) {
        view.SetState(raw, 0);
        return false;
    });
}

void eSkeleton::ReleaseViewResources()
{
    VisitViews(-1, -1, [](eView& view) {
        view.ReleaseResources();
        return false;
    });
}

void eSkeleton::RestoreViewResources()
{
    VisitViews(-1, -1, [](eView& view) {
        view.RestoreResources();
        return false;
    });
}

namespace SkeletonDetail
{
    bool IsDecalView(eView& view)
    {
        return view.decalView;
    }

    // Materials of the tree's mesh views that have a mesh, big mesh views included when asked.
    template <class F>
    void ForEachMaterial(eSkeleton& skeleton, bool bigMeshes, F&& action)
    {
        skeleton.VisitViews(eView::KIND_MESH, -1, [&](eView& view) {
            if (view.mesh && (bigMeshes || view.IsBig() != 1))
                for (const auto& material : view.mesh->materials)
                    if (material)
                        action(*material);
            return false;
        });
    }
}

bool eSkeleton::SetUseDecal(bool on)
{
    if (!VisitViews(eView::KIND_SPRITE, -1, SkeletonDetail::IsDecalView))
    {
        SetFlag32(DECALS, false);
        return false;
    }
    SetFlag32(DECALS, on);
    VisitViews(eView::KIND_SPRITE, -1, [on](eView& view) {
        if (((view.flags & eView::DECAL) != 0) != on)
            view.SetDecal(on);
        return false;
    });
    return true;
}

bool eSkeleton::SetDecalOrder(int32_t order)
{
    if (!VisitViews(eView::KIND_SPRITE, -1, SkeletonDetail::IsDecalView))
    {
        decalOrder = 0;
        return false;
    }
    decalOrder = uint8_t(order);
    VisitViews(eView::KIND_SPRITE, -1, [this](eView& view) {
        if (view.decalView && view.decalOrder != decalOrder)
        {
            view.decalOrder = decalOrder;
            view.Reproject();
        }
        return false;
    });
    return true;
}

bool eSkeleton::SetUseShadow(bool on)
{
    static const eTag shadowName("shadow");
    const auto isShadow = [](eView& view) {
        return view.Kind() == eView::KIND_MESH || (view.Kind() == eView::KIND_SPRITE && view.name == shadowName);
    };
    if (!VisitViews(-1, -1, isShadow))
    {
        SetFlag32(SHADOWS, false);
        return false;
    }
    if (on == HasFlag32(SHADOWS))
        return true;
    SetFlag32(SHADOWS, on);
    const bool cast = on && !HasFlag32(NO_CAST_SHADOWS);
    const bool receive = on && !HasFlag32(NO_GET_SHADOWS);
    VisitViews(-1, -1, [&](eView& view) {
        if (view.Kind() == eView::KIND_SPRITE && view.name == shadowName)
            view.flags = cast ? (view.flags & ~eView::HIDDEN) : (view.flags | eView::HIDDEN);
        else if (view.Kind() == eView::KIND_MESH)
        {
            view.flags = cast ? (view.flags | eView::CASTS_SHADOWS) : (view.flags & ~eView::CASTS_SHADOWS);
            view.flags = receive ? (view.flags | eView::GETS_SHADOWS) : (view.flags & ~eView::GETS_SHADOWS);
        }
        return false;
    });
    return true;
}

void eSkeleton::SetRimLight(bool on)
{
    SetFlag32(RIM_LIGHT, on);
    SkeletonDetail::ForEachMaterial(*this, false, [on](eMeshMaterial& material) {
        material.flags = on ? (material.flags | eMeshMaterial::RIM_LIGHT) : (material.flags & ~eMeshMaterial::RIM_LIGHT);
    });
}

bool eSkeleton::ApplyMorphOpacity()
{
    const float opacity = float(morphOpacity) / 255.0f;
    static const DDA::eParameterPath path("morph_opacity");
    SkeletonDetail::ForEachMaterial(*this, true, [opacity](eMeshMaterial& material) {
        if (material.Kind() != eMeshMaterial::KIND_TWO_TEXTURE_MORPH)
            return;
        DDA::eValue holder;
        DDA::Pack(opacity, holder);
        if (!DDA::SetProperty(material, path, holder, &typeid(float)))
            DDA::Report::Fatal("dda_parameter", 55, DDA::PropertyNotFound("Property", &material, "morph_opacity"));
    });
    return true;
}

void eSkeleton::AfterEntityRead()
{
    SetUseDecal(HasFlag32(DECALS));
    SetUseShadow(HasFlag32(SHADOWS));
    SetRimLight(HasFlag32(RIM_LIGHT));
    if (owner && owner->HasFlag(eEntity::RAW))
    {
        if (HasFlag32(NO_CAST_SHADOWS) || HasFlag32(NO_GET_SHADOWS))
            VisitViews(eView::KIND_MESH, -1, [this](eView& view) {
                if (HasFlag32(NO_CAST_SHADOWS))
                    view.flags &= ~eView::CASTS_SHADOWS;
                if (HasFlag32(NO_GET_SHADOWS))
                    view.flags &= ~eView::GETS_SHADOWS;
                return false;
            });
        RebindSkins();
        SetFlag32(SPECIAL_MESH, VisitViews(eView::KIND_MESH, -1, [](eView& view) { return (view.flags & eView::SPECIAL_MESH) != 0; }));
        ResetTexMods(0);
    }
    if (!owner || !(owner->classBits & eEntity::CLASS_GAME_ENTITY))
    {
        SetFlag32(HUMAN_OWNER | HOLDS_STUFF | INTERIOR, false);
        return;
    }
    SetFlag32(HUMAN_OWNER, (owner->classBits & eEntity::CLASS_HUMAN) != 0);
    SetFlag32(HOLDS_STUFF, owner->StuffExtenderActive());
    SetFlag32(INTERIOR, (owner->classBits & eEntity::CLASS_VEHICLE) != 0);
}

// Bounds and the update pass.

void eSkeleton::OnDirtyChanged()
{
    if (HasFlag32(BOUNDS_DIRTY) && owner && !owner->HasFlag(eEntity::RAW) && !HasFlag32(IN_UPDATE_LIST))
    {
        SetFlag32(IN_UPDATE_LIST, true);
        OnUpdateListChanged();
    }
}

void eSkeleton::OnUpdateListChanged()
{
    if (HasFlag32(IN_UPDATE_LIST))
        SpatialPyramid::ViewPyramid().AddToUpdateList(this);
    else
        SpatialPyramid::ViewPyramid().RemoveFromUpdateList(this);
}

void eSkeleton::OnPyramidChanged()
{
    const GenericVec3 c = visualBox.Center();
    if (HasFlag32(IN_PYRAMID))
        SpatialPyramid::ViewPyramid().Insert(this, XY(c));
    else
        SpatialPyramid::ViewPyramid().Remove(this, XY(c));
}

void eSkeleton::SetDirty(bool dirty)
{
    if (HasFlag32(BOUNDS_DIRTY) == dirty)
        return;
    SetFlag32(BOUNDS_DIRTY, dirty);
    OnDirtyChanged();
}

void eSkeleton::SetInPyramid(bool in)
{
    if (HasFlag32(IN_PYRAMID) == in)
        return;
    SetFlag32(IN_PYRAMID, in);
    OnPyramidChanged();
}

bool eSkeleton::UpdateBounds(bool force)
{
    if (force && !HasFlag32(BOUNDS_DIRTY))
        SetDirty(true);
    if (!HasFlag32(BOUNDS_DIRTY) || !owner || owner->HasFlag(eEntity::RAW) ||
        static_cast<Scene::eSceneEntity*>(owner) == Scene::LandEntity())
        return true;
    const GenericVec3 position = owner->placement.o;
    GenericVec3 move = position - lastOwnerPosition;
    bool full = true;
    if (!force)
    {
        const uint32_t period = uint32_t(Core::SecondsToQuants(0.4f));
        const uint32_t now = uint32_t(Core::CurrentQuant());
        if (nextFullUpdate != 0 && now < nextFullUpdate)
        {
            if (std::fabs(move.x) <= 1e-5f && std::fabs(move.y) <= 1e-5f && std::fabs(move.z) <= 1e-5f)
                return false;
            full = false;
        }
        else
            nextFullUpdate = (nextFullUpdate != 0 ? nextFullUpdate : now) + period;
    }
    const GenericVec3 oldCentre = visualBox.Center();
    if (full)
    {
        RecomputeBounds();
        UpdateSwayParameters();
        SetDirty(false);
    }
    else
    {
        volumeBox.min += move;
        volumeBox.max += move;
        visualBox.min += move;
        visualBox.max += move;
        shadowBox.min += move;
        shadowBox.max += move;
    }
    lastOwnerPosition = position;
    const GenericVec3 newCentre = visualBox.Center();
    if (HasFlag32(IN_PYRAMID))
        SpatialPyramid::ViewPyramid().Move(this, XY(oldCentre), XY(newCentre));
    else
        SetInPyramid(true);
    return full;
}

void eSkeleton::GetVolumeBox(Box3& out)
{
    const GenericVec3 position = owner ? owner->placement.o : GenericVec3();
    if (HasFlag32(HAS_VIEW_VOLUME))
    {
        out.min = position + viewVolumeMin;
        out.max = position + viewVolumeMax;
        return;
    }
    out.min = out.max = position;
    AddMeshBounds(out, false);
}

void eSkeleton::RecomputeBounds()
{
    const GenericVec3 position = owner ? owner->placement.o : GenericVec3();
    GetVolumeBox(volumeBox);
    const GenericVec3 size = volumeBox.max - volumeBox.min;
    SetFlag32(VOLUME_HAS_SIZE, std::fabs(size.x) > 1.0f || std::fabs(size.y) > 1.0f || std::fabs(size.z) > 1.0f);
    SetFlag32(CHANGED_SINCE_PAINT, true);
    eSkeleton* other = nullptr;
    if (owner && (owner->renderFlags & eEntity::RENDER_SHADOW_SKELETON))
        other = owner->shadowSkeleton ? owner->shadowSkeleton : owner->skeleton;
    if (other == this)
        other = nullptr;
    if (other)
    {
        Box3 otherBox;
        other->GetVolumeBox(otherBox);
        volumeBox.Merge(otherBox);
    }
    if (HasFlag32(HAS_VIEW_VOLUME))
        visualBox = volumeBox;
    else
    {
        visualBox.min = visualBox.max = position;
        bool have = false;
        AddViewBounds(visualBox, have);
    }
    if (other)
    {
        Box3 otherBox{position, position};
        bool have = false;
        other->AddViewBounds(otherBox, have);
        if (have)
            visualBox.Merge(otherBox);
    }
    if (HasFlag32(VOLUME_HAS_SIZE))
    {
        shadowBox = volumeBox;
        const eBoundsServices& services = BoundsServices();
        if (services.hasShadowDirection && services.terrainSegmentHit)
        {
            const float z = volumeBox.max.z;
            const GenericVec3 corners[4] = {{volumeBox.max.x, volumeBox.max.y, z},
                                            {volumeBox.min.x, volumeBox.min.y, z},
                                            {volumeBox.max.x, volumeBox.min.y, z},
                                            {volumeBox.min.x, volumeBox.max.y, z}};
            for (const GenericVec3& corner : corners)
            {
                GenericVec3 hit;
                if (services.terrainSegmentHit(corner, corner + services.shadowDirection * 10000.0f, hit))
                    shadowBox.Include(hit);
            }
        }
    }
}

bool eSkeleton::IsForcedVisible() const
{
    const eBoundsServices& services = BoundsServices();
    if (!services.gameControl)
        return false;
    if (HasFlag32(INTERIOR))
        return services.silhouettes[0] != 0;
    if (HasFlag32(HUMAN_OWNER))
        return services.silhouettes[0] != 0 || services.silhouettes[1] != 0;
    if (HasFlag32(HOLDS_STUFF))
        return (services.silhouettes[2] != 0 || services.silhouettes[3] != 0) && owner &&
               (owner->classBits & eEntity::CLASS_GAME_ENTITY) && !owner->IsLinked();
    return false;
}

// Texture modifications.

eTag eSkeleton::ResolveTexModAlias(const eTag& modName, bool* matched) const
{
    if (matched)
        *matched = true;
    if (modName.IsEmpty())
        return modName;
    std::vector<eTag> targets;
    if (texModAliases)
        for (const eTexModAlias& alias : *texModAliases)
            if (alias.alias == modName)
                targets.push_back(alias.target);
    if (targets.empty())
    {
        if (matched)
            *matched = false;
        return modName;
    }
    if (targets.size() == 1)
        return targets.front();
    XRnd::eRandomizer& generator = XRnd::CurrentRandomizer();
    return targets[generator.Next() % targets.size()];
}

bool eSkeleton::HasTexMod(const eTag& modName)
{
    if (modName.IsEmpty())
        return true;
    eTexModVisit visit;
    visit.mode = eTexModVisit::LIST_NAMES;
    ForEachView([&](eView& view, eBone&) { view.VisitTexMods(visit); });
    return SkeletonDetail::Contains(visit.names, modName);
}

void eSkeleton::SetTexModByName(const eTag& modName, bool silent, bool deferrable)
{
    eTag resolved = ResolveTexModAlias(modName);
    if (!HasTexMod(resolved))
        return;
    eViewTexMod set;
    set.name = resolved;
    set.defaultName = texMods.defaultName;
    texMods = set;
    ApplyTexMods(texMods, silent, deferrable);
}

void eSkeleton::SetTexMods(const eViewTexMod& set, bool silent, bool deferrable)
{
    texMods = set;
    ApplyTexMods(texMods, silent, deferrable);
}

void eSkeleton::ResetTexMods(int32_t kind)
{
    switch (kind)
    {
    case 0:
    {
        eTexModVisit visit;
        visit.mode = eTexModVisit::LIST_TEXTURES;
        ForEachView([&](eView& view, eBone&) { view.VisitTexMods(visit); });
        textures = visit.textures;
        break;
    }
    case 1:
    {
        eTexModVisit visit;
        visit.mode = eTexModVisit::LIST_TEXTURES;
        ForEachView([&](eView& view, eBone&) { view.VisitTexMods(visit); });
        std::erase_if(texMods.entries, [&](const eViewTexMod::eEntry& entry) {
            for (const eResourceName& used : visit.textures)
                if (used == entry.texture)
                    return false;
            return true;
        });
        ApplyTexMods(texMods, false, false);
        break;
    }
    case 2:
        texMods = savedTexMods;
        ApplyTexMods(texMods, false, true);
        break;
    default:
        break;
    }
}

void eSkeleton::ApplyTexMods(const eViewTexMod& set, bool silent, bool deferrable)
{
    if (!deferrable || Core::FrameEndReached())
    {
        eTexModVisit visit;
        visit.mode = eTexModVisit::APPLY;
        visit.set = &set;
        ForEachView([&](eView& view, eBone&) { view.VisitTexMods(visit); });
        if (!visit.message.empty() && owner)
            WarningString(eReportPlace{"eSkeletonTexMod", 261}, eFormat("%1% %2%").Arg(visit.message).Arg(DescribeEntity(owner)).Text());
        if (!silent && owner)
            owner->Notify({eEntity::NOTIFY_TEXMODS_CHANGED, 0, 0});
        return;
    }
    AddRef();
    std::lock_guard<std::mutex> guard(SkeletonDetail::QueueLock());
    SkeletonDetail::Queue().push_back({this, set, silent});
}

void eSkeleton::ReadTexModAliases(eSDLReader& reader)
{
    if (!texModAliases)
        texModAliases = eReferenced::New<eTexModAliases>();
    // {"alias" "target"} pairs.
    while (reader.Peek(TOKEN_BLOCK_START))
    {
        reader.ReadBlockStart();
        eTexModAlias alias;
        alias.alias = eTag(reader.ReadString());
        alias.target = eTag(reader.ReadString());
        texModAliases->push_back(alias);
        reader.ReadBlockEnd();
    }
}

void eSkeleton::ReadTexMod(eSDLReader& reader)
{
    texMods.Read(reader);
    savedTexMods = texMods;
}

void eSkeleton::WriteTexMod(eSDLWriter& writer, const eSkeleton* prototype) const
{
    const eViewTexMod& set = HasFlag32(WRITE_SAVED_TEXMODS) ? savedTexMods : texMods;
    set.Write(writer, prototype ? &prototype->texMods : nullptr);
}

size_t PendingTexModCount()
{
    std::lock_guard<std::mutex> guard(SkeletonDetail::QueueLock());
    return SkeletonDetail::Queue().size();
}

void ApplyPendingTexMods()
{
    for (SkeletonDetail::ePendingTexMod& request : SkeletonDetail::TakeQueue())
    {
        request.skeleton->ApplyTexMods(request.set, request.silent, false);
        request.skeleton->Release();
    }
}

void DropPendingTexMods()
{
    for (SkeletonDetail::ePendingTexMod& request : SkeletonDetail::TakeQueue())
        request.skeleton->Release();
}

void CollectTexModChoices(eSkeleton& skeleton, std::map<std::string, std::set<std::string>>& out)
{
    out[""];
    skeleton.ForEachView([&](eView& view, eBone&) {
        for (const eView::eTextureUse& use : view.textures)
        {
            if (use.offered.empty())
                continue;
            auto& names = out[use.texture.Path()];
            for (const eTag& offered : use.offered)
            {
                names.insert(offered.ToString());
                out[""].insert(offered.ToString());
            }
        }
    });
}

void SetSelectionSource(eSelectionSource source)
{
    SkeletonDetail::selectionMods.source = source;
    SkeletonDetail::selectionMods.stale = true;
}

void MarkSelectionModsStale()
{
    SkeletonDetail::selectionMods.stale = true;
}

void ListTexModChoices(std::vector<std::string>& list, const std::string* texture)
{
    SkeletonDetail::eSelectionMods& mods = SkeletonDetail::selectionMods;
    if (mods.stale)
        mods.Rebuild();
    const std::set<std::string>& names = mods.map[texture ? *texture : std::string()];
    if (names.empty())
        return;
    list.push_back("");
    list.insert(list.end(), names.begin(), names.end());
}
