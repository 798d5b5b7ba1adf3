// The squads in files: the placer settings "/set/squads.set" and the Squad blocks of the scene
// files, with the scene slots that call them.

#include "actor/actor.h"
#include "actor/squad/squad.h"
#include "actor/squad/squad_route.h"
#include "core/report.h"
#include "base/syncer.h"
#include "data/sdl_keyword.h"
#include "data/sdl_reader.h"
#include "data/sdl_writer.h"
#include "scene/registrator.h"
#include "scene/scene_files.h"
#include "scene/scene_services.h"
#include "text/format.h"

#include <algorithm>
#include <cmath>

namespace Actor
{
    namespace SquadFilesDetail
    {
        enum eKeyword : int32_t
        {
            kwSquad = 358, kwName, kwId, kwUserId, kwActors, kwTask, kwMove, kwMovePosition, kwCommander, kwPlacer,
            kwRange, kwMin, kwMax, kwRadius, kwCommanderAhead, kwAuto, kwWaypoint, kwWaypointExecuted
        };

        eSDLKeyword* squadKeywords = nullptr;
        const char* const keywordTexts[] = {"Squad", "Name", "Id", "UserId", "Actors", "Task", "Move", "MovePosition",
                                            "Commander", "Placer", "Range", "Min", "Max", "Radius", "CommanderAhead",
                                            "Auto", "Waypoint", "WaypointExecuted"};
        constexpr size_t kKeywordCount = sizeof(keywordTexts) / sizeof(keywordTexts[0]);
        eSDLKeyword keywordRecords[kKeywordCount];
        bool RegisterSquadKeywords()
        {
            for (size_t i = 0; i < kKeywordCount; ++i)
                RegisterKeyword(&keywordRecords[i], squadKeywords, keywordTexts[i], kwSquad + int32_t(i));
            return true;
        }
        const bool keywordsRegistered = RegisterSquadKeywords();

        // Saves and mods are outside input: a scene holds no more squads than this, names and
        // distances stay within sane bounds, ids leave room for the next one.
        constexpr size_t kMaxSquads = 8192;
        constexpr size_t kMaxNameLength = 256;
        constexpr float kMaxDistanceMetres = 100000.0f;
        constexpr float kMaxCoordinate = 1e7f;
        constexpr int32_t kMaxSquadId = 0x3FFFFFFF;

        float ReadBounded(eSDLReader& reader, float low, float high, const char* what)
        {
            const float value = reader.ReadNumber();
            if (!std::isfinite(value) || value < low || value > high)
                reader.ReportError("eSquad", __LINE__, eFormat("%1% out of range").Arg(what).Text());
            return value;
        }

        float ReadDistance(eSDLReader& reader, const char* what) { return ReadBounded(reader, 0.0f, kMaxDistanceMetres, what); }

        [[noreturn]] void Unexpected(eSDLReader& reader) { reader.ReportError("eSquad", __LINE__, "unexpected token"); }

        // A route kept as read, when no mission logic reads routes.
        class eKeptRoute : public Squad::eRoute
        {
        public:
            bool HasWaypoint() const override { return false; }
            Squad::eWaypoint Current() const override { return {}; }
            GenericVec2 CurrentPoint() override { return {}; }
            void Advance() override {}
            bool Stopped() const override { return true; }
            void Write(eSDLWriter& writer) const override { tokens.Write(writer); }
            void Read(eSDLReader& reader) override { tokens.ReadRest(reader); }

        private:
            Scene::eKeptTokens tokens;
        };

        Squad::eRouteMaker& RouteMaker()
        {
            static Squad::eRouteMaker maker;
            return maker;
        }

        void ReadPlacer(eSDLReader& reader, eSquad& squad)
        {
            while (reader.Peek(TOKEN_BLOCK_START))
            {
                reader.ReadBlockStart();
                const eSDLToken& token = reader.NextToken(0);
                if (token.kind != TOKEN_KEYWORD)
                    Unexpected(reader);
                switch (int32_t(token.intValue))
                {
                case kwRange:
                    squad.distanceMin = ReadDistance(reader, "Range");
                    squad.distanceMax = ReadDistance(reader, "Range");
                    break;
                case kwMin: squad.distanceMin = ReadDistance(reader, "Min"); break;
                case kwMax: squad.distanceMax = ReadDistance(reader, "Max"); break;
                case kwRadius: squad.radius = ReadDistance(reader, "Radius"); break;
                case kwCommanderAhead: squad.commanderAhead = ReadBounded(reader, -kMaxDistanceMetres, kMaxDistanceMetres, "CommanderAhead"); break;
                case kwAuto: squad.autoPlacer = reader.ReadInteger() != 0; break;
                default: Unexpected(reader);
                }
                reader.ReadBlockEnd();
            }
        }

        uint16_t ReadActorId(eSDLReader& reader)
        {
            const int32_t value = reader.ReadInteger();
            if (value < 0 || value > 0xFFFF)
                reader.ReportError("eSquad", __LINE__, "actor id out of range");
            return uint16_t(value);
        }

