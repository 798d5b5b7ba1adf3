#include "zel/render/sprite_view.h"

#include <algorithm>
#include <cmath>

#include "core/console_variable.h"
#include "data/sdl_keyword.h"
#include "data/sdl_reader.h"
#include "entity/bone.h"
#include "scene/heightmap.h"
#include "scene/scene_trace.h"
#include "scene/territory.h"
#include "text/randomizer.h"
#include "zel/render/camera.h"
#include "zel/render/material.h"
#include "zel/render/render_context.h"
#include "zel/render/sprite.h"
#include "zel/render/sprite_animation.h"

namespace SpriteViewDetail
{
    enum : int32_t
    {
        KW_SPRITE = 102,
        KW_OFFSET,
        KW_AUTO_VISIBLE,
        KW_ORIENTATION,
        KW_NORMAL,
        KW_NORMAL_XY,
        KW_NORMAL_XZ,
        KW_NORMAL_YZ,
        KW_BILLBOARD,
        KW_TRACE,
        KW_NONE,
        KW_SHADOW,
        KW_ALPHA,
        KW_LIGHT,
        KW_USE_DIRECTION,
        KW_HALO,
        KW_CONSTANT_SIZE,
        KW_SCALE,
        KW_MIN,
        KW_MAX,
        KW_SOFT_INTERSECTION,
        KW_EMITS_HEAT,
        KW_USE_HQ,
    };

    eSDLKeyword* keywords = nullptr;
    eSDLKeyword kSprite(keywords, "Sprite", KW_SPRITE);
    eSDLKeyword kOffset(keywords, "Offset", KW_OFFSET);
    eSDLKeyword kAutoVisible(keywords, "AutoVisible", KW_AUTO_VISIBLE);
    eSDLKeyword kOrientation(keywords, "Orientation", KW_ORIENTATION);
    eSDLKeyword kNormal(keywords, "Normal", KW_NORMAL);
    eSDLKeyword kNormalXY(keywords, "NormalXY", KW_NORMAL_XY);
    eSDLKeyword kNormalXZ(keywords, "NormalXZ", KW_NORMAL_XZ);
    eSDLKeyword kNormalYZ(keywords, "NormalYZ", KW_NORMAL_YZ);
    eSDLKeyword kBillboard(keywords, "Billboard", KW_BILLBOARD);
    eSDLKeyword kTrace(keywords, "Trace", KW_TRACE);
    eSDLKeyword kNone(keywords, "None", KW_NONE);
    eSDLKeyword kShadow(keywords, "Shadow", KW_SHADOW);
    eSDLKeyword kAlpha(keywords, "Alpha", KW_ALPHA);
    eSDLKeyword kLight(keywords, "Light", KW_LIGHT);
    eSDLKeyword kUseDirection(keywords, "UseDirection", KW_USE_DIRECTION);
    eSDLKeyword kHalo(keywords, "Halo", KW_HALO);
    eSDLKeyword kConstantSize(keywords, "ConstantSize", KW_CONSTANT_SIZE);
    eSDLKeyword kScale(keywords, "Scale", KW_SCALE);
    eSDLKeyword kMin(keywords, "Min", KW_MIN);
    eSDLKeyword kMax(keywords, "Max", KW_MAX);
    eSDLKeyword kSoftIntersection(keywords, "SoftIntersection", KW_SOFT_INTERSECTION);
    eSDLKeyword kEmitsHeat(keywords, "EmitsHeat", KW_EMITS_HEAT);
    eSDLKeyword kUseHQ(keywords, "UseHQ", KW_USE_HQ);

    Core::eConsoleFloat r_haloScaleSpeed("r_haloScaleSpeed", 0.3f);

    bool SceneRayVisibility(const GenericVec3& point, const GenericVec3& eye)
    {
        Scene::eSceneRayTrace trace(0x600F);
        trace.SetSegment(point, eye);
        std::vector<Scene::eSceneRayHit> hits;
        trace.Run(&hits);
        // The halo's own surface lies at the start of the ray.
        for (const Scene::eSceneRayHit& hit : hits)
            if (hit.distance >= 0.002f)
                return false;
        return true;
    }
    eHaloVisibility visibility = &SceneRayVisibility;

