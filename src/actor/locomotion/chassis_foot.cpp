#include "actor/locomotion/chassis_foot.h"

#include "actor/actor.h"
#include "actor/command/movement_commands.h"
#include "actor/pather/collision_resolver.h"
#include "actor/pather/path_request.h"
#include "actor/pather/pather_profiles.h"
#include "actor/vitality.h"
#include "actor/locomotion/tracks.h"
#include "base/console_writer.h"
#include "base/quant_control.h"
#include "base/sim_math.h"
#include "base/syncer.h"
#include "base/unit_constants.h"
#include "core/report.h"
#include "data/sdl_keyword.h"
#include "data/sdl_reader.h"
#include "entity/colliders.h"
#include "entity/entity_network.h"
#include "geometry/convex_collision.h"
#include "geometry/trace_volume.h"
#include "scene/heightmap.h"
#include "scene/scene_trace.h"
#include "scene/terrain_type.h"
#include "scene/territory.h"
#include "text/format.h"

#include <algorithm>
#include <cmath>

namespace Actor
{
    Core::eConsoleValue<int32_t> g_strafeDirection("g_strafeDirection", 0);
    Core::eConsoleValue<bool> log_humanMovementChange("log_humanMovementChange", false);

    namespace FootDetail
    {
        eSDLKeyword* keywords = nullptr;
        eSDLKeyword k142(keywords, "Run", 142);
        eSDLKeyword k143(keywords, "Crawl", 143);
        eSDLKeyword k144(keywords, "Swim", 144);
        eSDLKeyword k145(keywords, "Slow", 145);
        eSDLKeyword k146(keywords, "Normal", 146);
        eSDLKeyword k147(keywords, "Fast", 147);
        eSDLKeyword k148(keywords, "Walk", 148);
        eSDLKeyword k149(keywords, "Sneak", 149);
        eSDLKeyword k150(keywords, "Spot", 150);
        eSDLKeyword k151(keywords, "Bow", 151);
        eSDLKeyword k152(keywords, "Strafe", 152);
        eSDLKeyword k153(keywords, "Forth", 153);
        eSDLKeyword k154(keywords, "Back", 154);
        eSDLKeyword k155(keywords, "Left", 155);
        eSDLKeyword k156(keywords, "Right", 156);
        eSDLKeyword k157(keywords, "Injured", 157);

        const eChassisRegistration registration("foot", []() -> eChassis* { return eReferenced::New<eChassisFoot>(); });

        constexpr float kKmh = Units::kUnitsPerQuantPerKmh;
        constexpr float kDegreesPerSecond = Units::kRadiansPerQuantPerDegreePerSecond;
        constexpr float kUnitsPerMetre = Units::kUnitsPerMetre;
        // Speeds a definition may give, in km/h: far beyond anything that walks, short of
        // overflowing the distances of a step.
        constexpr float kMaxKmh = 1000.0f;

        const std::array<eChassisFoot::eModeSpeed, eChassisFoot::SpeedEntries> kDefaults = {{
            {2 * kKmh, 1.0f, 100 * kDegreesPerSecond}, {2 * kKmh, 1.0f, 100 * kDegreesPerSecond},
            {1 * kKmh, 1.0f, 100 * kDegreesPerSecond}, {9 * kKmh, 1.0f, 400 * kDegreesPerSecond},
            {2 * kKmh, 1.0f, 200 * kDegreesPerSecond}, {5 * kKmh, 1.0f, 250 * kDegreesPerSecond},
            {9 * kKmh, 1.0f, 400 * kDegreesPerSecond}, {1 * kKmh, 1.0f, 70 * kDegreesPerSecond},
            {2 * kKmh, 1.0f, 100 * kDegreesPerSecond}, {5 * kKmh, 1.0f, 200 * kDegreesPerSecond},
            {1 * kKmh, 1.0f, 70 * kDegreesPerSecond},  {2 * kKmh, 1.0f, 100 * kDegreesPerSecond},
            {5 * kKmh, 1.0f, 200 * kDegreesPerSecond},
        }};

        const int32_t kModeTable[4][8] = {
            {0, 0, 0, 3, 0, 0, 6, 7},
            {0, 1, 1, 3, 4, 5, 6, 7},
            {0, 1, 2, 3, 4, 5, 6, 7},
            {3, 3, 3, 3, 3, 3, 6, 7},
        };


        float ReadBounded(eSDLReader& reader, float low, float high, const char* what)
        {
            const float v = reader.ReadNumber();
            if (!(v >= low && v <= high))
                reader.ReportError("eChassisFoot", reader.CurrentLine(), what);
            return v;
        }

        GenericVec2 Normalised(const GenericVec2& v)
        {
            const float l2 = v.x * v.x + v.y * v.y;
            if (!(l2 > 1e-5f))
                return {1.0f, 0.0f};
            const float l = std::sqrt(l2);
            return {v.x / l, v.y / l};
        }

        GenericVec2 Rotated(const GenericVec2& v, float a)
        {
            const float c = SimMath::Cos(a), s = SimMath::Sin(a);
            return {v.x * c - v.y * s, v.x * s + v.y * c};
        }

        void Trace(const std::string& line)
        {
            if (log_humanMovementChange)
                Console::eWriter(1) << line;
        }
    }

    using namespace FootDetail;

    eChassisFoot::eChassisFoot() : rotateTolerance(kPi / 180.0f), turnRate(250 * kDegreesPerSecond)
    {
        lookAhead = 40.0f;
        flags = (flags | FootStrafeLimited) & ~FootStrafeFree;
        modeSpeeds = kDefaults;
    }

