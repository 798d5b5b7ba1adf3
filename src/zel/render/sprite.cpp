#include "zel/render/sprite.h"

#include "core/report.h"
#include "data/sdl_reader.h"
#include "geometry/matrix.h"
#include "text/randomizer.h"
#include "geometry/box.h"
#include "scene/mission_records.h"
#include "zel/render/bitmap.h"
#include "zel/render/camera.h"
#include "zel/render/material.h"
#include "zel/render/render_context.h"
#include "zel/render/render_layers.h"
#include "zel/render/render_options.h"
#include "zel/render/render_primitive.h"
#include "zel/render/sprite_mesh.h"
#include "zel/render/material_files.h"
#include "zel/render/surface.h"
#include "zel/render/vertex_declaration.h"

#include <algorithm>
#include <cmath>

namespace
{
    // Material mode of a sprite surface: premultiplied blending for 0x80000, else alpha test.
    uint32_t SpriteMaterialMode(uint32_t flag)
    {
        return flag ? Render::MODE_BLEND_PREMULTIPLIED : Render::MODE_TEST;
    }

    eSurface* FirstSurface(Render::eMaterial* material)
    {
        return material && !material->textures.empty() ? material->textures[0].CurrentSurface() : nullptr;
    }

    bool HasTexture(const Render::eMaterial* material)
    {
        return material && !material->textures.empty() && material->textures[0].HasContent();
    }
}

eSprite::eSprite()
{
    SetDeferred();
}

eSprite::~eSprite()
{
    if (material)
        material->Release();
    if (animator)
        animator->Release();
}

eResource* eSprite::CreateSameClass() const
{
    return eReferenced::New<eSprite>();
}

void eSprite::CopyFrom(const eResource& from, uint32_t)
{
    const auto* other = dynamic_cast<const eSprite*>(&from);
    if (!other || other == this)
        return;
    flags = other->flags;
    verticesValid = other->verticesValid;
    frameDuration = other->frameDuration;
    std::copy(std::begin(other->hotSpot), std::end(other->hotSpot), hotSpot);
    std::copy(std::begin(other->source), std::end(other->source), source);
    std::copy(std::begin(other->clip), std::end(other->clip), clip);
    std::copy(std::begin(other->vertices), std::end(other->vertices), vertices);
    fxTimer = other->fxTimer;
    seed = other->seed;
    frameTimer = other->frameTimer;
    frameIndex = other->frameIndex;
    if (other->animator)
        other->animator->AddRef();
    if (animator)
        animator->Release();
    animator = other->animator;
    if (other->material)
        other->material->AddRef();
    if (material)
        material->Release();
    material = other->material;
}

void eSprite::Load(const eResourceName& name, uint32_t loadFlags, uint32_t spriteFlags)
{
    flags = spriteFlags & ~uint32_t(LOAD_DEFERRED);
    if (material)
        material->Release();
    material = Render::LoadMaterial(name, loadFlags, (spriteFlags & LOAD_DEFERRED) ? 2u : 0u);
    frameIndex = 0;
    ApplyFrame();
    if (eBitmap* bitmap = material->GetStageBitmap(0); bitmap && bitmap->FrameCount() > 1)
    {
        frameTimer.flags |= kFrameAnimation;
        if (bitmap->Flags() & eBitmap::Play)
            frameTimer.Control(eFXTimerState::CONTROL_RESUME, (flags & REAL_TIME) != 0);
    }
    const std::string& path = name.Path();
    const bool materialFile = path.size() >= 4 && path.compare(path.size() - 4, 4, ".mtl") == 0;
    if (!materialFile && (loadFlags & 0x11) == 0x11 && material->Mode() <= Render::MODE_TEST)
        material->SetMode(Render::MODE_BLEND);
}

void eSprite::ResetMaterial(uint32_t spriteFlags)
{
    flags = spriteFlags;
    if (material)
        material->Release();
    material = Render::CreateMaterialByType((spriteFlags & NO_SURFACE) ? "vertex_color" : "simple");
    verticesValid = 0;
}

