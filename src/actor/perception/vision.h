#pragma once
// Visions: the named, shared settings of how an eye sees: its horizontal and vertical field, its base
// radius, the distance within which soft cover hides nothing ("uncover"), an optional widened field,
// and a rule tree that scales the radius by the state of the subject looked at (stance, stillness,
// firing, cover, tags). Custom terms and the two reference term lists come from
// "/set/vision/settings.set", the predefined visions from "/set/vision/vision.set"; both load in the
// game-settings step "settings:visions", before any entity definition (visors find visions by name
// while they are read), and are read-only while a battle runs.
//
// Either file may come from a mod: a broken one is refused with a warning naming it and its line,
// and the visions stay as the files before it left them (none when the settings fail).
//
//     const Actor::eVision* eyes = Actor::FindVision("eyes");
//     float range = eyes->RangeFor({actor, seenBefore});

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/referenced.h"
#include "geometry/vector.h"
#include "text/tag.h"

class eActor;
class eSDLReader;

namespace Actor
{
    // Term ids of the files' ten fixed names; custom terms follow from kFirstCustomTerm.
    enum eVisionTermId : uint32_t
    {
        TERM_STILL = 0,
        TERM_STAND,
        TERM_SQUAT,
        TERM_CRAWL,
        TERM_STEALTH,
        TERM_FIRING,
        TERM_COVER,
        TERM_VISIBLE,
        TERM_ACTOR,
        TERM_BREED,
        kFirstCustomTerm = 10,
    };

    struct eVisionTerm
    {
        std::string name;
        uint32_t property = 0;
        eTag value;
    };

    struct eVisionSettings
    {
        std::vector<eVisionTerm> customTerms;
        std::vector<uint32_t> humanTerms;
        std::vector<uint32_t> vehicleTerms;
    };

    struct eVisionRule
    {
        uint32_t term = 0;
        float factor = 0.0f;
        int32_t next = -1;
        uint8_t leaf = 1;
    };

    struct eVisionMod
    {
        uint32_t term = 0;
        float factor = 0.0f;
    };

    // What the terms ask of a subject, gathered once per range question (GatherVisionFacts), so
    // that the rules can be evaluated without an actor in tests and tools.
    struct eVisionFacts
    {
        bool still = false;
        // 0 standing, 1 lying, 2 squatting, 3 swimming.
        int32_t posture = 0;
        bool human = false;
        bool stealth = false;
        bool firing = false;
        bool inCover = false;
        bool visible = false;
        const eTags* actorTags = nullptr;
        const eTags* weaponTags = nullptr;
        const eTags* breedTags = nullptr;
        GenericVec3 position;
    };

    struct eVisionSubject
    {
        const eActor* actor = nullptr;
        bool visible = false;
    };

    class eVision : public eReferenced
    {
    public:
        using ePredicate = std::function<bool(uint32_t term)>;

        // The parameter blocks of one vision at the reader's position (the predefined list and
        // inline visions of visors).
        void Read(eSDLReader& reader);
        float Evaluate(const ePredicate& predicate) const;
        float RangeFor(const eVisionSubject& subject) const;
        float RangeFor(const eVisionFacts& facts) const;
        void UpdateRanges();

        eTag name;
        float maxRange = 0.0f;
        float humanRange = 0.0f;
        float vehicleRange = 0.0f;
        float uncover = 0.0f;
        float h_fov = 0.0f;
        float v_fov = 0.0f;
        float radius = 0.0f;
        std::vector<eVisionRule> rules;
        std::vector<eVisionMod> mods;
        bool wide = false;
        float curvePower = 1.0f;
    };

    // Limits no shipped file comes near: a mod beyond them is refused as broken.
    constexpr size_t kMaxVisionRules = 4096;
    constexpr size_t kMaxVisionRuleDepth = 32;
    constexpr size_t kMaxVisionMods = 256;
    constexpr size_t kMaxVisionTerms = 1024;
    constexpr size_t kMaxVisions = 1024;

    // What the environment and the lights tell the range of unlit subjects at night. Until the
    // environment installs its own, it is always day.
    struct eVisionEnvironment
    {
        bool daylight = true;
        bool lightning = false;
        float nightFactor = 0.13f;
        // Whether some light lights the point above the threshold (none: nothing is lit).
        std::function<bool(const GenericVec3& point, float threshold)> isLit;
    };
    eVisionEnvironment& VisionEnvironment();

    void LoadVisions();
    // The same from texts (tests, tools); the names are used in warnings. False when one is refused.
    bool ReadVisions(const std::string& settings, const std::string& visions, const std::string& settingsName = "settings.set",
                     const std::string& visionsName = "vision.set");
    void ClearVisions();
    eVision* FindVision(const eTag& name);
    const std::vector<eVision*>& PredefinedVisions();
    const eVisionSettings& VisionSettings();

    bool IsVisionTermTrue(const eVisionFacts& facts, uint32_t term);
    bool IsHumanReferenceTerm(uint32_t term);
    bool IsVehicleReferenceTerm(uint32_t term);
    eVisionFacts GatherVisionFacts(const eVisionSubject& subject);
}
