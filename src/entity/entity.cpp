#include "entity/entity.h"

#include <chrono>
#include <cmath>

#include "core/console_variable.h"
#include "base/console_writer.h"
#include "base/debug_stack.h"
#include "base/fatal_error.h"
#include "base/quant_control.h"
#include "base/sim_math.h"
#include "entity/animation.h"
#include "entity/entity_network.h"
#include "entity/lod_control.h"
#include "entity/skeleton.h"
#include "entity/view.h"
#include "geometry/matrix.h"
#include "io/stream.h"
#include "scene/registrator.h"
#include "scene/scene.h"
#include "scene/scene_manager.h"
#include "text/conversions.h"
#include "text/format.h"

namespace EntityDetail
{
    Core::eConsoleValue<bool> log_deleteEntity("log_deleteEntity", false);
    Core::eConsoleValue<float> g_maxEntityScale("g_maxEntityScale", 10.0f);
    Core::eConsoleValue<bool> r_ignoreNoGroupMesh("r_ignoreNoGroupMesh", false);
    Core::eConsoleValue<bool> r_hideZNearClip("r_hideZNearClip", true);
    Core::eConsoleValue<bool> r_hideZNearClipUseDither("r_hideZNearClipUseDither", true);
    Core::eConsoleValue<int32_t> r_zNearClipHideMs("r_zNearClipHideMs", 333);
    Core::eConsoleValue<int32_t> r_zNearClipOpacity("r_zNearClipOpacity", 0);
    Core::eConsoleValue<bool> r_allowMultipleLights("r_allowMultipleLights", true);

    float ClampScale(float value)
    {
        const float high = g_maxEntityScale;
        return value < 0.1f ? 0.1f : (value > high ? high : value);
    }


    int64_t NowMilliseconds()
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
    }
}

bool IgnoreNoGroupMesh()
{
    return EntityDetail::r_ignoreNoGroupMesh;
}

eTerrainServices& TerrainServices()
{
    static eTerrainServices services;
    return services;
}

float TerrainHeight(float x, float y)
{
    return TerrainServices().height ? TerrainServices().height(x, y) : 0.0f;
}

GenericVec3 TerrainNormal(float x, float y)
{
    return TerrainServices().normal ? TerrainServices().normal(x, y) : GenericVec3(0.0f, 0.0f, 1.0f);
}

void SetTerrainHeight(GenericVec3& point)
{
    point.z = TerrainHeight(point.x, point.y);
}

Matrix3 RotationAroundZ(float angle)
{
    const float c = SimMath::Cos(angle), s = SimMath::Sin(angle);
    Matrix3 m;
    m.x = GenericVec3(c, s, 0.0f);
    m.y = GenericVec3(-s, c, 0.0f);
    m.z = GenericVec3(0.0f, 0.0f, 1.0f);
    return m;
}

void MatrixFromDirection(Matrix3& out, const GenericVec3& up, const GenericVec3& forward)
{
    GenericVec3 f = forward;
    GenericVec3 c = Cross(up, f);
    if (Dot(c, c) < 1e-5f)
        f = std::fabs(up.z) < std::fabs(up.x) ? GenericVec3(0.0f, 0.0f, 1.0f) : GenericVec3(1.0f, 0.0f, 0.0f);
    out.z = up;
    GenericVec3 x = f - up * Dot(f, up);
    float length = std::sqrt(Dot(x, x));
    out.x = length > 0.0f ? x / length : GenericVec3(1.0f, 0.0f, 0.0f);
    out.y = Cross(up, out.x);
}

std::string DescribeEntity(const eEntity* entity)
{
    if (!entity)
        return "null";
    std::string number;
    char open, close;
    if (entity->classBits & eEntity::CLASS_ACTOR)
    {
        // The actor number is the actor registrator's, not a part of the entity id.
        number = std::to_string(entity->actorId);
        if (entity->classBits & eEntity::CLASS_HUMAN)
            number += ":" + entity->name.ToString();
        open = '[';
        close = ']';
    }
    else
    {
        number = entity->id == 0xFFFFFFFF ? "-1" : std::to_string(entity->id);
        open = (entity->classBits & eEntity::CLASS_GAME_ENTITY) ? '{' : '(';
        close = (entity->classBits & eEntity::CLASS_GAME_ENTITY) ? '}' : ')';
    }
    std::string text = number;
    if (entity->HasFlag(eEntity::RAW))
        text += " raw";
    else
        text += std::string(" ") + entity->ClassWord();
    if (entity->HasFlag(eEntity::LOCAL))
        text += " local";
    if (entity->HasFlag(eEntity::INACTIVE))
        text += " inactive";
    if (entity->HasFlag(eEntity::JUNK))
        text += " junk";
    return entity->resourceId.Path() + open + text + close;
}

