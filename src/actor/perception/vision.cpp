#include "actor/perception/vision.h"

#include "actor/actor.h"
#include "actor/actor_conditions.h"
#include "actor/item/stuff.h"
#include "actor/weapon/weapon_stuff.h"
#include "actor/weapon/weaponry.h"
#include "base/quant_control.h"
#include "core/report.h"
#include "data/sdl_reader.h"
#include "io/resource_name.h"
#include "text/format.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace Actor
{
    namespace
    {
        constexpr const char* kVisionSource = "eActorVision";
        constexpr float kDegree = std::numbers::pi_v<float> / 180.0f;
        constexpr float kWorldScale = 20.0f;
        // Far beyond any map: ranges past it only overflow the cell walks' arithmetic.
        constexpr float kMaxRange = 1e7f;

        const char* const kTermNames[kFirstCustomTerm] = {"still",  "stand", "squat",   "crawl", "stealth",
                                                          "firing", "cover", "visible", "actor", "breed"};

        eVisionSettings settings;
        std::vector<eVision*> visions;

        uint32_t ResolveTerm(eSDLReader& reader, const eVisionSettings& in)
        {
            const std::string name = reader.ReadIdentifier(true);
            for (uint32_t i = 0; i < kFirstCustomTerm; ++i)
                if (name == kTermNames[i])
                    return i;
            for (size_t i = 0; i < in.customTerms.size(); ++i)
                if (in.customTerms[i].name == name)
                    return uint32_t(kFirstCustomTerm + i);
            reader.ReportError(kVisionSource, 0, "incorrect property");
        }

        float ReadBounded(eSDLReader& reader, float limit)
        {
            const float value = ReadFiniteNumber(reader, kVisionSource);
            if (std::fabs(value) > limit)
                reader.ReportError(kVisionSource, 0, "number out of range");
            return value;
        }

        void ReadSettingsFile(eSDLReader& reader, eVisionSettings& out)
        {
            while (reader.Peek(TOKEN_BLOCK_START))
            {
                reader.ReadBlockStart();
                const std::string key = reader.ReadIdentifier(true);
                if (key == "terms")
                {
                    while (reader.Peek(TOKEN_BLOCK_START))
                    {
                        reader.ReadBlockStart();
                        std::string name = reader.ReadIdentifier(true);
                        for (const eVisionTerm& term : out.customTerms)
                            if (term.name == name)
                                reader.ReportError(kVisionSource, 0, " custom term \"" + name + "\" already defined");
                        if (out.customTerms.size() >= kMaxVisionTerms)
                            reader.ReportError(kVisionSource, 0, "too many terms");
                        const uint32_t property = ResolveTerm(reader, out);
                        const eTag value(reader.ReadString());
                        out.customTerms.push_back({std::move(name), property, value});
                        reader.ReadBlockEnd();
                    }
                }
                else if (key == "ranges")
                {
                    while (reader.Peek(TOKEN_BLOCK_START))
                    {
                        reader.ReadBlockStart();
                        const std::string kind = reader.ReadIdentifier(true);
                        std::vector<uint32_t>* list = kind == "human" ? &out.humanTerms : (kind == "vehicle" ? &out.vehicleTerms : nullptr);
                        if (!list)
                            reader.ReportError(kVisionSource, 0, "unexpected token");
                        while (reader.Peek(TOKEN_BLOCK_START))
                        {
                            if (list->size() >= kMaxVisionTerms)
                                reader.ReportError(kVisionSource, 0, "too many terms");
                            reader.ReadBlockStart();
                            list->push_back(ResolveTerm(reader, out));
                            reader.ReadBlockEnd();
                        }
                        reader.ReadBlockEnd();
                    }
                }
                else
                    reader.ReportError(kVisionSource, 0, "unexpected token");
                reader.ReadBlockEnd();
            }
        }

        void ReadRules(eSDLReader& reader, std::vector<eVisionRule>& rules, size_t depth)
        {
            if (depth > kMaxVisionRuleDepth)
                reader.ReportError(kVisionSource, 0, "rules nested too deep");
            while (reader.Peek(TOKEN_BLOCK_START))
            {
                if (rules.size() >= kMaxVisionRules)
                    reader.ReportError(kVisionSource, 0, "too many rules");
                reader.ReadBlockStart();
                const size_t index = rules.size();
                const uint32_t term = ResolveTerm(reader, settings);
                const float factor = ReadBounded(reader, 1e3f);
                rules.push_back({term, factor, -1, 1});
                if (reader.Peek(TOKEN_BLOCK_START))
                {
                    rules[index].leaf = 0;
                    ReadRules(reader, rules, depth + 1);
                }
                reader.ReadBlockEnd();
                if (reader.Peek(TOKEN_BLOCK_START))
                    rules[index].next = int32_t(rules.size());
            }
        }

        void ReleaseAll(std::vector<eVision*>& list)
        {
            for (eVision* vision : list)
                vision->Release();
            list.clear();
        }

        // The predefined visions of one file, committed only when the whole file reads.
        void ReadVisionFile(eSDLReader& reader)
        {
            std::vector<eVision*> read;
            try
            {
                while (reader.Peek(TOKEN_BLOCK_START))
                {
                    reader.ReadBlockStart();
                    const eTag name(reader.ReadString());
                    eVision* vision = nullptr;
                    for (eVision* listed : read)
                        if (listed->name == name)
                            vision = listed;
                    if (!vision)
                    {
                        if (read.size() >= kMaxVisions)
                            reader.ReportError(kVisionSource, 0, "too many visions");
                        vision = eReferenced::New<eVision>();
                        vision->name = name;
                        read.push_back(vision);
                    }
                    vision->Read(reader);
                    reader.ReadBlockEnd();
                }
                reader.Close();
            }
            catch (...)
            {
                ReleaseAll(read);
                throw;
            }
            visions = std::move(read);
        }

        bool Refused(const std::string& name, const eSDLError& error)
        {
            KV_WARNING(eFormat("Visions \"%1%\" refused: %2% (line %3%)").Arg(name).Arg(error.Message()).Arg(error.Line()).Text());
            return false;
        }

        template <class Open>
        bool ReadBoth(Open open, const std::string& settingsName, const std::string& visionsName)
        {
            ClearVisions();
            try
            {
                eSDLReader reader(eSDLReader::ERROR_EXCEPTION);
                open(reader, false);
                eVisionSettings read;
                ReadSettingsFile(reader, read);
                reader.Close();
                settings = std::move(read);
            }
            catch (const eSDLError& error)
            {
                return Refused(settingsName, error);
            }
            try
            {
                eSDLReader reader(eSDLReader::ERROR_EXCEPTION);
                open(reader, true);
                ReadVisionFile(reader);
            }
            catch (const eSDLError& error)
            {
                return Refused(visionsName, error);
            }
            return true;
        }
    }

    void eVision::Read(eSDLReader& reader)
    {
        radius = 0.0f;
        rules.clear();
        mods.clear();
        while (reader.Peek(TOKEN_BLOCK_START))
        {
            reader.ReadBlockStart();
            const std::string key = reader.ReadIdentifier(true);
            if (key == "h_fov")
                h_fov = ReadBounded(reader, 1e4f) * kDegree;
            else if (key == "v_fov")
                v_fov = ReadBounded(reader, 1e4f) * kDegree;
            else if (key == "radius")
                radius = ReadBounded(reader, kMaxRange / kWorldScale) * kWorldScale;
            else if (key == "uncover")
                uncover = ReadBounded(reader, kMaxRange / kWorldScale) * kWorldScale;
            else if (key == "wide")
            {
                wide = true;
                curvePower = ReadFiniteNumber(reader, kVisionSource);
                if (!(curvePower > 1.0f) || curvePower > 10.0f)
                    reader.ReportError(kVisionSource, 0, "Curve power should be in range (1..10]");
            }
            else if (key == "rules")
                ReadRules(reader, rules, 0);
            else if (key == "mods")
            {
                while (reader.Peek(TOKEN_BLOCK_START))
                {
                    if (mods.size() >= kMaxVisionMods)
                        reader.ReportError(kVisionSource, 0, "too many mods");
                    reader.ReadBlockStart();
                    const uint32_t term = ResolveTerm(reader, settings);
                    mods.push_back({term, ReadBounded(reader, 1e3f)});
                    reader.ReadBlockEnd();
                }
            }
            else
                reader.ReportError(kVisionSource, 0, "unexpected token");
            reader.ReadBlockEnd();
        }
        UpdateRanges();
        // Mods multiply: many large ones overflow what a cell walk can cover.
        if (!(std::fabs(maxRange) <= kMaxRange))
            reader.ReportError(kVisionSource, 0, "number out of range");
    }

    void eVision::UpdateRanges()
    {
        float m = 1.0f;
        for (const eVisionRule& rule : rules)
            m = std::max(m, rule.factor);
        for (const eVisionMod& mod : mods)
            if (mod.factor > 1.0f)
                m *= mod.factor;
        maxRange = m * radius;
        humanRange = Evaluate(&IsHumanReferenceTerm);
        vehicleRange = Evaluate(&IsVehicleReferenceTerm);
    }

    float eVision::Evaluate(const ePredicate& predicate) const
    {
        float x = 1.0f;
        // Each step moves forward through the flat tree (a child follows its parent, a sibling's
        // index is above its own), so the walk ends within the vector's size.
        for (size_t i = 0; i < rules.size();)
        {
            const eVisionRule& rule = rules[i];
            if (predicate(rule.term))
            {
                x = rule.factor;
                if (rule.leaf)
                    break;
                ++i;
            }
            else
            {
                if (rule.next < 0 || size_t(rule.next) <= i)
                    break;
                i = size_t(rule.next);
            }
        }
        for (const eVisionMod& mod : mods)
            if (predicate(mod.term))
                x *= mod.factor;
        return x * radius;
    }

    float eVision::RangeFor(const eVisionFacts& facts) const
    {
        const float r = Evaluate([&facts](uint32_t term) { return IsVisionTermTrue(facts, term); });
        const eVisionEnvironment& environment = VisionEnvironment();
        if (environment.daylight || environment.lightning)
            return r;
        if (environment.isLit && environment.isLit(facts.position, 0.05f))
            return r;
        return r * environment.nightFactor;
    }

    float eVision::RangeFor(const eVisionSubject& subject) const { return RangeFor(GatherVisionFacts(subject)); }

    eVisionEnvironment& VisionEnvironment()
    {
        static eVisionEnvironment environment;
        return environment;
    }

    bool IsVisionTermTrue(const eVisionFacts& facts, uint32_t term)
    {
        switch (term)
        {
            case TERM_STILL: return facts.still;
            case TERM_STAND: return facts.posture == 0;
            case TERM_SQUAT: return facts.posture == 2;
            case TERM_CRAWL: return facts.posture == 1 || facts.posture == 3;
            case TERM_STEALTH: return facts.human && facts.stealth;
            case TERM_FIRING: return facts.firing;
            case TERM_COVER: return facts.inCover;
            case TERM_VISIBLE: return facts.visible;
            case TERM_ACTOR:
            case TERM_BREED: return false;
            default: break;
        }
        const size_t index = term - kFirstCustomTerm;
        if (index >= settings.customTerms.size())
            return false;
        const eVisionTerm& custom = settings.customTerms[index];
        const auto carries = [&custom](const eTags* tags) { return tags && tags->Contains(custom.value); };
        switch (custom.property)
        {
            case TERM_FIRING: return facts.firing && carries(facts.weaponTags);
            case TERM_ACTOR: return carries(facts.actorTags);
            case TERM_BREED: return facts.human && carries(facts.breedTags);
            default: return false;
        }
    }

    bool IsHumanReferenceTerm(uint32_t term)
    {
        return std::find(settings.humanTerms.begin(), settings.humanTerms.end(), term) != settings.humanTerms.end();
    }

    bool IsVehicleReferenceTerm(uint32_t term)
    {
        return std::find(settings.vehicleTerms.begin(), settings.vehicleTerms.end(), term) != settings.vehicleTerms.end();
    }

    eVisionFacts GatherVisionFacts(const eVisionSubject& subject)
    {
        eVisionFacts facts;
        facts.visible = subject.visible;
        const eActor* actor = subject.actor;
        if (!actor)
            return facts;
        facts.position = actor->placement.o;
        facts.still = actor->HasState(eGameEntity::AT_REST);
        facts.human = actor->IsHuman();
        const eActorConditionFacts& owned = ActorConditionFacts();
        facts.posture = owned.posture ? owned.posture(*actor) : 0;
        facts.inCover = owned.coverType && owned.coverType(*actor) > 0;
        facts.actorTags = &actor->tags;
        if (actor->HasRealWeaponry())
        {
            const eWeaponry& weaponry = actor->Weaponry();
            facts.firing = weaponry.lastShotStuff && Core::CurrentQuant() - weaponry.lastShotTime < 1000;
            if (weaponry.lastShotStuff)
                facts.weaponTags = &weaponry.lastShotStuff->IdentityTags();
        }
        return facts;
    }

    void LoadVisions()
    {
        ReadBoth(
            [](eSDLReader& reader, bool second) {
                if (second)
                    reader.OpenSigned(eResourceName("/set/vision/vision.set"), "visions");
                else
                    reader.OpenResource(eResourceName("/set/vision/settings.set"));
            },
            "/set/vision/settings.set", "/set/vision/vision.set");
    }

    bool ReadVisions(const std::string& settingsText, const std::string& visionsText, const std::string& settingsName, const std::string& visionsName)
    {
        return ReadBoth(
            [&](eSDLReader& reader, bool second) {
                if (second)
                    reader.OpenText(visionsText, "visions");
                else
                    reader.OpenText(settingsText);
            },
            settingsName, visionsName);
    }

    void ClearVisions()
    {
        settings = {};
        ReleaseAll(visions);
    }

    eVision* FindVision(const eTag& name)
    {
        for (eVision* vision : visions)
            if (vision->name == name)
                return vision;
        return nullptr;
    }

    const std::vector<eVision*>& PredefinedVisions() { return visions; }
    const eVisionSettings& VisionSettings() { return settings; }
}
