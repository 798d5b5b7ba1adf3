#pragma once
// The engine's textured quad: a rectangle cut out of a material's texture, with a hot spot (the
// quad's origin), four coloured vertices in strip order (top-left, bottom-left, top-right,
// bottom-right) and the frame animation of the material's bitmap. Interface pictures, cursors,
// marks and sprite views are sprites. A sprite is a resource whose deletion waits for the end of
// the frame; the vertices are built lazily, after anything they depend on changed.

#include "data/resource.h"
#include "zel/render/sprite_animation.h"

#include <cstdint>

class eSDLReader;
struct Box3;
struct GenericVec3;
struct Matrix4x3;
class eCamera;

namespace Render
{
    class eContext;
    class eMaterial;
    class ePrimitive;
    class eTarget;
    class eVertexDeclaration;
}
namespace Sprite
{
    class eFXAnimator;
}

// The 36-byte vertex of sprites: position, normal (0, 0, 1), colour 0xAARRGGBB, texture u, v.
struct eSpriteVertex
{
    float x = 0, y = 0, z = 0;
    float nx = 0, ny = 0, nz = 1;
    uint32_t colour = 0xFFFFFFFFu;
    float u = 0, v = 0;
};
static_assert(sizeof(eSpriteVertex) == 36);

class eSprite : public eResource
{
public:
    enum eFlags : uint32_t
    {
        REAL_TIME = 0x80,
        LOAD_DEFERRED = 0x100,        // Load only: the material's textures load on first use
        PIXEL_CENTRE = 0x100000,
        HALF_TEXEL_INSET = 0x200000,
        WHOLE_TEXTURE = 0x400000,
        BILLBOARD = 0x800000,
        NO_SURFACE = 0x1000000,
        REPEAT_ON_SCALE = 0x2000000,
    };
    // Frame-timer flag: the material's bitmap has several frames.
    static constexpr uint8_t kFrameAnimation = 0x2;

    eSprite();
    ~eSprite() override;
    eSprite(const eSprite&) = delete;
    eSprite& operator=(const eSprite&) = delete;

    using eResource::Load;
    eResource* CreateSameClass() const override;
    void CopyFrom(const eResource& source, uint32_t requestFlags) override;
    virtual void ApplyFrame();
    virtual void ClipChanged() {}
    virtual void HotSpotChanged() {}

    // The material of a texture name or ".mtl" file; never fails (a missing one is the dummy).
    void Load(const eResourceName& name, uint32_t loadFlags, uint32_t spriteFlags);
    // A fresh base material with a new blank surface of that size and kind (none with NO_SURFACE).
    void CreateSurface(int32_t width, int32_t height, uint32_t surfaceKind, uint32_t spriteFlags);
    void ResetMaterial(uint32_t spriteFlags);
    void SetMaterial(Render::eMaterial* newMaterial);

    void CenterHotSpot();
    void SetHotSpot(int32_t x, int32_t y);
    void SetSourceRect(const int32_t (&rect)[4]);
    void SetClipRect(const int32_t (&rect)[4]);
    void SetColor(uint32_t colour);
    void SetAlpha(uint8_t alpha);
    void SetVertexAlphas(uint32_t alphas);
    // The colour and transform animation (one reference held, or none); a new one restarts the
    // random picks of the sprite with the next seed.
    void SetAnimator(Sprite::eFXAnimator* newAnimator);
    // The next seed of the animator's random values (only with an animator attached).
    void AdvanceSeed();
    // Builds the four vertices of the visible part of the source rectangle around the hot spot,
    // coloured and transformed by the animator at the sprite's clock. The animator's random values
    // come from the thread's own generator seeded with the sprite's seed; both the thread's
    // generators are left as they were.
    void BuildVertices();
    // Scales (channels 7, 8, 9) or rotates (11, degrees) the built positions in place; any other
    // channel is fatal.
    void ApplyChannelTransform(int32_t channel, float value);
    // Advances the frame index from the frame timer while the material's bitmap animates.
    void UpdateFrame();

    // Copies the quad into four batch vertices, rebuilt first when stale (always for a sprite with
    // a moving animator), each position times the transform when one is given.
    void FillQuad(eSpriteVertex* out, const Matrix4x3* transform);
    // Queues the quad in the context's sprite batch (the dialog layer's own for layer 35) with a
    // primitive on the layer at the placement, sorted by the placement's depth; a full batch drops
    // it for this frame. The transform moves the positions on the CPU (a billboard sprite without
    // one faces the layer's camera); a target makes the batch draw the quad into that target.
    void Render(Render::eContext& context, int32_t layer, const Matrix4x3& placement,
                const Matrix4x3* transform = nullptr, Render::eTarget* target = nullptr);
    // The box of the four corners as FillQuad places them (a billboard turned to the camera).
    void GetBounds(Box3& out, const eCamera* camera = nullptr);
    // Timer control (0x40 restart, 0x20 pause, 0x10 resume) of the animator's and the frame
    // animation's clocks; a restart also takes the next seed and goes back to the first frame (the
    // last for a frame animation played in reverse).
    void ResetAnimation(uint32_t control);
    // The placement that stretches the quad's width from a to b, its face turned towards the eye
    // as seen from the reference point (tracers, beams).
    void BeamMatrix(const GenericVec3& reference, const GenericVec3& a, const GenericVec3& b, const GenericVec3& eye,
                    Matrix4x3& out) const;

    uint32_t Flags() const { return flags; }
    Render::eMaterial* Material() const { return material; }
    const eSpriteVertex* Vertices() const { return vertices; }
    bool VerticesValid() const { return verticesValid != 0; }
    int32_t FrameIndex() const { return frameIndex; }
    const int32_t* HotSpot() const { return hotSpot; }
    const int32_t* SourceRect() const { return source; }
    const int32_t* ClipRect() const { return clip; }
    const eFXTimerState& FrameTimer() const { return frameTimer; }
    const eFXTimerState& FxTimer() const { return fxTimer; }
    Sprite::eFXAnimator* Animator() const { return animator; }
    uint32_t Seed() const { return seed; }

private:
    void SetupPrimitive(Render::ePrimitive& primitive, uint32_t contextState, int32_t layer,
                        const Matrix4x3& placement);

    uint32_t flags = 0;
    uint8_t verticesValid = 0;
    int32_t frameDuration = 0;
    int32_t hotSpot[2] = {0, 0};
    int32_t source[4] = {0, 0, 0, 0};
    int32_t clip[4] = {0, 0, 0, 0};
    Render::eMaterial* material = nullptr;
    eSpriteVertex vertices[4];
    eFXTimerState fxTimer;
    Sprite::eFXAnimator* animator = nullptr;
    uint32_t seed = 0;
    eFXTimerState frameTimer;
    int16_t frameIndex = -1;
};

// A quoted sprite name, loaded, optionally followed by the blocks of its animator; one reference.
eSprite* ReadSprite(eSDLReader& reader, uint32_t spriteFlags, uint32_t loadFlags);
// A surface-less 1 x 1 sprite drawn in a solid colour (blended).
eSprite* CreateBlankSprite();
// The vertex layout of sprites (position, normal, colour, texture coordinates), shared.
Render::eVertexDeclaration* SpriteVertexDeclaration();
// Scales the x column of a placement (the three axes' x and the translation's) by x and the y
// column by y.
void ScaleMatrixXY(Matrix4x3& matrix, float x, float y);
// The orientation that turns a quad's x and y to the camera's right and down.
Matrix4x3 BillboardMatrix(const eCamera& camera);