    int32_t OrientationOf(int32_t id)
    {
        switch (id)
        {
        case KW_NORMAL: return eSpriteView::NORMAL;
        case KW_NORMAL_XY: return eSpriteView::NORMAL_XY;
        case KW_NORMAL_XZ: return eSpriteView::NORMAL_XZ;
        case KW_NORMAL_YZ: return eSpriteView::NORMAL_YZ;
        case KW_BILLBOARD: return eSpriteView::BILLBOARD;
        case KW_TRACE: return eSpriteView::TRACE;
        default: return 0;
        }
    }

    // Reads "{Word ...}" blocks of the pushed list until the enclosing block ends.
    template <class F>
    void ReadKeywordBlocks(eSDLReader& reader, F&& handle)
    {
        while (reader.Peek(TOKEN_BLOCK_START))
        {
            reader.ReadBlockStart();
            reader.PushKeywords(keywords);
            const bool keyword = reader.Peek(TOKEN_KEYWORD);
            const int32_t id = keyword ? reader.ReadKeyword() : 0;
            reader.PopKeywords();
            if (!keyword || !handle(id))
                reader.ReportError("eSpriteView", 0, "unexpected token");
            reader.ReadBlockEnd();
        }
    }


    eView* Make(const eResourceName&)
    {
        return eReferenced::New<eSpriteView>();
    }
    struct eRegistration
    {
        eRegistration() { RegisterViewMaker("spriteview", &Make); }
    } registration;
}

void SetHaloVisibility(eHaloVisibility visibility)
{
    SpriteViewDetail::visibility = visibility ? visibility : &SpriteViewDetail::SceneRayVisibility;
}

eSpriteView::eSpriteView()
{
    kind = KIND_SPRITE;
    plain = false;
    SetDeferred();
    flags |= SHOWN;
}

eSpriteView::~eSpriteView()
{
    if (sprite)
        sprite->Release();
}

const eSDLKeyword* eSpriteView::Keywords()
{
    return SpriteViewDetail::keywords;
}

void eSpriteView::CopyFrom(const eResource& source, uint32_t copyFlags)
{
    eResource::CopyFrom(source, copyFlags);
    const auto& other = static_cast<const eSpriteView&>(source);
    CopyViewFields(other, copyFlags);
    eSprite* copy = other.sprite ? static_cast<eSprite*>(other.sprite->Instantiate(copyFlags)) : nullptr;
    if (sprite)
        sprite->Release();
    sprite = copy;
    if (sprite)
        sprite->ResetAnimation(eFXTimerState::CONTROL_RESTART);
    std::copy(std::begin(other.offset), std::end(other.offset), offset);
    spriteFlags = other.spriteFlags;
    halo.reset();
    if (other.halo)
    {
        halo = std::make_unique<eHalo>();
        halo->flags = other.halo->flags;
        halo->minScale = other.halo->minScale;
        halo->maxScale = other.halo->maxScale;
    }
}

void eSpriteView::ReadBlock(int32_t phase, eSDLReader& reader)
{
    if (phase < 0)
    {
        // The sprite's end-of-block rules come first: a Ground sprite without a layer lies on the
        // sprite ground layer, not on the view's.
        if (phase == -2)
            EndOfBlock();
        eView::ReadBlock(phase, reader);
        return;
    }
    if (!ReadSpriteKeyword(reader))
        eView::ReadBlock(phase, reader);
}

bool eSpriteView::ReadSpriteKeyword(eSDLReader& reader)
{
    namespace D = SpriteViewDetail;
    reader.PushKeywords(D::keywords);
    if (!reader.Peek(TOKEN_KEYWORD))
    {
        reader.PopKeywords();
        return false;
    }
    const int32_t id = reader.ReadKeyword();
    reader.PopKeywords();
    switch (id)
    {
    case D::KW_SPRITE:
    {
        if (sprite)
            reader.ReportError("eSpriteView", 0, "Sprite was already defined");
        const bool hq = (spriteFlags & USE_HQ) != 0;
        sprite = ReadSprite(reader, 0x100, hq ? 0x11 : 0x01);
        if (sprite && sprite->Material())
            sprite->Material()->intensity = 2.0f;
        break;
    }
    case D::KW_OFFSET:
        for (float& v : offset)
            v = ReadViewNumber(reader, "eSpriteView");
        break;
    case D::KW_AUTO_VISIBLE: flags |= AUTO_VISIBLE; break;
    case D::KW_ORIENTATION:
    {
        reader.PushKeywords(D::keywords);
        const bool keyword = reader.Peek(TOKEN_KEYWORD);
        const int32_t mode = keyword ? D::OrientationOf(reader.ReadKeyword()) : 0;
        reader.PopKeywords();
        if (mode == 0)
            reader.ReportError("eSpriteView", 0, "unexpected token");
        spriteFlags = (spriteFlags & ~ORIENTATION_MASK) | uint32_t(mode);
        break;
    }
    case D::KW_NORMAL:
    case D::KW_NORMAL_XY:
    case D::KW_NORMAL_XZ:
    case D::KW_NORMAL_YZ:
    case D::KW_BILLBOARD:
    case D::KW_TRACE: spriteFlags = (spriteFlags & ~ORIENTATION_MASK) | uint32_t(D::OrientationOf(id)); break;
    case D::KW_USE_DIRECTION: spriteFlags |= USE_DIRECTION; break;
    case D::KW_HALO: ReadHalo(reader); break;
    case D::KW_SOFT_INTERSECTION: spriteFlags |= SOFT_INTERSECTION; break;
    case D::KW_EMITS_HEAT: spriteFlags |= EMITS_HEAT; break;
    case D::KW_USE_HQ: spriteFlags |= USE_HQ; break;
    default: break;
    }
    return true;
}

