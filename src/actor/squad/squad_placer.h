#pragma once
// The placer: spreads the members of a squad without a formation. Points are footprints (centre
// and size radius); a gap is the distance of two centres minus both radii. The passes separate
// points closer than a minimum gap, pull far points toward a slot, contract the group to a radius
// and pull apart groups (clusters) that lie further apart than a maximum gap.
//
// All gaps and radii are world units. A direction between coincident points is (1, 0).

#include <cstdint>
#include <vector>

#include "geometry/vector.h"

class eActor;

namespace Actor::Squad
{
    struct ePlacerPoint
    {
        float x = 0.0f;
        float y = 0.0f;
        float r = 0.0f;
    };

    ePlacerPoint MakePlacerPoint(const eActor& actor);
    float Gap(const ePlacerPoint& a, const ePlacerPoint& b);

    void SeparatePoints(std::vector<ePlacerPoint>& points, float minGap);
    void PullTowardSlot(std::vector<ePlacerPoint>& points, float radius, float minGap, const GenericVec2& slot);
    void ContractToRadius(std::vector<ePlacerPoint>& points, float maxRadius);

    class ePlacementRelaxer
    {
    public:
        ePlacementRelaxer(std::vector<ePlacerPoint>& points, float minGap, float maxGap, float maxRadius)
            : points(points), minGap(minGap), maxGap(maxGap), maxRadius(maxRadius)
        {
        }
        // Labels the clusters; answers their number.
        int32_t LabelClusters();
        void Relax();

        std::vector<ePlacerPoint>& points;
        float minGap;
        float maxGap;
        float maxRadius;
        std::vector<int32_t> labels;
        int32_t clusters = 0;

    private:
        void FloodCluster(size_t seed, int32_t label);
    };

    void RelaxPlacement(std::vector<ePlacerPoint>& points, float minGap, float maxGap, float maxRadius);

    // The placer's scratch vectors of the calling thread (cleared and refilled, never shrunk).
    std::vector<ePlacerPoint>& ScratchPoints(int32_t which);
}
