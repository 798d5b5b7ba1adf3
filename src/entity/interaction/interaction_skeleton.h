#pragma once
// The reactions that work on an entity's model: "tear", "view", "bone", "add_view", "ani_stop",
// "wind_detail_bending", "ani_play", "ani_wind", "ik_enable", "set_skeleton", "depend_on_wind",
// "update_shadow", "tex_mod", "tex_morph", "use_blend_tex", "use_local_light", "mtl_enable_skin"
// and "scale".
//
// Three of them change the model in ways every machine must repeat: a torn part (entity command
// 67, eIATearCommand), a cut bone (75, eIABoneCutCommand) and a replaced skeleton (68,
// eIASetSkeletonCommand). The master makes the change and sends it; an ordinary client of a
// server-process game waits for the command. "tex_morph" and "scale" run as chains of delayed
// entries on the entity's interaction handler; the morph keeps its entries in the handler's data
// (kind "tex_morph", saved with the entity), the scaling keeps nothing and reads the entity's
// scale back at each step.
//
// What these actions ask of subsystems that are not built yet (view processing and added views,
// skeleton replacement, the slicer's cut and tear, inverse kinematics, the render objects of mesh
// views and the second texture layer) goes through
// eSkeletonActionServices; an empty slot does nothing.

#include <cstdint>
#include <string>

#include "text/tag.h"

class eBone;
class eGameEntity;
class eSkeleton;
class eView;
namespace Entity
{
    struct eCommand;
}

namespace Interaction
{
    struct eSkeletonActionServices
    {
        // Operation 0 start, 1 stop, 2 pause, 3 show, 4 hide on the views of that name.
        void (*processView)(eSkeleton& skeleton, const eTag& view, int32_t operation) = nullptr;
        void (*addViews)(eGameEntity& entity, const std::string& definition, const eTag& view, const eTag& bone,
                         const eTag& rootBone, uint8_t mask) = nullptr;
        // False (after its own warning) when the definition has no skeleton.
        bool (*setSkeleton)(eGameEntity& entity, const std::string& definition, bool sync) = nullptr;
        // True when the bone was cut off.
        bool (*cutBone)(eGameEntity& entity, const eTag& bone) = nullptr;
        // The part torn off at the bone (id -1: a new one), or null.
        eGameEntity* (*tearPart)(eGameEntity& entity, const eTag& bone, const std::string& definition,
                                 const eTag& slice, bool tearOff, int32_t id) = nullptr;
        // 0 enabled, 3 disabled.
        void (*setIkState)(eBone& bone, int32_t state) = nullptr;
        // A bit of the render object's flag word of a mesh view (wind 0x4, local light 0x10, skin
        // off 0x800), and its detail-bending switch.
        void (*setRenderBit)(eView& view, uint32_t bit, bool on) = nullptr;
        bool (*renderBit)(const eView& view, uint32_t bit) = nullptr;
        void (*setDetailBending)(eView& view) = nullptr;
        // The modification blended in over the first one (empty: none).
        void (*setBlendTexMod)(eSkeleton& skeleton, const eTag& name) = nullptr;
    };
    eSkeletonActionServices& SkeletonActionServices();

    // The replicated model changes. Payloads start with the target's 32-bit id.
    struct eIATearCommand
    {
        static constexpr uint16_t kId = 67;
        // Refused (logged): a short or trailing payload, a part definition that is no loaded entity
        // definition, a part id in use, an action that is no tear.
        static bool Execute(const Entity::eCommand& command);
    };
    struct eIASetSkeletonCommand
    {
        static constexpr uint16_t kId = 68;
        static bool Execute(const Entity::eCommand& command);
    };
    struct eIABoneCutCommand
    {
        static constexpr uint16_t kId = 75;
        static bool Execute(const Entity::eCommand& command);
    };
    void InstallSkeletonCommandHandlers();
}