    eResource* eChassisFoot::CreateSameClass() const { return eReferenced::New<eChassisFoot>(); }

    // Definitions.

    void eChassisFoot::ReadSpeedBlock(eSDLReader& reader, int32_t block)
    {
        while (reader.Peek(TOKEN_BLOCK_START))
        {
            const int32_t key = reader.ReadKeywordBlock();
            int32_t entry = -1;
            const int32_t base = block == 142 ? RunSlow : (block == 143 ? CrawlSlow : SwimSlow);
            switch (key)
            {
            case 145: entry = base; break;
            case 146: entry = base + 1; break;
            case 147: entry = base + 2; break;
            case 148: entry = block == 142 ? UprightWalk : -1; break;
            case 149: entry = block == 142 ? UprightSneak : -1; break;
            case 150: entry = block == 142 ? UprightSpot : -1; break;
            case 151: entry = block == 142 ? UprightBow : -1; break;
            default: break;
            }
            if (entry < 0)
                reader.ReportError("eChassisFoot", reader.CurrentLine(), "unexpected token");
            eModeSpeed& s = modeSpeeds[entry];
            s.speed = ReadBounded(reader, 0.0f, kMaxKmh, "speed out of range") * kKmh;
            // The animation speed divides the playback rate: it must stay above 0.
            s.animationSpeed = ReadBounded(reader, 1e-3f, kMaxKmh, "animation speed out of range") * kKmh;
            s.turnRate = ReadBounded(reader, 0.0f, 36000.0f, "turn rate out of range") * kDegreesPerSecond;
            reader.ReadBlockEnd();
        }
    }

    void eChassisFoot::ReadStrafeBlock(eSDLReader& reader)
    {
        while (reader.Peek(TOKEN_BLOCK_START))
        {
            const int32_t key = reader.ReadKeywordBlock();
            if (key < 153 || key > 156)
                reader.ReportError("eChassisFoot", reader.CurrentLine(), "unexpected token");
            if (strafeMotionCount >= kMaxStrafeMotions)
                reader.ReportError("eChassisFoot", reader.CurrentLine(), "Too many strafe motions");
            eStrafeMotion m;
            m.direction = uint8_t(key - 153);
            m.maxDistance = ReadBounded(reader, 0.0f, 1e6f, "strafe distance out of range") * kUnitsPerMetre;
            const int32_t period = reader.ReadInteger();
            const int32_t phase = reader.ReadInteger();
            // Both share one byte: four bits each.
            if (period < 0 || period > 15 || phase < 0 || phase > 15)
                reader.ReportError("eChassisFoot", reader.CurrentLine(), "strafe period out of range");
            m.periodPhase = uint8_t(period | (phase << 4));
            m.speed = ReadBounded(reader, 0.0f, kMaxKmh, "speed out of range") * kKmh;
            m.blendTime = ReadBounded(reader, 0.0f, 1e6f, "blend time out of range");
            m.first = eTag(reader.ReadString());
            m.second = eTag(reader.ReadString());
            strafeMotions[strafeMotionCount++] = m;
            reader.ReadBlockEnd();
        }
    }

    void eChassisFoot::ReadBlock(int32_t phase, eSDLReader& reader)
    {
        if (phase < 0)
        {
            eChassis::ReadBlock(phase, reader);
            return;
        }
        reader.PushKeywords(FootDetail::keywords);
        if (!reader.Peek(TOKEN_KEYWORD))
        {
            reader.PopKeywords();
            eChassis::ReadBlock(phase, reader);
            return;
        }
        const int32_t id = reader.ReadKeyword();
        switch (id)
        {
        case 142:
        case 143:
        case 144: ReadSpeedBlock(reader, id); break;
        case 152: ReadStrafeBlock(reader); break;
        case 157: injuredFactor = ReadBounded(reader, 0.0f, 100.0f, "injured factor out of range"); break;
        default: reader.ReportError("eChassisFoot", reader.CurrentLine(), "unexpected token");
        }
        reader.PopKeywords();
        RecomputeMaxima();
    }

    void eChassisFoot::RecomputeMaxima()
    {
        maxSpeed = 0.0f;
        maxTurnRate = 0.0f;
        for (const eModeSpeed& s : modeSpeeds)
        {
            maxSpeed = std::max(maxSpeed, s.speed);
            maxTurnRate = std::max(maxTurnRate, s.turnRate);
        }
    }

    void eChassisFoot::CopyFrom(const eResource& source, uint32_t requestFlags)
    {
        eChassis::CopyFrom(source, requestFlags);
        const auto* from = dynamic_cast<const eChassisFoot*>(&source);
        if (!from)
            return;
        modeSpeeds = from->modeSpeeds;
        rotateTolerance = from->rotateTolerance;
        strafeMotionCount = from->strafeMotionCount;
        strafeMotions = from->strafeMotions;
        injuredFactor = from->injuredFactor;
        RecomputeMaxima();
        // The mode in force counted from run slow in table order (run, crawl, swim).
        const int32_t entry = RunSlow + movementMode;
        if (entry >= RunSlow && entry < SpeedEntries)
        {
            movementSpeed = modeSpeeds[entry].speed;
            turnRate = modeSpeeds[entry].turnRate;
        }
    }

