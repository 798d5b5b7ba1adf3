#pragma once
// Detection times: how many seconds a unit stays revealed to a player after its sensors stopped
// seeing it (table 0, "visible") or after it gave itself away by a signal such as a shot (table 1,
// "attack"), by the unit's tags and its distance from the observer, linear between the points of
// "/set/detect.set". The first entry in file order whose tag the unit carries decides.
//
// The tables are loaded with the game settings and read by the sensors on the "quant" thread. The
// file may come from a mod: a broken one is refused whole with a warning naming it and the line, and
// the tables stay empty.
//
//     float seconds = DetectTime(0, observer, target);

#include <string>
#include <utility>
#include <vector>

#include "actor/damage/linear_table.h"
#include "text/tag.h"

class eEntity;

struct eDetectEntry
{
    eTag tag;
    // {distance in metres, seconds}, by distance.
    Interaction::eLinearTable points;
};

// Keyword-free limits of the file: more is refused as a data error.
constexpr size_t kMaxDetectEntries = 4096;
constexpr size_t kMaxDetectPoints = 1024;

void LoadDetectTimes();
// The same from text (tests, tools); the name is used in warnings. False when refused.
bool ReadDetectTimes(const std::string& text, const std::string& name);
void ClearDetectTimes();
const std::vector<eDetectEntry>& DetectTable(int table);

// The entry's time at a distance in metres.
float EvaluateDetectEntry(const eDetectEntry& entry, float metres);
// The first entry in file order whose tag the unit carries; null when none.
const eDetectEntry* FindDetectEntry(int table, const eTags& tags);
// The time for a unit of these tags at a distance; with no entry, a warning naming the observer
// and 0.
float DetectTimeFor(int table, const eTags& tags, float metres, const std::string& observer);
float DetectTime(int table, const eEntity& observer, const eEntity& target);