std::string EntityNameOrNull(const eEntity* entity)
{
    return entity ? entity->resourceId.Path() : "NULL!";
}

eEntity::eEntity()
{
    id = 0xFFFFFFFF;
    flags = INITIAL_FLAGS;
    // Every entity stays findable by id (references on streams, entity commands), so the
    // registrator maps plain entities too.
    isGameEntity = true;
}

eEntity::~eEntity()
{
    if (shadowSkeleton)
        shadowSkeleton->Release();
    if (skeleton)
    {
        if (skeleton->owner == this)
            skeleton->owner = nullptr;
        skeleton->Release();
    }
    Entity::UnregisterEntity(this);
}

std::string eEntity::Describe() const
{
    return DescribeEntity(this);
}

void eEntity::SetEntityId(uint32_t value)
{
    id = value;
    randomizer.SetSeed(value);
}

eSkeleton* eEntity::EnsureSkeleton()
{
    if (!skeleton)
        skeleton = eReferenced::New<eSkeleton>();
    skeleton->owner = this;
    return skeleton;
}

void eEntity::UpdateGroupMesh()
{
    // Handing the meshes to the group meshes waits for the renderer. In the editor every entity of
    // the same definition follows this one's switch.
    static bool walking = false;
    if (!Scene::IsEditorMode() || walking)
        return;
    walking = true;
    for (const auto& entry : Scene::EntityRegistrator().entities)
    {
        auto* other = static_cast<eEntity*>(entry.second);
        if (other != this && other->resourceId == resourceId && other->HasFlag(NO_GROUP_MESH) != HasFlag(NO_GROUP_MESH))
        {
            other->SetFlag(NO_GROUP_MESH, HasFlag(NO_GROUP_MESH));
            other->UpdateGroupMesh();
        }
    }
    walking = false;
}

bool eEntity::ApplyColor()
{
    if (!skeleton)
        return false;
    const bool force = HasFlag(SPAWNED);
    bool changed = false;
    skeleton->ForEachBone([&](eBone& bone) {
        if (force || !bone.HasFlag(eBone::OWN_COLOUR) || bone.color == -1)
        {
            if (bone.color != int32_t(color))
            {
                bone.color = int32_t(color);
                bone.OnColorChanged();
                changed = true;
            }
        }
    });
    return changed;
}

void eEntity::UpdateHidden()
{
    if (HasFlag(JUNK) || !HasFlag(SHOWN) || !skeleton)
        return;
    skeleton->SetDirty(false);
    skeleton->SetDirty(true);
}

void eEntity::UpdateShadowSkeleton()
{
    if (!(renderFlags & RENDER_SHADOW_SKELETON))
    {
        if (shadowSkeleton)
        {
            shadowSkeleton->Release();
            shadowSkeleton = nullptr;
        }
        return;
    }
    if (shadowSkeleton || !skeleton)
        return;
    // Never consumes synchronised numbers: the thread's own generator, left as it was.
    XRnd::eLocalRandomScope local;
    shadowSkeleton = static_cast<eSkeleton*>(skeleton->Instantiate(6));
    shadowSkeleton->flags |= eBone::LOCAL;
    shadowSkeleton->OnLocalChanged();
    shadowSkeleton->owner = this;
    shadowSkeleton->BindViews();
}

void eEntity::PrepareViewMaterials()
{
    // Materials are the renderer's; the view-model preparation waits for them.
}

int64_t PaintTime(const ePaintContext* context)
{
    return context && context->paintMs != 0 ? context->paintMs : EntityDetail::NowMilliseconds();
}

bool (*&FogVisorSees())(const GenericVec3& centre, float radius)
{
    static bool (*sees)(const GenericVec3&, float) = nullptr;
    return sees;
}