    void eChassisFoot::DumpState(eSyncer& syncer) const
    {
        const char* source = "eChassisFoot";
        eChassis::DumpState(syncer);
        syncer.SyncFloat("foot.heading.x", &heading.x, source, 1);
        syncer.SyncFloat("foot.heading.y", &heading.y, source, 2);
        syncer.SyncFloat("foot.movementSpeed", &movementSpeed, source, 3);
        syncer.SyncFloat("foot.turnRate", &turnRate, source, 4);
        syncer.SyncInt("foot.movementType", &movementType, source, 5);
        syncer.SyncInt("foot.requestedMovementType", &requestedMovementType, source, 6);
        syncer.SyncInt("foot.movementMode", &movementMode, source, 7);
        syncer.SyncInt("foot.requestedMode", &currentMovementMode, source, 8);
        syncer.SyncInt("foot.selectedMode", &selectedMode, source, 9);
        syncer.SyncInt("foot.staminaModeLimit", &staminaModeLimit, source, 10);
        syncer.SyncInt("foot.movementModeLimit", &movementModeLimit, source, 11);
        syncer.SyncFloat("foot.swimHeight", &swimHeight, source, 12);
        syncer.SyncInt("foot.strafeCounter", &strafeCounter, source, 13);
        syncer.SyncUInt("foot.quantState", &quantState, source, 14);
    }

    // Helpers.

    bool eChassisFoot::OnClientWithoutCommand(bool forced) const { return !forced && Entity::IsServerProcessClient(); }

    float eChassisFoot::StepLength() const { return float(Core::QuantControl().Step()); }

    bool eChassisFoot::OwnerDead() const
    {
        const eVitalityExtender* vitality = owner ? Vitality(*owner) : nullptr;
        return vitality && vitality->IsDead();
    }

    bool eChassisFoot::OnWater(bool shallowToo) const
    {
        const int32_t t = terrainType & 0xFF;
        return t == TerrainWater || t == TerrainDeepWater || (shallowToo && t == TerrainShallowWater);
    }

    bool eChassisFoot::CanSwimHere() const
    {
        return owner && owner->HasFlag(eEntity::SPAWNED) && !owner->IsLinked() && OnWater(false);
    }

    float eChassisFoot::GroundHeight(float x, float y) const
    {
        Scene::eTerritory* terrain = Scene::SceneTerrain();
        return terrain ? terrain->Heightmap().HeightAt(x, y, 0) : 0.0f;
    }

    float eChassisFoot::WaterLevel() const
    {
        Scene::eTerritory* terrain = Scene::SceneTerrain();
        return terrain ? terrain->waterLevel : 0.0f;
    }

    // The gait.

    int32_t eChassisFoot::CombinedLimit(int32_t a, int32_t b)
    {
        if (a == 3 || b == 3)
            return 3;
        if (a == 0 || b == 0)
            return 0;
        if (a == 1 || b == 1)
            return 1;
        return 2;
    }

    int32_t eChassisFoot::LimitedMode(int32_t limit, int32_t selected)
    {
        if (limit < 0 || limit > 3 || selected < 0 || selected > 7)
            return selected;
        return kModeTable[limit][selected];
    }

    int32_t eChassisFoot::GetMovementModeLimit() const { return CombinedLimit(movementModeLimit, staminaModeLimit); }

    eChassisFoot::eModeSpeed eChassisFoot::SpeedEntry(int32_t mode, int32_t type) const
    {
        int32_t entry = UprightWalk;
        const int32_t index = std::clamp(mode, 0, 2);
        switch (type)
        {
        case TypeNormal:
        case TypeSquat:
            switch (mode)
            {
            case 3: entry = UprightWalk; break;
            case 4:
            case 5: entry = UprightBow; break;
            case 6: entry = UprightSneak; break;
            case 7: entry = UprightSpot; break;
            default: entry = RunSlow + index; break;
            }
            break;
        case TypeCrawl: entry = CrawlSlow + index; break;
        case TypeSwim: entry = SwimSlow + index; break;
        default: Warning(eReportPlace{"eChassisFoot", 0}, "Unknown movement type"); break;
        }
        eModeSpeed s = modeSpeeds[entry];
        if (const eVitalityExtender* vitality = owner ? Vitality(*owner) : nullptr)
            if (vitality->Health() < 0.3f * vitality->MaxHealth())
            {
                s.speed *= injuredFactor;
                s.turnRate *= injuredFactor;
            }
        return s;
    }

    int32_t eChassisFoot::ModeForSpeed(float speed, int32_t type) const
    {
        if (type == TypeCrawl || type == TypeSwim)
        {
            const float s0 = GetSpeedForMode(0, type), s1 = GetSpeedForMode(1, type), s2 = GetSpeedForMode(2, type);
            if (speed <= s2)
                return 2;
            if (speed <= s1)
                return 1;
            if (speed <= s0)
                return 0;
            return 2;
        }
        int32_t best = 3;
        float nearest = std::fabs(GetSpeedForMode(3, type) - speed);
        for (int32_t mode : {0, 1, 2})
        {
            const float d = std::fabs(GetSpeedForMode(mode, type) - speed);
            if (d < nearest)
            {
                nearest = d;
                best = mode;
            }
        }
        return best;
    }

