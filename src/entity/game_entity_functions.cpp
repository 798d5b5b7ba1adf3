// The functions every game entity offers by name to the console, the property editor and scripts:
// "AniPlay", "AniStop" and "Clone".

#include "core/report.h"
#include "data/dda/function_kinds.h"
#include "entity/animation.h"
#include "entity/bone.h"
#include "entity/entity_api.h"
#include "entity/entity_network.h"
#include "entity/game_entity.h"
#include "entity/skeleton.h"

namespace
{
    // A clone takes free spots in steps of half a metre around the original.
    constexpr float kCloneStep = 10.0f;

    // One function by its kind's name: the signature and calls from arguments go through a
    // temporary object, runs take the caller's prepared one.
    template <class Kind, class Run>
    void Declare(Run&& run)
    {
        const int r = DDA::Function(Kind::kName, typeid(void));
        if (r == DDA::FUNCTION_SIGNATURE || r == DDA::FUNCTION_CALL)
        {
            Kind arguments;
            arguments.Properties();
            if (DDA::EndFunction())
                run(arguments);
        }
        else if (r == DDA::FUNCTION_RUN)
        {
            if (const Kind* f = DDA::RunningFunction<Kind>())
                run(*f);
        }
    }

    // Debug tools change the battle on one machine only: a networked game refuses them.
    bool Refused(const char* function)
    {
        if (!Entity::IsMultiplayerStarted())
            return false;
        WarningString(eReportPlace{"eGameEntity", 0}, std::string(function) + " is refused in a networked game");
        return true;
    }
}

void eGameEntity::AniPlay(const eFunctionAniPlay& arguments)
{
    if (Refused("AniPlay"))
        return;
    Bone::eAnimationSystem* system = &Animations();
    if (!arguments.boneName.IsEmpty())
    {
        eBone* bone = skeleton ? skeleton->FindBone(arguments.boneName) : nullptr;
        if (!bone)
            return;
        system = &bone->Animations();
    }
    system->Play(eTag(arguments.name), 1, arguments.speed, 0, ANM_ANY_VARIANT);
}

void eGameEntity::AniStop(const eFunctionAniStop& arguments)
{
    if (Refused("AniStop"))
        return;
    Animations().Stop(eTag(arguments.name));
}

eGameEntity* eGameEntity::Clone()
{
    if (Refused("Clone"))
        return nullptr;
    GenericVec3 spot = placement.o;
    if (!Entity::FindFreePlace(*this, spot, kCloneStep, 0.0f))
        return nullptr;
    return Entity::CloneEntity(*this, spot, false);
}

void eGameEntity::DeclareFunctions()
{
    Declare<eFunctionAniPlay>([this](const eFunctionAniPlay& f) { AniPlay(f); });
    Declare<eFunctionAniStop>([this](const eFunctionAniStop& f) { AniStop(f); });
    Declare<eFunctionClone>([this](const eFunctionClone&) { Clone(); });
}
