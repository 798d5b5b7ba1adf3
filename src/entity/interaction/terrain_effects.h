#pragma once
// Terrain effects: what a bullet, a hit or a detonation does where it strikes the ground, by the
// terrain under the point rather than by the entity struck. "/set/interaction_terrain/effects.set"
// (signature "effects") gives, per terrain effect name, three action sequences:
//
//     {"mud" {on bullet {spawn "mud_splash"}} {on hit {...}} {on detonate {...}}}
//
// ApplyTerrainEffect finds the effect name of the terrain fx type at the info's point, puts the
// point on the ground or water surface (unless the effect is "air") and runs the sequence of the
// kind. It runs with whatever generator is current; it draws nothing itself.
//
// Loaded with the interaction data, before the entity definitions, and cleared with it; read on
// the simulation thread.

#include <cstdint>

#include "text/tag.h"

class eSDLReader;

namespace Interaction
{
    class eInfo;
    class eComplexAction;

    enum eTerrainEffectKind : int32_t
    {
        TERRAIN_BULLET = 0,
        TERRAIN_HIT = 1,
        TERRAIN_DETONATE = 2,
    };

    struct eTerrainEffect
    {
        eTerrainEffect();
        ~eTerrainEffect();
        // The "on" sub-blocks of the effect's block.
        void Read(eSDLReader& reader);
        // Null for a kind beyond detonate.
        eComplexAction* Sequence(int32_t kind) const;

        eTag name;
        eComplexAction* bullet;
        eComplexAction* hit;
        eComplexAction* detonate;
    };

    // Reads the file (false, logged and nothing kept, when it is bad) and warns of every terrain fx
    // type whose effect name the file lacks.
    bool LoadTerrainEffects();
    void ClearTerrainEffects();
    const eTerrainEffect* FindTerrainEffect(const eTag& name);
    size_t TerrainEffectCount();
    // The point counts as in the air above max(threshold, 1) over the ground.
    void ApplyTerrainEffect(int32_t kind, eInfo& info, float threshold);
}
