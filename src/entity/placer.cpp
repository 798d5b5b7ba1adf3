#include "entity/placer.h"

#include <algorithm>
#include <cstring>

#include "base/console_writer.h"
#include "base/event.h"
#include "base/syncer.h"
#include "core/console_variable.h"
#include "core/report.h"
#include "data/sdl_keyword.h"
#include "data/sdl_reader.h"
#include "data/sdl_writer.h"
#include "entity/bone.h"
#include "entity/entity_network.h"
#include "entity/entity_spawn.h"
#include "entity/game_entity.h"
#include "entity/linker.h"
#include "entity/skeleton.h"
#include "text/format.h"

namespace PlacerDetail
{
    eSDLKeyword* keywords = nullptr;
    eSDLKeyword k164(keywords, "Place", 164);
    eSDLKeyword k165(keywords, "State", 165);
    eSDLKeyword k166(keywords, "LinkBone", 166);
    eSDLKeyword k167(keywords, "HandleBone", 167);
    eSDLKeyword k168(keywords, "Group", 168);
    eSDLKeyword k169(keywords, "Broken", 169);
    eSDLKeyword k170(keywords, "TurnOff", 170);
    eSDLKeyword k171(keywords, "Sensor", 171);
    eSDLKeyword k172(keywords, "Shadow", 172);
    eSDLKeyword k173(keywords, "Visible", 173);
    eSDLKeyword k174(keywords, "Targetable", 174);
    eSDLKeyword k175(keywords, "Entity", 175);
    eSDLKeyword k176(keywords, "Unlinked", 176);
    eSDLKeyword k177(keywords, "Attach", 177);
    eSDLKeyword k178(keywords, "Obstacle", 178);
    eSDLKeyword k179(keywords, "Auto", 179);
    eSDLKeyword k180(keywords, "Enable", 180);
    eSDLKeyword k181(keywords, "Disable", 181);
    eSDLKeyword k182(keywords, "External", 182);
    eSDLKeyword k183(keywords, "Visor", 183);
    eSDLKeyword k184(keywords, "UseVision", 184);
    eSDLKeyword k185(keywords, "Worker", 185);
    eSDLKeyword k186(keywords, "Flexible", 186);
    eSDLKeyword k187(keywords, "Crew", 187);
    eSDLKeyword k188(keywords, "NoCollectWhenSpawn", 188);
    eSDLKeyword k189(keywords, "NoCollect", 189);
    eSDLKeyword k190(keywords, "Stealth", 190);
    eSDLKeyword k191(keywords, "Remove", 191);
    eSDLKeyword k192(keywords, "Pose", 192);
    eSDLKeyword k193(keywords, "OpenForCrush", 193);
    eSDLKeyword k194(keywords, "Sealable", 194);
    eSDLKeyword k195(keywords, "Sealed", 195);
    eSDLKeyword k196(keywords, "StoredTouch", 196);

    constexpr const char* kSource = "eGameEntityPlacer";

    Core::eConsoleBool dbg_boarding("dbg_boarding", false);

    const char* const kCoverTypes[] = {"look_left",  "look_right", "look_2way", "snipe_cover", "squat_lie",  "hide_stand",
                                       "hide_squat", "open_lie",   "bush_stand", "bush_squat", "bush_lie", "terrain_lie"};

    [[noreturn]] void Unexpected(eSDLReader& reader)
    {
        reader.ReportError(kSource, 0, "unexpected token");
    }

    bool IsNumber(eSDLReader& reader)
    {
        return reader.Peek(TOKEN_NUMBER);
    }

    // An optional integer flag; no number means true.
    bool ReadFlag(eSDLReader& reader)
    {
        return IsNumber(reader) ? reader.ReadInteger() != 0 : true;
    }

    void SetBit(uint32_t& word, uint32_t bit, bool on)
    {
        word = on ? (word | bit) : (word & ~bit);
    }

    int32_t CoverType(const std::string& word)
    {
        for (size_t i = 0; i < std::size(kCoverTypes); ++i)
            if (strcasecmp(word.c_str(), kCoverTypes[i]) == 0)
                return int32_t(i + 1);
        return 0;
    }

    bool Tracing()
    {
        return dbg_boarding;
    }

