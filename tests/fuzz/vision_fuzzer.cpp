// Visions on hostile text, as a mod mounted over "/set/vision/" brings both files: read as the game
// settings step reads them, then every vision asked for its ranges against a spread of subjects. A
// broken file is refused with a warning; a fatal report, a crash, undefined arithmetic, a hang,
// unbounded memory, more rules, mods or visions than the caps, a rule walk leaving its vector or a
// range that is not finite is a finding.
//
// Input: "settings.set", a NUL byte, "vision.set".

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "actor/perception/vision.h"
#include "fuzz_support.h"

namespace
{
    void FuzzInput(const uint8_t* data, size_t size)
    {
        const auto parts = KvFuzz::SplitParts(data, size, 2);
        KvFuzz::PutFile("/set/vision/settings.set", parts.empty() ? std::string_view() : parts[0]);
        KvFuzz::PutFile("/set/vision/vision.set", parts.size() < 2 ? std::string_view() : parts[1]);
        Actor::LoadVisions();
        const auto& visions = Actor::PredefinedVisions();
        KV_FUZZ_CHECK(visions.size() <= Actor::kMaxVisions);
        const eTags tags("sniper machinegun", ' ');
        for (const Actor::eVision* vision : visions)
        {
            KV_FUZZ_CHECK(vision->rules.size() <= Actor::kMaxVisionRules);
            KV_FUZZ_CHECK(vision->mods.size() <= Actor::kMaxVisionMods);
            KV_FUZZ_CHECK(std::isfinite(vision->maxRange) && std::isfinite(vision->humanRange) && std::isfinite(vision->vehicleRange));
            for (const Actor::eVisionRule& rule : vision->rules)
                KV_FUZZ_CHECK(rule.next == -1 || (rule.next > 0 && size_t(rule.next) <= vision->rules.size()));
            for (int32_t posture = 0; posture < 4; ++posture)
            {
                const Actor::eVisionFacts facts{.still = posture % 2 == 0, .posture = posture, .human = true, .firing = posture > 1,
                                                .visible = posture == 3, .actorTags = &tags, .weaponTags = &tags};
                KV_FUZZ_CHECK(std::isfinite(vision->RangeFor(facts)));
            }
        }
        Actor::ClearVisions();
    }
}

const KvFuzz::eProgram KvFuzz::program = {.run = &FuzzInput};
