#include "actor/item/stuff.h"

#include "actor/damage/component.h"
#include "actor/damage/damage_effect.h"
#include "actor/weapon/weapon_stuff.h"
#include "core/report.h"
#include "data/sdl_keyword.h"
#include "data/sdl_reader.h"
#include "io/repository.h"
#include "l10n/localization_manager.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <shared_mutex>
#include <strings.h>

namespace StuffDetail
{
    enum : int32_t
    {
        kSTag = 157, kSMass, kSDesc, kSEntity, kSInventory, kSLinkBone, kSHandleBone, kSNoView, kSAngles, kSDistance, kSSize,
        kSWeight, kSBlock, kSFsm, kSFilling, kSFillingVisible, kSPreloaded, kSEmpty, kSStandart, kSSpecial, kSThrow, kSDamage,
        kSAdd, kSPossibleDamageRadius, kSThirdPersonParams,
    };
    eSDLKeyword* kStuffKeywords = nullptr;
    eSDLKeyword kw157(kStuffKeywords, "Tag", kSTag);
    eSDLKeyword kw158(kStuffKeywords, "Mass", kSMass);
    eSDLKeyword kw159(kStuffKeywords, "Desc", kSDesc);
    eSDLKeyword kw160(kStuffKeywords, "Entity", kSEntity);
    eSDLKeyword kw161(kStuffKeywords, "Inventory", kSInventory);
    eSDLKeyword kw162(kStuffKeywords, "link_bone", kSLinkBone);
    eSDLKeyword kw163(kStuffKeywords, "handle_bone", kSHandleBone);
    eSDLKeyword kw164(kStuffKeywords, "NoView", kSNoView);
    eSDLKeyword kw165(kStuffKeywords, "Angles", kSAngles);
    eSDLKeyword kw166(kStuffKeywords, "Distance", kSDistance);
    eSDLKeyword kw167(kStuffKeywords, "Size", kSSize);
    eSDLKeyword kw168(kStuffKeywords, "Weight", kSWeight);
    eSDLKeyword kw169(kStuffKeywords, "Block", kSBlock);
    eSDLKeyword kw170(kStuffKeywords, "Fsm", kSFsm);
    eSDLKeyword kw171(kStuffKeywords, "Filling", kSFilling);
    eSDLKeyword kw172(kStuffKeywords, "FillingVisible", kSFillingVisible);
    eSDLKeyword kw173(kStuffKeywords, "Preloaded", kSPreloaded);
    eSDLKeyword kw174(kStuffKeywords, "Empty", kSEmpty);
    eSDLKeyword kw175(kStuffKeywords, "Standart", kSStandart);
    eSDLKeyword kw176(kStuffKeywords, "Special", kSSpecial);
    eSDLKeyword kw177(kStuffKeywords, "Throw", kSThrow);
    eSDLKeyword kw178(kStuffKeywords, "Damage", kSDamage);
    eSDLKeyword kw179(kStuffKeywords, "Add", kSAdd);
    eSDLKeyword kw180(kStuffKeywords, "PossibleDamageRadius", kSPossibleDamageRadius);
    eSDLKeyword kw181(kStuffKeywords, "ThirdPersonParams", kSThirdPersonParams);

    enum : int32_t
    {
        kSPrepareTime = 86, kSPrepareCursor, kSPrepareCursorScene, kSMode, kSModeAim, kSModeDetonate,
    };
    eSDLKeyword* kSpecialKeywords = nullptr;
    eSDLKeyword kw86(kSpecialKeywords, "PrepareTime", kSPrepareTime);
    eSDLKeyword kw87(kSpecialKeywords, "PrepareCursor", kSPrepareCursor);
    eSDLKeyword kw88(kSpecialKeywords, "PrepareCursorScene", kSPrepareCursorScene);
    eSDLKeyword kw89(kSpecialKeywords, "Mode", kSMode);
    eSDLKeyword kw90(kSpecialKeywords, "Aim", kSModeAim);
    eSDLKeyword kw91(kSpecialKeywords, "Detonate", kSModeDetonate);

    enum : int32_t
    {
        kSRange = 26, kSStartAngle, kSConstantSpeed, kSSpreading,
    };
    eSDLKeyword* kThrowKeywords = nullptr;
    eSDLKeyword kw26(kThrowKeywords, "Range", kSRange);
    eSDLKeyword kw27(kThrowKeywords, "StartAngle", kSStartAngle);
    eSDLKeyword kw28(kThrowKeywords, "ConstantSpeed", kSConstantSpeed);
    eSDLKeyword kw29(kThrowKeywords, "Spreading", kSSpreading);