    void Notify(eGameEntity* entity, int32_t code, int32_t index, const void* other)
    {
        if (entity)
            entity->Notify({code, uint64_t(uint32_t(index)), reinterpret_cast<uint64_t>(other)});
    }

    void UpdateStates()
    {
        eEvent event(Entity::cmCP_UpdateStates);
        SendEvent(event);
    }

    bool IsActor(const eGameEntity* entity)
    {
        return entity && (entity->ClassBits() & eEntity::CLASS_ACTOR) != 0;
    }

    // The occupant's view after its visible flag changed.
    void SetShown(eGameEntity& entity, bool shown)
    {
        SetBit(entity.flags, eEntity::SHOWN, shown);
        entity.UpdateVisible();
    }
}

namespace Entity
{
    bool BoardingTraceOn()
    {
        return PlacerDetail::dbg_boarding;
    }

    ePlacerHooks& PlacerHooks()
    {
        static ePlacerHooks hooks;
        return hooks;
    }

    bool ePlace::IsFree() const
    {
        return !Has(DISABLED) && !IsBroken() && !IsOccupied() && !IsReserved() && !Has(SEALED);
    }

    void ePlace::SetReserved(eGameEntity* entity, const eGameEntity* host, int16_t index, const char* reason)
    {
        if (reservedBy.Get() == entity)
            return;
        if (PlacerDetail::Tracing())
            Console::eWriter(Console::e_debug) << DescribeEntity(host) << " -> ePlace::SetReserved place " << int32_t(index) << " ["
                                               << DescribeEntity(reservedBy.Get()) << " => " << DescribeEntity(entity) << "]  "
                                               << reason;
        reservedBy.Set(entity);
    }

    ePlacer& EmptyPlacer()
    {
        static ePlacer empty;
        return empty;
    }

    ePlacer* PlacerOf(const eGameEntity* entity)
    {
        return entity && entity->placer->host ? entity->placer : nullptr;
    }

    ePlacer::~ePlacer() = default;

    eResource* ePlacer::CreateSameClass() const
    {
        return eReferenced::New<ePlacer>();
    }

    void ePlacer::CopyFrom(const eResource& source, uint32_t requestFlags)
    {
        eResource::CopyFrom(source, requestFlags);
        const auto* other = dynamic_cast<const ePlacer*>(&source);
        if (!other || other == this)
            return;
        places.clear();
        places.reserve(other->places.size());
        for (const ePlace& from : other->places)
        {
            ePlace& place = places.emplace_back();
            place.name = from.name;
            place.group = from.group;
            place.visor = from.visor;
            place.linkBoneName = from.linkBoneName;
            place.handleBoneName = from.handleBoneName;
            place.pose = from.pose;
            place.flags = from.flags;
            place.coverType = from.coverType;
            place.entity = from.entity;
        }
        crewRules = other->crewRules;
        locked = other->locked;
        order.clear();
        crewTasks.clear();
    }

    void ePlacer::Sync(eSyncer& syncer) const
    {
        const uint32_t count = uint32_t(places.size());
        syncer.SyncUInt("places", &count, PlacerDetail::kSource, 1);
        for (const ePlace& place : places)
        {
            const uint32_t word = place.flags & ~ePlace::CREW_PICKED;
            syncer.SyncUInt("place_flags", &word, PlacerDetail::kSource, 2);
            const int32_t occupant = place.occupantId;
            syncer.SyncInt("place_occupant", &occupant, PlacerDetail::kSource, 2);
            const int32_t reserved = place.reservedBy.Get() ? int32_t(place.reservedBy->id) : -1;
            syncer.SyncInt("place_reserved", &reserved, PlacerDetail::kSource, 2);
            const int32_t crew = (place.manned ? 1 : 0) | (place.leaving ? 2 : 0) | (place.emptying ? 4 : 0) | (place.engaged << 3);
            syncer.SyncInt("place_crew", &crew, PlacerDetail::kSource, 2);
        }
        const uint32_t tasks = uint32_t(crewTasks.size());
        syncer.SyncUInt("crew_tasks", &tasks, PlacerDetail::kSource, 1);
    }

    // ---- reading and writing