void eSprite::CreateSurface(int32_t width, int32_t height, uint32_t surfaceKind, uint32_t spriteFlags)
{
    ResetMaterial(spriteFlags);
    if (spriteFlags & NO_SURFACE)
    {
        source[0] = source[1] = 0, source[2] = width, source[3] = height;
        std::copy(std::begin(source), std::end(source), clip);
        return;
    }
    const uint32_t format = (spriteFlags & 0x8) ? 8u : (spriteFlags & 0x40) ? 2u : 1u;
    auto* surface = eReferenced::New<eSurface>(width, height, surfaceKind,
                                               format | (spriteFlags & (0x20u | 0x2000u | 0x10u)));
    material->SetDiffuseSurface(surface);
    surface->Release();
    material->SetMode(SpriteMaterialMode(spriteFlags & 0x80000));
    if (frameIndex != 0)
    {
        frameIndex = 0;
        ApplyFrame();
    }
}

void eSprite::SetMaterial(Render::eMaterial* newMaterial)
{
    if (newMaterial == material)
        return;
    if (newMaterial)
    {
        if (material)
            newMaterial->CopyMaterial(*material);
        newMaterial->AddRef();
    }
    if (material)
        material->Release();
    material = newMaterial;
    verticesValid = 0;
}

void eSprite::SetAnimator(Sprite::eFXAnimator* newAnimator)
{
    if (newAnimator)
        newAnimator->AddRef();
    if (animator)
        animator->Release();
    animator = newAnimator;
    verticesValid = 0;
    if (animator)
        fxTimer.flags |= eFXTimerState::IN_USE;
    else
        fxTimer.flags &= uint8_t(~eFXTimerState::IN_USE);
    AdvanceSeed();
}

void eSprite::AdvanceSeed()
{
    if (animator)
        seed = AdvanceFXSeed(seed);
}

void eSprite::ApplyFrame()
{
    if (!HasTexture(material))
        return;
    if (const BitmapFrame* frame = material->FrameRecord(frameIndex))
    {
        frameDuration = frame->weight;
        hotSpot[0] = frame->axis[0], hotSpot[1] = frame->axis[1];
        source[0] = frame->rect.left, source[1] = frame->rect.top;
        source[2] = frame->rect.right, source[3] = frame->rect.bottom;
        std::copy(std::begin(source), std::end(source), clip);
    }
    Render::eMaterialTexture& first = material->textures[0];
    first.flags = uint8_t((first.flags & ~Render::eMaterialTexture::REAL_TIME) |
                          ((flags & REAL_TIME) ? Render::eMaterialTexture::REAL_TIME : 0));
    verticesValid = 0;
}

void eSprite::CenterHotSpot()
{
    hotSpot[0] = (source[2] - source[0]) / 2;
    hotSpot[1] = (source[3] - source[1]) / 2;
    verticesValid = 0;
}

void eSprite::SetHotSpot(int32_t x, int32_t y)
{
    hotSpot[0] = x, hotSpot[1] = y;
    verticesValid = 0;
    HotSpotChanged();
}

void eSprite::SetSourceRect(const int32_t (&rect)[4])
{
    std::copy(std::begin(rect), std::end(rect), source);
    verticesValid = 0;
}

void eSprite::SetClipRect(const int32_t (&rect)[4])
{
    std::copy(std::begin(rect), std::end(rect), clip);
    verticesValid = 0;
    ClipChanged();
}

void eSprite::SetColor(uint32_t colour)
{
    for (eSpriteVertex& v : vertices)
        v.colour = colour;
}

void eSprite::SetAlpha(uint8_t alpha)
{
    for (eSpriteVertex& v : vertices)
        v.colour = (v.colour & 0x00FFFFFFu) | uint32_t(alpha) << 24;
}

void eSprite::SetVertexAlphas(uint32_t alphas)
{
    for (int32_t i = 0; i < 4; ++i)
        vertices[i].colour = (vertices[i].colour & 0x00FFFFFFu) | ((alphas >> (8 * i)) & 0xFFu) << 24;
}