    eChassisFoot::eModeRequest eChassisFoot::ComputeRequestedMode() const
    {
        const int32_t limit = GetMovementModeLimit();
        if (speedIsExplicit)
        {
            const float cap = GetSpeedForMode(limit, requestedMovementType) * terrainSpeedFactor;
            const float speed = requestedSpeed > cap ? cap : requestedSpeed;
            return {ModeForSpeed(speed, requestedMovementType), speed};
        }
        int32_t mode = LimitedMode(limit, selectedMode);
        if (requestedMovementType != TypeNormal)
        {
            if (mode == 3 || mode == 6 || mode == 7)
                mode = 0;
            else if (mode == 4 || mode == 5)
                mode = 2;
        }
        return {mode, GetSpeedForMode(mode, requestedMovementType) * terrainSpeedFactor};
    }

    void eChassisFoot::RequestMode()
    {
        const eModeRequest wanted = ComputeRequestedMode();
        if (log_humanMovementChange)
            Trace(eFormat("eChassisFoot::RequestMode: mml %1% mm %2% mt %3% mr %4% [%5%]")
                      .Arg(GetMovementModeLimit())
                      .Arg(movementMode)
                      .Arg(movementType)
                      .Arg(wanted.mode)
                      .Arg(DescribeEntity(owner))
                      .Text());
        if (requestedMovementType != movementType)
        {
            currentMovementMode = wanted.mode;
            return;
        }
        if (wanted.mode == currentMovementMode && std::fabs(movementSpeed - wanted.speed) <= 1e-5f)
            return;
        currentMovementMode = wanted.mode;
        if (owner && owner->Fsm()->StateHasTag(eTag("move")))
            owner->Fsm()->Request(Fsm::kSwitch, eTag("switch-move"), "eChassisFoot::RequestMode", Fsm::kChainInside, "");
        else
            ApplyRequestedMode();
        if (log_humanMovementChange)
            Trace(eFormat("modeRequested: %1%").Arg(currentMovementMode).Text());
    }

    void eChassisFoot::ApplyRequestedMode()
    {
        if (Entity::IsServerProcessClient() || requestedMovementType != movementType)
            return;
        const eModeRequest wanted = ComputeRequestedMode();
        SetModeSynced(wanted.mode, wanted.speed, SpeedEntry(wanted.mode, movementType).turnRate);
        if (owner)
            SendFootMode(*owner, uint8_t(movementMode), movementSpeed, turnRate);
    }

    void eChassisFoot::SetModeSynced(int32_t mode, float speed, float rate)
    {
        movementSpeed = speed;
        movementMode = currentMovementMode = mode;
        turnRate = rate;
        if (log_humanMovementChange)
            Trace(eFormat("eChassisFoot::SetModeSynced: mm %1% mt %2% ms %3% [%4%]")
                      .Arg(mode)
                      .Arg(movementType)
                      .Arg(speed)
                      .Arg(DescribeEntity(owner))
                      .Text());
        if (owner)
            owner->Notify({23, 7, uint64_t(int64_t(mode))});
    }

    void eChassisFoot::SetMovementSpeed(float value, bool forced)
    {
        if (OnClientWithoutCommand(forced))
            return;
        requestedSpeed = value;
        speedIsExplicit = 1;
        SendMovementSpeed();
        if (log_humanMovementChange)
            Trace(eFormat("\neChassisFoot::SetMovementSpeed: s %1% [%2%]").Arg(value).Arg(DescribeEntity(owner)).Text());
        RequestMode();
    }

    void eChassisFoot::SetMovementMode(int32_t mode, bool forced)
    {
        if (OnClientWithoutCommand(forced))
            return;
        selectedMode = mode;
        speedIsExplicit = 0;
        SendMovementMode();
        RequestMode();
        if (log_humanMovementChange)
            Trace(eFormat("\neChassisFoot::SetMovementMode: mm %1% [%2%]").Arg(mode).Arg(DescribeEntity(owner)).Text());
    }

    void eChassisFoot::SetMovementModeLimit(int32_t limit, bool forced)
    {
        if (OnClientWithoutCommand(forced) || limit == movementModeLimit)
            return;
        movementModeLimit = limit;
        SendMovementModeLimit();
        if (log_humanMovementChange)
            Trace(eFormat("\neChassisFoot::SetMovementModeLimit: mm %1%").Arg(limit).Text());
        RequestMode();
    }

    void eChassisFoot::SetStaminaMovementModeLimit(int32_t limit, bool forced)
    {
        if (OnClientWithoutCommand(forced) || limit == staminaModeLimit)
            return;
        staminaModeLimit = limit;
        SendStaminaMovementModeLimit();
        if (log_humanMovementChange)
            Trace(eFormat("\neChassisFoot::SetStaminaMovementModeLimit: mm %1%").Arg(limit).Text());
        RequestMode();
    }

    void eChassisFoot::OnTerrainChanged(uint16_t terrain, bool forced)
    {
        if (OnClientWithoutCommand(forced))
            return;
        eChassis::OnTerrainChanged(terrain, forced);
        const int32_t t = terrain & 0xFF;
        if (t == TerrainWater || t == TerrainDeepWater || (t == TerrainShallowWater && movementType == TypeCrawl))
            terrainSpeedFactor = 1.0f;
        if (log_humanMovementChange)
            Trace(eFormat("\neChassisFoot::OnTerrainChanged: tt %1%").Arg(int32_t(terrain)).Text());
        RequestMode();
    }

    // The stance.

