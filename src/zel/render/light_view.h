#pragma once
// Light views: dynamic point and spot lights carried by bones. A light view draws nothing; while
// enabled it sits in the global light manager, which once per frame (the scene's light phase on
// main_loop) has every registered light refresh its light record (position, direction, colour,
// range, cone), and asks it whether its volume meets the view frustum when a frame is built. A
// light may flicker or fade through an FX animator, restart it periodically (pulses), go out after
// a time to live and, for fire lights, under water.
//
// Lights are local visuals: the animation draws from the thread's own generator seeded with the
// light's seed, and Local lights draw their pulse spreads from the entity-local generator, so that
// no light ever advances the synchronised generator.

#include "entity/view.h"
#include "zel/render/sprite_animation.h"

#include <cstdint>
#include <vector>

class eViewFrustum;

// What the renderer reads of a light.
struct eLightRecord
{
    uint8_t local = 0;
    uint8_t valid = 0;
    uint8_t effectOnGround = 0;
    int32_t priority = 0;
    float radius = 0;
    float phi = 0;
    float theta = 0;
    float radiusSquared = 0;
    int32_t type = 0;
    float colour[3] = {0, 0, 0};
    float cosOuter = 0;
    float position[3] = {0, 0, 0};
    float spotFactor = 1;
    float rangeSlope = 0;
    float rangeOffset = 0;
    uint32_t zero[2] = {0, 0};
    float direction[3] = {1, 0, 0};
    float falloff = 1;
};

class eLightView : public eView
{
public:
    enum eType : int32_t
    {
        POINT = 0,
        SPOT = 1,
    };

    eLightView();
    ~eLightView() override;

    eResource* CreateSameClass() const override { return eReferenced::New<eLightView>(); }
    void CopyFrom(const eResource& source, uint32_t copyFlags) override;
    void ReadBlock(int32_t phase, eSDLReader& reader) override;
    int32_t Kind() const override { return KIND_LIGHT; }
    void SetEnabled(uint32_t mode) override;
    void OnBoneSet() override;

    // Refreshes the light record; the light manager runs it once per frame on every registered light.
    void UpdateLight();
    // Whether the light's volume meets the frustum (and the owning entity is shown).
    bool IsVisible(const eViewFrustum& frustum);
    // The point of a cone (apex, unit axis, length, half angle) furthest along a unit direction.
    static GenericVec3 ConeSupport(const GenericVec3& apex, const GenericVec3& axis, float length, float halfAngle,
                                   const GenericVec3& direction);

    static const eSDLKeyword* Keywords();

    int32_t type = POINT;
    int32_t priority = 0;
    uint8_t effectOnGround = 0;
    float pulsePeriod[2] = {0, 0};
    float radius = 1.0f;
    float radiusFalloff = -1.0f;
    float intensity = 1.0f;
    float attenuation[3] = {1.0f, 0, 0};
    float falloff = 1.0f;
    float phi = 0;
    float theta = 0;
    float timeToLive = 0;
    eFXTimerState fxState;
    uint32_t seed = 0;
    Sprite::eFXAnimator* animator = nullptr;
    float offset[3] = {0, 0, 0};
    int32_t nextPulse = 0;
    int32_t endOfLife = 0;
    eLightRecord record;
    bool registered = false;

private:
    void Register();
    void Unregister();
    bool ReadLightKeyword(int32_t phase, eSDLReader& reader);
    void EndOfBlock();
    GenericVec3 Position();
};

namespace Render
{
    // The lights the renderer draws with: a plain list until the renderer's light manager lands.
    // Registration and the update run on main_loop; the update walks a copy, so lights may leave
    // during it.
    class eGlobalLightManager
    {
    public:
        void Register(eLightView* light);
        void Unregister(eLightView* light);
        void Update();
        const std::vector<eLightView*>& Lights() const { return lights; }

    private:
        std::vector<eLightView*> lights;
    };
    eGlobalLightManager& GlobalLightManager();

    // Installs the light manager's update into the scene's light phase.
    void InstallLightServices();
}
