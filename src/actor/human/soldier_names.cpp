#include "actor/human/soldier_names.h"

#include <algorithm>
#include <optional>
#include <set>

#include "core/report.h"
#include "l10n/localization_manager.h"
#include "text/format.h"
#include "text/randomizer.h"
#include "text/text_utils.h"
#include "text/unicode_string.h"

namespace Human
{
    namespace
    {
        constexpr const char* kPrefix = "names/";

        std::string Lower(std::string text)
        {
            for (char& c : text)
                c = AsciiLower(c);
            return text;
        }

        bool Inside(int32_t index, size_t size) { return index >= 0 && size_t(index) < size; }

        void Unname(eHuman& human) { human.nameId = eHuman::eNameId{}; }
    }

    eNameGenerator& eNameGenerator::Instance()
    {
        static eNameGenerator generator;
        return generator;
    }

    void eNameGenerator::Load()
    {
        Text::eLocalizationManager& manager = Text::eLocalizationManager::Instance();
        std::set<eTag> tags;
        manager.AllKeys(tags);
        // Keys are walked in byte order of their text, which the tags' own order is not.
        std::vector<std::string> keys;
        for (const eTag& tag : tags)
            if (std::string key = Lower(tag.ToString()); key.rfind(kPrefix, 0) == 0)
                keys.push_back(std::move(key));
        std::sort(keys.begin(), keys.end());
        for (const std::string& key : keys)
        {
            const std::string rest = key.substr(std::char_traits<char>::length(kPrefix));
            const size_t first = rest.find("/first");
            const size_t last = first == std::string::npos ? rest.find("/last") : std::string::npos;
            if (first == std::string::npos && last == std::string::npos)
                continue;
            eLists& entry = lists[eTag(rest.substr(0, first != std::string::npos ? first : last))];
            std::vector<std::string>& list = first != std::string::npos ? entry.first : entry.last;
            const std::optional<eUnicodeString> text = manager.Find(eTag(key));
            if (!text)
                continue;
            for (std::string& name : SplitText(text->Utf8(), "\n"))
                list.push_back(std::move(name));
        }
        loaded = 1;
        generatorState = 0x12345678u;
    }

    void eNameGenerator::Clear()
    {
        lists.clear();
        handedOut.clear();
        loaded = 0;
        generatorState = 0;
    }

    const eNameGenerator::eLists* eNameGenerator::ListsOf(const eTag& nationality) const
    {
        const auto found = lists.find(nationality);
        return found == lists.end() ? nullptr : &found->second;
    }

    int32_t eNameGenerator::Validate(const eHuman::eNameId& name, const eTag& nationality)
    {
        const eLists* entry = ListsOf(nationality);
        if (!entry)
            return 1;
        if (!Inside(name.first, entry->first.size()) || !Inside(name.last, entry->last.size()))
            return 2;
        if (!handedOut[nationality].insert({name.first, name.last}).second)
            return 3;
        return 0;
    }

    eHuman::eNameId eNameGenerator::Allocate(const eTag& nationality)
    {
        eHuman::eNameId none;
        const eLists* entry = ListsOf(nationality);
        if (!entry)
            return none;
        // A generator of its own, so that naming never moves the synchronised sequence.
        XRnd::eRandomizer random(generatorState);
        const uint32_t f = uint32_t(entry->first.size()), l = uint32_t(entry->last.size());
        const uint32_t b = f ? random.Next() % f : 0;
        const uint32_t c = l ? random.Next() % l : 0;
        generatorState = random.Seed();
        std::set<std::pair<int32_t, int32_t>>& used = handedOut[nationality];
        for (uint32_t i = 0; i < f; ++i)
            for (uint32_t j = 0; j < l; ++j)
            {
                const std::pair<int32_t, int32_t> pair{int32_t((b + i) % f), int32_t((c + j) % l)};
                if (used.insert(pair).second)
                    return {pair.first, pair.second, 1};
            }
        return none;
    }

    void eNameGenerator::Release(const eHuman::eNameId& name, const eTag& nationality)
    {
        if (const auto found = handedOut.find(nationality); found != handedOut.end())
            found->second.erase({name.first, name.last});
    }

    void NameAssign(eHuman& human, const eHuman::eNameId& request)
    {
        if (request.first != -1 && request.last != -1)
            human.nameId = request;
        eNameGenerator& generator = eNameGenerator::Instance();
        const bool wasSet = human.nameId.first != -1 && human.nameId.last != -1;
        switch (generator.Validate(human.nameId, human.nationality))
        {
        case 0: return;
        case 1: Unname(human); return;
        case 2:
            if (wasSet)
                WarningString(eReportPlace{"eHumanNamer", 377},
                              eFormat("Incorrect name for %1%, trying to reassign").Arg(DescribeEntity(&human)).Text());
            break;
        default:
            if (!human.nameId.unique)
                return;
            WarningString(eReportPlace{"eHumanNamer", 383}, eFormat("Name \"%1%\" for %2% already assigned, trying to reassign")
                                                                  .Arg(GetSoldierName(human))
                                                                  .Arg(DescribeEntity(&human))
                                                                  .Text());
            break;
        }
        human.nameId = generator.Allocate(human.nationality);
        if (human.nameId.first == -1)
            WarningString(eReportPlace{"eHumanNamer", 395}, eFormat("Can't allocate name for %1%").Arg(DescribeEntity(&human)).Text());
    }

    void NameReassign(eHuman& human, const eHuman::eNameId& request, const std::vector<eHuman*>& others)
    {
        if (request.first == -1 || request.last == -1)
        {
            // The description is the argument of the message, which a bare format would drop.
            WarningString(eReportPlace{"eHumanNamer", 426}, "Can't change name for human : " + DescribeEntity(&human));
            return;
        }
        NameRelease(human);
        std::vector<eHuman*> displaced;
        for (eHuman* other : others)
            if (other && other != &human && other->nationality == human.nationality && other->nameId.first == request.first &&
                other->nameId.last == request.last && other->nameId.unique)
            {
                WarningString(eReportPlace{"eHumanNamer", 438}, eFormat("Reassigning name \"%1%\" for human : %2%")
                                                                      .Arg(GetSoldierName(*other))
                                                                      .Arg(DescribeEntity(other))
                                                                      .Text());
                NameRelease(*other);
                displaced.push_back(other);
            }
        NameAssign(human, request);
        for (eHuman* other : displaced)
            NameAssign(*other, eHuman::eNameId{});
    }

    void NameRelease(eHuman& human)
    {
        eNameGenerator::Instance().Release(human.nameId, human.nationality);
        Unname(human);
    }

    std::string GetSoldierName(const eHuman& human)
    {
        if (human.nameId.first == -1 || human.nameId.last == -1)
            return "";
        const eNameGenerator::eLists* entry = eNameGenerator::Instance().ListsOf(human.nationality);
        if (!entry)
            return " ";
        auto part = [](const std::vector<std::string>& list, int32_t index) { return Inside(index, list.size()) ? list[size_t(index)] : std::string(); };
        return part(entry->first, human.nameId.first) + " " + part(entry->last, human.nameId.last);
    }
}
