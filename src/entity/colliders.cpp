#include "entity/colliders.h"

#include <cmath>

#include "base/fatal_error.h"
#include "base/unit_constants.h"
#include "core/report.h"
#include "data/engine_start.h"
#include "data/sdl_keyword.h"
#include "data/sdl_reader.h"
#include "entity/game_entity.h"
#include "entity/rigid_body.h"
#include "io/repository.h"
#include "io/resource_name.h"
#include "text/format.h"

namespace CollidersDetail
{
    // Collider id sets are words of the ables' registry.
    void ReadIds(eSDLReader& reader, int32_t& set)
    {
        eActorAbles ids = eActorAbles::FromWord(uint32_t(set));
        ids.Read(reader);
        set = int32_t(ids.Word());
    }

    eSDLKeyword* keywords = nullptr;
    eSDLKeyword k37(keywords, "CanPush", 37);
    eSDLKeyword k38(keywords, "CanPushBroken", 38);
    eSDLKeyword k39(keywords, "ColliderId", 39);
    eSDLKeyword k40(keywords, "CollideWith", 40);
    eSDLKeyword k41(keywords, "UseRamVolume", 41);
    eSDLKeyword k42(keywords, "NoContactWith", 42);
    eSDLKeyword k43(keywords, "NoContactsAtAll", 43);
    eSDLKeyword k44(keywords, "RejectColliderByVolume", 44);
    eSDLKeyword k45(keywords, "PointCollider", 45);
    eSDLKeyword k46(keywords, "NoCollideForStable", 46);
    eSDLKeyword k47(keywords, "Blocking", 47);
    eSDLKeyword k48(keywords, "Speed", 48);
    eSDLKeyword k49(keywords, "Penetration", 49);

    std::vector<std::unique_ptr<eColliderProfile>>& Profiles()
    {
        static std::vector<std::unique_ptr<eColliderProfile>> profiles;
        return profiles;
    }

    // Through the reader, which names the file and line and closes without further complaints.
    [[noreturn]] void Unexpected(eSDLReader& reader, int32_t line)
    {
        reader.ReportError("eGameEntityColliders", line, "unexpected token");
    }

    // No number means true.
    bool ReadSwitch(eSDLReader& reader)
    {
        if (reader.Peek(TOKEN_NUMBER) || reader.Peek(TOKEN_INTEGER) || reader.Peek(TOKEN_FLOAT) || reader.Peek(TOKEN_HEX))
            return reader.ReadNumber() != 0.0f;
        return true;
    }

    void ReadBlocking(eSDLReader& reader, eColliderProfile& profile)
    {
        profile.blocking = true;
        while (reader.Peek(TOKEN_BLOCK_START))
        {
            reader.ReadBlockStart();
            const int32_t id = reader.Peek(TOKEN_KEYWORD) ? reader.ReadKeyword() : 0;
            if (id == 48)
                profile.blockingSpeed = reader.ReadNumber();
            else if (id == 49)
                profile.blockingPenetration = reader.ReadNumber();
            else
                Unexpected(reader, 116);
            reader.ReadBlockEnd();
        }
    }

    void ReadProfile(eSDLReader& reader)
    {
        auto& profiles = Profiles();
        profiles.push_back(std::make_unique<eColliderProfile>());
        eColliderProfile& profile = *profiles.back();
        profile.name = eTag(reader.ReadString());
        if (reader.Peek(TOKEN_IDENTIFIER) || reader.Peek(TOKEN_KEYWORD))
        {
            const std::string word = reader.ReadIdentifier(true);
            if (word == "from")
            {
                const std::string parentName = reader.ReadString();
                const eTag parentTag(parentName);
                const eColliderProfile* parent = nullptr;
                for (const auto& candidate : profiles)
                    if (candidate->name == parentTag)
                    {
                        parent = candidate.get();
                        break;
                    }
                if (!parent)
                    reader.ReportError("eGameEntityColliders", 75, eFormat("parent collider %s not found").Arg(parentName).Text());
                const eTag name = profile.name;
                profile = eColliderProfile(*parent);
                profile.name = name;
            }
        }
        while (reader.Peek(TOKEN_BLOCK_START))
        {
            reader.ReadBlockStart();
            const int32_t id = reader.Peek(TOKEN_KEYWORD) ? reader.ReadKeyword() : 0;
            switch (id)
            {
            case 37: ReadIds(reader, profile.canPush); break;
            case 38: ReadIds(reader, profile.canPushBroken); break;
            case 39: profile.colliderId = static_cast<uint8_t>(eActorAbles::BitIndex(eTag(reader.ReadString()), &reader)); break;
            case 40: ReadIds(reader, profile.collideWith); break;
            case 41: ReadIds(reader, profile.useRamVolume); break;
            case 42: ReadIds(reader, profile.noContactWith); break;
            case 43: profile.noContactsAtAll = ReadSwitch(reader); break;
            case 44: profile.acceptByVolume = false; break;
            case 45: profile.pointCollider = ReadSwitch(reader); break;
            case 46: profile.noCollideForStable = ReadSwitch(reader); break;
            case 47: ReadBlocking(reader, profile); break;
            default: Unexpected(reader, 118);
            }
            reader.ReadBlockEnd();
        }
    }

