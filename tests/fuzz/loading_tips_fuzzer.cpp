// Loading tips on hostile text, as a mod mounted over "/set/" brings "/set/tips.set": the table read
// as start-up reads it (a mod's file in the reader's exception mode: refused with a warning and the
// tips it added taken back), then tips picked for tag sets and split into dialog title and body. A
// fatal report, a crash, undefined arithmetic, a hang, unbounded memory, a weight outside 0 ... 1000,
// a pick that does not carry one of the asked tags or has no weight, or the same tip picked twice
// in a row is a finding.
//
// Input: the first byte selects whether the file lies in the game's own folder (bit 0; its errors
// then end the program by contract); the rest is the file.

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "scene/loading_tips.h"
#include "text/randomizer.h"
#include "text/tag.h"

namespace
{
    const char* const kTagSets[] = {"", "single", "multi", "coop single", "single", "unknown"};

    void FuzzInput(const uint8_t* data, size_t size)
    {
        const bool ours = (data[0] & 1) != 0;
        const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
        Scene::eTipTable& table = Scene::TipTable();
        table.Clear();
        KvFuzz::PutFile("/set/tips.set", text, ours ? KvFuzz::eOrigin::Game : KvFuzz::eOrigin::Outside);
        KvFuzz::AllowFatal(ours);
        try
        {
            Scene::LoadTips();
        }
        catch (const KvFuzz::eFatal&)
        {
            KvFuzz::AllowFatal(false);
            table.Clear();
            return;
        }
        KvFuzz::AllowFatal(false);
        for (const Scene::eTip& tip : table.Tips())
        {
            KV_FUZZ_CHECK(tip.weight >= 0 && tip.weight <= 1000);
            std::string title, body;
            Scene::SplitTipText(tip.text, title, body);
        }
        XRnd::ThreadRandomizer().SetSeed(uint32_t(KvFuzz::HashBytes(data, size)));
        std::string previous;
        for (int round = 0; round < 2; ++round)
            for (const char* tagText : kTagSets)
            {
                eTags tags;
                tags.Parse(tagText, ' ');
                const std::string before = table.Last();
                (void)Scene::PickTip(tags);
                const std::string& picked = table.Last();
                if (picked.empty())
                    continue;
                KV_FUZZ_CHECK(picked != before);
                bool qualifies = false;
                for (const Scene::eTip& tip : table.Tips())
                    qualifies = qualifies || (tip.text == picked && tip.weight > 0 && (tags.empty() || tip.tags.ContainsAny(tags)));
                KV_FUZZ_CHECK(qualifies);
            }
        table.Clear();
    }
}

const KvFuzz::eProgram KvFuzz::program = {.minimumSize = 1, .run = &FuzzInput};
