#pragma once
// Damage components: vehicles and other actors take damage part by part. Each component (an
// engine, a turret, a track, the "body") has a break pool and a destruction pool, a state out of
// "work", "broken" and "destroyed", and a repair time. A change of state raises "repair", "break"
// or "destroy" on the actor, notifies it (notification 26), and at the actor's next step swaps the
// part's looks for those of the definition named with "_x" (broken) or "_xx" (destroyed).
//
// The categories of "/set/component.set" are loaded with the game data sets while no scene runs;
// the components themselves change on the simulation thread (damage, actions, the actor's step).
// The shared part of a component (tags, repair time and order) belongs to the prototype and every
// actor copied from it.

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/referenced.h"
#include "text/tag.h"

class eActor;
class eGameEntity;
class eResourceName;
class eSDLReader;
class eView;
struct eSDLKeyword;
class eSDLWriter;
namespace Entity
{
    class eVolume;
}
namespace Interaction
{
    class eInfo;
}

namespace Actor
{
    enum eComponentState : int32_t
    {
        COMPONENT_WORK = 0,
        COMPONENT_BROKEN = 1,
        COMPONENT_DESTROYED = 2,
    };
    // "unexpected token", with the reporting place's name.
    [[noreturn]] void UnexpectedToken(eSDLReader& reader, const char* source);
    // The id of the next token when it is a word of the list (consumed), else 0 (left unread).
    int32_t ReadKeywordOf(eSDLReader& reader, const eSDLKeyword* keywords);
    // The keyword that opens one block of a resource's body, on the resource's own list; 0 for a
    // block of the base class's and in the passes around the body (phase < 0), which the base
    // class then takes, so that one switch serves every pass.
    int32_t BodyKeyword(int32_t phase, eSDLReader& reader, const eSDLKeyword* keywords);

    // Case-insensitive; -1 for a name not in the table.
    int32_t ComponentStateByName(const std::string& name);
    const char* ComponentStateName(int32_t state);

    struct eComponentParams
    {
        float hp = 0.0f;
        float hpBroken = 0.0f;
        float armorDamageModifier = 1.0f;

        void Read(eSDLReader& reader);
    };

    // Categories by name (byte order), filled from "/set/component.set".
    void LoadComponentCategories();
    void ClearComponentCategories();
    const eComponentParams* FindComponentCategory(const std::string& name);
    bool HasComponentCategory(const std::string& name);

    class eComponent;

    // The Perks block of an actor definition.
    struct eComponentPerks
    {
        std::map<std::string, eComponentParams> byName;
        std::map<std::string, eComponentParams> byTag;
        float blastwaveModifier = 1.0f;

        void Read(eSDLReader& reader);
        const eComponentParams* Find(const eComponent& component) const;
        std::pair<float, float> Health(const eComponent& component) const;
        float ArmorDamageModifier(const eComponent& component) const;
    };

    // The part shared by a prototype's component and every copy of it.
    class eComponentGeneric : public eReferenced
    {
    public:
        ~eComponentGeneric() override;

        eTags tags;   // the first tag is the component's name
        int32_t repairTime = 0;
        int32_t repairOrder = 0;
        bool viewLookedUp = false;
        eView* hudView = nullptr;   // one counted reference, or none

        const eTag& Name() const;
        // The HUD's picture of the component: "<folder>/<name>.mtl" when the repository has it. Looked
        // up once for all actors sharing this part; later calls answer the first result.
        eView* HudView(const eActor& actor, const std::string& folder);
    };

    class eComponent
    {
    public:
        eComponent() = default;
        eComponent(const eComponent& other);
        eComponent& operator=(const eComponent& other);
        ~eComponent();

        const eTag& Name() const;
        // Break pool first, the overflow from the destruction pool; answers the last pool's
        // unclamped value.
        float TakeDamage(float damage);
        void SetState(int32_t newState, const Interaction::eInfo* info);
        int32_t RepairTimeNeeded() const;
        void ScaleHealth(float factor);
        void SetMaxHealth(float hp, float hpBroken);
        // The owner's first volume bound to this component, or null.
        Entity::eVolume* FindBoundVolume() const;
        // Swaps the looks after a state change (the actor's step runs it).
        void UpdateView();
        // The hit points in effect: the destruction pool once the break pool is spent (when there
        // is one), else the break pool.
        float ShownHitPoints() const;
        void ReadState(eSDLReader& reader);
        void WriteState(eSDLWriter& writer, const eComponent* prototype) const;

        eComponentGeneric* generic = nullptr;
        eActor* owner = nullptr;
        int32_t repairTimeLeft = 0;
        float health = 0.0f;
        float healthBroken = 0.0f;
        float maxHealth = 0.0f;
        float maxHealthBroken = 0.0f;
        int32_t state = COMPONENT_WORK;
        bool beingRepaired = false;
        bool viewChangePending = false;
        // Set by definitions and actions; summarised by the actor's step.
        bool firstFlag = false;

    private:
        void ApplyState(int32_t newState, const Interaction::eInfo* info);
        void TakeDamagedVolumes(eGameEntity& damaged);
    };

    // The actor's components with their summaries and perks.
    struct eComponentList
    {
        std::vector<eComponent> components;
        bool updatePending = false;
        bool damaged = false;
        bool firstFlag = false;
        eComponentPerks perks;
    };

    eComponent* FindComponent(eComponentList& list, const eTag& name);
    void AddComponent(eComponent& record, const eTag& name);
    void ClearComponents(eComponentList& list);
    void CopyComponents(eComponentList& list, const eComponentList& prototype);
    void BindComponents(eComponentList& list, eActor& actor);
    // Refreshes the owner's active state so that its step runs.
    void TouchComponentOwner(eComponentList& list);
    bool IsComponentExhausted(const eActor* actor, const eTag& name);

    // A component's state change noted by the damage code; it reports to the local player's damage
    // report when it ends with the component still in the noted state.
    struct ComponentDamageNotice
    {
        eTags stuffTags;
        const eComponent* component = nullptr;
        int32_t state = COMPONENT_WORK;
        ~ComponentDamageNotice();
    };
    // The armour's wound records of a component's volumes, dropped when it works again (none until
    // the armour records join).
    using eWoundRemoval = void (*)(eActor& owner, const eComponent& component);
    void SetWoundRemoval(eWoundRemoval removal);
    // Makes the HUD's sprite of a picture file (one counted reference); until the HUD's sprites join,
    // a sprite view named by the path.
    using eHudSpriteLoader = eView* (*)(const eResourceName& path);
    void SetHudSpriteLoader(eHudSpriteLoader loader);

    // What the "component" console command asks of a networked game: the selected units' ids, the
    // component's name and the state travel as a player control command, and the master applies it
    // for the sender's player. The player actions carry it once they join; until then the sink.
    struct eComponentControl
    {
        std::vector<uint32_t> units;
        std::string name;
        int32_t state = COMPONENT_WORK;
    };
    using eComponentControlSink = void (*)(const eComponentControl& control);
    void SetComponentControlSink(eComponentControlSink sink);
    void SendComponentControl(const eComponentControl& control);
    // The handler of a received control: sets the state (no info) of the named component of each
    // unit the sender's player may command; a unit that is gone, not an actor, not the player's, or
    // a state outside work..destroyed is refused (logged); false when anything was refused.
    bool ApplyComponentControl(const eComponentControl& control, uint8_t senderPlayer);

    // Where the notices go (the in-game damage report; none until it joins).
    using eDamageReportSink = void (*)(const eTags& stuffTags, const eComponent& component, int32_t state);
    void SetDamageReportSink(eDamageReportSink sink);
}
