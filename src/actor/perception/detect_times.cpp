#include "actor/perception/detect_times.h"

#include "actor/damage/linear_table.h"
#include "core/report.h"
#include "data/sdl_reader.h"
#include "entity/entity.h"
#include "entity/game_entity.h"
#include "io/resource_name.h"
#include "text/format.h"

#include <algorithm>
#include <cmath>

namespace
{
    std::vector<eDetectEntry> detectTables[2];

    void ReadDetectEntry(eSDLReader& reader, std::vector<eDetectEntry> (&out)[2])
    {
        const eTag tag(reader.ReadString());
        const std::string kind = reader.ReadString();
        const int table = kind == "visible" ? 0 : (kind == "attack" ? 1 : -1);
        if (table < 0)
            reader.ReportError("eActorSensorDetect", 0, "unexpected token");
        Interaction::eLinearTable points;
        while (reader.Peek(TOKEN_BLOCK_START))
        {
            if (points.size() >= kMaxDetectPoints)
                reader.ReportError("eActorSensorDetect", 0, "too many points");
            reader.ReadBlockStart();
            const float distance = ReadFiniteNumber(reader, "eActorSensorDetect");
            const float seconds = ReadFiniteNumber(reader, "eActorSensorDetect");
            // Beyond any map and any battle: the interpolation of such numbers overflows.
            if (std::fabs(distance) > 1e6f || std::fabs(seconds) > 1e6f)
                reader.ReportError("eActorSensorDetect", 0, "number out of range");
            reader.ReadBlockEnd();
            points.push_back({distance, seconds});
        }
        Interaction::SortLinearTable(points);
        std::vector<eDetectEntry>& list = out[table];
        for (eDetectEntry& entry : list)
            if (entry.tag == tag)
            {
                entry.points = std::move(points);
                return;
            }
        if (list.size() >= kMaxDetectEntries)
            reader.ReportError("eActorSensorDetect", 0, "too many entries");
        list.push_back({tag, std::move(points)});
    }

    bool LoadDetectFile(eSDLReader& reader, const std::string& name)
    {
        std::vector<eDetectEntry> read[2];
        try
        {
            while (reader.Peek(TOKEN_BLOCK_START))
            {
                reader.ReadBlockStart();
                ReadDetectEntry(reader, read);
                reader.ReadBlockEnd();
            }
            reader.Close();
        }
        catch (const eSDLError& error)
        {
            KV_WARNING(eFormat("Detect times \"%1%\" refused: %2% (line %3%)").Arg(name).Arg(error.Message()).Arg(error.Line()).Text());
            return false;
        }
        detectTables[0] = std::move(read[0]);
        detectTables[1] = std::move(read[1]);
        return true;
    }
}

void LoadDetectTimes()
{
    ClearDetectTimes();
    eSDLReader reader(eSDLReader::ERROR_EXCEPTION);
    try
    {
        reader.OpenSigned(eResourceName("/set/detect.set"), "detect");
    }
    catch (const eSDLError& error)
    {
        KV_WARNING(eFormat("Detect times \"/set/detect.set\" refused: %1%").Arg(error.Message()).Text());
        return;
    }
    LoadDetectFile(reader, "/set/detect.set");
}

bool ReadDetectTimes(const std::string& text, const std::string& name)
{
    ClearDetectTimes();
    eSDLReader reader(eSDLReader::ERROR_EXCEPTION);
    try
    {
        reader.OpenText(text, "detect");
    }
    catch (const eSDLError& error)
    {
        KV_WARNING(eFormat("Detect times \"%1%\" refused: %2%").Arg(name).Arg(error.Message()).Text());
        return false;
    }
    return LoadDetectFile(reader, name);
}

void ClearDetectTimes()
{
    detectTables[0].clear();
    detectTables[1].clear();
}

const std::vector<eDetectEntry>& DetectTable(int table)
{
    static const std::vector<eDetectEntry> none;
    return table == 0 || table == 1 ? detectTables[table] : none;
}

float EvaluateDetectEntry(const eDetectEntry& entry, float d)
{
    // A distance that is no number has no place in the table.
    if (d != d)
        return entry.points.empty() ? 0.0f : entry.points.front().second;
    return Interaction::LinearTableValue(entry.points, d);
}

const eDetectEntry* FindDetectEntry(int table, const eTags& tags)
{
    for (const eDetectEntry& entry : DetectTable(table))
        for (const eTag& tag : tags)
            if (entry.tag == tag)
                return &entry;
    return nullptr;
}

float DetectTimeFor(int table, const eTags& tags, float metres, const std::string& observer)
{
    if (const eDetectEntry* entry = FindDetectEntry(table, tags))
        return EvaluateDetectEntry(*entry, metres);
    KV_WARNING("No detect time found for unit " + observer);
    return 0.0f;
}

float DetectTime(int table, const eEntity& observer, const eEntity& target)
{
    const float metres = Distance(observer.placement.o, target.placement.o) * (1.0f / 20.0f);
    static const eTags none;
    const auto* unit = dynamic_cast<const eGameEntity*>(&target);
    const eTags& tags = unit && unit->generic ? unit->generic->genericTags : none;
    // The sensors ask at every look-around: the observer is described only for the warning.
    if (const eDetectEntry* entry = FindDetectEntry(table, tags))
        return EvaluateDetectEntry(*entry, metres);
    return DetectTimeFor(table, tags, metres, DescribeEntity(&observer));
}