    void ePlacer::ReadBlock(int32_t phase, eSDLReader& reader)
    {
        if (phase != 0)
            return;
        reader.PushKeywords(PlacerDetail::keywords);
        if (!reader.Peek(TOKEN_KEYWORD))
        {
            reader.PopKeywords();
            eResource::ReadBlock(phase, reader);
            return;
        }
        switch (reader.ReadKeyword())
        {
        case 164: ReadPlace(reader); break;
        case 165: ReadState(reader); break;
        case 187: crewRules = PlacerDetail::ReadFlag(reader); break;
        case 195: sealedAtSpawn = true; break;
        default:
            // Another word of the list stands alone; anything after it meets the block's end.
            break;
        }
        reader.PopKeywords();
    }

    void ePlacer::ReadPlace(eSDLReader& reader)
    {
        const eTag placeName(reader.ReadString());
        if (reader.Peek(TOKEN_KEYWORD))
        {
            if (reader.ReadKeyword() != 191)
                PlacerDetail::Unexpected(reader);
            const int16_t index = IndexOfPlace(placeName);
            if (index >= 0)
                places.erase(places.begin() + index);
            return;
        }
        ePlace* place = GetPlace(placeName);
        if (!place)
        {
            if (places.size() >= kMaxPlaces)
                reader.ReportError(PlacerDetail::kSource, 0, "Too many places");
            place = &places.emplace_back();
            place->name = placeName;
        }
        while (reader.Peek(TOKEN_BLOCK_START))
        {
            switch (reader.ReadKeywordBlock())
            {
            case 166: place->linkBoneName = eTag(reader.ReadString()); break;
            case 167: place->handleBoneName = eTag(reader.ReadString()); break;
            case 168: place->group = eTag(reader.ReadString()); break;
            case 183: place->visor = eTag(reader.ReadString()); break;
            case 192: place->pose = eTag(reader.ReadString()); break;
            case 175:
                place->entity = reader.ReadResourceName().Path();
                place->flags |= ePlace::ATTACHED;
                break;
            case 177:
                PlacerDetail::SetBit(place->flags, ePlace::ATTACHED, PlacerDetail::ReadFlag(reader));
                if (reader.Peek(TOKEN_IDENTIFIER) || reader.Peek(TOKEN_KEYWORD))
                {
                    const std::string word = reader.Peek(TOKEN_IDENTIFIER) ? reader.ReadIdentifier() : reader.CurrentToken().Text();
                    place->coverType = PlacerDetail::CoverType(word);
                    if (place->coverType == 0)
                        reader.ReportError(PlacerDetail::kSource, 0, "Invalid cover type");
                }
                break;
            case 186:
                PlacerDetail::SetBit(place->flags, ePlace::FLEXIBLE, PlacerDetail::ReadFlag(reader));
                if (reader.Peek(TOKEN_STRING))
                    place->handleBoneName = eTag(reader.ReadString());
                break;
            case 178:
            {
                const int32_t mode = reader.Peek(TOKEN_KEYWORD) ? reader.ReadKeyword() : 0;
                const uint32_t value = mode == 179   ? ePlace::OBSTACLE_AUTO
                                       : mode == 181 ? ePlace::OBSTACLE_DISABLE
                                       : mode == 180 ? ePlace::OBSTACLE_ENABLE
                                       : mode == 182 ? ePlace::OBSTACLE_EXTERNAL
                                                     : 0xFFFFFFFFu;
                if (value == 0xFFFFFFFFu)
                    PlacerDetail::Unexpected(reader);
                place->flags = (place->flags & ~ePlace::OBSTACLE_MASK) | value;
                break;
            }
            case 170:
                while (reader.Peek(TOKEN_BLOCK_START))
                {
                    const int32_t id = reader.ReadKeywordBlock();
                    if (id < 171 || id > 174)
                        PlacerDetail::Unexpected(reader);
                    PlacerDetail::SetBit(place->flags, 1u << (id - 171), PlacerDetail::ReadFlag(reader));
                    reader.ReadBlockEnd();
                }
                break;
            case 184: PlacerDetail::SetBit(place->flags, ePlace::USE_VISION, PlacerDetail::ReadFlag(reader)); break;
            case 193: PlacerDetail::SetBit(place->flags, ePlace::OPEN_FOR_CRUSH, PlacerDetail::ReadFlag(reader)); break;
            case 188: place->flags |= ePlace::NO_COLLECT_WHEN_SPAWN; break;
            case 189: PlacerDetail::SetBit(place->flags, ePlace::NO_COLLECT, PlacerDetail::ReadFlag(reader)); break;
            case 190: PlacerDetail::SetBit(place->flags, ePlace::STEALTH, PlacerDetail::ReadFlag(reader)); break;
            case 194: PlacerDetail::SetBit(place->flags, ePlace::SEALABLE, PlacerDetail::ReadFlag(reader)); break;
            case 196: place->flags |= ePlace::STORED_TOUCH; break;
            default: PlacerDetail::Unexpected(reader);
            }
            reader.ReadBlockEnd();
        }
    }

