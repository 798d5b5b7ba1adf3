// Collider profiles on hostile text, as a mod mounted over "/set/" brings "/set/colliders.set": the
// file read as engine start-up reads it (a mod's file in the reader's exception mode: refused with a
// warning, leaving the profiles and collider names as they were), then every pair of profiles
// judged by their sets. A fatal report, a crash, undefined arithmetic (a shift by a bit beyond 31),
// a hang, unbounded memory, a collider id beyond 31, more than 32 collider names or a profile not
// found by its name is a finding.
//
// Input: the first byte selects whether the file lies in the game's own folder (bit 0; its errors
// then end the program by contract) and whether the previous input's profiles are cleared first
// (bit 1); the rest is the file.

#include <cstddef>
#include <cstdint>
#include <string>

#include "entity/colliders.h"
#include "fuzz_support.h"
#include "io/resource_name.h"

namespace
{
    void FuzzInput(const uint8_t* data, size_t size)
    {
        const uint8_t setup = data[0];
        const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
        const bool ours = (setup & 1) != 0;
        if ((setup & 2) != 0)
        {
            eColliders::Clear();
            eActorAbles::Registry().clear();
        }
        KvFuzz::PutFile("/set/colliders.set", text, ours ? KvFuzz::eOrigin::Game : KvFuzz::eOrigin::Outside);
        KvFuzz::AllowFatal(ours);
        try
        {
            eColliders::Load();
        }
        catch (const KvFuzz::eFatal&)
        {
            // The game's own file is trusted: its error ends the program, and the state it leaves
            // is never used again.
            KvFuzz::AllowFatal(false);
            eColliders::Clear();
            eActorAbles::Registry().clear();
            return;
        }
        KvFuzz::AllowFatal(false);
        KV_FUZZ_CHECK(eActorAbles::Registry().size() <= size_t(eActorAbles::kBits));
        const size_t count = eColliders::Count();
        for (size_t i = 0; i < count; ++i)
        {
            const eColliderProfile* profile = eColliders::At(i);
            KV_FUZZ_CHECK(profile != nullptr);
            KV_FUZZ_CHECK(profile->colliderId < 32 || profile->colliderId == 255);
            const eColliderProfile* found = eColliders::Find(profile->name);
            KV_FUZZ_CHECK(found != nullptr && found->name == profile->name);
            for (size_t j = 0; j < count; ++j)
            {
                const eColliderProfile* other = eColliders::At(j);
                for (int32_t set : {profile->canPush, profile->canPushBroken, profile->useRamVolume,
                                    profile->noContactWith, profile->collideWith})
                    (void)eColliderProfile::Holds(set, other);
            }
        }
        if (count > 0)
            KV_FUZZ_CHECK(eColliders::Default() == eColliders::At(0));
    }
}

const KvFuzz::eProgram KvFuzz::program = {.minimumSize = 1, .run = &FuzzInput};
