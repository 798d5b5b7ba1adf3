#pragma once
// Sprite views: a sprite shown at a bone, placed by the bone's world transform in one of six
// orientations (Normal, Billboard, Trace, NormalXY, NormalXZ, NormalYZ), optionally on the ground.
// A sprite view may be a halo: a glow whose brightness follows whether its point can be seen from
// the camera (a scene ray at most every 1/15 s), fading in and out at "r_haloScaleSpeed" per paint,
// facing one way only or keeping its size on screen.
//
// The halo's intensity and test time are the view's own and are not synchronised; painting reads
// the scene and writes only the halo. Local views switch to the thread's own generator while they
// are enabled or disabled, so sprite animations never draw from the synchronised generator.

#include "entity/view.h"

#include <cstdint>
#include <memory>

class eSprite;
class eCamera;
namespace Render
{
    class eMaterial;
}

struct eHalo
{
    static constexpr uint8_t CONSTANT_SIZE = 0x1;
    static constexpr uint8_t USE_DIRECTION = 0x2;

    float intensity = 0;
    float targetIntensity = 0;
    int32_t nextTest = 0;
    uint8_t flags = 0;
    float minScale = 0;
    float maxScale = 0;
};

class eSpriteView : public eView
{
public:
    enum eOrientation : uint32_t
    {
        NORMAL = 1,
        BILLBOARD = 2,
        TRACE = 3,
        NORMAL_XY = 4,
        NORMAL_XZ = 5,
        NORMAL_YZ = 6,
    };
    static constexpr uint32_t ORIENTATION_MASK = 0xF;
    static constexpr uint32_t USE_DIRECTION = 0x10;
    static constexpr uint32_t PROJECTED = 0x20;
    static constexpr uint32_t SOFT_INTERSECTION = 0x40;
    static constexpr uint32_t EMITS_HEAT = 0x80;
    static constexpr uint32_t USE_HQ = 0x100;
    // View flag: drawn only while its sprite's animation runs.
    static constexpr uint32_t AUTO_VISIBLE = 0x40;

    eSpriteView();
    ~eSpriteView() override;

    eResource* CreateSameClass() const override { return eReferenced::New<eSpriteView>(); }
    void CopyFrom(const eResource& source, uint32_t copyFlags) override;
    void ReadBlock(int32_t phase, eSDLReader& reader) override;
    int32_t Kind() const override { return KIND_SPRITE; }
    void SetEnabled(uint32_t mode) override;
    void PrepareResources(uint32_t prepareFlags) override;
    int32_t Bounds(Box3& out, const Matrix4x3& boneWorld) const override;
    void Paint(ePaintContext& context, const Matrix4x3& boneWorld) override;
    void VisitTexMods(eTexModVisit& visit) override;

    void SetAngle(float radians);
    Render::eMaterial* Material() const;
    // The halo's next intensity: one step towards the target of at most `speed`.
    static float HaloStep(float intensity, float target, float speed);
    // The brightness of a UseDirection halo whose bone's x axis is `axis`, seen along `view` (unit,
    // from the camera to the halo): full when the axis points at the camera, dark at right angles.
    static float HaloFacing(const GenericVec3& axis, const GenericVec3& view);

    static const eSDLKeyword* Keywords();

    float offset[3] = {0, 0, 0};
    float angle = 0;
    eSprite* sprite = nullptr;
    std::unique_ptr<eHalo> halo;
    uint32_t spriteFlags = 0;

protected:
    bool Animating() const;

private:
    bool ReadSpriteKeyword(eSDLReader& reader);
    void ReadHalo(eSDLReader& reader);
    void EndOfBlock();
    float HaloIntensity(const Matrix4x3& boneWorld, const eCamera& camera);
};

// The scene's answer whether a point can be seen from the camera; tests and tools may replace it.
using eHaloVisibility = bool (*)(const GenericVec3& point, const GenericVec3& eye);
void SetHaloVisibility(eHaloVisibility visibility);