    void ePlacer::ReadState(eSDLReader& reader)
    {
        // The run-time state comes from scene files: a faulty entry is warned about and skipped.
        const std::string placeName = reader.ReadString();
        ePlace* place = GetPlace(eTag(placeName));
        if (!place)
        {
            WarningString(eReportPlace{PlacerDetail::kSource, 319}, eFormat("Undeclared place \"%s\"").Arg(placeName).Text());
            reader.SkipBlock(true);
            return;
        }
        while (reader.Peek(TOKEN_BLOCK_START))
        {
            reader.ReadBlockStart();
            const int32_t id = reader.Peek(TOKEN_KEYWORD) ? reader.ReadKeyword() : 0;
            switch (id)
            {
            case 169: reader.SkipBlock(true); break;
            case 175:
                if (!reader.Peek(TOKEN_STRING))
                {
                    reader.SkipBlock(true);
                    break;
                }
                place->entity = reader.ReadResourceName().Path();
                break;
            case 176: place->flags |= ePlace::UNLINKED; break;
            case 181: place->flags |= ePlace::DISABLED; break;
            case 196: place->flags |= ePlace::STORED_TOUCH; break;
            default:
                WarningString(eReportPlace{PlacerDetail::kSource, 330}, eFormat("unexpected token in the state of place \"%s\"").Arg(placeName).Text());
                reader.SkipBlock(true);
                break;
            }
            reader.ReadBlockEnd();
        }
    }

    void ePlacer::Write(eSDLWriter& writer, const eResource* prototypeResource)
    {
        const auto* prototype = dynamic_cast<const ePlacer*>(prototypeResource);
        writer.PushKeywords(PlacerDetail::keywords);
        bool sealed = false;
        for (const ePlace& place : places)
        {
            sealed = sealed || place.Has(ePlace::SEALED);
            const ePlace* declared = nullptr;
            if (prototype)
                for (const ePlace& candidate : prototype->places)
                    if (candidate.name == place.name)
                    {
                        declared = &candidate;
                        break;
                    }
            if (declared)
            {
                writer.WriteKeywordBlock(165).WriteString(place.name.ToString());
                if (!place.entity.empty() && !place.IsOccupied())
                    writer.WriteKeywordBlock(176).EndBlock();
                if (place.IsOccupied() && place.entity != declared->entity && !place.entity.empty())
                    writer.WriteKeywordBlock(175).WriteString(place.entity).EndBlock();
                if (place.entity.empty() && !declared->entity.empty())
                    writer.WriteKeywordBlock(176).EndBlock();
                if (place.Has(ePlace::DISABLED))
                    writer.WriteKeywordBlock(181).EndBlock();
                if (place.Has(ePlace::STORED_TOUCH))
                    writer.WriteKeywordBlock(196).EndBlock();
                writer.EndBlock().NewLine();
            }
            else if (place.IsOccupied())
            {
                writer.WriteKeywordBlock(164).WriteString(place.name.ToString());
                if (place.Has(ePlace::ATTACHED))
                    writer.WriteKeywordBlock(177).EndBlock();
                if (place.Has(ePlace::FLEXIBLE))
                    writer.WriteKeywordBlock(186).EndBlock();
                if (place.Has(ePlace::NO_COLLECT_WHEN_SPAWN))
                    writer.WriteKeywordBlock(188).EndBlock();
                if (place.Has(ePlace::STORED_TOUCH))
                    writer.WriteKeywordBlock(196).EndBlock();
                writer.EndBlock().NewLine();
            }
        }
        if (sealed)
            writer.WriteKeywordBlock(195).EndBlock().NewLine();
        writer.PopKeywords();
    }

    // ---- queries