void eSprite::BuildVertices()
{
    eSurface* texture = FirstSurface(material);
    int32_t visible[4];
    int32_t cutX = 0, cutY = 0;
    if ((flags & WHOLE_TEXTURE) && texture)
    {
        visible[0] = visible[1] = 0, visible[2] = texture->Width(), visible[3] = texture->Height();
    }
    else
    {
        visible[0] = std::max(source[0], clip[0]);
        visible[1] = std::max(source[1], clip[1]);
        visible[2] = std::min(source[2], clip[2]);
        visible[3] = std::min(source[3], clip[3]);
        // A clip rectangle beside the source leaves nothing to draw, not a mirrored quad.
        visible[2] = std::max(visible[2], visible[0]);
        visible[3] = std::max(visible[3], visible[1]);
        cutX = visible[0] - source[0];
        cutY = visible[1] - source[1];
    }
    float w = float(source[2] - source[0]), h = float(source[3] - source[1]);
    if (texture)
        w = float(texture->StorageWidth()), h = float(texture->StorageHeight());
    // A sprite of no size has no texels to address: its coordinates stay at 0.
    const float invW = w > 0 ? 1.0f / w : 0.0f, invH = h > 0 ? 1.0f / h : 0.0f;
    float left = float(visible[0]) * invW, right = float(visible[2]) * invW;
    float top = float(visible[1]) * invH, bottom = float(visible[3]) * invH;
    if (flags & HALF_TEXEL_INSET)
    {
        left += 0.5f * invW, right -= 0.5f * invW;
        top += 0.5f * invH, bottom -= 0.5f * invH;
    }
    const float x0 = float(-hotSpot[0] + cutX), y0 = float(-hotSpot[1] + cutY);
    const float x1 = x0 + float(visible[2] - visible[0]), y1 = y0 + float(visible[3] - visible[1]);
    uint32_t colour = 0xFFFFFFFFu;
    Matrix4x3 storage;
    Matrix4x3* transform = nullptr;
    if (animator)
    {
        eSeededThreadGenerator generator(seed);
        const int32_t now = AnimationTimeMs((flags & REAL_TIME) != 0);
        transform = &storage;
        const bool running = animator->Evaluate(&transform, colour, now, fxTimer, animator->timer);
        const uint8_t attached = eFXTimerState::RUNNING | eFXTimerState::IN_USE;
        if (!running && (fxTimer.flags & attached) == attached)
            fxTimer.ControlAt(eFXTimerState::CONTROL_PAUSE, now);
        if (transform && (flags & REPEAT_ON_SCALE))
        {
            right *= Length(transform->x);
            bottom *= Length(transform->y);
        }
    }
    const float corners[4][4] = {{x0, y0, left, top}, {x0, y1, left, bottom}, {x1, y0, right, top}, {x1, y1, right, bottom}};
    for (int32_t i = 0; i < 4; ++i)
    {
        eSpriteVertex& v = vertices[i];
        v = eSpriteVertex{};
        const float x = corners[i][0], y = corners[i][1];
        if (transform)
        {
            v.x = x * transform->x.x + y * transform->y.x + transform->o.x;
            v.y = x * transform->x.y + y * transform->y.y + transform->o.y;
            v.z = x * transform->x.z + y * transform->y.z + transform->o.z;
        }
        else
            v.x = x, v.y = y;
        v.colour = colour;
        v.u = corners[i][2], v.v = corners[i][3];
    }
    verticesValid = 1;
}

void eSprite::ApplyChannelTransform(int32_t channel, float value)
{
    float sx = 1, sy = 1;
    switch (channel)
    {
    case 7: sx = sy = value; break;
    case 8: sx = value; break;
    case 9: sy = value; break;
    case 11:
    {
        const float a = value * 3.14159265358979f / 180.0f;
        const float c = std::cos(a), s = std::sin(a);
        for (eSpriteVertex& v : vertices)
        {
            const float x = v.x, y = v.y;
            v.x = x * c - y * s;
            v.y = x * s + y * c;
        }
        return;
    }
    default:
        FatalError(eReportPlace{"eSprite", __LINE__}, "BlockParam for required channel not implemented", 0x0BAD0001);
    }
    for (eSpriteVertex& v : vertices)
        v.x *= sx, v.y *= sy;
    if (flags & REPEAT_ON_SCALE)
    {
        vertices[1].v *= sy, vertices[3].v *= sy;
        vertices[2].u *= sx, vertices[3].u *= sx;
    }
}