    constexpr float kStuffUnitsPerMetre = 20.0f;
    constexpr float kStuffRadiansPerDegree = 0.017453292f;
    // "from" chains deeper than this are refused instead of exhausting the stack.
    constexpr int kMaxFromDepth = 32;

    float StuffNumber(eSDLReader& reader, const char* source) { return ReadFiniteNumber(reader, source); }


    struct eType
    {
        std::string name;
        eStuffFactory factory;
    };
    std::vector<eType>& StuffTypes()
    {
        static std::vector<eType> types;
        return types;
    }

    struct ePending
    {
        eTags tags;
        eResourceName name;
        bool loading = false;
    };

    struct eRegistry
    {
        std::shared_mutex lock;
        std::vector<eStuff*> stuff;
        std::vector<std::unique_ptr<eStuffFsm>> fsms;
        std::vector<ePending> pending;
        std::vector<std::string> errors;
        int32_t serialCounter = 0;
        int fromDepth = 0;
    };
    eRegistry& StuffRegistry()
    {
        static eRegistry registry;
        return registry;
    }

    eStuff* MakeItem() { return eReferenced::New<eStuff>(); }
    const bool kItemRegistered = (RegisterStuffType("item", &MakeItem), true);

    // Walks without the lock: callers hold it.
    eStuff* FindStuffIn(const eRegistry& registry, const eTags& tags, bool allowPatterns)
    {
        if (tags.empty())
            return nullptr;
        static const eTag pattern("pattern");
        for (eStuff* stuff : registry.stuff)
            if (stuff->IdentityTags().ContainsAll(tags) && (allowPatterns || !stuff->IdentityTags().Contains(pattern)))
                return stuff;
        return nullptr;
    }

    eTags FileTags(const eResourceName& name)
    {
        eTags tags;
        const std::string file = name.Part(eResourceName::FileName).Path();
        size_t start = 0;
        while (start <= file.size())
        {
            size_t dot = file.find('.', start);
            if (dot == std::string::npos)
                dot = file.size();
            if (dot > start)
            {
                eTag piece(std::string_view(file).substr(start, dot - start));
                if (!tags.Contains(piece))
                    tags.Add(piece);
            }
            start = dot + 1;
        }
        return tags;
    }
}

using namespace StuffDetail;

// --- Stuff::eSpecial, Stuff::eThrowable ---

void Stuff::eSpecial::ReadBlock(int32_t phase, eSDLReader& reader)
{
    switch (Actor::BodyKeyword(phase, reader, kSpecialKeywords))
    {
    case 0: eResource::ReadBlock(phase, reader); break;
    case kSPrepareTime: prepareTime = StuffNumber(reader, "eStuffSpecial"); break;
    case kSPrepareCursor: prepareCursor = "/interface/cursor/" + reader.ReadResourceName().Path(); break;
    case kSPrepareCursorScene: scenePrepareCursor = "/interface/cursor/" + reader.ReadResourceName().Path(); break;
    case kSMode:
        switch (Actor::ReadKeywordOf(reader, kSpecialKeywords))
        {
        case kSModeAim: mode = kAim; break;
        case kSModeDetonate: mode = kDetonate; break;
        default: Actor::UnexpectedToken(reader, "eStuffSpecial");
        }
        break;
    default: Actor::UnexpectedToken(reader, "eStuffSpecial");
    }
}

eResource* Stuff::eSpecial::CreateSameClass() const { return eReferenced::New<eSpecial>(); }

void Stuff::eSpecial::CopyFrom(const eResource& source, uint32_t requestFlags)
{
    if (const auto* o = dynamic_cast<const eSpecial*>(&source))
    {
        prepareTime = o->prepareTime;
        prepareCursor = o->prepareCursor;
        scenePrepareCursor = o->scenePrepareCursor;
        mode = o->mode;
    }
}

Stuff::eThrowable::eThrowable() : startAngle(3.14159265f / 4.0f) {}