    bool ePlacer::Check(int32_t index, const char* operation) const
    {
        if (HasIndex(index))
            return true;
        WarningString(eReportPlace{PlacerDetail::kSource, 0},
                      eFormat("%1%: place %2% of %3% does not exist").Arg(operation).Arg(index).Arg(DescribeEntity(host)).Text());
        return false;
    }

    int16_t ePlacer::PlaceOfEntity(uint32_t entityId) const
    {
        for (size_t i = 0; i < Count(); ++i)
            if (const eGameEntity* occupant = places[i].occupant.Get(); occupant && occupant->id == entityId)
                return int16_t(i);
        return kNoPlace;
    }

    int16_t ePlacer::FindPlace(const std::string& placeName, bool onlyFree, bool byPrefix) const
    {
        for (size_t i = 0; i < Count(); ++i)
        {
            const ePlace& place = places[i];
            if (onlyFree && !place.IsFree())
                continue;
            if (placeName.empty())
                return kAnyPlace;
            const std::string& own = place.name.ToString();
            const bool match = byPrefix ? own.compare(0, placeName.size(), placeName) == 0 : own == placeName;
            if (match)
                return int16_t(i);
        }
        return kNoPlace;
    }

    int16_t ePlacer::IndexOfPlace(const eTag& placeName) const
    {
        for (size_t i = 0; i < places.size(); ++i)
            if (places[i].name == placeName)
                return int16_t(i);
        return kNoPlace;
    }

    ePlace* ePlacer::GetPlace(const eTag& placeName)
    {
        const int16_t index = IndexOfPlace(placeName);
        return index >= 0 ? &places[size_t(index)] : nullptr;
    }

    bool ePlacer::IsSealed() const
    {
        return std::any_of(places.begin(), places.end(), [](const ePlace& place) { return place.Has(ePlace::SEALED); });
    }

    bool ePlacer::CanSeal() const
    {
        return std::any_of(places.begin(), places.end(), [](const ePlace& place) {
            return place.Has(ePlace::SEALED) || (place.Has(ePlace::SEALABLE) && place.linkBone && place.IsOccupied());
        });
    }

    // ---- the primitives

    bool ePlacer::Include(eGameEntity* entity, int32_t index)
    {
        if (!entity || !Check(index, "ePlacer::Include"))
            return false;
        ePlace& place = places[size_t(index)];
        if (eGameEntity* present = place.occupant.Get())
        {
            WarningString(eReportPlace{PlacerDetail::kSource, 525}, eFormat("Linking %1% failed: place \"%2%\" (%3%) already used by %4%")
                                                          .Arg(DescribeEntity(entity))
                                                          .Arg(place.name.ToString())
                                                          .Arg(DescribeEntity(host))
                                                          .Arg(DescribeEntity(present))
                                                          .Text());
            return false;
        }
        eGameEntity* actor = PlacerDetail::IsActor(entity) ? entity : nullptr;
        if (actor && (actor->ClassBits() & eEntity::CLASS_HUMAN))
            order.push_back(int16_t(index));
        place.occupant.Set(entity);
        place.occupantId = int32_t(entity->id);
        place.SetReserved(nullptr, host, int16_t(index), "ePlacer::Include");
        if (PlacerDetail::Tracing())
            Console::eWriter(Console::e_debug) << DescribeEntity(host) << " -> ePlacer::Include place " << index << " ["
                                               << DescribeEntity(entity) << (place.linkBone ? " ACTIVE]" : " INACTIVE]");
        const int32_t kind = place.IsAttached() ? LINK_ATTACHED : LINK_SEATED;
        if (place.linkBone)
        {
            eEntity::SetInactive(entity, false);
            if (place.Has(ePlace::FLEXIBLE))
            {
                // The bone comes to the entity, so that entering does not move it.
                Matrix4x3 world = entity->placement;
                world.y = -world.y;
                place.linkBone->SetWorldTransform(world);
            }
            eLinkRequest request;
            request.entity = entity;
            request.hostBone = place.linkBone;
            request.kind = kind;
            request.Apply();
        }
        else if (host)
        {
            eEntity::SetInactive(entity, true);
            eLinkRequest request;
            request.entity = entity;
            request.hostBone = host->EnsureSkeleton();
            request.kind = LINK_INSIDE;
            request.Apply();
        }
        if (place.Has(ePlace::OPEN_FOR_CRUSH))
            entity->openForCrush = true;
        if (place.Has(ePlace::TURN_OFF_VISIBLE))
            PlacerDetail::SetShown(*entity, false);
        if (actor && host && PlacerHooks().seatActor)
            PlacerHooks().seatActor(*host, *actor, place, true);
        SetCameraView(place, place.Has(ePlace::CAMERA_VIEW));
        const int32_t code = place.IsAttached() ? NOTIFY_ENTERED_ATTACHED : NOTIFY_ENTERED_INSIDE;
        if (actor)
            PlacerDetail::Notify(actor, code, index, host);
        PlacerDetail::Notify(host, code, index, entity);
        PlacerDetail::UpdateStates();
        return true;
    }

