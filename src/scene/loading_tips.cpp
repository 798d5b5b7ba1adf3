#include "scene/loading_tips.h"

#include "core/report.h"
#include "data/engine_start.h"
#include "data/sdl_reader.h"
#include "io/repository.h"
#include "io/resource_name.h"
#include "l10n/localization_manager.h"
#include "text/format.h"
#include "text/randomizer.h"
#include "text/unicode_utils.h"

#include <algorithm>
#include <cstdint>

namespace Scene
{
namespace TipsDetail
{
    constexpr int32_t kMaxWeight = 1000;
    constexpr int32_t kDialogMargin = 184;

    void ReadTips(eSDLReader& reader, std::vector<eTip>& tips)
    {
        while (reader.Peek(TOKEN_BLOCK_START))
        {
            reader.ReadBlockStart();
            if (reader.ReadIdentifier(true) != "tips")
                reader.ReportError("eSceneLoadTips", __LINE__, "unexpected token");
            while (reader.Peek(TOKEN_BLOCK_START))
            {
                reader.ReadBlockStart();
                eTip tip;
                tip.tags.Parse(reader.ReadString().c_str(), ' ');
                tip.text = reader.ReadString();
                if (reader.Peek(TOKEN_INTEGER))
                    tip.weight = std::clamp(reader.ReadInteger(), 0, kMaxWeight);
                reader.ReadBlockEnd();
                tips.push_back(std::move(tip));
            }
            reader.ReadBlockEnd();
        }
    }
}

void eTipTable::Load(const eResourceName& file)
{
    // Our own tips end the program on a data error. A mod's file is outside input: its error is
    // reported and the tips it added so far are taken back.
    const bool ours = !IO::Repository::Exists(file) || EngineStart::IsGameOrUserResource(file.Path());
    const size_t kept = tips.size();
    eSDLReader reader(ours ? eSDLReader::ERROR_FATAL : eSDLReader::ERROR_EXCEPTION);
    try
    {
        reader.OpenResource(file);
        TipsDetail::ReadTips(reader, tips);
        reader.Close();
    }
    catch (const eSDLError& error)
    {
        KV_WARNING(std::string("Loading tips not loaded: ") + error.what());
        tips.resize(kept);
    }
}

void eTipTable::LoadText(const std::string& text)
{
    eSDLReader reader;
    reader.OpenText(text);
    TipsDetail::ReadTips(reader, tips);
    reader.Close();
}

std::string eTipTable::PickTip(const eTags& tags)
{
    // The candidates are the qualifying tips, each as often as its weight; the draw picks among
    // them by a running sum instead of a list of every repetition.
    // 64 bits: four million tips of weight 1000 would wrap a 32-bit sum, and a wrapped, unsorted sum
    // sends the search past the last candidate.
    std::vector<std::pair<size_t, uint64_t>> candidates;
    uint64_t total = 0;
    for (size_t i = 0; i < tips.size(); ++i)
    {
        const eTip& tip = tips[i];
        if ((!tags.empty() && !tip.tags.ContainsAny(tags)) || tip.text == last || tip.weight <= 0)
            continue;
        total += uint64_t(tip.weight);
        candidates.push_back({i, total});
    }
    if (total == 0)
        last.clear();
    else
    {
        uint64_t value = XRnd::ThreadRandomizer().Next();
        if (total > UINT32_MAX)
            value = value << 32 | XRnd::ThreadRandomizer().Next();
        value %= total;
        const auto chosen = std::upper_bound(candidates.begin(), candidates.end(), value,
                                             [](uint64_t v, const std::pair<size_t, uint64_t>& c) { return v < c.second; });
        last = tips[chosen->first].text;
    }
    return last.empty() ? std::string() : LocalizeUtf8(last);
}

void eTipTable::Clear()
{
    tips.clear();
    last.clear();
}

eTipTable& TipTable()
{
    static eTipTable table;
    return table;
}

void LoadTips()
{
    // A resource tree without tips (a tool's, a test's) shows no tip rather than ending the start.
    const eResourceName file("/set/tips.set");
    if (IO::Repository::Exists(file))
        TipTable().Load(file);
}

std::string PickTip(const eTags& tags)
{
    return TipTable().PickTip(tags);
}

void SplitTipText(const std::string& text, std::string& title, std::string& body)
{
    const size_t hash = text.find('#');
    if (hash == std::string::npos)
    {
        title.clear();
        body = text;
        return;
    }
    std::string head = text.substr(0, hash);
    body = text.substr(hash + 1);
    UpperUtf8InPlace(head);
    title = eFormat(LocalizeUtf8("loading/title")).Arg(head).Text();
}

int32_t TipDialogTop(int32_t parentHeight, int32_t ownHeight)
{
    return parentHeight - ownHeight - TipsDetail::kDialogMargin;
}

int32_t ObjectiveDialogTop()
{
    return TipsDetail::kDialogMargin;
}
}