void Stuff::eThrowable::ReadBlock(int32_t phase, eSDLReader& reader)
{
    switch (Actor::BodyKeyword(phase, reader, kThrowKeywords))
    {
    case 0: eResource::ReadBlock(phase, reader); break;
    case kSRange: range = StuffNumber(reader, "eStuffThrowable") * kStuffUnitsPerMetre; break;
    case kSStartAngle: startAngle = std::clamp(StuffNumber(reader, "eStuffThrowable"), 10.0f, 80.0f) * kStuffRadiansPerDegree; break;
    case kSConstantSpeed: constantSpeed = StuffNumber(reader, "eStuffThrowable") * 0.02f; break;
    case kSSpreading:
        if (reader.Peek(TOKEN_NUMBER))
            spreading.spreadRadius = StuffNumber(reader, "eStuffThrowable") * kStuffUnitsPerMetre;
        spreading.ReadBlocks(reader);
        break;
    }
}

eResource* Stuff::eThrowable::CreateSameClass() const { return eReferenced::New<eThrowable>(); }

void Stuff::eThrowable::CopyFrom(const eResource& source, uint32_t requestFlags)
{
    if (const auto* o = dynamic_cast<const eThrowable*>(&source))
    {
        range = o->range;
        constantSpeed = o->constantSpeed;
        startAngle = o->startAngle;
        spreading.CopyValues(o->spreading);
    }
}

// --- eStuff ---

eStuff::eStuff() : fsm(&eStuffs::EmptyFsm())
{
    serial = StuffRegistry().serialCounter++;
}

eStuff::~eStuff()
{
    if (throwable)
        throwable->Release();
    if (special)
        special->Release();
}

Stuff::eSpecial* eStuff::CreateSpecial() { return eReferenced::New<Stuff::eSpecial>(); }

eResource* eStuff::CreateSameClass() const { return eReferenced::New<eStuff>(); }

void eStuff::ReadBlock(int32_t phase, eSDLReader& reader)
{
    switch (Actor::BodyKeyword(phase, reader, kStuffKeywords))
    {
    case 0:
        eResource::ReadBlock(phase, reader);
        if (phase == -2)
        {
            allTags = tags;
            for (const eTag& tag : ownTags)
                if (!allTags.Contains(tag))
                    allTags.Add(tag);
            eStuffs::Register(this);
        }
        break;
    case kSTag:
        ownTags.Read(reader, false);
        break;
    case kSMass: mass = StuffNumber(reader, "eStuff"); break;
    case kSDesc: text = reader.ReadString(); break;
    case kSEntity: entity = reader.ReadResourceName().Path(); break;
    case kSInventory:
        while (reader.Peek(TOKEN_BLOCK_START))
        {
            reader.ReadBlockStart();
            switch (Actor::ReadKeywordOf(reader, kStuffKeywords))
            {
            case kSLinkBone: linkBone = eTag(reader.ReadString()); break;
            case kSHandleBone: handleBone = eTag(reader.ReadString()); break;
            case kSNoView: noView = true; break;
            case kSSize:
            {
                const int32_t w = reader.ReadInteger();
                const int32_t h = reader.ReadInteger();
                // Cells are counted in bytes; a size outside them would wrap into another size.
                if (w < 1 || w > 255 || h < 1 || h > 255)
                    reader.ReportError("eStuff", 0, "bad size");
                width = uint8_t(w);
                height = uint8_t(h);
                break;
            }
            case kSWeight:
                weight = StuffNumber(reader, "eStuff");
                // Boxes divide by the weight figure.
                if (!(weight > 0.0f))
                    reader.ReportError("eStuff", 0, "bad weight");
                break;
            case kSBlock: block = reader.ReadInteger(); break;
            case kSFsm:
            {
                const eStuffFsm* found = eStuffs::FindFsm(eTag(reader.ReadString()));
                if (!found)
                    reader.ReportError("eStuff", 0, "Unknown fsm state");
                fsm = found;
                break;
            }
            default: Actor::UnexpectedToken(reader, "eStuff");
            }
            reader.ReadBlockEnd();
        }
        break;
    case kSFilling:
    {
        fillingTags.clear();
        fillingTags.Parse(reader.ReadString().c_str(), ' ');
        fillingSize = 1;
        if (reader.Peek(TOKEN_NUMBER))
            fillingSize = reader.ReadInteger();
        // A filling of no rounds would divide the limit by zero and fill nothing.
        if (fillingSize < 1)
            reader.ReportError("eStuff", 0, "bad filling size");
        fillingLimit = fillingSize;
        if (reader.Peek(TOKEN_NUMBER))
        {
            const int32_t limit = reader.ReadInteger();
            fillingLimit = limit - limit % fillingSize;
        }
        break;
    }
    case kSFillingVisible: fillingVisible = reader.ReadString(); break;
    case kSPreloaded: preloaded = true; break;
    case kSSpecial:
        if (!special)
            special = CreateSpecial();
        special->ReadBlocks(reader);
        break;
    case kSThrow:
        if (!throwable)
            throwable = eReferenced::New<Stuff::eThrowable>();
        throwable->ReadBlocks(reader);
        break;
    case kSDamage:
    {
        reader.PushKeywords(kStuffKeywords);
        const bool add = reader.Peek(TOKEN_KEYWORD, kSAdd);
        if (add)
            reader.ReadKeyword();
        reader.PopKeywords();
        std::unique_ptr<Damage::eEffectDesc> desc = Damage::CreateEffectDesc(reader);
        auto same = std::find_if(damage.begin(), damage.end(), [&](const auto& d) { return d->Kind() == desc->Kind(); });
        if (!add && same != damage.end())
            *same = std::move(desc);
        else
        {
            if (damage.size() >= kMaxDamageEffects)
                reader.ReportError("eStuff", 0, "Too many damage effects");
            damage.push_back(std::move(desc));
        }
        break;
    }
    case kSPossibleDamageRadius: possibleDamageRadius = StuffNumber(reader, "eStuff") * kStuffUnitsPerMetre; break;
    case kSThirdPersonParams:
        // The third-person control table takes the parameters when direct control lands; the
        // definition keeps the key they are filed under.
        while (reader.Peek(TOKEN_BLOCK_START))
        {
            reader.ReadBlockStart();
            reader.SkipBlock(false);
        }
        thirdPersonKey = tags;
        break;
    default:
        // The inventory's words, "Empty", "Standart" and "Add" do nothing here.
        break;
    }
}

