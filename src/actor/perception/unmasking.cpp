#include "actor/perception/unmasking.h"

#include "actor/actor.h"
#include "core/report.h"
#include "data/sdl_keyword.h"
#include "data/sdl_reader.h"
#include "io/resource_name.h"
#include "scene/scene_services.h"
#include "text/format.h"

#include <cmath>
#include <functional>
#include <iterator>
#include <utility>

namespace Actor::Unmask
{
    namespace
    {
        constexpr const char* kUnmaskSource = "eActorUnmasking";
        // km/h to world units per millisecond.
        constexpr float kSpeedScale = 20000.0f / 3600000.0f;

        enum eKeyword : int32_t
        {
            kwProfile = 235,
            kwRule = 236,
            kwTrue = 238,
            kwAnd = 239,
            kwOr = 240,
            kwNot = 241,
            kwSkin = 242,
            kwItem = 243,
            kwPose = 244,
            kwExamine = 245,
            kwSpeed = 246,
            kwUnmask = 248,
            kwInstant = 249,
            kwRange = 250,
            kwTime = 251,
        };

        const eSDLKeyword* Keywords()
        {
            static eSDLKeyword* head = nullptr;
            static eSDLKeyword records[15];
            static const bool registered = [] {
                const std::pair<const char*, int32_t> words[] = {
                    {"Profile", kwProfile}, {"Rule", kwRule},         {"True", kwTrue},   {"And", kwAnd},   {"Or", kwOr},
                    {"Not", kwNot},         {"Skin", kwSkin},         {"Item", kwItem},   {"Pose", kwPose}, {"Examine", kwExamine},
                    {"Speed", kwSpeed},     {"Unmask", kwUnmask},     {"Instant", kwInstant}, {"Range", kwRange}, {"Time", kwTime},
                };
                for (size_t i = 0; i < std::size(words); ++i)
                    RegisterKeyword(&records[i], head, words[i].first, words[i].second);
                return true;
            }();
            (void)registered;
            return head;
        }

        std::vector<std::unique_ptr<eProfile>> profiles;

        // Distances and times a map could hold: beyond them the rate's arithmetic overflows.
        float ReadBounded(eSDLReader& reader, float limit)
        {
            const float value = ReadFiniteNumber(reader, kUnmaskSource);
            if (std::fabs(value) > limit)
                reader.ReportError(kUnmaskSource, 0, "number out of range");
            return value;
        }

        std::unique_ptr<eTerm> ReadTerm(eSDLReader& reader, size_t depth, size_t& count)
        {
            if (depth > kMaxTermDepth)
                reader.ReportError(kUnmaskSource, 0, "terms nested too deep");
            if (++count > kMaxTerms)
                reader.ReportError(kUnmaskSource, 0, "too many terms");
            reader.ReadBlockStart();
            int32_t keyword = reader.ReadKeyword();
            const bool negated = keyword == kwNot;
            if (negated)
                keyword = reader.ReadKeyword();
            std::unique_ptr<eTerm> term;
            const auto tagged = [&reader](auto made) {
                made->tags = eTags(reader.ReadString().c_str(), ' ');
                return made;
            };
            switch (keyword)
            {
                case kwTrue: term = std::make_unique<eTrueTerm>(); break;
                case kwAnd:
                case kwOr:
                {
                    std::unique_ptr<eMultiTerm> multi;
                    if (keyword == kwAnd)
                        multi = std::make_unique<eAndTerm>();
                    else
                        multi = std::make_unique<eOrTerm>();
                    while (reader.Peek(TOKEN_BLOCK_START))
                        multi->children.push_back(ReadTerm(reader, depth + 1, count));
                    term = std::move(multi);
                    break;
                }
                case kwSkin: term = tagged(std::make_unique<eSkinTerm>()); break;
                case kwItem: term = tagged(std::make_unique<eItemTerm>()); break;
                case kwPose: term = tagged(std::make_unique<ePoseTerm>()); break;
                case kwExamine:
                {
                    auto examine = std::make_unique<eExamineTerm>();
                    if (reader.Peek(TOKEN_STRING))
                        examine->tags = eTags(reader.ReadString().c_str(), ' ');
                    term = std::move(examine);
                    break;
                }
                case kwSpeed:
                {
                    auto speed = std::make_unique<eSpeedTerm>();
                    speed->threshold = ReadBounded(reader, 1e6f) * kSpeedScale;
                    term = std::move(speed);
                    break;
                }
                default: reader.ReportError(kUnmaskSource, 0, "unexpected token");
            }
            reader.ReadBlockEnd();
            term->negated = negated;
            return term;
        }

        void ReadRule(eSDLReader& reader, eRule& rule)
        {
            size_t count = 0;
            rule.term = ReadTerm(reader, 0, count);
            while (reader.Peek(TOKEN_BLOCK_START))
            {
                reader.ReadBlockStart();
                switch (reader.ReadKeyword())
                {
                    case kwInstant: rule.instantRange = ReadBounded(reader, 1e6f) * 20.0f; break;
                    case kwRange:
                        rule.rangeNear = ReadBounded(reader, 1e6f) * 20.0f;
                        rule.rangeFar = ReadBounded(reader, 1e6f) * 20.0f;
                        break;
                    case kwTime:
                        rule.timeNear = ReadBounded(reader, 1e6f) * 1000.0f;
                        rule.timeFar = ReadBounded(reader, 1e6f) * 1000.0f;
                        break;
                    default: reader.ReportError(kUnmaskSource, 0, "unexpected token");
                }
                reader.ReadBlockEnd();
            }
        }

