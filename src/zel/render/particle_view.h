#pragma once
// Particle views: particle systems attached to bones. Until the particle system lands a particle
// view is an empty view of kind 2: it reads its block (skipping the particle settings it has no use
// for yet), is enabled and disabled with its skeleton and draws nothing.

#include "entity/view.h"

class eParticleView : public eView
{
public:
    eParticleView();

    eResource* CreateSameClass() const override { return eReferenced::New<eParticleView>(); }
    int32_t Kind() const override { return KIND_PARTICLE; }
};