void eStuff::CopyFrom(const eResource& source, uint32_t requestFlags)
{
    eResource::CopyFrom(source, requestFlags);
    const auto* o = dynamic_cast<const eStuff*>(&source);
    if (!o || o == this)
        return;
    type = o->type;
    ownTags = o->ownTags;
    allTags = o->ownTags;
    mass = o->mass;
    entity = o->entity;
    fillingTags = o->fillingTags;
    fillingVisible = o->fillingVisible;
    fillingSize = o->fillingSize;
    fillingLimit = o->fillingLimit;
    preloaded = o->preloaded;
    width = o->width;
    height = o->height;
    linkBone = o->linkBone;
    handleBone = o->handleBone;
    weight = o->weight;
    block = o->block;
    fsm = o->fsm;
    thirdPersonKey = o->thirdPersonKey;
    if (special)
        special->Release();
    special = o->special ? static_cast<Stuff::eSpecial*>(o->special->Instantiate(2)) : nullptr;
    if (throwable)
        throwable->Release();
    throwable = o->throwable ? static_cast<Stuff::eThrowable*>(o->throwable->Instantiate(2)) : nullptr;
    damage.clear();
    for (const auto& d : o->damage)
        damage.push_back(d->Clone());
    possibleDamageRadius = o->possibleDamageRadius;
}

const std::string& eStuff::DisplayText()
{
    if (!textBuilt)
    {
        const std::string key = text.empty() ? "desc/" + StuffKind(allTags) + "/" + StuffTextTags(tags) : text;
        text = LocalizeUtf8(key);
        textBuilt = true;
    }
    return text;
}

bool eStuff::IsStackable() const
{
    static const eTag stackable("stackable");
    return allTags.Contains(stackable);
}

float eStuff::DamageRadius() const
{
    if (possibleDamageRadius > 0.0f)
        return possibleDamageRadius;
    float radius = 0.0f;
    for (const auto& d : damage)
        radius = std::max(radius, d->Radius());
    return radius;
}

bool eStuff::IsHandOnly() const { return fsm && fsm->name == eTag("hand-only"); }

void RegisterStuffType(const char* name, eStuffFactory factory)
{
    auto& types = StuffTypes();
    types.insert(types.begin(), {name, factory});
}

eStuff* CreateStuff(const eTag& type, eSDLReader& reader)
{
    for (const eType& t : StuffTypes())
        if (strcasecmp(t.name.c_str(), type.Text()) == 0)
        {
            eStuff* stuff = t.factory();
            stuff->OnCreate();
            stuff->type = type;
            return stuff;
        }
    reader.ReportError("eStuff", 0, "Unknown stuff type");
}