bool eEntity::IsInFog() const
{
    if (Scene::SceneStage() != Scene::Running)
        return false;
    GenericVec3 centre = placement.o;
    float radius = Radius();
    if (skeleton)
    {
        centre = skeleton->visualBox.Center();
        const GenericVec3 half = skeleton->visualBox.HalfSize();
        radius = std::sqrt(Dot(half, half));
    }
    bool (*sees)(const GenericVec3&, float) = FogVisorSees();
    return !(sees && sees(centre, radius));
}

void eEntity::UpdateVisible()
{
    flags = HasFlag(SPAWNED_IN_FOG) ? (flags | FOG_TRACKED) : (flags & ~FOG_TRACKED);
}

bool eEntity::IsVisibleToSide(int32_t side) const
{
    return VisibleToSideWith(side, HasFlag(FOG_TRACKED));
}

bool eEntity::VisibleToSideWith(int32_t side, bool fogTracked) const
{
    const Scene::eSceneQueries& queries = Scene::Queries();
    const int32_t fogMode = queries.fogMode ? queries.fogMode() : 0;
    const int32_t fogType = queries.fogType ? queries.fogType() : 0;
    const bool applies = fogMode == 1 && (side == 1 ? fogType != 0 : fogType == 1);
    if (!applies)
        return true;
    const uint32_t fogable = Fogable();
    const bool hideable = fogable == FOGABLE_ALWAYS || (fogable == FOGABLE_AUTO && fogTracked);
    if (!hideable)
        return true;
    return !IsInFog();
}

void eEntity::UpdateDiscovered()
{
    if (Scene::SceneStage() != Scene::Loading && !HasFlag(SPAWNED_IN_FOG) && eEntity::IsInFog())
        flags |= SPAWNED_IN_FOG;
    UpdateVisible();
    Notify({NOTIFY_CHANGED, 0, 0});
}

float eEntity::ZClipFade(const Box3* viewerBox, ePaintContext* context)
{
    if (!HasFlag(ZCLIP_VISIBILITY))
        return 1.0f;
    const int64_t now = PaintTime(context);
    if (now != fadeTime)
    {
        Box3 box = viewerBox ? *viewerBox : (skeleton ? skeleton->visualBox : Box3{placement.o, placement.o});
        const bool inFront = context && context->inFrontOfNearPlane ? context->inFrontOfNearPlane(box) : true;
        const int32_t hideMs = EntityDetail::r_zNearClipHideMs > 0 ? int32_t(EntityDetail::r_zNearClipHideMs) : 1;
        // The first paint of a fade has no elapsed time yet: it moves by one step. Later paints
        // move by the elapsed time, with the fraction of a step left over carried to the next, so
        // the whole fade takes hideMs whether painted every millisecond or every frame.
        const int64_t elapsed = fadeTime == 0 ? 0 : std::min<int64_t>(std::max<int64_t>(now - fadeTime, 0), hideMs);
        int64_t step = 1;
        if (fadeTime != 0)
        {
            const int64_t scaled = elapsed * 255 + fadeCarry;
            step = scaled / hideMs;
            fadeCarry = int32_t(scaled % hideMs);
        }
        const int32_t floor = EntityDetail::r_zNearClipOpacity;
        if (inFront && fadeAlpha < 255)
            fadeAlpha = uint8_t(std::min<int64_t>(255, fadeAlpha + step));
        else if (!inFront && fadeAlpha > floor)
            fadeAlpha = uint8_t(std::max<int64_t>(floor, fadeAlpha - step));
        // A fade that has reached its end starts the next one without a remainder.
        if (inFront ? fadeAlpha == 255 : fadeAlpha <= floor)
            fadeCarry = 0;
        fadeTime = now;
    }
    return float(fadeAlpha) / 255.0f;
}

const eLODLevel* eEntity::SelectLod(const GenericVec3& viewer) const
{
    if (!skeleton || !skeleton->lodClass || (viewMode & 0x2))
        return nullptr;
    float distance = skeleton->lodDistanceOverride;
    if (distance == 0.0f)
    {
        GenericVec3 d = placement.o - viewer;
        distance = std::sqrt(Dot(d, d));
    }
    float zoom = 0.0f;
    const int32_t variant = CurrentLODVariant(&zoom);
    return &SelectLODLevel(*skeleton->lodClass, distance, zoom, variant);
}

