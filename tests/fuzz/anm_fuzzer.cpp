// Animation files (".anm") as mods and downloaded maps bring them: parsed within the file's bytes,
// then used the way animations use them - copied, made relative, turned, played forward and
// backward on a bone tree named after the file's bones with its mesh blocks written into a mesh,
// and posed by a blend. A malformed file is refused with a message; a fatal report, a crash,
// undefined arithmetic, a hang or unbounded memory is a finding.
//
// Input: the file's bytes.

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/quant_control.h"
#include "entity/binary_animation.h"
#include "entity/bone.h"
#include "entity/multi_mesh.h"
#include "entity/state_animation.h"
#include "entity/uv_animation.h"
#include "entity/view.h"
#include "fuzz_support.h"

namespace
{
    // A root with one bone per bone-map entry (every third one below the one before, so that the
    // placement corrections two levels down are reached) and a mesh view on each.
    eBone* TreeFor(const eBinaryAnimation& animation)
    {
        eBone* root = eReferenced::New<eBone>();
        eBone* last = root;
        size_t index = 0;
        for (const eBinaryAnimation::AnimatedBone& entry : animation.bones)
        {
            eBone* bone = eReferenced::New<eBone>();
            bone->name = entry.name;
            eBone::AttachTo(bone, index % 3 == 2 ? last : root);
            eView* view = eReferenced::New<eView>(eView::KIND_MESH);
            view->mesh = eReferenced::New<eMultiMesh>(int32_t(16 + index), 24 + int32_t(index % 3) * 4, index % 2 == 1);
            bone->AttachView(view, uint8_t(index % 2), 1, 0);
            last = bone;
            ++index;
        }
        return root;
    }

    void Play(eBinaryAnimation& animation, bool movement, bool additive)
    {
        Bone::eStateAnimation definition;
        definition.name = eTag("fuzz");
        definition.movement = movement ? 1 : 0;
        definition.pinback = movement ? 0 : 2;
        definition.smoothing = 0.5f;
        if (additive)
            definition.flags |= Bone::eAnimation::ADDITIVE;
        animation.AddRef();
        definition.variants.push_back(&animation);
        eBone* root = TreeFor(animation);
        for (float speed : {400.0f, -400.0f, 3.0f})
        {
            Bone::eAnimator* animator = definition.CreateAnimator(root, ANM_ANY_VARIANT);
            KV_FUZZ_CHECK(animator != nullptr);
            animator->Command(ANM_START | ANM_LOOP, speed);
            for (int step = 0; step < 8; ++step)
                animator->Step();
            animator->Command(ANM_SET_FRAME, float(animation.lastFrame) * 0.5f);
            animator->Command(ANM_RESUME, speed);
            animator->Step();
            animator->Command(ANM_JUMP_TO_END | ANM_REVERSE, 1.0f);
            animator->ApplyMeshStateUpTo(root->Children().empty() ? root : root->Children().front(), animation.lastFrame);
            delete animator;
        }
        CommitDeferredUpdates();
        ReleaseAllDeferred();
        root->UpdateTransforms(true);
        root->Release();
    }

    void FuzzInput(const uint8_t* data, size_t size)
    {
        eBinaryAnimation* animation = eReferenced::New<eBinaryAnimation>();
        std::string error;
        if (!animation->Parse(data, size, &error))
        {
            KV_FUZZ_CHECK(!error.empty());
            KV_FUZZ_CHECK(animation->frames.empty() && animation->lastFrame == -1);
            animation->Release();
            return;
        }
        // The invariants users index by.
        KV_FUZZ_CHECK(!animation->frames.empty());
        KV_FUZZ_CHECK(animation->keys.size() == animation->frames.size() * size_t(animation->keysPerFrame));
        for (size_t i = 1; i < animation->frames.size(); ++i)
            KV_FUZZ_CHECK(animation->frames[i].frame > animation->frames[i - 1].frame);
        for (const eBinaryAnimation::Action& action : animation->actions)
            KV_FUZZ_CHECK(action.bone < animation->bones.size());

        Core::QuantControl().SetStep(20);
        Play(*animation, true, false);
        eBinaryAnimation* relative = animation->Copy();
        relative->MakeRelative();
        relative->RotateBoneKeys(animation->bones.empty() ? eTag("x") : animation->bones.front().name, GenericVec3(0, 0, 1), 1.0f);
        Play(*relative, false, true);
        for (const eBinaryAnimation::Action& action : animation->actions)
            if (action.mesh)
            {
                eMultiMesh* mesh = eReferenced::New<eMultiMesh>(64, 32, action.lod % 2 == 1);
                (void)ApplyMeshAnimation(*mesh, *action.mesh);
                mesh->Release();
            }
        relative->Release();
        animation->Release();
    }
}

const KvFuzz::eProgram KvFuzz::program = {.minimumSize = 0, .run = &FuzzInput};