    void eChassisFoot::SetMovementType(int32_t type, bool forced)
    {
        if (OnClientWithoutCommand(forced))
            return;
        if (type == TypeCrawl && (terrainType & 0xFF) == TerrainShallowWater)
            return;
        if (log_humanMovementChange)
            Trace(eFormat("\neChassisFoot::SetMovementType: mm %1% mt %2% [%3%]")
                      .Arg(movementMode)
                      .Arg(type)
                      .Arg(DescribeEntity(owner))
                      .Text());
        if (type == movementType && type == requestedMovementType)
            return;
        auto request = [this](const char* state) {
            if (owner)
                owner->Fsm()->Request(Fsm::kSwitch, eTag(state), "eChassisFoot::SetMovementType", Fsm::kChainInside, "");
        };
        if (type == TypeSwim)
        {
            if (CanSwimHere())
            {
                requestedMovementType = TypeSwim;
                swimReturnType = movementType;
                request("swim");
            }
        }
        else if (CanSwimHere())
        {
            swimReturnType = type;
            requestedMovementType = TypeSwim;
            request("swim");
        }
        else
        {
            requestedMovementType = type;
            switch (type)
            {
            case TypeNormal: request(movementType == TypeCrawl ? "quick-up" : "up"); break;
            case TypeCrawl: request(movementType == TypeNormal ? "quick-down" : "down"); break;
            case TypeSquat: request("squat"); break;
            default: break;
            }
        }
        SendMovementType();
        if (log_humanMovementChange)
            Trace(eFormat("\ntypeRequested: %1%").Arg(requestedMovementType).Text());
    }

    void eChassisFoot::OnMovementTypeChange(int32_t type)
    {
        if (type == movementType)
            return;
        if (type == TypeSwim)
        {
            if (patherState != 0)
                abortNextMove = 1;
            if (startedInWater)
                startedInWater = 0;
            else if (owner)
                swimHeight = owner->placement.o.z;
        }
        movementType = requestedMovementType = type;
        if (log_humanMovementChange)
            Trace(eFormat("eChassisFoot::OnMovementTypeChange: %1% [%2%]").Arg(type).Arg(DescribeEntity(owner)).Text());
        if (owner)
        {
            owner->Notify({22, 0, 0});
            owner->Notify({23, 6, uint64_t(int64_t(type))});
            PlaceOwner(owner->placement.o, &heading);
        }
    }

    void eChassisFoot::OnMovementTypeRequestReset()
    {
        if (Entity::IsServerProcessClient())
            return;
        requestedMovementType = movementType;
        SendMovementType();
        if (log_humanMovementChange)
            Trace(eFormat("eChassisFoot::OnMovementTypeRequestReset: %1% [%2%]").Arg(movementType).Arg(DescribeEntity(owner)).Text());
    }

    float eChassisFoot::GetAnimationAdjustment() const
    {
        const float k = movementSpeed / SpeedEntry(movementMode, requestedMovementType).animationSpeed;
        if (log_humanMovementChange)
            Trace(eFormat("eChassisFoot::GetAnimationAdjustment: mm %1% mtr %2% ms %3% k %4% [%5%]")
                      .Arg(movementMode)
                      .Arg(requestedMovementType)
                      .Arg(movementSpeed)
                      .Arg(k)
                      .Arg(DescribeEntity(owner))
                      .Text());
        return k;
    }

    // Placement.

    void eChassisFoot::ComputePlacement(Matrix4x3& out, const GenericVec3* position, const GenericVec3* direction) const
    {
        if (!owner)
            return;
        const GenericVec3 p = position ? *position : owner->placement.o;
        GenericVec2 d = heading;
        if (direction)
            d = Normalised({direction->x, direction->y});
        float height = 0.0f;
        GenericVec3 up{0.0f, 0.0f, 1.0f};
        switch (movementType)
        {
        case TypeNormal:
        case TypeSquat: height = owner->IsLinked() ? owner->placement.o.z : GroundHeight(p.x, p.y); break;
        case TypeCrawl:
            height = owner->IsLinked() ? owner->placement.o.z : GroundHeight(p.x, p.y);
            if (Scene::eTerritory* terrain = Scene::SceneTerrain())
                up = terrain->Heightmap().NormalAt(p.x, p.y, 0);
            break;
        case TypeSwim: height = std::min(WaterLevel(), swimHeight); break;
        default: break;
        }
        GenericVec3 forward{d.x, d.y, 0.0f};
        // The forward axis perpendicular to up.
        const float along = forward.x * up.x + forward.y * up.y + forward.z * up.z;
        forward = {forward.x - up.x * along, forward.y - up.y * along, forward.z - up.z * along};
        const GenericVec3 cross{d.y * up.z, -d.x * up.z, d.x * up.y - d.y * up.x};
        if (cross.x * cross.x + cross.y * cross.y + cross.z * cross.z < 1e-5f)
            forward = std::fabs(up.x) > std::fabs(up.z) ? GenericVec3{0.0f, 0.0f, 1.0f} : GenericVec3{1.0f, 0.0f, 0.0f};
        const float fl = std::sqrt(forward.x * forward.x + forward.y * forward.y + forward.z * forward.z);
        if (fl > 0.0f)
            forward = {forward.x / fl, forward.y / fl, forward.z / fl};
        out.x = forward;
        out.y = {up.y * forward.z - up.z * forward.y, up.z * forward.x - up.x * forward.z, up.x * forward.y - up.y * forward.x};
        out.z = up;
        out.o = {p.x, p.y, height};
    }

    void eChassisFoot::PlaceFacing(const GenericVec3& position, const GenericVec2& direction)
    {
        heading = Normalised(direction);
        PlaceOwner(position, &heading);
    }