void eSpriteView::ReadHalo(eSDLReader& reader)
{
    namespace D = SpriteViewDetail;
    halo = std::make_unique<eHalo>();
    D::ReadKeywordBlocks(reader, [&](int32_t id) {
        switch (id)
        {
        case D::KW_USE_DIRECTION: halo->flags |= eHalo::USE_DIRECTION; return true;
        case D::KW_CONSTANT_SIZE: halo->flags |= eHalo::CONSTANT_SIZE; return true;
        case D::KW_SCALE:
            D::ReadKeywordBlocks(reader, [&](int32_t inner) {
                if (inner == D::KW_MIN)
                    halo->minScale = ReadViewNumber(reader, "eSpriteView");
                else if (inner == D::KW_MAX)
                    halo->maxScale = ReadViewNumber(reader, "eSpriteView");
                else
                    return false;
                return true;
            });
            return true;
        default: return false;
        }
    });
    layer = 24;
    spriteFlags = (spriteFlags & ~ORIENTATION_MASK) | BILLBOARD;
}

void eSpriteView::EndOfBlock()
{
    if (!sprite)
        return;
    if ((spriteFlags & ORIENTATION_MASK) == 0)
        spriteFlags |= (flags & GROUND) ? NORMAL : BILLBOARD;
    if (layer == -1)
    {
        const Render::eMaterial* material = sprite->Material();
        if (flags & GROUND)
            layer = 7;
        else
            layer = (material && material->Mode() >= 4) ? 18 : 5;
    }
}

void eSpriteView::SetEnabled(uint32_t mode)
{
    std::unique_ptr<eSeededThreadGenerator> own;
    if (IsLocal())
        own = std::make_unique<eSeededThreadGenerator>(XRnd::ThreadRandomizer().Seed());
    eView::SetEnabled(mode);
    if (!sprite)
        return;
    if (mode & 4)
        sprite->ResetAnimation(eFXTimerState::CONTROL_RESTART);
    if ((mode & 1) && (flags & RUNNING))
        sprite->ResetAnimation(eFXTimerState::CONTROL_RESUME);
    if (mode & 2)
        sprite->ResetAnimation(eFXTimerState::CONTROL_PAUSE);
}

void eSpriteView::PrepareResources(uint32_t)
{
    if (sprite && sprite->Material())
        sprite->Material()->RequestTextures(true);
}

Render::eMaterial* eSpriteView::Material() const
{
    return sprite ? sprite->Material() : nullptr;
}

bool eSpriteView::Animating() const
{
    return (sprite->FxTimer().flags & eFXTimerState::RUNNING) || (sprite->FrameTimer().flags & eFXTimerState::RUNNING);
}

void eSpriteView::SetAngle(float radians)
{
    const float degrees = radians * 57.29578f;
    if (!sprite || (std::fabs(degrees - angle) <= 0.001f && sprite->VerticesValid()))
        return;
    angle = degrees;
    sprite->BuildVertices();
    sprite->ApplyChannelTransform(11, degrees);
}

int32_t eSpriteView::Bounds(Box3& out, const Matrix4x3& boneWorld) const
{
    if (!sprite || ((flags & AUTO_VISIBLE) && !Animating()))
        return 0;
    Box3 quad;
    sprite->GetBounds(quad);
    TransformBox(out, quad, boneWorld);
    for (int i = 0; i < 3; ++i)
    {
        out.min[i] += offset[i] - 2.0f;
        out.max[i] += offset[i] + 2.0f;
    }
    return 2;
}