        eActor* FindActor(uint16_t id)
        {
            Scene::RemapActorId(id);
            return id == 0 ? nullptr : dynamic_cast<eActor*>(Scene::FindActorById(id));
        }
    }

    using namespace SquadFilesDetail;

    void Squad::SetRouteMaker(eRouteMaker maker) { RouteMaker() = std::move(maker); }

    std::unique_ptr<Squad::eRoute> Squad::MakeRoute(const eTag& startWaypoint)
    {
        if (RouteMaker())
            return RouteMaker()(startWaypoint);
        if (startWaypoint.IsEmpty())
            return std::make_unique<eKeptRoute>();
        KV_WARNING(eFormat("Squad route \"%1%\" not followed: no waypoints").Arg(startWaypoint.Text()).Text());
        return nullptr;
    }

    void eSquad::Write(eSDLWriter& writer) const
    {
        const eSquad defaults(true);
        writer.WriteKeywordBlock(kwSquad);
        if (!name.IsEmpty())
            writer.WriteKeywordBlock(kwName).WriteString(name.Text()).EndBlock();
        writer.WriteKeywordBlock(kwId).WriteInt32(id).EndBlock();
        if (userId != 0)
            writer.WriteKeywordBlock(kwUserId).WriteInt32(userId).EndBlock();
        writer.WriteKeywordBlock(kwActors);
        for (const eActor* member : members)
            writer.WriteInt32(member->actorId);
        writer.EndBlock();
        writer.WriteKeywordBlock(kwPlacer);
        if (autoPlacer != defaults.autoPlacer)
            writer.WriteKeywordBlock(kwAuto).WriteInt32(autoPlacer ? 1 : 0).EndBlock();
        if (distanceMin != defaults.distanceMin)
            writer.WriteKeywordBlock(kwMin).WriteFloat(distanceMin).EndBlock();
        if (distanceMax != defaults.distanceMax)
            writer.WriteKeywordBlock(kwMax).WriteFloat(distanceMax).EndBlock();
        if (radius != defaults.radius)
            writer.WriteKeywordBlock(kwRadius).WriteFloat(radius).EndBlock();
        if (commanderAhead != defaults.commanderAhead)
            writer.WriteKeywordBlock(kwCommanderAhead).WriteFloat(commanderAhead).EndBlock();
        writer.EndBlock();
        if (flags & FLAG_MOVE)
            writer.WriteKeywordBlock(kwMove).EndBlock();
        if (!(movePosition == GenericVec2{}))
            writer.WriteKeywordBlock(kwMovePosition).WriteFloat(movePosition.x).WriteFloat(movePosition.y).EndBlock();
        if (commander)
            writer.WriteKeywordBlock(kwCommander).WriteInt32(commander->actorId).EndBlock();
        if (route)
        {
            writer.WriteKeywordBlock(kwWaypoint);
            route->Write(writer);
            writer.EndBlock();
        }
        if (waypointExecuted)
            writer.WriteKeywordBlock(kwWaypointExecuted).EndBlock();
        writer.EndBlock().NewLine();
    }

    void eSquad::ReadBody(eSDLReader& reader)
    {
        bool commanderRead = false;
        while (reader.Peek(TOKEN_BLOCK_START))
        {
            reader.ReadBlockStart();
            const eSDLToken& token = reader.NextToken(0);
            if (token.kind != TOKEN_KEYWORD)
                Unexpected(reader);
            const int32_t keyword = int32_t(token.intValue);
            switch (keyword)
            {
            case kwName:
            {
                const std::string text = reader.ReadString();
                if (text.size() > kMaxNameLength)
                    reader.ReportError("eSquad", __LINE__, "squad name too long");
                name = eTag(text);
                break;
            }
            case kwId:
            {
                const int32_t value = reader.ReadInteger();
                if (value < 0 || value > kMaxSquadId)
                    reader.ReportError("eSquad", __LINE__, "squad id out of range");
                id = value;
                // Kept ahead of every id read so far, so that a block refused further on leaves no
                // later squad sharing an id with one already read.
                SquadDetail::SetNextSquadId(std::max(NextSquadId(), value + 1));
                break;
            }
            case kwUserId: userId = reader.ReadInteger(); break;
            case kwActors:
                while (reader.Peek(TOKEN_INTEGER))
                    AddMember(FindActor(ReadActorId(reader)));
                break;
            case kwMove:
                flags = (!reader.Peek(TOKEN_INTEGER) || reader.ReadInteger() != 0) ? (flags | FLAG_MOVE) : (flags & ~FLAG_MOVE);
                break;
            case kwMovePosition:
                movePosition.x = ReadBounded(reader, -kMaxCoordinate, kMaxCoordinate, "MovePosition");
                movePosition.y = ReadBounded(reader, -kMaxCoordinate, kMaxCoordinate, "MovePosition");
                break;
            case kwCommander:
                commanderRead = true;
                if (eActor* actor = FindActor(ReadActorId(reader)))
                    SetCommander(actor);
                break;
            case kwPlacer: ReadPlacer(reader, *this); break;
            case kwWaypoint:
                route = Squad::MakeRoute(eTag());
                if (!route)
                {
                    reader.SkipBlock(false);
                    continue;
                }
                route->Read(reader);
                // The route reads up to and including the block's end.
                continue;
            case kwWaypointExecuted: waypointExecuted = true; break;
            default: Unexpected(reader);
            }
            reader.ReadBlockEnd();
        }
        if (!commanderRead)
            PickCommander();
    }