    void eChassisFoot::OnMatrixChanged(uint32_t changes, int32_t matrixFlags)
    {
        if ((changes & 0x2) && owner)
            heading = Normalised({owner->placement.x.x, owner->placement.x.y});
    }

    float eChassisFoot::AngleTo(const GenericVec2& direction) const
    {
        float a = SimMath::Atan2(direction.y, direction.x) - SimMath::Atan2(heading.y, heading.x);
        if (a > kPi)
            a -= 2.0f * kPi;
        else if (a < -kPi)
            a += 2.0f * kPi;
        return a;
    }

    void eChassisFoot::SetManualHeading(float angle) { manualHeading = {SimMath::Cos(angle), SimMath::Sin(angle)}; }
    void eChassisFoot::SetCameraHeading(float angle) { cameraHeading = {SimMath::Cos(angle), SimMath::Sin(angle)}; }

    void eChassisFoot::SetModelHeading(float angle)
    {
        // The model root's own turn needs the bone placement of the skeleton subsystem; the
        // chassis's heading and the entity's matrix stay as they are either way.
    }

    bool eChassisFoot::IsBoosting() const
    {
        return (manualInput & InputForward) && (manualInput & InputBoost) && movementMode == 2;
    }

    // Water and the step.

    void eChassisFoot::Initialize()
    {
        eChassis::Initialize();
        if (!owner || OwnerDead())
            return;
        const int32_t t = Scene::TerritoryAt(owner->placement.o.x, owner->placement.o.y) & 0xFF;
        if (Scene::IsWaterPP(t))
        {
            swimHeight = WaterLevel();
            startedInWater = 1;
        }
        else
            swimHeight = owner->placement.o.z;
    }

    bool eChassisFoot::NeedsUpdate() const
    {
        return owner && OwnerDead() && OnWater(true) && GroundHeight(owner->placement.o.x, owner->placement.o.y) < swimHeight;
    }

    void eChassisFoot::Quant()
    {
        if (!owner || owner->HasState(eGameEntity::SIMULATING))
            return;
        const bool canSwim = CanSwimHere();
        if (movementType == TypeSwim && !canSwim)
            SetMovementType(swimReturnType, false);
        else if (movementType != TypeSwim && canSwim)
        {
            SetMovementType(TypeSwim, false);
            if (movementType == TypeCrawl && (terrainType & 0xFF) == TerrainShallowWater)
                SetMovementType(TypeNormal, false);
        }
        else if (movementType == TypeCrawl && (terrainType & 0xFF) == TerrainShallowWater)
            SetMovementType(TypeNormal, false);
        if (OwnerDead() && OnWater(true))
        {
            if (swimHeight > GroundHeight(owner->placement.o.x, owner->placement.o.y))
            {
                swimHeight -= 0.15f;
                PlaceOwner(owner->placement.o, &heading);
            }
        }
        else if (movementType == TypeSwim && WaterLevel() > swimHeight)
        {
            swimHeight += 0.3f;
            PlaceOwner(owner->placement.o, &heading);
        }
        if (IsManual())
            ManualSimulation();
    }

    // Paths and orders.

    void eChassisFoot::CreateLocomotionPath(const std::vector<GenericVec3>& points, Locomotion::ePath& path, bool flag)
    {
        const std::vector<GenericVec2> route = Locomotion::StartFirst(points);
        if (route.size() < 2)
            return;
        const GenericVec2 d = route[1] - route[0];
        float length = 0.0f;
        GenericVec2 u{1.0f, 0.0f};
        if (d.x * d.x + d.y * d.y > 1e-5f)
        {
            length = std::sqrt(d.x * d.x + d.y * d.y);
            u = {d.x / length, d.y / length};
        }
        const int32_t g = g_strafeDirection;
        if (route.size() == 2 && movementType == TypeNormal &&
            (g != 0 || !HasFlag(FootStrafeLimited) || HasFlag(FootStrafeFree)))
        {
            const float fwd = facing.x * u.x + facing.y * u.y;
            const float side = facing.x * u.y - facing.y * u.x;
            int32_t direction = fwd >= 0.0f ? 0 : 1;
            float m = std::fabs(fwd);
            if (side > m)
            {
                direction = 3;
                m = side;
            }
            if (-side > m)
                direction = 2;
            int32_t chosen = -1;
            if (g != 0)
            {
                if (strafeMotionCount > 0)
                {
                    chosen = std::min(std::max(g - 1, 0), strafeMotionCount - 1);
                    direction = strafeMotions[chosen].direction;
                }
            }
            else
                for (int32_t i = 0; i < strafeMotionCount && chosen < 0; ++i)
                {
                    const eStrafeMotion& sm = strafeMotions[i];
                    if (sm.direction == direction && (sm.maxDistance > length || HasFlag(FootStrafeFree)) &&
                        (sm.Period() == 0 || strafeCounter % sm.Period() == sm.Phase()))
                        chosen = i;
                }
            if (chosen >= 0)
            {
                ++strafeCounter;
                auto line = std::make_unique<Trajectory::Line>(route[0], route[1]);
                line->reserved = chosen + 1;
                line->directionMode = direction;
                path.PushTask(Locomotion::Task(std::move(line)));
                return;
            }
        }
        // Straight runs between the points; the planner's route already keeps clear of obstacles.
        for (size_t i = 0; i + 1 < route.size(); ++i)
            path.AddLineChecked(int32_t(i), route[i], route[i + 1]);
    }

