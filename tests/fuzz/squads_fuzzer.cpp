// Squads on hostile text, as a mod brings "/set/squads.set" and a save or a downloaded mission its
// Squads blocks: the settings read as a scene creation reads them, then the blocks as the scene
// files hand them over, in the reader's exception mode, naming three soldiers of the scene by
// their actor ids. A refused file or block is reported and skipped; a fatal report, a crash,
// undefined arithmetic, a hang, unbounded memory, a distance that is not finite, a member in two
// squads or a brain that does not point back to its squad, a commander outside its squad, or an
// id at or above the next one is a finding. An accepted block is written and read again and must
// give the same text.
//
// Input: cut at the first NUL byte into the settings file and the content of a Squads block.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "actor/actor.h"
#include "actor/brain/brain.h"
#include "actor/squad/squad.h"
#include "data/sdl_reader.h"
#include "data/sdl_writer.h"
#include "entity/entity_raw.h"
#include "entity/entity_scene.h"
#include "fuzz_support.h"
#include "io/resource_name.h"
#include "io/stream.h"
#include "scene/registrator.h"

namespace
{
    const char* const kSoldier = R"({actor {Volume "body" {Box 4 4 18}} {Extender vitality {Health {current 100}}}})";
    eActor* soldiers[3] = {};

    void SetUp()
    {
        KvFuzz::PutFile("/entity/soldier.def", kSoldier, KvFuzz::eOrigin::Game);
        AddDefinition(eResourceName("/entity/soldier.def"));
        for (size_t i = 0; i < std::size(soldiers); ++i)
        {
            eEntity* prototype = LoadRawEntity("soldier");
            auto* actor = prototype ? dynamic_cast<eActor*>(static_cast<eEntity*>(prototype->Instantiate(2))) : nullptr;
            KV_FUZZ_CHECK(actor != nullptr);
            actor->flags &= ~eEntity::RAW;
            actor->placement.o = {float(i) * 30.0f, 0.0f, 0.0f};
            actor->SetBrain(eReferenced::New<Actor::eBrain>());
            Scene::RegisterEntity(actor, true);
            KV_FUZZ_CHECK(actor->actorId != 0);
            // Known ids, so that seeds and mutations name them: 1, 2 and 3.
            Scene::ChangeActorId(actor, uint16_t(i + 1));
            soldiers[i] = actor;
        }
        // They live for the whole run; the leak check at exit is not to count them.
        std::atexit([] {
            Actor::ClearSquads();
            for (eActor*& soldier : soldiers)
            {
                Scene::RegisterEntity(soldier, false);
                soldier->Release();
                soldier = nullptr;
            }
            ReleaseRawEntities(false);
        });
    }

    bool ReadBlock(const std::string& content)
    {
        eSDLReader reader(eSDLReader::ERROR_EXCEPTION);
        try
        {
            reader.OpenText("{Squads " + content + "}");
            reader.ReadBlockStart();
            reader.NextToken(0);
            Actor::ReadSquads(reader);
            reader.ReadBlockEnd();
            reader.Close();
            return true;
        }
        catch (const eSDLError&)
        {
            return false;
        }
    }

    std::string Written()
    {
        IO::eMemoryStream memory;
        {
            eSDLWriter writer(memory);
            Actor::WriteSquads(writer, 1);
            Actor::WriteSquads(writer, 2);
            writer.Close();
        }
        return memory.Content();
    }

    void CheckSquads()
    {
        for (size_t i = 0; i < Actor::SquadSlotCount(); ++i)
        {
            const Actor::eSquad* squad = Actor::SquadAt(int32_t(i));
            if (!squad)
                continue;
            KV_FUZZ_CHECK(squad->id >= 0 && squad->id < Actor::NextSquadId());
            for (float value : {squad->distanceMin, squad->distanceMax, squad->radius, squad->commanderAhead,
                                squad->movePosition.x, squad->movePosition.y})
                KV_FUZZ_CHECK(std::isfinite(value));
            KV_FUZZ_CHECK(!squad->commander || squad->IsMember(squad->commander));
            for (const eActor* member : squad->members)
                KV_FUZZ_CHECK(member->Brain()->Squad() == squad);
        }
        for (const eActor* soldier : soldiers)
            KV_FUZZ_CHECK(!soldier->Brain()->Squad() || soldier->Brain()->Squad()->IsMember(soldier));
    }

    void FuzzInput(const uint8_t* data, size_t size)
    {
        auto parts = KvFuzz::SplitParts(data, size, 2);
        KvFuzz::PutFile("/set/squads.set", parts.empty() ? std::string_view() : parts[0]);
        Actor::LoadSquadSettings("/set/squads.set");
        for (bool competitive : {true, false})
        {
            const Actor::eSquadPlacerSettings& s = Actor::PlacerSettings(competitive);
            KV_FUZZ_CHECK(std::isfinite(s.minGap) && std::isfinite(s.maxGap) && std::isfinite(s.radius) && std::isfinite(s.commanderAhead));
        }
        const std::string content = parts.size() > 1 ? std::string(parts[1]) : std::string();
        const bool accepted = ReadBlock(content);
        CheckSquads();
        if (accepted)
        {
            // Updates on what was read may elect, arrange and move; nothing may break.
            Actor::UpdateSquads();
            CheckSquads();
            // The first reading may settle a squad (an election); after it the text is stable.
            const std::string once = Written();
            Actor::LoadSquadSettings("/set/squads.set");
            KV_FUZZ_CHECK(ReadBlock(once));
            CheckSquads();
            const std::string twice = Written();
            Actor::LoadSquadSettings("/set/squads.set");
            KV_FUZZ_CHECK(ReadBlock(twice));
            KV_FUZZ_CHECK(Written() == twice);
        }
        Actor::ClearSquads();
    }
}

const KvFuzz::eProgram KvFuzz::program = {.minimumSize = 0, .setUp = &SetUp, .run = &FuzzInput};