    void ePlacer::Exclude(int32_t index)
    {
        if (!Check(index, "ePlacer::Exclude"))
            return;
        ePlace& place = places[size_t(index)];
        std::erase(order, int16_t(index));
        if (place.Has(ePlace::SEALED))
        {
            place.flags &= ~ePlace::SEALED;
            SealStep(int16_t(index));
            place.flags |= ePlace::SEALED;
        }
        if (eGameEntity* occupant = place.occupant.Get())
        {
            if (PlacerDetail::Tracing())
                Console::eWriter(Console::e_debug) << DescribeEntity(host) << " -> ePlacer::Exclude place " << index << " ["
                                                   << DescribeEntity(occupant) << " ]";
            eGameEntity* actor = PlacerDetail::IsActor(occupant) ? occupant : nullptr;
            occupant->openForCrush = false;
            if (occupant->HasFlag(eEntity::INACTIVE) && host)
            {
                Matrix4x3 at = occupant->placement;
                at.o = host->placement.o;
                occupant->SetPlacement(at, 0);
            }
            if (place.Has(ePlace::TURN_OFF_VISIBLE))
                PlacerDetail::SetShown(*occupant, true);
            SetCameraView(place, false);
            const int32_t code = place.IsAttached() ? NOTIFY_LEFT_ATTACHED : NOTIFY_LEFT_INSIDE;
            if (actor)
            {
                if (host && PlacerHooks().seatActor)
                    PlacerHooks().seatActor(*host, *actor, place, false);
                if (!place.IsAttached() && PlacerHooks().isAble && !PlacerHooks().isAble(*actor))
                    PlacerDetail::Notify(host, NOTIFY_UNABLE_LEFT, index, actor);
                PlacerDetail::Notify(actor, code, index, host);
            }
            place.occupant.Reset();
            PlacerDetail::Notify(host, code, index, occupant);
        }
        place.flags &= ~ePlace::STORED_TOUCH;
        place.occupantId = -1;
        place.SetReserved(nullptr, host, int16_t(index), "ePlacer::Exclude");
        PlacerDetail::UpdateStates();
    }

    void ePlacer::SetCameraView(ePlace& place, bool on)
    {
        eGameEntity* occupant = place.occupant.Get();
        if (!place.linkBone || !occupant)
            return;
        // The see-through mode of direct control.
        occupant->SetPaintMode(on ? 2 : occupant->DefaultPaintMode());
        occupant->opacity = on ? 1 : 255;
    }

    bool ePlacer::Collect(eGameEntity* entity, int32_t index)
    {
        if (!entity || !Check(index, "ePlacer::Collect"))
            return false;
        ePlace& place = places[size_t(index)];
        if (place.Has(ePlace::NO_COLLECT))
        {
            place.SetReserved(nullptr, host, int16_t(index), "ePlacer::Collect");
            return false;
        }
        if (!Include(entity, index))
            return false;
        PlacerDetail::Notify(host, NOTIFY_PLACES_CHANGED, index, entity);
        return true;
    }

    eGameEntity* ePlacer::EmitInstant(int32_t index)
    {
        if (!Check(index, "ePlacer::EmitInstant"))
            return nullptr;
        ePlace& place = places[size_t(index)];
        eGameEntity* occupant = place.occupant.Get();
        if (!occupant)
        {
            if (PlacerDetail::Tracing())
                Console::eWriter(Console::e_debug) << DescribeEntity(host) << " -> eBoarder::EmitInstant place " << index << " [NO ENTITY]";
            return nullptr;
        }
        Exclude(index);
        eEntity::SetInactive(occupant, false);
        occupant->Linker().Unlink();
        PlacerDetail::Notify(host, NOTIFY_PLACES_CHANGED, index, occupant);
        place.flags &= ~ePlace::SEALED;
        return occupant;
    }