void eSprite::UpdateFrame()
{
    if ((frameTimer.flags & (eFXTimerState::RUNNING | kFrameAnimation)) != (eFXTimerState::RUNNING | kFrameAnimation))
        return;
    eBitmap* bitmap = material ? material->GetStageBitmap(0) : nullptr;
    if (!bitmap)
        return;
    const int32_t now = AnimationTimeMs((flags & REAL_TIME) != 0);
    float x = 0;
    const bool running = material->textures[0].timer.Evaluate(now, frameTimer, x);
    if (!running)
        frameTimer.ControlAt(eFXTimerState::CONTROL_PAUSE, now);
    const int32_t frame = bitmap->FrameAt(x);
    if (frame != frameIndex)
    {
        frameIndex = int16_t(frame);
        ApplyFrame();
    }
}

void eSprite::FillQuad(eSpriteVertex* out, const Matrix4x3* transform)
{
    if (animator && !(animator->flags & Sprite::eFXAnimator::STATIC))
        verticesValid = 0;
    if (!verticesValid)
        BuildVertices();
    for (int32_t i = 0; i < 4; ++i)
    {
        out[i] = vertices[i];
        const eSpriteVertex& v = vertices[i];
        if (transform)
        {
            out[i].x = v.x * transform->x.x + v.y * transform->y.x + v.z * transform->z.x + transform->o.x;
            out[i].y = v.x * transform->x.y + v.y * transform->y.y + v.z * transform->z.y + transform->o.y;
            out[i].z = v.x * transform->x.z + v.y * transform->y.z + v.z * transform->z.z + transform->o.z;
        }
        else if (flags & PIXEL_CENTRE)
        {
            out[i].x -= 0.5f;
            out[i].y -= 0.5f;
        }
    }
}

void eSprite::SetupPrimitive(Render::ePrimitive& primitive, uint32_t contextState, int32_t layer,
                             const Matrix4x3& placement)
{
    primitive.material = material;
    primitive.layerId = layer;
    primitive.transform = placement;
    primitive.SetVertexFormat(SpriteVertexDeclaration());
    primitive.flags |= 0x80;
    const uint32_t mode = material ? material->Mode() : 0;
    uint32_t options = 4;
    const bool colourAnimated = animator && (animator->flags & Sprite::eFXAnimator::COLOUR);
    if (colourAnimated || layer >= 33 || !(flags & 0x200) || (flags & 0x8) || mode == Render::MODE_ADD ||
        mode == 9 || mode == 10)
        primitive.flags |= 0x380;
    else
    {
        if ((flags & BILLBOARD) || Render::RenderOptions().shadow == 0)
            primitive.flags |= 0x100;
        if (!(flags & BILLBOARD) && Scene::IsFogOfWarActive())
            options = 20;
    }
    if (contextState & 0x40000)
        options |= 0x20;
    if (contextState & 1)
        primitive.flags |= 1;
    if (material)
        material->PreparePrimitive(primitive, options, layer != 35 ? 1u : 0u);
}

void eSprite::Render(Render::eContext& context, int32_t layer, const Matrix4x3& placement,
                     const Matrix4x3* transform, Render::eTarget* target)
{
    eSpriteMesh* batch = context.SpriteBatch(layer == 35 ? 1 : 0);
    eSpriteVertex* quad = batch ? batch->Reserve(1) : nullptr;
    if (!quad)
        return;
    Render::ePrimitive* primitive = context.NewPrimitive();
    SetupPrimitive(*primitive, context.paintState.flags, layer, placement);
    const Render::eLayer* found = context.FindLayer(layer);
    const eCamera& camera = context.cameras[found ? (found->cameraIndex & 1) : 1];
    const float depth = std::clamp(camera.Depth(placement.o), 0.0f, 1.0f);
    // A NaN placement sorts last rather than into an undefined integer.
    primitive->sortValue = depth == depth ? uint16_t(depth * 65535.0f) : uint16_t(0xFFFF);
    if (target)
        primitive->target = target;
    UpdateFrame();
    Matrix4x3 billboard;
    if (!transform && (flags & BILLBOARD))
    {
        billboard = BillboardMatrix(camera);
        transform = &billboard;
    }
    FillQuad(quad, transform);
    batch->Commit(context, *primitive, 1, true);
    // The glow, heat-mask and reflection passes are not part of the render context yet.
}

void eSprite::GetBounds(Box3& out, const eCamera* camera)
{
    eSpriteVertex corners[4];
    Matrix4x3 billboard;
    const Matrix4x3* transform = nullptr;
    if ((flags & BILLBOARD) && camera)
    {
        billboard = BillboardMatrix(*camera);
        transform = &billboard;
    }
    FillQuad(corners, transform);
    out.min = out.max = GenericVec3{corners[0].x, corners[0].y, corners[0].z};
    for (const eSpriteVertex& v : corners)
        out.Include(GenericVec3{v.x, v.y, v.z});
}

