// Weaponries and crews of actor definitions on hostile bytes, as mods and saves bring them: an actor
// definition whose "Weaponry" block holds the input's first part, whose "Placer" block
// holds the second and whose other blocks are the third, loaded through the raw-entity cache in its
// exception mode. A definition that loads is copied for an actor, bound, seated, stepped with
// targets of every kind and reloads, given a target or ammunition command from the master, held
// and released, and its weaponry written against the prototype's (as a scene save when the first
// byte says so) and read back over a fresh copy. A malformed definition is a data
// error; a fatal report, a crash, undefined arithmetic, a hang, unbounded memory, an accuracy that
// is not finite or a written weaponry that does not read back is a finding.
//
// Input: the first byte picks the seating, the target kinds and the save mode; the rest is cut at
// NUL bytes into the weaponry block's content, the placer block's content, the rest of the actor
// block and one weapon command from the master (its first byte picks 12 or 15, the rest is the
// payload behind the actor's reference).

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "actor/actor.h"
#include "actor/item/stuff.h"
#include "actor/weapon/ammo.h"
#include "actor/weapon/crew_placer.h"
#include "actor/weapon/weapon.h"
#include "actor/weapon/weapon_place.h"
#include "actor/weapon/weaponry.h"
#include "data/sdl_reader.h"
#include "data/sdl_writer.h"
#include "entity/entity_network.h"
#include "entity/entity_raw.h"
#include "entity_fuzz_support.h"
#include "fuzz_support.h"
#include "io/resource_name.h"
#include "io/stream.h"
#include "scene/scene_files.h"

namespace
{
    void Exercise(eActor& actor, uint8_t seating)
    {
        actor.Weaponry().SetActor(&actor);
        if (Entity::ePlacer* placer = Entity::PlacerOf(&actor))
        {
            int32_t bit = 0;
            for (Entity::ePlace& place : placer->places)
            {
                place.manned = (seating >> (bit % 8)) & 1;
                place.leaving = place.manned && (bit % 5) == 4;
                ++bit;
            }
            placer->locked = (seating & 0x40) != 0;
        }
        for (int32_t step = 0; step < 3; ++step)
        {
            for (Actor::Weapon::ePlace* place : actor.Weaponry().Places())
            {
                if (place->weapon && step == 1)
                {
                    eTarget target;
                    target.SetPoint({100.0f + float(seating), 20.0f, 0.0f});
                    place->weapon->SetTarget(target, seating % 7, 2 + (seating & 1), (seating & 0x20) ? 3 : -1);
                    if (Actor::Weapon::eAmmo* ammo = place->weapon->Ammo(); ammo && (seating & 0x10))
                        ammo->Reload(false);
                }
                place->accuracy.Update({float(step) * 3.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, step * 20, 20);
                KV_FUZZ_CHECK(std::isfinite(place->accuracy.value));
            }
            actor.Weaponry().Quant();
        }
        for (Actor::Weapon::ePlace* place : actor.Weaponry().Places())
        {
            place->HoldGunners(0.5f);
            place->TryEngageGunners();
            place->EndGunnerStep();
            place->DropIfLinkBoneLost();
        }
        actor.Weaponry().RebuildIfChanged();
    }

    // A weapon target (12) or ammunition (15) command from the master, aimed at the actor.
    void Receive(eActor& actor, const std::string& bytes)
    {
        if (bytes.empty())
            return;
        // Every input registers an actor: its id goes back to the pool with it.
        actor.recycleActorId = true;
        Entity::RegisterEntity(&actor, false);
        Entity::eCommand command;
        command.id = (uint8_t(bytes[0]) & 1) ? 15 : 12;
        const int32_t id = int32_t(actor.id);
        command.payload.resize(sizeof(id));
        std::memcpy(command.payload.data(), &id, sizeof(id));
        command.payload.insert(command.payload.end(), bytes.begin() + 1, bytes.end());
        (void)Entity::ExecuteReceivedCommand(command, true);
        actor.Weaponry().Quant();
        Entity::UnregisterEntity(&actor);
    }

    void ReadBack(eEntity& prototype, uint8_t seating, bool save, const std::string& commands)
    {
        auto* copy = dynamic_cast<eActor*>(static_cast<eEntity*>(prototype.Instantiate(2)));
        KV_FUZZ_CHECK(copy != nullptr);
        Exercise(*copy, seating);
        Receive(*copy, commands);
        KvFuzz::CheckReadsBack(prototype, *copy, save ? 0x20 : 0);
        copy->Release();
    }

    void SetUp()
    {
        KvFuzz::PutFile("/set/stuff/dummy_checker", R"({item {Tag "dummy"} {Inventory {Size 1 1}}})", KvFuzz::eOrigin::Game);
        KvFuzz::PutFile("/set/stuff/rifle.weapon", R"({weapon_throwing {Automatic} {Foresight "muzzle"} {Inventory {Size 4 1}} {Filling "round" 5}})", KvFuzz::eOrigin::Game);
        KvFuzz::PutFile("/set/stuff/round.ammo", R"({item {Tag "stackable"} {Inventory {Size 1 1} {Weight 0.5}}})", KvFuzz::eOrigin::Game);
        KvFuzz::PutFile("/set/stuff/grenade.item", R"({item {Tag "throwable"} {Inventory {Size 1 1}}})", KvFuzz::eOrigin::Game);
        eStuffs::Load();
        // The registry's own storage goes with the static destructors; give the definitions back
        // before that, or the leak check at exit counts them.
        std::atexit([] { eStuffs::Clear(); });
        KvFuzz::PutFile("/entity/fuzz.def", "");
        AddDefinition(eResourceName("/entity/fuzz.def"));
    }

    void FuzzInput(const uint8_t* data, size_t size)
    {
        const uint8_t seating = data[0];
        const bool save = (data[0] & 0x80) != 0;
        auto parts = KvFuzz::SplitParts(data + 1, size - 1, 4);
        const std::string weaponry = parts.size() > 0 ? std::string(parts[0]) : std::string();
        const std::string placer = parts.size() > 1 ? std::string(parts[1]) : std::string();
        const std::string rest = parts.size() > 2 ? std::string(parts[2]) : std::string();
        const std::string commands = parts.size() > 3 ? std::string(parts[3]) : std::string();
        KvFuzz::PutFile("/entity/fuzz.def",
                        "{actor {Placer {Crew} " + placer + "}\n{Weaponry " + weaponry + "}\n" + rest + "\n}");
        if (eEntity* prototype = LoadRawEntity("fuzz"))
            ReadBack(*prototype, seating, save, commands);
        ReleaseRawEntities(false);
    }
}

const KvFuzz::eProgram KvFuzz::program = {.minimumSize = 1, .setUp = &SetUp, .run = &FuzzInput};
