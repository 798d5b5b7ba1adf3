#pragma once
// Damage effects: what keeps acting after the moment it was caused (a blast wave, a fire, a flash,
// a shaped-charge jet). A description (eEffectDesc) holds the parameters as a data file gives them
// and belongs to whoever declared it (an item definition, an action, a command); Apply makes a
// running effect (eEffect) at a place, which carries its own copy of the description and is stepped
// by the damage step (damage_settings.h) until it reports that it is done.
//
// The kinds' own behaviour lands with the blast wave, fire, jet and flash; until then their
// descriptions keep their body blocks as read (and write them back unchanged), and their effects
// end at their first step. Everything runs on the "quant" thread; descriptions are read-only
// after loading.

#include "data/resource.h"
#include "scene/scene_files.h"
#include "scene/unit_ref.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class eSDLReader;
class eSDLWriter;

namespace Damage
{
    class eEffect;

    enum eEffectKind : int32_t
    {
        kKindNone = -1,
        kProjective = 0,
        kHealth = 1,
        kBlastwave = 2,
        kFire = 3,
        kFlash = 4,
        kCumulative = 5,
    };

    class eEffectDesc
    {
    public:
        virtual ~eEffectDesc() = default;
        virtual int32_t Kind() const { return kKindNone; }
        // Makes the running effect, copies the attack into it, places and starts it, and hands it
        // to the active list.
        virtual void Apply(const float position[3], const float direction[3], const Scene::eAttackRef& attack) const;
        // A new running effect (count 1) holding a copy of this description; null when the kind
        // has none.
        virtual eEffect* CreateEffect() const { return nullptr; }
        virtual std::unique_ptr<eEffectDesc> Clone() const = 0;
        virtual float Radius() const { return 0.0f; }
        virtual float GroundInteractionRadius() const { return 1.0f; }
        virtual std::string Describe() const { return {}; }
        virtual void ReadBody(eSDLReader& reader) {}
        virtual void WriteBody(eSDLWriter& writer) const {}
        // The table kind the description is written under (the cumulative one reports no Kind).
        virtual int32_t TableKind() const { return Kind(); }

        std::string ToString() const;
    };

    class eEffect : public eResource
    {
    public:
        eEffect();
        void Write(eSDLWriter& writer, const eResource* prototype) override;
        void ReadBlock(int32_t phase, eSDLReader& reader) override;

        virtual void Start() {}
        virtual const eEffectDesc* Desc() const { return nullptr; }
        virtual bool Step() { return false; }
        virtual void Paint(void* context) {}

        Scene::eAttackRef attack;
        float position[3] = {0.0f, 0.0f, 0.0f};
        uint32_t serial = 0;
        bool shown = false;

        static constexpr int32_t kAttack = 56;
        static constexpr int32_t kPosition = 57;
    };

    // Reads the kind name and the description's body; the caller owns the result. "Unknown damage
    // effect type" for a name outside the table, "Unsupported damage effect" for "projective" and
    // "health" (errors of the reader's mode).
    std::unique_ptr<eEffectDesc> CreateEffectDesc(eSDLReader& reader);
    void WriteEffectDesc(const eEffectDesc& desc, eSDLWriter& writer);
    // Case-insensitive; -1 for a name not in the table.
    int32_t EffectKindByName(const std::string& name);
    // Null for a number outside the table.
    const char* EffectKindName(int32_t kind);
    // The serial the next effect takes minus one (restarts with the quant clock).
    uint32_t LastEffectSerial();
}