void eSprite::ResetAnimation(uint32_t control)
{
    const bool realTime = (flags & REAL_TIME) != 0;
    if (animator)
        fxTimer.Control(control, realTime);
    if (frameTimer.flags & kFrameAnimation)
        frameTimer.Control(control, realTime);
    if (!(control & eFXTimerState::CONTROL_RESTART))
        return;
    AdvanceSeed();
    int32_t first = 0;
    if ((frameTimer.flags & kFrameAnimation) && material && !material->textures.empty() &&
        (material->textures[0].timer.mode & eFXTimer::MODE_REVERSE))
    {
        eBitmap* bitmap = material->GetStageBitmap(0);
        first = bitmap ? bitmap->FrameCount() - 1 : -1;
    }
    if (first != frameIndex)
    {
        frameIndex = int16_t(first);
        ApplyFrame();
    }
}

void eSprite::BeamMatrix(const GenericVec3& reference, const GenericVec3& a, const GenericVec3& b, const GenericVec3& eye,
                         Matrix4x3& out) const
{
    auto unitOrUp = [](const GenericVec3& v) {
        const float squared = LengthSquared(v);
        return squared > 1e-6f ? v * (1.0f / std::sqrt(squared)) : GenericVec3{0, 0, 1};
    };
    out = Matrix4x3{};
    const GenericVec3 d = b - a;
    float length = Length(d);
    if (LengthSquared(d) > 1e-6f)
        out.x = d * (1.0f / length);
    else
    {
        out.x = {0, 0, 1};
        length = 0;
    }
    const GenericVec3 facing = unitOrUp(eye - reference);
    out.y = unitOrUp(Cross(out.x, facing));
    out.z = unitOrUp(Cross(out.x, out.y));
    // A sprite of no width has nothing to stretch.
    const int32_t width = source[2] - source[0];
    if (width != 0)
        out.x = out.x * (length / float(width));
    out.o = a;
}

void ScaleMatrixXY(Matrix4x3& matrix, float x, float y)
{
    for (int32_t row = 0; row < 4; ++row)
    {
        matrix[row].x *= x;
        matrix[row].y *= y;
    }
}

Matrix4x3 BillboardMatrix(const eCamera& camera)
{
    Matrix4x3 m;
    m.x = camera.frame.right;
    m.y = camera.frame.up * -1.0f;
    m.z = camera.frame.direction;
    m.o = GenericVec3{0, 0, 0};
    return m;
}

eSprite* ReadSprite(eSDLReader& reader, uint32_t spriteFlags, uint32_t loadFlags)
{
    const eResourceName name = eResourceName::Normalized(reader.ReadString());
    auto* sprite = eReferenced::New<eSprite>();
    Sprite::eFXAnimator* animator = nullptr;
    try
    {
        sprite->Load(name, loadFlags, spriteFlags);
        if (reader.Peek(TOKEN_BLOCK_START))
        {
            animator = eReferenced::New<Sprite::eFXAnimator>();
            animator->Read(reader);
            sprite->SetAnimator(animator);
            animator->Release();
        }
    }
    catch (...)
    {
        // A damaged outside definition: nothing made here outlives the error.
        if (animator && animator != sprite->Animator())
            animator->Release();
        sprite->Release();
        throw;
    }
    return sprite;
}

eSprite* CreateBlankSprite()
{
    auto* sprite = eReferenced::New<eSprite>();
    sprite->CreateSurface(1, 1, 0, eSprite::NO_SURFACE | 0x40);
    sprite->Material()->SetMode(Render::MODE_BLEND);
    return sprite;
}

Render::eVertexDeclaration* SpriteVertexDeclaration()
{
    // The declaration cache keeps one object per description.
    Render::eVertexDeclarationDesc desc;
    Render::AddVertexElement(desc, 2, 0, 0, 0, 0);
    Render::AddVertexElement(desc, 2, 1, 0, 0, 0);
    Render::AddVertexElement(desc, 6, 2, 0, 0, 0);
    Render::AddVertexElement(desc, 1, 3, 0, 0, 0);
    return Render::GetVertexDeclaration(desc);
}