    Entity::eActorQueries actorQueries;

    bool IsActor(const eGameEntity& entity)
    {
        return (entity.classBits & eEntity::CLASS_ACTOR) != 0;
    }
}

void eColliders::Load()
{
    LoadFrom(eResourceName("/set/colliders.set"));
}

void eColliders::LoadFrom(const eResourceName& file)
{
    // Our own file (and a missing one) ends the program on a data error. A mod's file is outside
    // input: its error is reported and the profiles and collider names stay as they were, so a
    // refused file cannot use up the 32 names either (no set holds the names it added: its
    // profiles go with it, and nothing else reads names while the file loads).
    const bool ours = !IO::Repository::Exists(file) || EngineStart::IsGameOrUserResource(file.Path());
    auto& profiles = CollidersDetail::Profiles();
    std::vector<std::unique_ptr<eColliderProfile>> kept;
    kept.swap(profiles);
    const size_t names = eActorAbles::Registry().size();
    eSDLReader reader(ours ? eSDLReader::ERROR_FATAL : eSDLReader::ERROR_EXCEPTION);
    try
    {
        reader.OpenSigned(file, "colliders");
        reader.PushKeywords(CollidersDetail::keywords);
        while (reader.Peek(TOKEN_BLOCK_START))
        {
            reader.ReadBlockStart();
            CollidersDetail::ReadProfile(reader);
            reader.ReadBlockEnd();
        }
        reader.PopKeywords();
        reader.Close();
    }
    catch (const eSDLError& error)
    {
        KV_WARNING(std::string("Collider profiles not loaded: ") + error.what());
        profiles.swap(kept);
        eActorAbles::Registry().resize(names);
    }
}

void eColliders::Clear()
{
    CollidersDetail::Profiles().clear();
}

const eColliderProfile* eColliders::Default()
{
    auto& profiles = CollidersDetail::Profiles();
    if (profiles.empty())
        FatalError(eReportPlace{"eGameEntityColliders", 133}, "no default collider profile", APP_ERROR);
    return profiles.front().get();
}

const eColliderProfile* eColliders::Find(const eTag& name)
{
    for (const auto& profile : CollidersDetail::Profiles())
        if (profile->name == name)
            return profile.get();
    return nullptr;
}

size_t eColliders::Count()
{
    return CollidersDetail::Profiles().size();
}

const eColliderProfile* eColliders::At(size_t index)
{
    auto& profiles = CollidersDetail::Profiles();
    return index < profiles.size() ? profiles[index].get() : nullptr;
}

namespace Entity
{
    eActorQueries& ActorQueries()
    {
        return CollidersDetail::actorQueries;
    }
}

bool eGameEntity::CanCollideWith(const eGameEntity& other) const
{
    if (!other.HasFlag(SPAWNED) || other.HasFlag(DELETED))
        return false;
    if (!IsLocal() && other.IsLocal())
        return false;
    const eColliderProfile* mine = collider;
    if (!mine || !eColliderProfile::Holds(mine->collideWith, other.collider))
        return false;
    if (!HasState(SIMULATING) && mine->noCollideForStable)
        return false;
    const auto linkKind = Entity::ActorQueries().linkKind;
    if (linkKind && linkKind(other) == 2 && !other.HasState(COLLIDES_WHEN_LINKED))
        return false;
    return true;
}

bool eGameEntity::SuppressesContactWith(const eGameEntity& other) const
{
    const eColliderProfile* mine = collider;
    if (!mine)
        return false;
    if (mine->noContactsAtAll)
        return true;
    if (eColliderProfile::Holds(mine->noContactWith, other.collider))
        return true;
    if (!IsLocal() && other.IsLocal())
        return true;
    const Entity::eActorQueries& actors = Entity::ActorQueries();
    if (eColliderProfile::Holds(mine->canPush, other.collider) && CollidersDetail::IsActor(other))
    {
        const bool manned = actors.manned && actors.manned(other);
        if (!manned)
            return true;
        if (CollidersDetail::IsActor(*this) && actors.relation && actors.relation(*this, other) == 1)
            return true;
    }
    if (eColliderProfile::Holds(mine->canPushBroken, other.collider) && CollidersDetail::IsActor(other) &&
        other.tags.Contains(eTag("destroyed")))
        return true;
    return false;
}

bool CheckBlocking(const eContactPairSides& pair, int32_t side)
{
    eGameEntity* self = pair.side[side];
    eGameEntity* other = pair.side[1 - side];
    if (!self || !other)
        return false;
    const eColliderProfile* profile = self->collider;
    if (!profile || !profile->blocking || self->HasState(eGameEntity::AT_REST))
        return false;
    if (!(pair.depth < Units::kUnitsPerMetre * profile->blockingPenetration))
        return false;
    if (self->SuppressesContactWith(*other))
        return false;
    const float speed = std::sqrt(LengthSquared(self->Velocity()));
    if (!(speed < profile->blockingSpeed * Units::kUnitsPerQuantPerKmh))
        return false;
    if (!CollidersDetail::IsActor(*self))
        return false;
    if (const auto blocked = Entity::ActorQueries().setChassisBlocked)
        blocked(*self);
    return true;
}
