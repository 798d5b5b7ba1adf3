// Weaponries and crews of actor definitions on hostile bytes, as mods and saves bring them: an actor
// definition whose "Weaponry" block holds the input's first part, whose placer ("Extender placer")
// holds the second and whose other blocks are the third, loaded through the raw-entity cache in its
// exception mode. A definition that loads is copied for an actor, bound, seated, stepped with
// targets, held and released, and its weaponry written against the prototype's (as a scene save
// when the first byte says so) and read back over a fresh copy. A malformed definition is a data
// error; a fatal report, a crash, undefined arithmetic, a hang, unbounded memory, an accuracy that
// is not finite or a written weaponry that does not read back is a finding.
//
// Input: the first byte picks the seating and the save mode; the rest is cut at NUL bytes into the
// weaponry block's content, the placer block's content and the rest of the actor block.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "actor/actor.h"
#include "actor/item/stuff.h"
#include "actor/weapon/crew_placer.h"
#include "actor/weapon/weapon.h"
#include "actor/weapon/weapon_place.h"
#include "actor/weapon/weaponry.h"
#include "data/sdl_reader.h"
#include "data/sdl_writer.h"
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
            for (Entity::ePlacer::ePlace& place : placer->places)
            {
                place.occupied = (seating >> (bit % 8)) & 1;
                place.leaving = place.occupied && (bit % 5) == 4;
                ++bit;
            }
            placer->locked = (seating & 0x40) != 0;
        }
        for (int32_t step = 0; step < 3; ++step)
        {
            for (Actor::Weapon::ePlace* place : actor.Weaponry().Places())
            {
                if (place->weapon && step == 1)
                    place->weapon->target.SetPoint({100.0f, 20.0f, 0.0f});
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

    void ReadBack(eEntity& prototype, uint8_t seating, bool save)
    {
        auto* copy = dynamic_cast<eActor*>(static_cast<eEntity*>(prototype.Instantiate(2)));
        KV_FUZZ_CHECK(copy != nullptr);
        Exercise(*copy, seating);
        KvFuzz::CheckReadsBack(prototype, *copy, save ? 0x20 : 0);
        copy->Release();
    }

    void SetUp()
    {
        KvFuzz::PutFile("/set/stuff/dummy_checker", R"({item {Tag "dummy"} {Inventory {Size 1 1}}})", KvFuzz::eOrigin::Game);
        KvFuzz::PutFile("/set/stuff/rifle.weapon", R"({weapon_throwing {Automatic} {Inventory {Size 4 1}} {Filling "round" 5}})", KvFuzz::eOrigin::Game);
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
        auto parts = KvFuzz::SplitParts(data + 1, size - 1, 3);
        const std::string weaponry = parts.size() > 0 ? std::string(parts[0]) : std::string();
        const std::string placer = parts.size() > 1 ? std::string(parts[1]) : std::string();
        const std::string rest = parts.size() > 2 ? std::string(parts[2]) : std::string();
        KvFuzz::PutFile("/entity/fuzz.def",
                        "{actor {Extender placer " + placer + "}\n{Weaponry " + weaponry + "}\n" + rest + "\n}");
        if (eEntity* prototype = LoadRawEntity("fuzz"))
            ReadBack(*prototype, seating, save);
        ReleaseRawEntities(false);
    }
}

const KvFuzz::eProgram KvFuzz::program = {.minimumSize = 1, .setUp = &SetUp, .run = &FuzzInput};