    void WriteSquads(eSDLWriter& writer, int32_t mode)
    {
        writer.PushKeywords(squadKeywords);
        for (size_t i = 0; i < SquadSlotCount(); ++i)
        {
            const eSquad* squad = SquadAt(int32_t(i));
            if (!squad)
                continue;
            const bool named = !squad->name.IsEmpty();
            if ((mode == 1 && named) || (mode == 2 && !named && !squad->members.empty()))
                squad->Write(writer);
        }
        writer.PopKeywords();
    }

    void ReadSquads(eSDLReader& reader)
    {
        reader.PushKeywords(squadKeywords);
        struct ePop
        {
            eSDLReader& reader;
            ~ePop() { reader.PopKeywords(); }
        } pop{reader};
        while (reader.Peek(TOKEN_BLOCK_START))
        {
            reader.ReadBlockStart();
            const eSDLToken& token = reader.NextToken(0);
            if (token.kind != TOKEN_KEYWORD || token.intValue != kwSquad)
                Unexpected(reader);
            if (SquadSlotCount() >= kMaxSquads)
                reader.ReportError("eSquad", __LINE__, "too many squads");
            // Held by the list from the start: a block refused halfway leaves a squad that the
            // next squads phase or the scene's teardown deletes.
            eSquad* squad = new eSquad();
            squad->ReadBody(reader);
            reader.ReadBlockEnd();
        }
        int32_t largest = -1;
        for (size_t i = 0; i < SquadSlotCount(); ++i)
            if (const eSquad* squad = SquadAt(int32_t(i)))
                largest = std::max(largest, squad->id);
        SquadDetail::SetNextSquadId(largest + 1);
    }

    void ReadSquadSettings(eSDLReader& reader)
    {
        eSquadPlacerSettings* settings = SquadDetail::MutablePlacerSettings();
        while (reader.Peek(TOKEN_BLOCK_START))
        {
            reader.ReadBlockStart();
            const std::string kind = reader.ReadIdentifier(true);
            eSquadPlacerSettings* record = kind == "competitive" ? &settings[0] : kind == "cooperative" ? &settings[1] : nullptr;
            if (!record)
                Unexpected(reader);
            while (reader.Peek(TOKEN_BLOCK_START))
            {
                reader.ReadBlockStart();
                const std::string key = reader.ReadIdentifier(true);
                float* value = key == "placermin"              ? &record->minGap
                               : key == "placermax"            ? &record->maxGap
                               : key == "placerradius"         ? &record->radius
                               : key == "placercommanderahead" ? &record->commanderAhead
                                                               : nullptr;
                if (!value)
                    Unexpected(reader);
                *value = ReadBounded(reader, key == "placercommanderahead" ? -kMaxDistanceMetres : 0.0f, kMaxDistanceMetres, key.c_str());
                reader.ReadBlockEnd();
            }
            reader.ReadBlockEnd();
        }
    }

    void LoadSquadSettings(const char* file)
    {
        SquadDetail::ResetSquadList();
        const std::string name = file ? file : "/set/squads.set";
        // Mods replace the settings file: a broken one leaves the records at zero, not the program.
        eSDLReader reader(eSDLReader::ERROR_EXCEPTION);
        try
        {
            reader.OpenSigned(eResourceName(name), "squads");
            ReadSquadSettings(reader);
            reader.Close();
        }
        catch (const eSDLError& error)
        {
            KV_WARNING(eFormat("Squad settings \"%1%\" refused: %2% (line %3%)").Arg(name).Arg(error.Message()).Arg(error.Line()).Text());
            SquadDetail::MutablePlacerSettings()[0] = {};
            SquadDetail::MutablePlacerSettings()[1] = {};
        }
    }

    void InstallSquadServices()
    {
        Scene::SetServiceHook(Scene::eService::LoadSquadSettings, [](const char* file) { LoadSquadSettings(file); });
        Scene::SetServiceHook(Scene::eService::SquadsStep, [](const char*) { UpdateSquads(); });
        Scene::SetServiceHook(Scene::eService::DestroySquads, [](const char*) { ClearSquads(); });
        Scene::Queries().checkSquads = [](eSyncer& syncer) { SyncSquads(syncer); };
        // The mission file keeps the named squads, the game file the others.
        Scene::SetSceneBlockOwner(Scene::kwSquads, {[](eSDLReader& reader, int) { ReadSquads(reader); },
                                                    [](eSDLWriter& writer, int phase) { WriteSquads(writer, phase == 2 ? 1 : 2); }});
    }
}