void eEntity::Paint(ePaintContext& context)
{
    const eLODLevel* lod = SelectLod(context.viewerPosition);
    if (lod && (lod->flags & eLODLevel::OFF) && MayHideAtLod(context.viewerPosition))
        return;
    const ePaintRecord saved = context.record;
    context.record.lodLevel = lod ? lod->Number() : 0;
    context.record.lodFlags = lod ? lod->flags : 0;
    if (renderFlags & RENDER_PREVIOUS_VALID)
    {
        context.record.flags |= 0x400000;
        context.record.previousPlacement = previousPlacement;
        renderFlags &= ~RENDER_PREVIOUS_VALID;
    }
    if (renderFlags & RENDER_LAYER25)
        context.record.layer = 25;
    context.record.alpha = opacity;
    if (PaintMode() == 2)
        context.record.flags |= 0x8;
    // While the player steers a unit directly the camera sits among the entities; only those
    // that ask for it still fade there.
    const eLODViewState& viewing = LODViewState();
    const bool steering = viewing.gameControl && viewing.manualControl;
    if (EntityDetail::r_hideZNearClip && !(steering && !HasFlag(TPC_ZCLIP)))
    {
        const float f = ZClipFade(nullptr, &context);
        if (f < 1.0f)
        {
            context.record.alpha = uint8_t(float(context.record.alpha) * f);
            if (EntityDetail::r_hideZNearClipUseDither)
                context.record.flags |= 0x8;
        }
    }
    if (EntityDetail::r_allowMultipleLights)
        context.record.lightSelection = &lightCache;
    eSkeleton* painted = (renderFlags & RENDER_SHADOW_SKELETON) && shadowSkeleton ? shadowSkeleton : skeleton;
    if (painted)
    {
        painted->PaintViews(context);
        if (skeleton)
            skeleton->SetFlag32(eSkeleton::CHANGED_SINCE_PAINT, false);
    }
    context.record = saved;
}

void eEntity::DeltaQuant()
{
    if ((renderFlags & RENDER_SHADOW_SKELETON) && shadowSkeleton && skeleton)
        shadowSkeleton->SyncTree(*skeleton, nullptr);
    if (Entity::IsServerProcessMaster() && (placementDirty || stateDirty) && !HasFlag(JUNK) && !HasFlag(RAW) &&
        !HasFlag(LOCAL))
        if (Scene::eScene* scene = Scene::CurrentScene())
            scene->MarkStateChanged(this);
}

Bone::eAnimationSystem& eEntity::Animations() const
{
    return skeleton ? skeleton->Animations() : Bone::EmptyAnimationSystem();
}

void eEntity::ComputePlacement(Matrix4x3& out, const GenericVec3* position, const Matrix3* orientation) const
{
    const GenericVec3 p = position ? *position : placement.o;
    const Matrix3 own = placement.Rotation();
    const GenericVec3 forward = orientation ? orientation->x : own.x;
    const GenericVec3 up(0.0f, 0.0f, 1.0f);
    out.o = p;
    Matrix3 r;
    switch (Constrain())
    {
    case CONSTRAIN_NONE:
        if (orientation)
        {
            MatrixFromDirection(r, up, forward);
            out.x = r.x;
            out.y = r.y;
            out.z = r.z;
        }
        else
        {
            out.x = own.x;
            out.y = own.y;
            out.z = own.z;
        }
        break;
    case CONSTRAIN_GROUND:
        out.o.z = TerrainHeight(p.x, p.y);
        MatrixFromDirection(r, up, forward);
        out.x = r.x, out.y = r.y, out.z = r.z;
        break;
    case CONSTRAIN_ZERO:
        out.o.z = 0.0f;
        MatrixFromDirection(r, up, forward);
        out.x = r.x, out.y = r.y, out.z = r.z;
        break;
    case CONSTRAIN_WATER:
        out.o.z = TerrainServices().waterLevel;
        MatrixFromDirection(r, up, forward);
        out.x = r.x, out.y = r.y, out.z = r.z;
        break;
    case CONSTRAIN_SURFACE:
        out.o.z = TerrainHeight(p.x, p.y);
        MatrixFromDirection(r, TerrainNormal(p.x, p.y), forward);
        out.x = r.x, out.y = r.y, out.z = r.z;
        break;
    default:
        break;
    }
}