std::string StuffKind(const eTags& tags)
{
    if (tags.Contains(eTag("ammo")))
        return "ammo";
    if (tags.Contains(eTag("weapon")))
        return "weapon";
    return "stuff";
}

std::string StuffTextTags(const eTags& tags)
{
    std::vector<eTag> rest(tags.begin(), tags.end());
    for (const char* word : {"grenade", "pattern", "ammo", "weapon"})
    {
        auto found = std::find(rest.begin(), rest.end(), eTag(word));
        if (found != rest.end())
            rest.erase(found);
    }
    return eTags(rest).ToString(' ');
}

// --- eStuffs ---

const eStuffFsm& eStuffs::EmptyFsm()
{
    static const eStuffFsm empty;
    return empty;
}

void eStuffs::Register(eStuff* stuff)
{
    eRegistry& registry = StuffRegistry();
    std::unique_lock guard(registry.lock);
    stuff->AddRef();
    registry.stuff.push_back(stuff);
}

size_t eStuffs::Count()
{
    std::shared_lock guard(StuffRegistry().lock);
    return StuffRegistry().stuff.size();
}

eStuff* eStuffs::At(size_t index)
{
    std::shared_lock guard(StuffRegistry().lock);
    return index < StuffRegistry().stuff.size() ? StuffRegistry().stuff[index] : nullptr;
}

const std::vector<std::string>& eStuffs::LoadErrors() { return StuffRegistry().errors; }

eStuff* eStuffs::FindByTags(const eTags& tags, bool allowPatterns)
{
    std::shared_lock guard(StuffRegistry().lock);
    return FindStuffIn(StuffRegistry(), tags, allowPatterns);
}

eStuff* eStuffs::GetByTags(const eTags& tags)
{
    eRegistry& registry = StuffRegistry();
    if (eStuff* found = FindByTags(tags, false))
        return found;
    KV_WARNING("No Stuff found for tags '" + tags.ToString(' ') + "' (may lead to crash)");
    std::unique_lock guard(registry.lock);
    // Another thread may have made the substitute meanwhile.
    if (eStuff* found = FindStuffIn(registry, tags, false))
        return found;
    if (tags.empty() || registry.stuff.size() >= kMaxStuff)
        return nullptr;
    static const eTags dummy("dummy_checker", ' ');
    eStuff* base = FindStuffIn(registry, dummy, false);
    if (!base)
        return nullptr;
    auto* copy = static_cast<eStuff*>(base->Instantiate(2));
    copy->IdentityTags() = tags;
    for (const eTag& tag : tags)
        copy->allTags.Add(tag);
    registry.stuff.push_back(copy);
    return copy;
}

const eStuffFsm* eStuffs::FindFsm(const eTag& name)
{
    for (const auto& fsm : StuffRegistry().fsms)
        if (fsm->name == name)
            return fsm.get();
    return nullptr;
}

void eStuffs::ReadFsm(const eResourceName& name)
{
    eRegistry& registry = StuffRegistry();
    eSDLReader reader(eSDLReader::ERROR_EXCEPTION);
    reader.OpenSigned(name, "state");
    const eTag setName(name.Part(eResourceName::Title).Path());
    const eStuffFsm* known = FindFsm(setName);
    eStuffFsm read = known ? *known : eStuffFsm();
    read.name = setName;
    while (reader.Peek(TOKEN_BLOCK_START))
    {
        reader.ReadBlockStart();
        const std::string key = reader.ReadIdentifier(true);
        eTag* target = key == "forpick"      ? &read.forpick
                       : key == "forhold"    ? &read.forhold
                       : key == "formount"   ? &read.formount
                       : key == "forunmount" ? &read.forunmount
                       : key == "forthrow"   ? &read.forthrow
                                             : nullptr;
        if (!target)
            reader.ReportError("eStuffs", 0, "unexpected token");
        *target = eTag(reader.ReadString());
        reader.ReadBlockEnd();
    }
    reader.Close();
    for (auto& fsm : registry.fsms)
        if (fsm->name == read.name)
        {
            *fsm = read;
            return;
        }
    registry.fsms.push_back(std::make_unique<eStuffFsm>(read));
}