float eSpriteView::HaloStep(float intensity, float target, float speed)
{
    return intensity + std::clamp(target - intensity, -speed, speed);
}

float eSpriteView::HaloFacing(const GenericVec3& axis, const GenericVec3& view)
{
    return std::clamp(-2.0f * Dot(view, axis), 0.0f, 1.0f);
}

float eSpriteView::HaloIntensity(const Matrix4x3& boneWorld, const eCamera& camera)
{
    const GenericVec3 point{boneWorld.o.x + offset[0], boneWorld.o.y + offset[1], boneWorld.o.z + offset[2]};
    const GenericVec3 eye = camera.frame.eye;
    const int32_t now = AnimationTimeMs(true);
    if (halo->nextTest == 0 || now >= halo->nextTest)
    {
        constexpr int32_t kTestMs = 1000 / 15;
        halo->nextTest = (halo->nextTest == 0 ? now : halo->nextTest) + kTestMs;
        if (halo->nextTest <= now)
            halo->nextTest = now + kTestMs;
        halo->targetIntensity = SpriteViewDetail::visibility(point, eye) ? 1.0f : 0.0f;
    }
    halo->intensity = HaloStep(halo->intensity, halo->targetIntensity, SpriteViewDetail::r_haloScaleSpeed);
    float d = halo->intensity;
    if (halo->flags & eHalo::USE_DIRECTION)
    {
        GenericVec3 dir = point - eye;
        const float squared = Dot(dir, dir);
        dir = squared <= 1e-6f ? GenericVec3{0.0f, 0.0f, 1.0f} : dir * (1.0f / std::sqrt(squared));
        d *= HaloFacing(boneWorld.x, dir);
    }
    return d;
}

void eSpriteView::Paint(ePaintContext& context, const Matrix4x3& boneWorld)
{
    eView::Paint(context, boneWorld);
    if (!sprite || !context.render || (flags & SYNC_COPIED) || ((flags & AUTO_VISIBLE) && !Animating()))
        return;
    Render::eContext& render = *context.render;
    float d = 0.0f;
    if (halo)
    {
        d = HaloIntensity(boneWorld, render.cameras[1]);
        if (std::fabs(d) < 1e-5f)
            return;
    }
    Matrix4x3 placement = boneWorld;
    placement.o.x += offset[0];
    placement.o.y += offset[1];
    if ((flags & GROUND) && Scene::SceneTerrain())
    {
        GenericVec3 ground{placement.o.x, placement.o.y, Scene::SceneTerrain()->Heightmap().HeightAt(placement.o.x, placement.o.y)};
        GenericVec3 water = ground;
        if (Scene::SceneTerrain()->WaterSurfaceAt(water))
            ground.z = std::max(ground.z, water.z);
        placement.o.z = ground.z;
    }
    placement.o.z += offset[2];
    const float zLength = Length(boneWorld.z);
    switch (spriteFlags & ORIENTATION_MASK)
    {
    case BILLBOARD:
    {
        const float s = halo ? d : zLength;
        placement.x = {s, 0.0f, 0.0f};
        placement.y = {0.0f, s, 0.0f};
        placement.z = {0.0f, 0.0f, s};
        break;
    }
    case TRACE:
        placement.x = {zLength, 0.0f, 0.0f};
        placement.y = {0.0f, zLength, 0.0f};
        placement.z = {0.0f, 0.0f, zLength};
        break;
    case NORMAL_XZ: std::swap(placement.y, placement.z); break;
    case NORMAL_YZ: std::swap(placement.x, placement.z); break;
    default: break;
    }
    sprite->Render(render, layer, placement);
}

void eSpriteView::VisitTexMods(eTexModVisit& visit)
{
    Render::eMaterial* material = Material();
    if (!material)
        return;
    bool changed = false;
    bool marked = false;
    for (int32_t i = 0; i < int32_t(material->stages.size()); ++i)
    {
        std::string name;
        bool stageMarked = false;
        if (!ResolveTextureVariant(visit, material->stages[size_t(i)].texturePath.Path(), name, stageMarked))
            continue;
        material->SetStageTexture(i, eResourceName(name));
        marked |= stageMarked;
        changed = true;
    }
    if (changed)
    {
        material->RequestTextures(true);
        Render::ApplyVariantMode(*material, marked);
    }
}