void eEntity::Place(const GenericVec3& position, const GenericVec3& direction, uint32_t placeFlags, bool randomOrientation)
{
    if (placeFlags & 0x1)
    {
        flags |= POSITION_SET;
        placement.o = position;
        flags = (placeFlags & 0x2) ? (flags | HEIGHT_GIVEN) : (flags & ~HEIGHT_GIVEN);
    }
    if (placeFlags & 0x4)
    {
        flags |= ORIENTATION_GIVEN;
        const GenericVec3 forward(1.0f, 0.0f, 0.0f);
        float cosine = Dot(forward, direction);
        cosine = cosine < -1.0f ? -1.0f : (cosine > 1.0f ? 1.0f : cosine);
        const float angle = SimMath::Acos(cosine);
        GenericVec3 axis = Cross(direction, forward);
        const float squared = Dot(axis, axis);
        axis = squared > 1e-6f ? axis / std::sqrt(squared) : GenericVec3(0.0f, 0.0f, 1.0f);
        Matrix3 r;
        MatrixFromAxisAngle(r, axis, angle);
        if (randomOrientation)
        {
            XRnd::eRandomizer& generator = XRnd::CurrentRandomizer();
            const float u1 = generator.Unit();
            const float u2 = generator.Unit();
            const float u3 = generator.Unit();
            MatrixFromDirection(r, GenericVec3(0.0f, 0.0f, 1.0f), GenericVec3(2 * u3 - 1, 2 * u2 - 1, 2 * u1 - 1));
        }
        placement.x = r.x;
        placement.y = r.y;
        placement.z = r.z;
    }
}

void eEntity::PlaceAt(const GenericVec3* position, const Matrix3* orientation)
{
    Matrix4x3 copy = placement;
    ComputePlacement(copy, position, orientation);
    placement = copy;
    SetMatrix(3, 0);
}

void eEntity::PlaceWithOffset(const Matrix4x3& offset, const GenericVec3& position, uint32_t extraFlags)
{
    Matrix4x3 computed = placement;
    ComputePlacement(computed, &position, nullptr);
    const Matrix3 r = Multiply(offset.Rotation(), computed.Rotation());
    placement.x = r.x;
    placement.y = r.y;
    placement.z = r.z;
    placement.o = computed.o + offset.o;
    RefreshMatrix(extraFlags);
}

void eEntity::PlacementOffset(Matrix4x3& out) const
{
    Matrix4x3 computed = placement;
    ComputePlacement(computed, &placement.o, nullptr);
    Matrix3 inverse;
    Matrix3 r = placement.Rotation();
    if (InvertMatrix3(inverse, computed.Rotation()))
        r = Multiply(placement.Rotation(), inverse);
    out.x = r.x;
    out.y = r.y;
    out.z = r.z;
    out.o = placement.o - computed.o;
}

void eEntity::SetPlacement(const Matrix4x3& matrix, uint32_t extraFlags)
{
    placement = matrix;
    SetMatrix(3, extraFlags);
}

bool eEntity::AcceptPlacement()
{
    if (IsValid(placement))
    {
        acceptedPlacement = placement;
        return true;
    }
    // A broken source tends to repeat itself every step: one warning per entity is enough.
    if (!placementRefused)
    {
        placementRefused = true;
        const float m[12] = {placement.x.x, placement.x.y, placement.x.z, placement.y.x, placement.y.y, placement.y.z,
                             placement.z.x, placement.z.y, placement.z.z, placement.o.x, placement.o.y, placement.o.z};
        WarningString(eReportPlace{"eEntity", 0},
                      eFormat("Invalid placement matrix for entity %1% : %2%").Arg(DescribeEntity(this)).Arg(Matrix4x3Text(m)).Text());
    }
    KV_ASSERT(IsValid(acceptedPlacement));
    placement = acceptedPlacement;
    return false;
}

void eEntity::SetMatrix(uint32_t changeFlags, uint32_t extraFlags)
{
    if (!AcceptPlacement())
        return;
    placementDirty = 1;
    if (skeleton)
        skeleton->SetTransform(placement);
}

float eEntity::Scale() const
{
    if (!skeleton)
        return 1.0f;
    eBone* scaleBone = skeleton->ScaleBone(false);
    if (!scaleBone)
        return 1.0f;
    const GenericVec3& x = scaleBone->localF.x;
    return std::sqrt(Dot(x, x));
}