    void ePlacer::FreePlace(int32_t index)
    {
        if (!Check(index, "ePlacer::FreePlace"))
            return;
        ePlace& place = places[size_t(index)];
        eGameEntity* occupant = place.occupant.Get();
        if (!occupant || (occupant->ClassBits() & eEntity::CLASS_VEHICLE))
            return;
        place.occupant.Reset();
        occupant->Linker().Unlink();
        eEntity::Delete(occupant, 1);
        Exclude(index);
        PlacerDetail::Notify(host, NOTIFY_PLACES_CHANGED, index, nullptr);
    }

    void ePlacer::SwapPlaces(int32_t a, int32_t b)
    {
        if (!Check(a, "ePlacer::SwapPlaces") || !Check(b, "ePlacer::SwapPlaces") || a == b)
            return;
        eGameEntity* first = places[size_t(a)].occupant.Get();
        eGameEntity* second = places[size_t(b)].occupant.Get();
        Exclude(a);
        Exclude(b);
        if (first)
            Include(first, b);
        if (second)
            Include(second, a);
    }

    void ePlacer::MoveOccupant(int32_t from, int32_t to)
    {
        if (!Check(from, "ePlacer::MoveOccupant") || !Check(to, "ePlacer::MoveOccupant"))
            return;
        eGameEntity* occupant = places[size_t(from)].occupant.Get();
        Exclude(from);
        if (occupant)
            Include(occupant, to);
    }

    int16_t ePlacer::AddPlace(const ePlace& record)
    {
        if (ePlace* existing = GetPlace(record.name))
        {
            *existing = record;
            return IndexOfPlace(record.name);
        }
        if (places.size() >= kMaxPlaces)
        {
            WarningString(eReportPlace{PlacerDetail::kSource, 0}, eFormat("Too many places in %1%").Arg(DescribeEntity(host)).Text());
            return kNoPlace;
        }
        places.push_back(record);
        return int16_t(places.size() - 1);
    }

    // ---- sealing

    void ePlacer::Seal(bool on)
    {
        std::vector<int16_t> collected;
        for (size_t i = 0; i < Count(); ++i)
        {
            ePlace& place = places[i];
            if ((place.Has(ePlace::SEALABLE) && place.linkBone && place.IsOccupied()) || place.Has(ePlace::SEALED))
            {
                PlacerDetail::SetBit(place.flags, ePlace::SEALED, on);
                collected.push_back(int16_t(i));
            }
        }
        // Last to first: with two hatches of a group and one free inner place, the later hatch's
        // occupant goes inside.
        for (auto it = collected.rbegin(); it != collected.rend(); ++it)
            SealStep(*it);
    }

    void ePlacer::SealStep(int16_t index)
    {
        ePlace& place = places[size_t(index)];
        eGameEntity* occupant = place.occupant.Get();
        const bool sealed = place.Has(ePlace::SEALED);
        if (sealed && occupant)
        {
            for (size_t i = 0; i < places.size(); ++i)
            {
                const ePlace& target = places[i];
                if (target.Has(ePlace::DISABLED) || target.IsBroken() || target.IsOccupied() || target.IsReserved() ||
                    target.Has(ePlace::SEALED) || target.linkBone || target.group != place.group)
                    continue;
                Exclude(index);
                Include(occupant, int32_t(i));
                return;
            }
        }
        if (!occupant || !place.linkBone)
            return;
        if (PlacerDetail::IsActor(occupant) && host && PlacerHooks().sealActor)
            PlacerHooks().sealActor(*host, *occupant, place, sealed);
        eEntity::SetInactive(occupant, sealed);
        const bool attached = place.IsAttached();
        PlacerDetail::Notify(occupant, sealed ? (attached ? NOTIFY_LEFT_ATTACHED : NOTIFY_LEFT_INSIDE) : (attached ? NOTIFY_ENTERED_ATTACHED : NOTIFY_ENTERED_INSIDE),
               index, host);
        eLinker& link = occupant->Linker();
        if (link.host == host)
        {
            link.follow = !sealed;
            if (!sealed)
                link.UpdateTransform();
        }
    }

