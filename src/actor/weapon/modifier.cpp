#include "actor/weapon/modifier.h"

#include "actor/damage/component.h"
#include "data/sdl_keyword.h"
#include "data/sdl_reader.h"

#include <algorithm>

namespace Actor::Weapon
{
    namespace ModifierDetail
    {
        enum : int32_t
        {
            kSpreadRadius = 23,
            kSpreadXYRatio,
            kSpreadYAdjust,
            kSpreadPower,
            kBurstAccuracy,
            kBurstRecoveryTime,
            kBurstSpreadDelta,
            kBurstSpreadCount,
            kBurstSpreadWidth,
            kRadiusFunction,
            kRadiusTable,
        };
        eSDLKeyword* kModifierKeywords = nullptr;
        eSDLKeyword kw23(kModifierKeywords, "SpreadRadius", kSpreadRadius);
        eSDLKeyword kw24(kModifierKeywords, "SpreadXYRatio", kSpreadXYRatio);
        eSDLKeyword kw25(kModifierKeywords, "SpreadYAdjust", kSpreadYAdjust);
        eSDLKeyword kw26(kModifierKeywords, "SpreadPower", kSpreadPower);
        eSDLKeyword kw27(kModifierKeywords, "BurstAccuracy", kBurstAccuracy);
        eSDLKeyword kw28(kModifierKeywords, "BurstRecoveryTime", kBurstRecoveryTime);
        eSDLKeyword kw29(kModifierKeywords, "BurstSpreadDelta", kBurstSpreadDelta);
        eSDLKeyword kw30(kModifierKeywords, "BurstSpreadCount", kBurstSpreadCount);
        eSDLKeyword kw31(kModifierKeywords, "BurstSpreadWidth", kBurstSpreadWidth);
        eSDLKeyword kw32(kModifierKeywords, "RadiusFunction", kRadiusFunction);
        eSDLKeyword kw33(kModifierKeywords, "RadiusTable", kRadiusTable);

        constexpr float kModifierUnitsPerMetre = 20.0f;
        constexpr float kModifierRadiansPerDegree = 0.017453292f;
        constexpr const char* kModifierSource = "eModifier";
        // One burst's accuracy list and one radius list hold at most this many entries: a shooter
        // walks them per shot, and a mod's list of millions would cost every shot.
        constexpr size_t kMaxEntries = 4096;

        float ModifierNumber(eSDLReader& reader) { return ReadFiniteNumber(reader, kModifierSource); }

        void SortByX(eModifier::ePoints& points)
        {
            std::stable_sort(points.begin(), points.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        }

        void CheckSize(eSDLReader& reader, size_t size)
        {
            if (size >= kMaxEntries)
                reader.ReportError(kModifierSource, 0, "Too many entries");
        }
    }
    using namespace ModifierDetail;