        bool ReadFile(eSDLReader& reader, const std::string& name)
        {
            std::vector<std::unique_ptr<eProfile>> read;
            try
            {
                reader.PushKeywords(Keywords());
                while (reader.Peek(TOKEN_BLOCK_START))
                {
                    if (reader.ReadKeywordBlock() != kwProfile)
                        reader.ReportError(kUnmaskSource, 0, "unexpected token");
                    if (profiles.size() + read.size() >= kMaxProfiles)
                        reader.ReportError(kUnmaskSource, 0, "too many profiles");
                    auto profile = std::make_unique<eProfile>();
                    profile->name = reader.ReadString();
                    while (reader.Peek(TOKEN_BLOCK_START))
                    {
                        if (reader.ReadKeywordBlock() != kwRule)
                            reader.ReportError(kUnmaskSource, 0, "unexpected token");
                        if (profile->rules.size() >= kMaxRules)
                            reader.ReportError(kUnmaskSource, 0, "too many rules");
                        ReadRule(reader, profile->rules.emplace_back());
                        reader.ReadBlockEnd();
                    }
                    reader.ReadBlockEnd();
                    read.push_back(std::move(profile));
                }
                reader.Close();
            }
            catch (const eSDLError& error)
            {
                KV_WARNING(eFormat("Unmasking rules \"%1%\" refused: %2% (line %3%)").Arg(name).Arg(error.Message()).Arg(error.Line()).Text());
                return false;
            }
            for (auto& profile : read)
                profiles.push_back(std::move(profile));
            return true;
        }

        bool Opened(eSDLReader& reader, const std::string& name, const std::function<void()>& open)
        {
            try
            {
                open();
            }
            catch (const eSDLError& error)
            {
                KV_WARNING(eFormat("Unmasking rules \"%1%\" refused: %2%").Arg(name).Arg(error.Message()).Text());
                return false;
            }
            return ReadFile(reader, name);
        }
    }

    bool eAndTerm::Test(const eFacts& subject) const
    {
        for (const auto& child : children)
            if (!TestUnmaskTerm(*child, subject))
                return false;
        return true;
    }

    bool eOrTerm::Test(const eFacts& subject) const
    {
        for (const auto& child : children)
            if (TestUnmaskTerm(*child, subject))
                return true;
        return false;
    }

    bool eSkinTerm::Test(const eFacts& subject) const { return subject.skinTags && subject.skinTags->ContainsAll(tags); }

    bool eItemTerm::Test(const eFacts& subject) const
    {
        for (const eFacts::eItem& item : subject.items)
            if (item.shown && item.tags && item.tags->ContainsAll(tags))
                return true;
        return false;
    }

    bool ePoseTerm::Test(const eFacts& subject) const { return subject.poseTags && subject.poseTags->ContainsAll(tags); }

    bool eExamineTerm::Test(const eFacts& subject) const
    {
        if (!subject.examined)
            return false;
        return tags.empty() || (subject.examinePartnerTags && subject.examinePartnerTags->ContainsAll(tags));
    }

    void LoadUnmaskingRules()
    {
        eSDLReader reader(eSDLReader::ERROR_EXCEPTION);
        Opened(reader, "/set/unmasking.set", [&reader] { reader.OpenSigned(eResourceName("/set/unmasking.set"), "unmasking"); });
    }

    bool ReadUnmaskingRules(const std::string& text, const std::string& name)
    {
        eSDLReader reader(eSDLReader::ERROR_EXCEPTION);
        return Opened(reader, name, [&reader, &text] { reader.OpenText(text, "unmasking"); });
    }

    void ClearUnmaskingRules() { profiles.clear(); }

    const eProfile* FindUnmaskingProfile(const std::string& name)
    {
        for (const auto& profile : profiles)
            if (profile->name == name)
                return profile.get();
        return nullptr;
    }

    size_t UnmaskingProfileCount() { return profiles.size(); }

    const eProfile* UnmaskingProfileAt(int32_t index)
    {
        return index >= 0 && size_t(index) < profiles.size() ? profiles[size_t(index)].get() : nullptr;
    }

    bool TestUnmaskTerm(const eTerm& term, const eFacts& subject) { return term.Test(subject) != term.negated; }

    float UnmaskRate(const eProfile& profile, const GenericVec3& observer, const eFacts& subject, float dt)
    {
        const float c = Distance(observer, subject.position);
        float sum = 0.0f;
        for (const eRule& rule : profile.rules)
        {
            if (!rule.term || !TestUnmaskTerm(*rule.term, subject))
                continue;
            if (c < rule.instantRange)
            {
                sum += 100.0f;
                continue;
            }
            if (c > rule.rangeFar)
                continue;
            // A time of 0 from a file is no rate at all, not a division by zero.
            const float g0 = rule.timeNear > 0.0f ? 100.0f / rule.timeNear * dt : 0.0f;
            const float g1 = rule.timeFar > 0.0f ? 100.0f / rule.timeFar * dt : 0.0f;
            if (c <= rule.rangeNear)
                sum += g0;
            else if (c >= rule.rangeFar)
                sum += g1;
            else
                sum += g0 + (g1 - g0) * (c - rule.rangeNear) / (rule.rangeFar - rule.rangeNear);
        }
        return sum;
    }

    eFactSources& FactSources()
    {
        static eFactSources sources;
        return sources;
    }

    eFacts GatherUnmaskFacts(const eActor& actor)
    {
        eFacts facts;
        facts.position = actor.placement.o;
        if (FactSources().describe)
            FactSources().describe(actor, facts);
        return facts;
    }

    void InstallUnmaskingServices()
    {
        Scene::SetServiceHook(Scene::eService::LoadUnmaskingRules, [](const char*) { LoadUnmaskingRules(); });
        Scene::SetServiceHook(Scene::eService::ClearUnmaskingRules, [](const char*) { ClearUnmaskingRules(); });
    }
}
