#include "zel/render/particle_view.h"

namespace ParticleViewDetail
{
    eView* Make(const eResourceName&)
    {
        return eReferenced::New<eParticleView>();
    }
    struct eRegistration
    {
        eRegistration() { RegisterViewMaker("particleview", &Make); }
    } registration;
}

eParticleView::eParticleView()
{
    kind = KIND_PARTICLE;
    SetDeferred();
}
