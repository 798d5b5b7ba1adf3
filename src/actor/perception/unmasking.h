#pragma once
// Unmasking rules: how fast an observer sees through a unit disguised as the other side. A sensor
// with an unmasking profile adds, at each look-around that sees a disguised subject, the gain of
// every rule of its profile whose term holds (uniform, carried items, pose, speed, examination);
// at 100 the subject is unmasked. A rate falls linearly from its near to its far range, and a
// subject within the instant range is unmasked at once.
//
// Profiles come from "/set/unmasking.set", appended by the scene slot "LoadUnmaskingRules" at scene
// creation and deleted by "ClearUnmaskingRules" at its destruction; sensors keep plain pointers to
// them while the scene lives. The file may come from a mod: a broken one is refused whole with a
// warning naming it and its line.
//
//     const Actor::Unmask::eProfile* profile = Actor::Unmask::FindUnmaskingProfile("spy");
//     progress += Actor::Unmask::UnmaskRate(*profile, observerPosition, facts, elapsedQuants);

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "geometry/vector.h"
#include "text/tag.h"

class eActor;
class eSDLReader;

namespace Actor::Unmask
{
    // What the terms ask of a subject, gathered once per look-around (GatherUnmaskFacts).
    struct eFacts
    {
        // The tags of the prototype entity of a human's skin; null when there is none.
        const eTags* skinTags = nullptr;
        struct eItem
        {
            const eTags* tags = nullptr;
            // In a holder (in hand, worn, slung), or its world entity is flagged shown.
            bool shown = false;
        };
        std::vector<eItem> items;
        const eTags* poseTags = nullptr;
        bool examined = false;
        // The actor on the other side of the examination.
        const eTags* examinePartnerTags = nullptr;
        // World units per millisecond.
        float speed = 0.0f;
        GenericVec3 position;
    };

    class eTerm
    {
    public:
        virtual ~eTerm() = default;
        virtual bool Test(const eFacts& subject) const = 0;

        bool negated = false;
    };

    class eTrueTerm : public eTerm
    {
    public:
        bool Test(const eFacts&) const override { return true; }
    };

    class eMultiTerm : public eTerm
    {
    public:
        std::vector<std::unique_ptr<eTerm>> children;
    };

    class eAndTerm : public eMultiTerm
    {
    public:
        bool Test(const eFacts& subject) const override;
    };

    class eOrTerm : public eMultiTerm
    {
    public:
        bool Test(const eFacts& subject) const override;
    };

    // The terms that compare the subject with a list of tags.
    class eTaggedTerm : public eTerm
    {
    public:
        eTags tags;
    };

    class eSkinTerm : public eTaggedTerm
    {
    public:
        bool Test(const eFacts& subject) const override;
    };

    class eItemTerm : public eTaggedTerm
    {
    public:
        bool Test(const eFacts& subject) const override;
    };

    class ePoseTerm : public eTaggedTerm
    {
    public:
        bool Test(const eFacts& subject) const override;
    };

    class eExamineTerm : public eTaggedTerm
    {
    public:
        bool Test(const eFacts& subject) const override;
    };

    class eSpeedTerm : public eTerm
    {
    public:
        bool Test(const eFacts& subject) const override { return subject.speed > threshold; }
        float threshold = 0.0f;
    };

    struct eRule
    {
        std::unique_ptr<eTerm> term;
        float timeNear = 1000.0f;
        float timeFar = 5000.0f;
        float rangeNear = 20.0f;
        float rangeFar = 100.0f;
        float instantRange = 0.0f;
    };

    struct eProfile
    {
        std::string name;
        std::vector<eRule> rules;
    };

    // Limits no shipped file comes near: a mod beyond them is refused as broken.
    constexpr size_t kMaxProfiles = 1024;
    constexpr size_t kMaxRules = 1024;
    constexpr size_t kMaxTerms = 4096;
    constexpr size_t kMaxTermDepth = 32;

    void LoadUnmaskingRules();
    // The same from text (tests, tools); the name is used in warnings. False when refused.
    bool ReadUnmaskingRules(const std::string& text, const std::string& name);
    void ClearUnmaskingRules();
    const eProfile* FindUnmaskingProfile(const std::string& name);
    size_t UnmaskingProfileCount();
    const eProfile* UnmaskingProfileAt(int32_t index);

    bool TestUnmaskTerm(const eTerm& term, const eFacts& subject);
    // The progress gained over dt milliseconds of sight from the observer's eye.
    float UnmaskRate(const eProfile& profile, const GenericVec3& observer, const eFacts& subject, float dt);

    // How the subsystems that own skins, items, poses and examinations describe an actor; until
    // they install theirs, an actor shows only its position.
    struct eFactSources
    {
        void (*describe)(const eActor& actor, eFacts& facts) = nullptr;
    };
    eFactSources& FactSources();
    eFacts GatherUnmaskFacts(const eActor& actor);
    void InstallUnmaskingServices();
}