void eEntity::SetScale(float value)
{
    if (!skeleton || skeleton->Children().empty())
        return;
    // The clamp lets NaN through (it compares false both ways): refuse it, and infinity with it.
    if (!IsValid(value))
    {
        WarningString(eReportPlace{"eEntity", 0},
                      eFormat("Invalid scale %1% for entity %2% refused").Arg(value).Arg(DescribeEntity(this)).Text());
        return;
    }
    const float scale = EntityDetail::ClampScale(value);
    eBone* scaleBone = skeleton->ScaleBone(true);
    Matrix4x3 m;
    m.x = GenericVec3(scale, 0.0f, 0.0f);
    m.y = GenericVec3(0.0f, scale, 0.0f);
    m.z = GenericVec3(0.0f, 0.0f, scale);
    scaleBone->SetTransform(m, true);
    if (Scene::SceneStage() == Scene::Running && !HasFlag(RAW))
    {
        Notify({NOTIFY_CHANGED, 0, 0});
        Notify({NOTIFY_SCALE, 0, 0});
    }
}

void eEntity::SetSkeleton(eSkeleton* newSkeleton, const eResourceName& sourceDefinition)
{
    eSkeleton* old = skeleton;
    const float oldScale = Scale();
    if (old)
        old->SwitchOffViews();
    skeleton = newSkeleton;
    newSkeleton->owner = this;
    newSkeleton->BindViews();
    if (old)
    {
        newSkeleton->TakeBoneSaves(*old);
        newSkeleton->lodClass = old->lodClass;
    }
    skeletonSource = sourceDefinition;
    if (old)
    {
        if (old->owner == this)
            old->owner = nullptr;
        old->Release();
    }
    if (std::fabs(Scale() - oldScale) > 1e-5f && !newSkeleton->Children().empty())
    {
        eBone* scaleBone = newSkeleton->ScaleBone(true);
        const float s = EntityDetail::ClampScale(oldScale);
        Matrix4x3 m;
        m.x = GenericVec3(s, 0, 0);
        m.y = GenericVec3(0, s, 0);
        m.z = GenericVec3(0, 0, s);
        scaleBone->SetTransform(m, true);
        if (Scene::SceneStage() == Scene::Running && !HasFlag(RAW))
        {
            Notify({NOTIFY_CHANGED, 0, 0});
            Notify({NOTIFY_SCALE, 0, 0});
        }
    }
    if (color != 0xFFFFFFFF)
        ApplyColor();
    Notify({NOTIFY_CHANGED, 0, 0});
    UpdateHidden();
}

void eEntity::Notify(const eNotification& notification)
{
    switch (notification.type)
    {
    case NOTIFY_AFTER_READ:
        if (skeleton)
            skeleton->BindViews();
        break;
    case NOTIFY_DESTROYED:
        if (skeleton)
            skeleton->SwitchOffViews();
        if (!HasFlag(DELETED))
            Scene::SetDeletionPending();
        break;
    case NOTIFY_DELETED:
        flags |= DELETED;
        Scene::SetDeletionPending();
        break;
    case NOTIFY_CHANGED:
        UpdateActive(this);
        break;
    default:
        break;
    }
}

void eEntity::UpdateActive(eEntity* entity)
{
    const bool active = !entity->HasFlag(INACTIVE) && entity->NeedsUpdate();
    if (active == entity->HasFlag(ACTIVE))
        return;
    entity->SetFlag(ACTIVE, active);
    if (active && !entity->HasFlag(IN_UPDATE_LIST) && !entity->HasFlag(RAW))
        if (Scene::eScene* scene = Scene::CurrentScene())
            scene->AddToUpdateList(entity);
    entity->Notify({NOTIFY_ACTIVITY, 0, 0});
}