    int32_t eChassisFoot::PerformMove(eMoveProgress& move, int32_t phase)
    {
        Locomotion::ePathCursor& cursor = move.cursor;
        const Trajectory::Basic* segment =
            cursor.path && cursor.index >= 0 && size_t(cursor.index) < cursor.path->Size() ? (*cursor.path)[size_t(cursor.index)].segment.get() : nullptr;
        const int32_t strafe = segment ? segment->reserved : 0;
        auto cancelRush = [this]() {
            if (owner)
                owner->Fsm()->DropRequest(eTag("rush"));
        };
        if (phase == PhaseStop || !CanDrive())
        {
            if (strafe > 0 && owner && owner->Fsm()->StateHasTag(eTag("rush")))
                cancelRush();
            return MoveStopped;
        }
        if (phase == PhaseHold || phase == PhaseHoldCollision)
            return MoveRunning;
        if (abortNextMove)
        {
            abortNextMove = 0;
            return MoveStopped;
        }
        if (!cursor.path || cursor.total < 1.0f || !segment)
            return MoveFinished;
        const bool last = size_t(cursor.index) + 1 >= cursor.path->Size();
        if (last && cursor.t >= 1.0f)
            return MoveFinished;
        float speed = movementSpeed;
        const char* state = "move";
        if (strafe > 0 && strafe <= strafeMotionCount)
        {
            if (strafe - 1 != currentStrafeMotion)
            {
                currentStrafeMotion = strafe - 1;
                cancelRush();
                return MoveRunning;
            }
            state = "rush";
            speed = strafeMotions[strafe - 1].speed;
        }
        if (!owner->Fsm()->Request(Fsm::kJob, eTag(state), "eChassisFoot::PerformMove", Fsm::kChainInside, ""))
            return MoveRunning;
        quantState |= StateMoving;
        const float step = StepLength();
        // The horizontal share of a step along the slope.
        float k = 0.0f;
        if (Scene::eTerritory* terrain = Scene::SceneTerrain())
        {
            const GenericVec3 n = terrain->Heightmap().NormalAt(owner->placement.o.x, owner->placement.o.y, 0);
            const GenericVec3 s = owner->placement.y;
            k = s.x * n.y - s.y * n.x;
        }
        float advance = step * std::sqrt(std::max(0.0f, speed * speed - (speed * k) * (speed * k)));
        if (speed < 0.0f)
            advance = -advance;
        cursor.Advance(advance);
        const GenericVec2 p = cursor.Position();
        GenericVec2 target = p + move.offset;
        const ePathRequest request = ePathRequest::FromActor(*owner);
        if (request.IsBlocked(target))
        {
            move.offset = move.offset * 0.5f;
            target = p + move.offset;
        }
        const GenericVec2 tangent = cursor.Direction();
        motion = {speed * tangent.x, speed * tangent.y, 0.0f};
        const float limit = step * turnRate;
        const float a = std::clamp(AngleTo(tangent), -limit, limit);
        heading = Normalised(Rotated(heading, a));
        PlaceOwner({target.x, target.y, owner->placement.o.z}, &heading);
        if (tracks)
            tracks->SetLaying(true);
        const bool atEnd = size_t(cursor.index) + 1 >= cursor.path->Size() && cursor.t >= 1.0f;
        if (atEnd)
        {
            motion = {};
            if (strafe > 0)
                cancelRush();
            return MoveFinished;
        }
        return MoveRunning;
    }

    int32_t eChassisFoot::PerformRotate(eRotateProgress& rotate, int32_t phase)
    {
        if (phase == PhaseStop || !owner)
            return MoveStopped;
        if (owner->IsLinked() && owner->LinkState() != 5)
            return MoveStopped;
        const GenericVec2 d{rotate.target.x - owner->placement.o.x, rotate.target.y - owner->placement.o.y};
        if (d.x * d.x + d.y * d.y <= 1e-6f)
            return MoveFinished;
        float a = SimMath::Atan2(d.y, d.x) - SimMath::Atan2(heading.y, heading.x);
        if (a > kPi)
            a -= 2.0f * kPi;
        else if (a < -kPi)
            a += 2.0f * kPi;
        if (std::fabs(a) <= rotate.tolerance)
            return MoveFinished;
        if (std::fabs(a) <= rotateTolerance)
        {
            PlaceFacing(owner->placement.o, d);
            return MoveFinished;
        }
        if (!IsThirdPerson())
        {
            if (phase == PhaseFirst)
                rotate.turnAnimation = std::fabs(a) > kPi / 6.0f && !owner->Fsm()->StateHasTag(eTag("no-rotate-animation"));
            if (rotate.turnAnimation &&
                !owner->Fsm()->Request(Fsm::kJob, eTag("rotate"), "eChassisFoot::PerformRotate", Fsm::kChainInside, ""))
                return MoveRunning;
        }
        const float limit = StepLength() * turnRate;
        const float c = std::clamp(a, -limit, limit);
        quantState &= ~(StateTurnClockwise | StateTurnCounterClockwise);
        if (c < 0.0f)
            quantState |= StateTurnClockwise;
        else if (c > 0.0f)
            quantState |= StateTurnCounterClockwise;
        heading = Normalised(Rotated(heading, c));
        PlaceOwner(owner->placement.o, &heading);
        return MoveRunning;
    }

