// Visions on hostile text, as a mod mounted over "/set/vision/" brings both files: read as the game
// settings step reads them, then every vision asked for its ranges against a spread of subjects. A
// broken file is refused with a warning; a fatal report, a crash, undefined arithmetic, a hang,
// unbounded memory, more rules, mods or visions than the caps, a rule walk leaving its vector or a
// range that is not finite is a finding.
//
// Then the "visor" blocks of a sensor are read against those visions, as an entity definition's
// sensor reads them: a data error is the reader's answer, more visors than the cap or a visor
// holding a vision nobody counts is a finding.
//
// Input: "settings.set", a NUL byte, "vision.set", a NUL byte, visor blocks ({"NAME" BODY} ...).

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "actor/perception/vision.h"
#include "actor/perception/visor.h"
#include "data/sdl_reader.h"
#include "fuzz_support.h"

namespace
{
    void FuzzInput(const uint8_t* data, size_t size)
    {
        const auto parts = KvFuzz::SplitParts(data, size, 3);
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
        {
            Actor::eVisors visors;
            try
            {
                eSDLReader reader(eSDLReader::ERROR_EXCEPTION);
                reader.OpenText(std::string(parts.size() < 3 ? std::string_view() : parts[2]));
                while (reader.Peek(TOKEN_BLOCK_START))
                {
                    reader.ReadBlockStart();
                    Actor::ReadVisorBlock(reader, visors);
                    reader.ReadBlockEnd();
                }
            }
            catch (const eSDLError&)
            {
            }
            KV_FUZZ_CHECK(visors.size() <= Actor::kMaxVisors);
            for (const auto& visor : visors)
                KV_FUZZ_CHECK(!visor->vision || (visor->vision->RefCount() > 0 && std::isfinite(visor->vision->maxRange)));
        }
        Actor::ClearVisions();
    }
}

const KvFuzz::eProgram KvFuzz::program = {.run = &FuzzInput};
