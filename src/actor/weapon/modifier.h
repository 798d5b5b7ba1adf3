#pragma once
// How a shot scatters: the spread radius and shape, its growth with distance, and the accuracy of
// the shots of a burst and its recovery. Bullet parameter sets and throwables carry one; shooters
// copy it when they are made. Lengths are world units (files give metres), angles radians.

#include "data/resource.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace Actor::Weapon
{
    class eModifier : public eResource
    {
    public:
        using ePoints = std::vector<std::pair<float, float>>;

        eModifier() = default;
        eModifier(const eModifier& other) : eResource() { CopyValues(other); }
        eModifier& operator=(const eModifier& other)
        {
            CopyValues(other);
            return *this;
        }

        void ReadBlock(int32_t phase, eSDLReader& reader) override;
        eResource* CreateSameClass() const override;
        void CopyFrom(const eResource& source, uint32_t requestFlags) override;
        // Takes every field in which `changed` differs from `reference` (parameter sets edited
        // after their defaults were copied keep what was not touched).
        void AssignChanged(const eModifier& reference, const eModifier& changed);
        void CopyValues(const eModifier& other);
        bool operator==(const eModifier& other) const;

        ePoints radiusFunction;
        ePoints radiusTable;
        float spreadRadius = 0.0f;
        float spreadXYRatio = 1.0f;
        float spreadYAdjust = 0.0f;
        float spreadPower = 1.0f;
        std::vector<float> burstAccuracy;
        float burstRecoveryTime = 0.0f;
        float burstSpreadDelta = 0.0f;
        int32_t burstSpreadCount = 0;
        float burstSpreadWidth = 0.0f;
    };
}