    void eModifier::ReadBlock(int32_t phase, eSDLReader& reader)
    {
        if (phase < 0)
        {
            eResource::ReadBlock(phase, reader);
            return;
        }
        const int32_t id = Actor::ReadKeywordOf(reader, kModifierKeywords);
        if (id == 0)
        {
            eResource::ReadBlock(phase, reader);
            return;
        }
        switch (id)
        {
        case kSpreadRadius: spreadRadius = ModifierNumber(reader) * kModifierUnitsPerMetre; break;
        case kSpreadXYRatio: spreadXYRatio = ModifierNumber(reader); break;
        case kSpreadYAdjust: spreadYAdjust = ModifierNumber(reader) * kModifierRadiansPerDegree; break;
        case kSpreadPower: spreadPower = ModifierNumber(reader); break;
        case kBurstAccuracy:
            burstAccuracy.clear();
            while (reader.Peek(TOKEN_NUMBER))
            {
                CheckSize(reader, burstAccuracy.size());
                burstAccuracy.push_back(ModifierNumber(reader) / 100.0f);
            }
            break;
        case kBurstRecoveryTime: burstRecoveryTime = ModifierNumber(reader); break;
        case kBurstSpreadDelta: burstSpreadDelta = ModifierNumber(reader) * kModifierUnitsPerMetre; break;
        case kBurstSpreadCount: burstSpreadCount = reader.ReadInteger(); break;
        case kBurstSpreadWidth: burstSpreadWidth = ModifierNumber(reader) * kModifierUnitsPerMetre; break;
        case kRadiusFunction:
            radiusFunction.clear();
            while (reader.Peek(TOKEN_NUMBER))
            {
                CheckSize(reader, radiusFunction.size());
                const float x = ModifierNumber(reader);
                radiusFunction.emplace_back(x, ModifierNumber(reader));
            }
            SortByX(radiusFunction);
            break;
        case kRadiusTable:
            radiusTable.clear();
            while (reader.Peek(TOKEN_BLOCK_START))
            {
                CheckSize(reader, radiusTable.size());
                reader.ReadBlockStart();
                const float x = ModifierNumber(reader);
                radiusTable.emplace_back(x, ModifierNumber(reader));
                reader.ReadBlockEnd();
            }
            SortByX(radiusTable);
            break;
        default: Actor::UnexpectedToken(reader, kModifierSource);
        }
    }

    eResource* eModifier::CreateSameClass() const { return eReferenced::New<eModifier>(); }

    void eModifier::CopyFrom(const eResource& source, uint32_t requestFlags)
    {
        if (const auto* other = dynamic_cast<const eModifier*>(&source))
            CopyValues(*other);
    }

    void eModifier::CopyValues(const eModifier& o)
    {
        if (&o == this)
            return;
        radiusFunction = o.radiusFunction;
        radiusTable = o.radiusTable;
        spreadRadius = o.spreadRadius;
        spreadXYRatio = o.spreadXYRatio;
        spreadYAdjust = o.spreadYAdjust;
        spreadPower = o.spreadPower;
        burstAccuracy = o.burstAccuracy;
        burstRecoveryTime = o.burstRecoveryTime;
        burstSpreadDelta = o.burstSpreadDelta;
        burstSpreadCount = o.burstSpreadCount;
        burstSpreadWidth = o.burstSpreadWidth;
    }

    bool eModifier::operator==(const eModifier& o) const
    {
        return radiusFunction == o.radiusFunction && radiusTable == o.radiusTable && spreadRadius == o.spreadRadius &&
               spreadXYRatio == o.spreadXYRatio && spreadYAdjust == o.spreadYAdjust && spreadPower == o.spreadPower &&
               burstAccuracy == o.burstAccuracy && burstRecoveryTime == o.burstRecoveryTime && burstSpreadDelta == o.burstSpreadDelta &&
               burstSpreadCount == o.burstSpreadCount && burstSpreadWidth == o.burstSpreadWidth;
    }

    void eModifier::AssignChanged(const eModifier& ref, const eModifier& changed)
    {
        auto take = [](auto& mine, const auto& r, const auto& c) {
            if (!(r == c) && &mine != &c)
                mine = c;
        };
        take(radiusFunction, ref.radiusFunction, changed.radiusFunction);
        take(radiusTable, ref.radiusTable, changed.radiusTable);
        take(spreadRadius, ref.spreadRadius, changed.spreadRadius);
        take(spreadXYRatio, ref.spreadXYRatio, changed.spreadXYRatio);
        take(spreadYAdjust, ref.spreadYAdjust, changed.spreadYAdjust);
        take(spreadPower, ref.spreadPower, changed.spreadPower);
        take(burstAccuracy, ref.burstAccuracy, changed.burstAccuracy);
        take(burstRecoveryTime, ref.burstRecoveryTime, changed.burstRecoveryTime);
        take(burstSpreadDelta, ref.burstSpreadDelta, changed.burstSpreadDelta);
        take(burstSpreadCount, ref.burstSpreadCount, changed.burstSpreadCount);
        take(burstSpreadWidth, ref.burstSpreadWidth, changed.burstSpreadWidth);
    }
}