    void eChassisFoot::InsertCollisionTrack(const Locomotion::ePathCursor& cursor, uint8_t flag)
    {
        if (!owner)
            return;
        static const int32_t step = Core::SecondsToQuants(0.3f);
        Pather::eCollisionTrack track(*owner, step, false);
        track.points.reserve(8);
        Locomotion::ePathCursor copy = cursor;
        track.points.push_back(copy.Position());
        for (int32_t i = 0; i < 7; ++i)
        {
            const bool atEnd = !copy.path || (size_t(copy.index) + 1 >= copy.path->Size() && copy.t >= 1.0f);
            if (atEnd)
                break;
            copy.Advance(float(step) * movementSpeed);
            track.points.push_back(copy.Position());
        }
        RegisterCollisionTrack(track);
    }

    // Direct control.

    void eChassisFoot::OnManualModeChanged()
    {
        eChassis::OnManualModeChanged();
        if (!owner)
            return;
        // A soldier under the player's hand collides and blocks others as one that is pushed out.
        if (const eColliderProfile* collider = eColliders::Find(eTag(IsManual() ? "human_tpc" : "human")))
            owner->collider = collider;
        if (IsManual())
        {
            SetMovementMode(1, false);
            owner->SetObstacleByName(eTag("impassable"));
        }
        else
            owner->SetObstacleByName(eTag(""));
    }

    GenericVec2 eChassisFoot::CollisionPushOut(const GenericVec2& position) const
    {
        if (!owner)
            return {0.0f, 0.0f};
        ePathRequest request = ePathRequest::FromActor(*owner);
        const uint8_t profile = Pather::FindPatherProfile("human_tpc");
        if (profile != 255)
            request.SetProfile(profile);
        // Only a blocked point is pushed.
        if (ePathSegment(request, position, position).Cost() < 100000.0f)
            return {0.0f, 0.0f};
        constexpr float kHeight = 36.0f;
        const float radius = request.Profile().radius;
        GenericVec3 q(position.x, position.y, GroundHeight(position.x, position.y));
        Scene::eSceneRayTrace trace(0x2013402u, owner);
        trace.SetSegment(q, q + GenericVec3(0.0f, 0.0f, kHeight));
        thread_local std::vector<Scene::eSceneRayHit> hits;
        hits.clear();
        if (!trace.Run(&hits) || !(radius > 0.0f))
            return {0.0f, 0.0f};
        const TraceVolume::eCylinder body(radius, kHeight);
        for (const Scene::eSceneRayHit& hit : hits)
        {
            if (!hit.volume || !hit.volume->shape)
                continue;
            Matrix4x3 at;
            at.o = q + GenericVec3(0.0f, 0.0f, 0.5f * kHeight);
            ConvexContact contact;
            if (VolumesContact(body, *hit.volume->shape, at, hit.volume->transform.forward, contact) && std::isfinite(contact.depth))
                q = q + contact.normal * contact.depth;
        }
        return {q.x - position.x, q.y - position.y};
    }

    void eChassisFoot::ManualSimulation()
    {
        if (!owner || !CanDrive())
            return;
        const GenericVec2 h = IsThirdPerson() ? cameraHeading : manualHeading;
        const bool fb = ((manualInput & InputForward) != 0) != ((manualInput & InputBackward) != 0);
        const bool lr = ((manualInput & InputLeft) != 0) != ((manualInput & InputRight) != 0);
        if (fb || lr)
        {
            if (!owner->Fsm()->Request(Fsm::kJob, eTag("move"), "eChassisFoot::ManualSimulation", Fsm::kChainInside, ""))
                return;
            quantState |= StateMoving;
            GenericVec2 v{0.0f, 0.0f};
            if (fb)
            {
                if (manualInput & InputForward)
                    v = v + h;
                else
                {
                    v = v - h;
                    quantState |= StateBackward;
                }
            }
            if (lr)
                v = v + ((manualInput & InputLeft) ? GenericVec2{h.y, -h.x} : GenericVec2{-h.y, h.x});
            v = Normalised(v);
            motion = {movementSpeed * v.x, movementSpeed * v.y, 0.0f};
            const float step = StepLength() * movementSpeed;
            const GenericVec2 from{owner->placement.o.x, owner->placement.o.y};
            GenericVec2 candidate = from + v * step;
            const ePathRequest request = ePathRequest::FromActor(*owner);
            if (request.IsBlocked(candidate))
            {
                // Slide along one axis, else stay.
                const GenericVec2 a{candidate.x, from.y}, b{from.x, candidate.y};
                candidate = !request.IsBlocked(a) ? a : (!request.IsBlocked(b) ? b : from);
            }
            const GenericVec2 push = CollisionPushOut(candidate);
            if (push.x * v.x + push.y * v.y <= 0.0f)
                candidate = candidate + push;
            ClampToPatherBounds(candidate, from);
            if (IsThirdPerson())
                PlaceFacing({candidate.x, candidate.y, owner->placement.o.z}, cameraHeading);
            else
            {
                const float limit = StepLength() * turnRate;
                heading = Normalised(Rotated(heading, std::clamp(AngleTo(v), -limit, limit)));
                PlaceOwner({candidate.x, candidate.y, owner->placement.o.z}, &heading);
            }
        }
        else if ((manualInput & InputCommand23) && IsThirdPerson())
            PlaceFacing(owner->placement.o, cameraHeading);
        int32_t mode = 1;
        if (manualInput & InputCommand22)
            mode = 7;
        else if ((manualInput & InputBoost) && (fb || (!IsThirdPerson() && lr)))
            mode = 2;
        if (mode != movementMode)
            SetMovementMode(mode, false);
    }
}