void eEntity::OnInactiveChanged()
{
    const bool inactive = HasFlag(INACTIVE);
    if (HasFlag(SHOWN) == inactive)
    {
        SetFlag(SHOWN, !inactive);
        UpdateHidden();
    }
    UpdateActive(this);
    if (skeleton)
    {
        if (inactive)
        {
            skeleton->ForEachView([](eView& view, eBone&) {
                if (view.flags & eView::RUNNING)
                {
                    view.flags |= eView::PAUSED;
                    view.SetState(0, 2);
                }
            });
            if (skeleton->HasFlag32(eSkeleton::IN_UPDATE_LIST))
            {
                skeleton->SetFlag32(eSkeleton::IN_UPDATE_LIST, false);
                skeleton->OnUpdateListChanged();
            }
            skeleton->SetInPyramid(false);
        }
        else
        {
            skeleton->ForEachView([](eView& view, eBone&) {
                if (view.flags & eView::PAUSED)
                {
                    view.flags &= ~eView::PAUSED;
                    view.SetState(0, 5);
                }
            });
            skeleton->SetFlag32(eSkeleton::BOUNDS_DIRTY, true);
            skeleton->OnDirtyChanged();
        }
    }
    if (EntityDetail::log_deleteEntity && !HasFlag(LOCAL))
        Console::eWriter(Console::e_debug) << "Inactive: " << (inactive ? "1" : "0") << " " << DescribeEntity(this) << "\n";
}

bool eEntity::SetInactive(eEntity* entity, bool inactive)
{
    const bool previous = entity->HasFlag(INACTIVE);
    if (previous != inactive)
    {
        entity->SetFlag(INACTIVE, inactive);
        entity->OnInactiveChanged();
    }
    return previous;
}

bool eEntity::HandleCommand(uint16_t commandId, IO::eStream& payload)
{
    if (commandId == Entity::kDeleteCommand)
    {
        int32_t mode = 0;
        payload.Read(&mode, 4);
        DeleteLocally(mode);
        return true;
    }
    if (commandId == Entity::kInactiveCommand)
    {
        uint8_t flag = 0;
        payload.Read(&flag, 1);
        SetFlag(INACTIVE, flag != 0);
        OnInactiveChanged();
        return true;
    }
    return false;
}

void eEntity::ApplySkeletonRoot()
{
    if (skeleton)
        skeleton->SetTransform(placement);
}

void eEntity::FinishSpawn()
{
    XRnd::eRandomizer& generator = HasFlag(LOCAL) ? static_cast<XRnd::eRandomizer&>(XRnd::EntityLocalRandomizer())
                                                  : static_cast<XRnd::eRandomizer&>(XRnd::SyncedGlobalRandomizer());
    Entity::eGeneratorScope scope(generator);
    if (HasFlag(SPAWNED))
        return;
    Core::eScope debug(eFormat("spawn %s").Arg(DescribeEntity(this)).Text());
    SetPaintMode(DefaultPaintMode());
    if (HasFlag(ORIENTATION_GIVEN))
    {
        if (!HasFlag(HEIGHT_GIVEN))
        {
            Matrix4x3 computed = placement;
            const Matrix3 own = placement.Rotation();
            ComputePlacement(computed, nullptr, &own);
            placement.o.z = computed.o.z;
        }
    }
    else
    {
        const float height = placement.o.z;
        ComputePlacement(placement, nullptr, nullptr);
        if (HasFlag(HEIGHT_GIVEN))
            placement.o.z = height;
    }
    EnsureSkeleton();
    ApplySkeletonRoot();
    UpdateDiscovered();
    skeleton->ResetTexMods(1);
    skeleton->BindViews();
    ApplyColor();
    if (!HasFlag(JUNK) && HasFlag(SHOWN))
    {
        skeleton->SetDirty(false);
        skeleton->SetDirty(true);
        if (!HasFlag(INACTIVE))
            skeleton->UpdateBounds(true);
    }
    SetFlag(VISIBLE_SIDE0, IsVisibleToSide(0));
    SetFlag(VISIBLE_SIDE1, IsVisibleToSide(1));
    SetMatrix(3, 5);
    flags |= SPAWNED;
    if (Scene::SceneStage() == Scene::Running)
        skeleton->SetViewState(uint8_t(((flags & RAW) ? 1 : 0)));
}

void eEntity::TellBonesSpawned()
{
    if (skeleton)
        skeleton->ApplyBoneSaves(true);
}

void eEntity::Destroy()
{
    Core::eScope scope("entity:destroy");
    if (HasFlag(JUNK))
        return;
    if (!HasFlag(RAW))
        Notify({NOTIFY_DESTROYED, 0, 0});
    flags |= JUNK;
    Scene::eRegisteredEntity::Destroy();
}