eStuff* eStuffs::LoadFile(const eTags& tags, const eResourceName& name)
{
    eRegistry& registry = StuffRegistry();
    if (eStuff* found = FindByTags(tags, true))
        return found;
    if (Count() >= kMaxStuff)
        return nullptr;
    struct eLoadingMark
    {
        eRegistry& registry;
        const std::string name;
        eLoadingMark(eRegistry& r, const eResourceName& n) : registry(r), name(n.Path())
        {
            Mark(true);
            ++registry.fromDepth;
        }
        ~eLoadingMark()
        {
            Mark(false);
            --registry.fromDepth;
        }
        void Mark(bool on)
        {
            for (ePending& p : registry.pending)
                if (p.name.Path() == name)
                    p.loading = on;
        }
    } mark(registry, name);

    eSDLReader reader(eSDLReader::ERROR_EXCEPTION);
    reader.OpenResource(name);
    reader.ReadBlockStart();
    const std::string identifier = reader.ReadIdentifier(true);
    eStuff* stuff = nullptr;
    try
    {
        if (identifier != "from")
            stuff = CreateStuff(eTag(identifier), reader);
        else
        {
            const eTags baseTags(reader.ReadString().c_str(), ' ');
            eStuff* base = FindByTags(baseTags, true);
            if (!base && !baseTags.empty() && registry.fromDepth <= kMaxFromDepth)
            {
                // The first pending file that is not being loaded already (a cycle) and whose tags
                // hold the base's.
                for (size_t i = 0; i < registry.pending.size() && !base; ++i)
                {
                    const ePending p = registry.pending[i];
                    if (!p.loading && p.tags.ContainsAll(baseTags))
                        base = LoadFile(p.tags, p.name);
                }
            }
            if (!base)
                reader.ReportError("eStuffs", 0, "pattern not found");
            stuff = static_cast<eStuff*>(base->Instantiate(2));
        }
        const eResourceName presets = name.Part(eResourceName::Folder).Path() + ".presets";
        if (IO::Repository::Exists(presets))
            reader.PushFile(presets);
        for (const eTag& tag : tags)
            stuff->IdentityTags().Add(tag);
        stuff->Read(reader);
        reader.ReadBlockEnd();
        reader.Close();
    }
    catch (...)
    {
        if (stuff)
        {
            // A definition that registered itself before its file failed leaves the registry.
            std::unique_lock guard(registry.lock);
            auto at = std::find(registry.stuff.begin(), registry.stuff.end(), stuff);
            if (at != registry.stuff.end())
            {
                registry.stuff.erase(at);
                stuff->Release();
            }
            guard.unlock();
            stuff->Release();
        }
        throw;
    }
    stuff->Release();
    return stuff;
}

void eStuffs::Load()
{
    eRegistry& registry = StuffRegistry();
    registry.errors.clear();
    RegisterWeaponStuffTypes();
    auto report = [&](const eResourceName& name, const std::string& message) {
        registry.errors.push_back(name.Path() + ": " + message);
        KV_WARNING("The item definition \"" + name.Path() + "\" is left out: " + message);
    };
    for (IO::Repository::eEnumerator e("/set/stuff/", ".fsm"); e.Found(); e.Next())
    {
        try
        {
            ReadFsm(e.Name());
        }
        catch (const eSDLError& error)
        {
            report(e.Name(), error.what());
        }
    }
    for (IO::Repository::eEnumerator e("/set/stuff/", ""); e.Found(); e.Next())
    {
        const eResourceName name = e.Name();
        const std::string file = name.Part(eResourceName::FileName).Path();
        if (file == ".presets" || name.Part(eResourceName::Extension).Path() == ".fsm")
            continue;
        registry.pending.push_back({FileTags(name), name, false});
    }
    for (size_t i = 0; i < registry.pending.size(); ++i)
    {
        const ePending p = registry.pending[i];
        try
        {
            LoadFile(p.tags, p.name);
        }
        catch (const eSDLError& error)
        {
            report(p.name, error.what());
        }
    }
    registry.pending.clear();
}

void eStuffs::Clear()
{
    eRegistry& registry = StuffRegistry();
    std::vector<eStuff*> released;
    {
        std::unique_lock guard(registry.lock);
        released.swap(registry.stuff);
        registry.serialCounter = 0;
    }
    for (eStuff* stuff : released)
        stuff->Release();
}

void eStuffs::InstallSceneLookup()
{
    Scene::SetStuffLookup({[](const eTags& tags) -> const Scene::eStuff* { return FindByTags(tags, false); },
                           [](const eTags& tags) -> const Scene::eStuff* { return GetByTags(tags); }});
}
