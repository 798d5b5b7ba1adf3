#include "actor/locomotion/chassis.h"

#include "actor/actor.h"
#include "actor/command/movement_commands.h"
#include "actor/locomotion/car_path_builder.h"
#include "actor/locomotion/tracks.h"
#include "actor/pather/collision_resolver.h"
#include "actor/pather/path_request.h"
#include "actor/pather/pather_profiles.h"
#include "base/quant_control.h"
#include "base/sim_math.h"
#include "base/syncer.h"
#include "core/report.h"
#include "data/sdl_keyword.h"
#include "data/sdl_reader.h"
#include "data/sdl_writer.h"
#include "entity/entity_network.h"
#include "entity/skeleton.h"
#include "io/stream.h"
#include "scene/scene.h"
#include "scene/scene_files.h"
#include "scene/terrain_type.h"
#include "scene/territory.h"
#include "text/format.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Actor
{
    namespace ChassisDetail
    {
        eSDLKeyword* keywords = nullptr;
        eSDLKeyword k171(keywords, "track", 171);
        eSDLKeyword k172(keywords, "track_size", 172);
        eSDLKeyword k173(keywords, "MovementMode", 173);
        eSDLKeyword k174(keywords, "MovementModeLimit", 174);
        eSDLKeyword k175(keywords, "MovementSpeed", 175);
        eSDLKeyword k176(keywords, "Broken", 176);
        eSDLKeyword k177(keywords, "Switch", 177);
        eSDLKeyword k178(keywords, "DisableForward", 178);
        eSDLKeyword k179(keywords, "DisableBackward", 179);
        eSDLKeyword k180(keywords, "IgnorePatherBounds", 180);
        eSDLKeyword k181(keywords, "IgnorePatherBoundsAI", 181);
        eSDLKeyword k182(keywords, "Driver", 182);
        eSDLKeyword k183(keywords, "DisableMoveWhileFiring", 183);

        eSDLKeyword* switchKeywords = nullptr;
        eSDLKeyword k79(switchKeywords, "Terrain", 79);
        eSDLKeyword k80(switchKeywords, "ExitFromWater", 80);

        eChassisRegistration*& Head()
        {
            static eChassisRegistration* head = nullptr;
            return head;
        }

        // A speed from a definition or a save, in units per ms: 100 is 18,000 km/h, beyond anything
        // that moves; more would carry positions out of the float range within a few steps.
        float ReadSpeed(eSDLReader& reader)
        {
            const float v = reader.ReadNumber();
            if (!(std::fabs(v) <= 100.0f))
                reader.ReportError("eChassis", 0, "number out of range");
            return v;
        }

        // A chassis setting to the other machines (the command does nothing off the master); the
        // shared generic chassis has no owner to aim it at.
        void SendSetting(const eChassis& chassis, uint16_t id)
        {
            if (chassis.owner)
                SendChassisSetting(*chassis.owner, id);
        }

        // The placement goes out with the step's state (there is no motion prediction to reset yet).
        void MarkForReplication(eActor& owner)
        {
            if (Scene::eScene* scene = Scene::CurrentScene())
                scene->MarkStateChanged(&owner);
        }

        // Notification 23 for one state bit.
        void NotifyBit(eActor& owner, uint64_t index, bool value) { owner.Notify({23, index, value ? 1u : 0u}); }
    }

    using namespace ChassisDetail;

    eChassisRegistration::eChassisRegistration(const char* n, eChassisFactory f) : name(n), factory(f)
    {
        next = Head();
        Head() = this;
    }

    eChassis* CreateChassis(const char* name)
    {
        for (const eChassisRegistration* r = Head(); r; r = r->next)
            if (eTag(r->name) == eTag(name))
            {
                eChassis* chassis = r->factory();
                chassis->name = eTag(r->name);
                return chassis;
            }
        return nullptr;
    }

    bool IsRegisteredChassis(const char* name)
    {
        for (const eChassisRegistration* r = Head(); r; r = r->next)
            if (eTag(r->name) == eTag(name))
                return true;
        return false;
    }

    // The switch condition.

    void eChassis::eSwitchCondition::Read(eSDLReader& reader)
    {
        reader.PushKeywords(switchKeywords);
        while (reader.Peek(TOKEN_BLOCK_START))
        {
            const int32_t id = reader.ReadKeywordBlock();
            if (id == 79)
            {
                if (reader.Peek(TOKEN_IDENTIFIER))
                {
                    if (reader.ReadIdentifier(true) != "not")
                        reader.ReportError("eChassis", 0, "unexpected token");
                    negate = 1;
                }
                while (reader.Peek(TOKEN_STRING))
                {
                    const eTag terrain(reader.ReadString());
                    if (Scene::FindTerrainPP(terrain))
                        terrains.Add(terrain);
                    else
                        WarningString(eReportPlace{"eChassis", 0},
                                      eFormat("unknown terrain_pp type - %1%").Arg(terrain.Text()).Text());
                }
            }
            else if (id == 80)
                exitFromWater = 1;
            else
                reader.ReportError("eChassis", 0, "unexpected token");
            reader.ReadBlockEnd();
        }
        reader.PopKeywords();
    }

    bool eChassis::eSwitchCondition::Matches(const eActor& actor, bool exit) const
    {
        if (exit)
            return exitFromWater != 0;
        const Scene::TerritoryCode code = Scene::TerritoryAt(actor.placement.o.x, actor.placement.o.y);
        const bool found = terrains.Contains(Scene::TerrainPPName(code));
        return negate ? !found : found;
    }

    // Life.

    eChassis::eChassis() { crewPlaces.names.Add(eTag("driver")); }

    eChassis::eChassis(const eChassis& other)
        : ePart(), manualMode(other.manualMode), manualInput(other.manualInput), motion(other.motion),
          movementType(other.movementType), requestedMovementType(other.requestedMovementType),
          movementSpeed(other.movementSpeed), terrainSpeedFactor(other.terrainSpeedFactor),
          movementMode(other.movementMode), movementModeLimit(other.movementModeLimit),
          currentMovementMode(other.currentMovementMode), reportedState(other.reportedState),
          quantState(other.quantState), contactTimer(other.contactTimer), heading(other.heading),
          patherState(other.patherState), lookAhead(other.lookAhead), facing(other.facing),
          switchCondition(other.switchCondition), crewPlaces(other.crewPlaces), terrainType(other.terrainType),
          flags(other.flags), name(other.name)
    {
        owner = other.owner;
        if (other.tracks)
        {
            tracks = new eTracks();
            tracks->CopyFrom(*other.tracks);
        }
        if (switchCondition)
            switchCondition->AddRef();
    }

    eChassis::~eChassis()
    {
        delete tracks;
        if (switchCondition)
            switchCondition->Release();
    }

    eResource* eChassis::CreateSameClass() const { return eReferenced::New<eChassis>(); }

    void eChassis::CopyFrom(const eResource& source, uint32_t requestFlags)
    {
        eResource::CopyFrom(source, requestFlags);
        const auto* from = dynamic_cast<const eChassis*>(&source);
        if (!from)
            return;
        heading = from->heading;
        name = from->name;
        delete tracks;
        tracks = nullptr;
        if (from->tracks)
        {
            tracks = new eTracks();
            tracks->CopyFrom(*from->tracks);
        }
        if (from->switchCondition)
            from->switchCondition->AddRef();
        if (switchCondition)
            switchCondition->Release();
        switchCondition = from->switchCondition;
        constexpr uint32_t kCopied = IgnorePatherBounds | IgnorePatherBoundsAI | DisableForward | DisableBackward |
                                     DisableMoveWhileFiring;
        flags = (flags & ~kCopied) | (from->flags & kCopied);
        crewPlaces.CopyFrom(from->crewPlaces);
    }

    // Definitions and saves.

    void eChassis::ReadBlock(int32_t phase, eSDLReader& reader)
    {
        if (phase < 0)
        {
            eResource::ReadBlock(phase, reader);
            return;
        }
        reader.PushKeywords(ChassisDetail::keywords);
        if (!reader.Peek(TOKEN_KEYWORD))
        {
            reader.PopKeywords();
            eResource::ReadBlock(phase, reader);
            return;
        }
        switch (reader.ReadKeyword())
        {
        case 171:
            if (!tracks)
                tracks = new eTracks();
            tracks->ReadTrack(reader);
            break;
        case 172:
            if (tracks)
                tracks->ReadSize(reader);
            else
                reader.SkipBlock(true);
            break;
        case 173: movementMode = reader.ReadInteger(); break;
        case 174: movementModeLimit = reader.ReadInteger(); break;
        case 175: movementSpeed = ReadSpeed(reader); break;
        case 176: flags |= Broken; break;
        case 177:
            if (!switchCondition)
                switchCondition = eReferenced::New<eSwitchCondition>();
            switchCondition->Read(reader);
            break;
        case 178: flags |= DisableForward; break;
        case 179: flags |= DisableBackward; break;
        case 180: flags |= IgnorePatherBounds; break;
        case 181: flags |= IgnorePatherBoundsAI; break;
        case 182:
            crewPlaces.Read(reader);
            flags |= DisableMoveWhileFiring;
            break;
        case 183: flags |= DisableMoveWhileFiring; break;
        default: reader.ReportError("eChassis", 0, "unexpected token");
        }
        reader.PopKeywords();
    }

    void eChassis::Write(eSDLWriter& writer, const eResource* prototype)
    {
        eResource::Write(writer, prototype);
        const auto* base = dynamic_cast<const eChassis*>(prototype);
        const uint32_t baseFlags = base ? base->flags : 0;
        writer.PushKeywords(ChassisDetail::keywords);
        if (HasFlag(Broken))
            writer.WriteKeywordBlock(176).EndBlock().NewLine();
        if (HasFlag(DisableForward) && !(baseFlags & DisableForward))
            writer.WriteKeywordBlock(178).EndBlock().NewLine();
        if (HasFlag(DisableBackward) && !(baseFlags & DisableBackward))
            writer.WriteKeywordBlock(179).EndBlock().NewLine();
        if (Scene::SceneWriteMode() & 0x20)
        {
            if (movementMode != 1)
                writer.WriteKeywordBlock(173).WriteInt32(movementMode).EndBlock().NewLine();
            if (movementModeLimit != 2)
                writer.WriteKeywordBlock(174).WriteInt32(movementModeLimit).EndBlock().NewLine();
            if (std::fabs(movementSpeed) >= 1e-5f)
                writer.WriteKeywordBlock(175).WriteFloat(movementSpeed).EndBlock().NewLine();
        }
        writer.PopKeywords();
    }

    // The operations every chassis answers.

    void eChassis::RequestOwnerRefresh()
    {
        if (owner)
            owner->Notify({24, 0, 0});
    }

    void eChassis::DumpState(eSyncer& syncer) const { syncer.SyncInt("patherState", &patherState, "eChassis", 0); }

    void eChassis::Initialize()
    {
        if (owner)
            Placer::AddCrewTask(*owner, crewPlaces, 1);
    }

    void eChassis::OnDestroy()
    {
        if (HasFlag(CollisionTrackInserted))
            RemoveCollisionTrack();
    }

    void eChassis::SaveState(IO::eStream& stream) const
    {
        stream.Write(&heading.x, 4);
        stream.Write(&heading.y, 4);
        stream.Write(&movementSpeed, 4);
    }

    bool eChassis::LoadState(IO::eStream& stream)
    {
        float v[3];
        if (stream.ReadSome(v, sizeof v) != int64_t(sizeof v))
            return false;
        // A movement speed no definition could hold would be written into saves that cannot be read.
        if (!std::isfinite(v[0]) || !std::isfinite(v[1]) || !(std::fabs(v[2]) <= 100.0f))
            return false;
        heading = {v[0], v[1]};
        movementSpeed = v[2];
        return true;
    }

    void eChassis::OnLinkChanged(bool linked)
    {
        if (!linked)
            motion = {};
    }

    void eChassis::OnEnterScene()
    {
        if (tracks && owner)
            tracks->BindSkeleton(owner->skeleton);
    }

    void eChassis::OnTerrainChanged(uint16_t terrain, bool forced)
    {
        if (!forced && Entity::IsServerProcessClient())
            return;
        if (owner)
        {
            const ePathRequest request = ePathRequest::FromActor(*owner);
            float factor = request.profile ? request.Profile().terrainSpeed[(terrain & 0xFF) % 16] : 1.0f;
            if (factor < 0.0f)
                factor = 0.1f;
            terrainSpeedFactor = factor;
            terrainType = terrain;
            if (CurrentUnit() == owner)
                SendActiveUnitEvent(*owner, 3021);
        }
        if (tracks)
            for (const auto& track : tracks->tracks)
                track->terrain = Scene::SceneTerrain();
        if (owner)
            SendTerrainType(*owner, terrain);
    }

    bool eChassis::CanMove() const { return IsOperable() && Placer::HasCrew(*owner, crewPlaces); }

    bool eChassis::CanDrive() const
    {
        if (!IsOperable() || owner->IsLinked() || movementModeLimit == -1 || !Placer::HasCrewNow(*owner, crewPlaces))
            return false;
        return !HasFlag(DisableMoveWhileFiring) || !owner->Weaponry().IsFiring();
    }

    bool eChassis::IsOperable() const
    {
        return owner && !HasFlag(Broken) && owner->HasActorState(eActor::OPERATABLE);
    }

    void eChassis::OnManualCommand(const eManualCommand& command)
    {
        if (!owner)
            return;
        uint32_t bit = 0;
        switch (command.id)
        {
        case 8: bit = InputForward; break;
        case 9: bit = InputBackward; break;
        case 10: bit = InputLeft; break;
        case 11: bit = InputRight; break;
        case 12: bit = InputUp; break;
        case 13: bit = InputDown; break;
        case 14: bit = InputBoost; break;
        case 22: bit = InputCommand22; break;
        case 23: bit = InputCommand23; break;
        default: FatalError(eReportPlace{"eChassis", 0}, "unknown manual command", 1);
        }
        if (command.flags & eManualCommand::kPressed)
            manualInput |= bit;
        else
            manualInput &= ~bit;
        if (HasFlag(DisableBackward))
            manualInput &= ~InputBackward;
        if (HasFlag(DisableForward))
            manualInput &= ~InputForward;
        if (manualInput & InputMovement)
            Placer::EngageCrew(*owner, crewPlaces, 1);
        else
            Placer::ReleaseCrew(*owner, crewPlaces);
    }

    void eChassis::SetMovementSpeed(float value, bool forced) { WarnUnsupported("SetMovementSpeed"); }
    void eChassis::SetMovementMode(int32_t mode, bool forced) { WarnUnsupported("SetMovementMode"); }
    void eChassis::SetMovementModeLimit(int32_t limit, bool forced) { WarnUnsupported("SetMovementModeLimit"); }

    bool eChassis::CanEnterTerrainAt(const GenericVec3& position) const
    {
        return !Scene::IsWaterPP(Scene::TerritoryAt(position.x, position.y) & 0xFF);
    }

    void eChassis::OnNotify(int32_t kind, uint64_t p1, uint64_t p2)
    {
        if (kind == 43 && owner && HasFlag(CollisionTrackInserted))
            RemoveCollisionTrack();
    }

    void eChassis::InheritState(const eChassis& previous)
    {
        manualMode = previous.manualMode;
        manualInput = previous.manualInput;
        motion = previous.motion;
        movementType = previous.movementType;
        requestedMovementType = previous.requestedMovementType;
        movementSpeed = previous.movementSpeed;
        terrainSpeedFactor = previous.terrainSpeedFactor;
        movementMode = previous.movementMode;
        movementModeLimit = previous.movementModeLimit;
        currentMovementMode = previous.currentMovementMode;
        reportedState = previous.reportedState;
        quantState = previous.quantState;
        heading = previous.heading;
        patherState = previous.patherState;
    }

    void eChassis::OnDeactivate()
    {
        if (HasFlag(CollisionTrackInserted))
            RemoveCollisionTrack();
    }

    void eChassis::OnManualModeChanged()
    {
        if (owner)
            Placer::ReleaseCrew(*owner, crewPlaces);
        manualInput = 0;
        if (owner)
        {
            owner->Notify({22, 0, 0});
            if (Entity::IsServerProcessMaster())
                MarkForReplication(*owner);
        }
    }

    void eChassis::CreateLocomotionPath(const std::vector<GenericVec3>& points, Locomotion::ePath& path, bool flag)
    {
        FatalError(eReportPlace{"eChassis", 0}, "eChassis::CreateLocomotionPath() - unsupported", 1);
    }

    int32_t eChassis::PerformMove(eMoveProgress& move, int32_t phase)
    {
        FatalError(eReportPlace{"eChassis", 0}, "Generic chassis doesn't support order MOVE", 1);
    }

    int32_t eChassis::PerformRotate(eRotateProgress& rotate, int32_t phase)
    {
        FatalError(eReportPlace{"eChassis", 0}, "Generic chassis doesn't support order ROTATE", 1);
    }

    void eChassis::InsertCollisionTrack(const Locomotion::ePathCursor& cursor, uint8_t flag)
    {
        FatalError(eReportPlace{"eChassis", 0}, "eChassis::InsertCollisionTrack() - unsupported", 1);
    }

    void eChassis::RemoveCollisionTrack()
    {
        if (owner)
            Pather::CollisionResolver().RemoveTrack(*owner, HasFlag(CollisionTrackInserted));
        flags &= ~CollisionTrackInserted;
    }

    // Shared operations.

    void eChassis::SetManual(int32_t mode)
    {
        if (!owner || mode == manualMode)
            return;
        manualMode = mode;
        OnManualModeChanged();
    }

    void eChassis::EngageCrew(bool engage)
    {
        if (!owner)
            return;
        if (engage)
            Placer::EngageCrew(*owner, crewPlaces, 1);
        else
            Placer::ReleaseCrew(*owner, crewPlaces);
    }

    void eChassis::SetCrewPlaces(const eCrewPlaces& places)
    {
        crewPlaces.CopyFrom(places);
        if (owner)
            Placer::AddCrewTask(*owner, crewPlaces, 1);
    }

    void eChassis::OnOwnerInactiveChanged(bool inactive)
    {
        if (inactive && tracks)
            tracks->SetLaying(false);
    }

    void eChassis::NotifyStateChanges()
    {
        if (quantState == reportedState || !owner)
        {
            reportedState = quantState;
            return;
        }
        const uint32_t now = quantState;
        uint32_t& was = reportedState;
        auto fall = [&](uint32_t bit, uint64_t index) {
            if ((was & bit) && !(now & bit))
            {
                was &= ~bit;
                NotifyBit(*owner, index, false);
            }
        };
        fall(StateMoving, 4);
        if (now & StateMoving)
            was = (was & ~StateBackward) | (now & StateBackward);
        fall(StateTurnClockwise, 0);
        fall(StateTurnCounterClockwise, 1);
        const struct
        {
            uint32_t bit;
            uint64_t index;
        } order[] = {{StateTurnClockwise, 0}, {StateTurnCounterClockwise, 1}, {StateOwn4, 2},
                     {StateOwn8, 3},          {StateMoving, 4},               {StateConsuming, 5}};
        for (const auto& o : order)
            if ((was ^ now) & o.bit)
            {
                was ^= o.bit;
                NotifyBit(*owner, o.index, (now & o.bit) != 0);
            }
    }

    void eChassis::SendMovementSpeed() { SendSetting(*this, kSetMovementSpeedCommand); }
    void eChassis::SendMovementMode() { SendSetting(*this, kSetMovementModeCommand); }
    void eChassis::SendMovementType() { SendSetting(*this, kSetMovementTypeCommand); }
    void eChassis::SendMovementModeLimit() { SendSetting(*this, kSetMovementModeLimitCommand); }
    void eChassis::SendStaminaMovementModeLimit() { SendSetting(*this, kSetStaminaMovementModeLimitCommand); }

    void eChassis::RegisterCollisionTrack(const Pather::eCollisionTrack& track)
    {
        Pather::CollisionResolver().SetTrack(track, HasFlag(CollisionTrackInserted));
        flags |= CollisionTrackInserted;
    }

    void eChassis::SetOrderActive(bool active)
    {
        if (active == HasFlag(OrderActive))
            return;
        flags ^= OrderActive;
        if (!active && owner && Entity::IsServerProcessMaster())
            MarkForReplication(*owner);
    }

    bool eChassis::IgnoresPatherBounds() const
    {
        return HasFlag(IgnorePatherBounds) || (HasFlag(IgnorePatherBoundsAI) && owner && IsAiControlled(owner));
    }

    void eChassis::ClampToPatherBounds(GenericVec2& position, const GenericVec2& previous) const
    {
        if (!owner || IgnoresPatherBounds())
            return;
        const ePathRequest request = ePathRequest::FromActor(*owner);
        const Box2& box = request.patherBox;
        const bool outward = (position.x < box.min.x && position.x < previous.x) ||
                             (position.x > box.max.x && position.x > previous.x) ||
                             (position.y < box.min.y && position.y < previous.y) ||
                             (position.y > box.max.y && position.y > previous.y);
        if (outward)
            position = previous;
    }

    bool eChassis::SelectLocomotionPath(Locomotion::ePath& path, std::vector<Locomotion::ePath>& candidates,
                                        const GenericVec2& startHeading, bool skipPassCheck)
    {
        Locomotion::eCandidateRules rules;
        rules.pathCost = [this](const Locomotion::ePathStats& stats) { return EvaluatePath(stats); };
        rules.disableForward = HasFlag(DisableForward);
        rules.disableBackward = HasFlag(DisableBackward);
        rules.skipCostTest = skipPassCheck || !owner;
        const ePathRequest request = owner ? ePathRequest::FromActor(*owner) : ePathRequest();
        return Locomotion::ChooseCandidate(candidates, startHeading, request, rules, path);
    }

    bool eChassis::MatchesSwitchCondition(bool exitFromWater) const
    {
        return switchCondition && owner && switchCondition->Matches(*owner, exitFromWater);
    }

    bool eChassis::ContactTimerElapsed()
    {
        if (!HasFlag(Contact))
        {
            contactTimer = 0.0f;
            return false;
        }
        contactTimer += Core::QuantsToSeconds(Core::QuantControl().Step()) * 1000.0f;
        if (contactTimer > 1000.0f)
        {
            contactTimer = 0.0f;
            return true;
        }
        return false;
    }

    void eChassis::WarnUnsupported(const char* operation) const
    {
        WarningString(eReportPlace{"eChassis", 0},
                      eFormat("Chassis::%1% - unsupported for entity %2%").Arg(operation).Arg(DescribeEntity(owner)).Text());
    }

    void eChassis::PlaceOwner(const GenericVec3& position, const GenericVec2* direction)
    {
        if (!owner)
            return;
        Matrix4x3 placement = owner->placement;
        GenericVec3 forward;
        if (direction)
            forward = {direction->x, direction->y, 0.0f};
        ComputePlacement(placement, &position, direction ? &forward : nullptr);
        owner->SetPlacement(placement, kOwnPlacement);
    }

    bool eChassis::IsHelicopter(const eActor& actor)
    {
        return actor.Chassis().owner && actor.Chassis().Kind() == KindHelicopter;
    }
}