void eEntity::Delete(eEntity* entity, int32_t deleteMode)
{
    if (entity->HasFlag(DELETED))
    {
        if (EntityDetail::log_deleteEntity && !entity->HasFlag(LOCAL))
            Console::eWriter(Console::e_debug) << "[Q" << Core::CurrentQuant() << "] Skipped deleting AGAIN: "
                                               << DescribeEntity(entity) << "\n";
        return;
    }
    const bool local = entity->HasFlag(LOCAL);
    if (local || !Entity::IsServerProcessClient())
        entity->DeleteLocally(deleteMode);
    if (!local && Entity::IsServerProcessMaster())
    {
        Entity::eCommand command;
        command.id = Entity::kDeleteCommand;
        Entity::PutU32(command.payload, entity->id);
        Entity::PutU32(command.payload, uint32_t(deleteMode));
        Entity::SendCommand(command);
    }
}

void eEntity::DeleteLocally(int32_t deleteMode)
{
    if (deleteMode == 1)
        flags |= DELETE_MODE1;
    else if (deleteMode != 0)
        flags &= ~DELETE_MODE1;
    Notify({NOTIFY_DELETED, 0, 0});
    if (EntityDetail::log_deleteEntity && !HasFlag(LOCAL))
        Console::eWriter(Console::e_debug) << "[Q" << Core::CurrentQuant() << "] Deleting: " << DescribeEntity(this) << "\n";
}

bool DecomposeRotation(const Matrix3& m, float tolerance, float& zl, float& y, float& zw, float& scale)
{
    // Rows are the images of the axes: m = Rz(zl) . Ry(y) . Rz(zw) in the row convention, times scale.
    const float length = std::sqrt(Dot(m.z, m.z));
    if (length < 1e-6f)
        return false;
    scale = length;
    Matrix3 r = m;
    r.x = r.x / scale;
    r.y = r.y / scale;
    r.z = r.z / scale;
    // Orthonormal within the tolerance, and a rotation (no mirror).
    const float checks[6] = {Dot(r.x, r.x) - 1, Dot(r.y, r.y) - 1, Dot(r.z, r.z) - 1, Dot(r.x, r.y), Dot(r.x, r.z), Dot(r.y, r.z)};
    for (float c : checks)
        if (std::fabs(c) > tolerance)
            return false;
    if (Dot(Cross(r.x, r.y), r.z) < 0.0f)
        return false;
    // Composed as the reader builds it (turn about z by zl, then about y, then about z by zw), the
    // z row is (sin y cos zw, sin y sin zw, cos y), and the x and y rows end in -cos zl sin y and
    // sin zl sin y.
    const float cy = r.z.z < -1.0f ? -1.0f : (r.z.z > 1.0f ? 1.0f : r.z.z);
    y = SimMath::Acos(cy);
    if (std::fabs(SimMath::Sin(y)) > 1e-6f)
    {
        zw = SimMath::Atan2(r.z.y, r.z.x);
        zl = SimMath::Atan2(r.y.z, -r.x.z);
    }
    else
    {
        zw = 0.0f;
        zl = cy > 0.0f ? SimMath::Atan2(r.x.y, r.x.x) : SimMath::Atan2(r.x.y, -r.x.x);
    }
    return true;
}

void WriteEntityReference(const eEntity* entity, IO::eStream& stream)
{
    const uint32_t value = entity ? entity->id : 0xFFFFFFFFu;
    const uint8_t bytes[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
    stream.Write(bytes, 4);
}

eEntity* ReadEntityReference(IO::eStream& stream)
{
    uint8_t bytes[4];
    stream.Read(bytes, 4);
    const uint32_t value = uint32_t(bytes[0]) | (uint32_t(bytes[1]) << 8) | (uint32_t(bytes[2]) << 16) | (uint32_t(bytes[3]) << 24);
    if (value == 0xFFFFFFFFu)
        return nullptr;
    eEntity* entity = Entity::FindRegisteredEntity(value);
    if (!entity)
        Console::eWriter(Console::e_debug) << "Entity::Load(): Can't find entity with ID=" << UIntToText(value) << "\n";
    return entity;
}

eEntity* ReadActorReference(IO::eStream& stream)
{
    eEntity* entity = ReadEntityReference(stream);
    return entity && (entity->classBits & eEntity::CLASS_ACTOR) ? entity : nullptr;
}
