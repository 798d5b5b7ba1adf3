#pragma once
// Item definitions ("stuff"): what a kind of carried thing is (its world entity, its size and
// weight in an inventory, what fills it, how it is thrown and explodes, how its name reads). All
// of them are block text files below "/set/stuff/", loaded once with the game's data sets into one
// registry (eStuffs) and found again by tags: a definition is identified everywhere (data files,
// saves, network streams) by its identity tags, the dot-separated words of its file name. Weapon
// and bullet definitions are subclasses with further keys (actor/weapon/).
//
// Loading runs on the data-loading thread, one file at a time. Afterwards the definitions are
// read-only; lookups may come from any thread. A failed lookup of a definition may register a
// substitute, which takes the registry's lock; the lookups of saves and peers never register.
//
// A file that does not read (a mod's, with an error of the block text reader) is reported and
// left out; the rest load on.

#include "actor/weapon/modifier.h"
#include "data/resource.h"
#include "scene/unit_ref.h"
#include "text/tag.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Damage
{
    class eEffectDesc;
}

// The state-machine requests made when a thing is picked up, mounted, unmounted, held and thrown.
class eStuffFsm
{
public:
    eTag name, forpick, formount, forunmount, forhold, forthrow;
};

namespace Stuff
{
    class eSpecial : public eResource
    {
    public:
        enum eMode : int32_t
        {
            kNone = 0,
            kAim = 1,
            kDetonate = 2,
        };
        void ReadBlock(int32_t phase, eSDLReader& reader) override;
        eResource* CreateSameClass() const override;
        void CopyFrom(const eResource& source, uint32_t requestFlags) override;

        float prepareTime = 0.0f;
        // The interface's cursor pictures by resource name; the interface loads them.
        std::string prepareCursor;
        std::string scenePrepareCursor;
        int32_t mode = kNone;
    };

    class eThrowable : public eResource
    {
    public:
        eThrowable();
        void ReadBlock(int32_t phase, eSDLReader& reader) override;
        eResource* CreateSameClass() const override;
        void CopyFrom(const eResource& source, uint32_t requestFlags) override;

        float range = 1.0f;           // world units
        float constantSpeed = 0.0f;   // world units per millisecond
        float startAngle;             // radians
        Actor::Weapon::eModifier spreading;
    };
}

class eStuff : public eResource, public Scene::eStuff
{
public:
    eStuff();
    ~eStuff() override;
    void ReadBlock(int32_t phase, eSDLReader& reader) override;
    eResource* CreateSameClass() const override;
    void CopyFrom(const eResource& source, uint32_t requestFlags) override;
    virtual void OnCreate() {}
    virtual Stuff::eSpecial* CreateSpecial();

    const std::string& DisplayText();
    bool IsStackable() const;
    float DamageRadius() const;
    bool IsHandOnly() const;
    const eTags& IdentityTags() const { return tags; }
    eTags& IdentityTags() { return tags; }

    float mass = 0.0f;
    std::string entity;
    uint8_t width = 2;
    uint8_t height = 2;
    eTag linkBone;
    eTag handleBone;
    float weight = 1.0f;
    int32_t block = 1;
    bool noView = false;
    const eStuffFsm* fsm;
    eTags fillingTags;
    std::string fillingVisible;
    int32_t fillingSize = 1;
    int32_t fillingLimit = 1;
    int32_t serial = 0;
    bool preloaded = false;
    std::vector<std::unique_ptr<Damage::eEffectDesc>> damage;
    float possibleDamageRadius = 0.0f;
    eTags thirdPersonKey;
    Stuff::eThrowable* throwable = nullptr;
    Stuff::eSpecial* special = nullptr;
    bool textBuilt = false;
    std::string text;
    eTag type;
    eTags ownTags;
    eTags allTags;

    // A definition's damage effect list holds at most this many descriptions.
    static constexpr size_t kMaxDamageEffects = 16;
};

// The definition behind a tag set the lower layers handed out.
inline const eStuff* AsStuff(const Scene::eStuff* stuff) { return static_cast<const ::eStuff*>(stuff); }

using eStuffFactory = eStuff* (*)();
// Later registrations are found first. Names compare case-insensitively.
void RegisterStuffType(const char* name, eStuffFactory factory);
// A new definition (count 1) of the type, after its OnCreate; "Unknown stuff type" (an error in
// the reader's mode) for a name not registered.
eStuff* CreateStuff(const eTag& type, eSDLReader& reader);
// "ammo", "weapon" or "stuff".
std::string StuffKind(const eTags& tags);
// The tags without the first "grenade", "pattern", "ammo" and "weapon", joined with blanks.
std::string StuffTextTags(const eTags& tags);

class eStuffs
{
public:
    // The ".fsm" sets, then every other file below "/set/stuff/" but ".presets".
    static void Load();
    static void Clear();
    // Reads one definition file (or returns the one already loaded under the tags). Errors are the
    // reader's, in exception mode (the caller reports them).
    static eStuff* LoadFile(const eTags& tags, const eResourceName& name);
    static void ReadFsm(const eResourceName& name);
    static eStuff* FindByTags(const eTags& tags, bool allowPatterns);
    // FindByTags without patterns; else the warning "No Stuff found for tags '%1%' (may lead to
    // crash)" and a registered copy of "dummy_checker" under the tags (null without one).
    static eStuff* GetByTags(const eTags& tags);
    static const eStuffFsm* FindFsm(const eTag& name);
    static const eStuffFsm& EmptyFsm();
    // Takes the reference the definition was created with.
    static void Register(eStuff* stuff);
    static size_t Count();
    static eStuff* At(size_t index);
    // The errors of the last Load, one line each (file and message).
    static const std::vector<std::string>& LoadErrors();
    // Lets the scene's lookups (saves, peers, definitions) find the definitions.
    static void InstallSceneLookup();

    // More definitions than any game ships is a mod gone wrong: the rest are refused.
    static constexpr size_t kMaxStuff = 16384;
};