    // ---- the host's life

    void ePlacer::ResolveLinkBones()
    {
        if (!host)
            return;
        for (ePlace& place : places)
        {
            place.linkBone = nullptr;
            if (!place.linkBoneName.IsEmpty() && host->skeleton)
                place.linkBone = host->skeleton->FindBone(place.linkBoneName);
            if (!place.Has(ePlace::FLEXIBLE) || place.linkBone)
                continue;
            eSkeleton* skeleton = host->EnsureSkeleton();
            const eTag boneName(eFormat("_placer_flexible_%1%").Arg(place.name.ToString()).Text());
            eBone* bone = skeleton->FindBone(boneName);
            if (!bone)
            {
                eBone* parent = place.handleBoneName.IsEmpty() ? nullptr : skeleton->FindBone(place.handleBoneName);
                bone = eReferenced::New<eBone>();
                bone->name = boneName;
                eBone::AttachTo(bone, parent ? parent : skeleton);
            }
            place.linkBone = bone;
        }
    }

    void ePlacer::FillPlace(int32_t index)
    {
        if (!Check(index, "ePlacer::FillPlace"))
            return;
        ePlace& place = places[size_t(index)];
        eGameEntity* entity = nullptr;
        if (place.occupantId != -1)
        {
            eEntity* found = FindRegisteredEntity(uint32_t(place.occupantId));
            entity = found && found->isGameEntity ? static_cast<eGameEntity*>(found) : nullptr;
        }
        const std::string hostName = host ? host->name.ToString() : std::string();
        PushSpawnName(eFormat("%1%geps-%2%").Arg(hostName).Arg(index).Text());
        bool spawned = false;
        if (!entity && !place.entity.empty() && !place.Has(ePlace::UNLINKED))
        {
            eEntitySpawnInfo info;
            info.SetDefinition(place.entity);
            if (host)
                info.SetSource(host, true);
            eEntity* made = info.Spawn();
            if (made && made->isGameEntity)
            {
                entity = static_cast<eGameEntity*>(made);
                spawned = true;
            }
            else if (made)
                // Not a thing a place can hold: the place stays empty and the game goes on.
                WarningString(eReportPlace{PlacerDetail::kSource, 934}, "Cannot link not game_entity object");
        }
        if (entity)
        {
            place.occupantId = int32_t(entity->id);
            if (!place.Has(ePlace::NO_COLLECT_WHEN_SPAWN))
            {
                if (place.Has(ePlace::NO_COLLECT))
                    place.SetReserved(nullptr, host, int16_t(index), "ePlacer::Collect");
                else if (!place.IsOccupied() && Include(entity, index))
                    PlacerDetail::Notify(host, NOTIFY_PLACES_CHANGED, index, entity);
            }
        }
        PopSpawnName();
        if (!place.visor.IsEmpty() && PlacerDetail::IsActor(host) && PlacerHooks().declareVisor)
            PlacerHooks().declareVisor(*host, place);
        (void)spawned;
    }

    void ePlacer::FillAll()
    {
        if (!host)
            return;
        ResolveLinkBones();
        for (size_t i = 0; i < places.size(); ++i)
            FillPlace(int32_t(i));
        if (sealedAtSpawn)
            Seal(true);
    }

    void ePlacer::EmptyAll()
    {
        if (!host)
            return;
        const int32_t mode = host->HasFlag(eEntity::DELETE_MODE1) ? 1 : 0;
        for (size_t i = 0; i < places.size(); ++i)
        {
            ePlace& place = places[i];
            if (eGameEntity* occupant = place.occupant.Get())
            {
                place.occupant.Reset();
                if (!occupant->HasFlag(eEntity::DELETED))
                    eEntity::Delete(occupant, mode);
            }
            Exclude(int32_t(i));
        }
    }

    void ePlacer::RefreshPlaces()
    {
        if (!host)
            return;
        ResolveLinkBones();
        bool emptied = false;
        for (size_t i = 0; i < places.size(); ++i)
            if (places[i].IsBroken() && places[i].IsOccupied())
                emptied = EmitInstant(int32_t(i)) != nullptr || emptied;
        if (emptied)
            PlacerDetail::Notify(host, NOTIFY_PLACES_CHANGED, -1, nullptr);
    }
}
