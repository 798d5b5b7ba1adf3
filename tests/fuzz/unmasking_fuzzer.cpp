// Unmasking rules on hostile text, as a mod mounted over "/set/" brings "/set/unmasking.set": read
// as the scene slot reads it, then every profile's rate taken for a spread of subjects. A broken
// file is refused whole with a warning; a fatal report, a crash, undefined arithmetic, a hang,
// unbounded memory, more profiles or rules than the caps or a rate that is not finite is a finding.
//
// Input: the file.

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "actor/perception/unmasking.h"
#include "fuzz_support.h"

namespace
{
    void FuzzInput(const uint8_t* data, size_t size)
    {
        using namespace Actor::Unmask;
        KvFuzz::PutFile("/set/unmasking.set", std::string_view(reinterpret_cast<const char*>(data), size));
        LoadUnmaskingRules();
        KV_FUZZ_CHECK(UnmaskingProfileCount() <= kMaxProfiles);
        const eTags tags("weapon uniform officer", ' ');
        for (size_t i = 0; i < UnmaskingProfileCount(); ++i)
        {
            const eProfile& profile = *UnmaskingProfileAt(int32_t(i));
            KV_FUZZ_CHECK(profile.rules.size() <= kMaxRules);
            for (float distance : {0.0f, 30.0f, 100.0f, 1e4f})
            {
                const eFacts facts{.skinTags = &tags, .items = {{&tags, true}}, .poseTags = &tags, .examined = true,
                                   .examinePartnerTags = &tags, .speed = 0.01f, .position = {distance, 0, 0}};
                KV_FUZZ_CHECK(std::isfinite(UnmaskRate(profile, {0, 0, 0}, facts, 16.0f)));
                KV_FUZZ_CHECK(std::isfinite(UnmaskRate(profile, {0, 0, 0}, eFacts{.position = {distance, 0, 0}}, 16.0f)));
            }
        }
        ClearUnmaskingRules();
    }
}

const KvFuzz::eProgram KvFuzz::program = {.run = &FuzzInput};
