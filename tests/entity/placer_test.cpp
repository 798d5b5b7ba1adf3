// Places of a host: the "Placer" block and its refusals, finding places, the two primitives with
// their links, notifications and broadcasts, sealing hatches towards inner places, flexible and
// lost link bones, writing against the definition, and indices from outside the list.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/event.h"
#include "data/sdl_reader.h"
#include "data/sdl_writer.h"
#include "entity/bone.h"
#include "entity/game_entity.h"
#include "entity/linker.h"
#include "entity/placer.h"
#include "entity/skeleton.h"
#include "entity_test_support.h"
#include "io/stream.h"

namespace PlacerTest
{
    using Entity::ePlace;
    using Entity::ePlacer;
    using KvEntityTest::CountLines;
    using KvEntityTest::eHeld;

    // Records the place notifications it gets.
    class eProbe : public eGameEntity
    {
    public:
        eResource* CreateSameClass() const override { return eReferenced::New<eProbe>(); }
        void Notify(const eNotification& notification) override
        {
            if (notification.type == 24 || (notification.type >= 29 && notification.type <= 35))
                notes.push_back(notification.type);
            eGameEntity::Notify(notification);
        }
        std::vector<int32_t> notes;
    };

    class eBroadcasts : public eEventable
    {
    public:
        eBroadcasts() { Subscribe(Entity::cmCP_UpdateStates); }
        ~eBroadcasts() override { Subscribe(Entity::cmCP_UpdateStates, false); }
        void OnEvent(eEvent&) override { ++count; }
        int32_t count = 0;
    };

    constexpr const char* kHatches = R"(
        {Place "hatch_a" {LinkBone "hatch_a"} {Group "crew"} {Sealable}}
        {Place "hatch_b" {LinkBone "hatch_b"} {Group "crew"} {Sealable}}
        {Place "inside" {Group "crew"}}
        {Place "gun" {LinkBone "gun"} {Attach 1 snipe_cover} {Obstacle Enable} {TurnOff {Visible} {Sensor 0}}}
        {Place "crate" {Group "cargo"} {NoCollect}}
        {Crew}
    )";

    class Placers : public KvEntityTest::eEntityFixture
    {
    protected:
        static eProbe* Make(uint32_t id, std::vector<const char*> bones = {}, uint8_t classBits = 0)
        {
            auto* entity = eReferenced::New<eProbe>();
            entity->flags &= ~eEntity::RAW;
            entity->id = id;
            entity->classBits |= classBits;
            entity->generic = eReferenced::New<eGameEntity::eGeneric>();
            entity->EnsureSkeleton();
            float x = 0.0f;
            for (const char* name : bones)
            {
                eBone* bone = eReferenced::New<eBone>();
                bone->name = eTag(name);
                eBone::AttachTo(bone, entity->skeleton);
                Matrix4x3 local;
                local.o = {x += 10.0f, 0.0f, 2.0f};
                bone->SetTransform(local);
            }
            return entity;
        }

        // A host with its own placer read from the text.
        static eProbe* Host(const std::string& text, std::string* error = nullptr)
        {
            eProbe* host = Make(1, {"hatch_a", "hatch_b", "gun"});
            host->placer = eReferenced::New<ePlacer>();
            host->placer->host = host;
            eSDLReader reader(eSDLReader::ERROR_EXCEPTION);
            try
            {
                reader.OpenText(text);
                host->placer->Read(reader);
                reader.Close();
            }
            catch (const eSDLError& e)
            {
                if (error)
                    *error = e.Message();
            }
            host->placer->ResolveLinkBones();
            return host;
        }

        static std::string Written(ePlacer& placer, const ePlacer* prototype)
        {
            IO::eMemoryStream out;
            {
                eSDLWriter writer(out);
                placer.Write(writer, prototype);
                writer.Close();
            }
            return out.Content();
        }
    };

    TEST_F(Placers, TheBlockDeclaresPlacesWithTheirFlagsAndRemovesByName)
    {
        eHeld<eProbe> host(Host(std::string(kHatches) + R"({Place "crate" {Stealth}} {Place "gone"} {Place "gone" Remove} {Place "never" Remove})"));
        ePlacer& placer = *host->placer;
        ASSERT_EQ(placer.places.size(), 5u) << "a second block of a name changes the place; Remove drops it";
        EXPECT_TRUE(placer.crewRules);
        const ePlace& gun = placer.places[3];
        EXPECT_EQ(gun.coverType, 4) << "snipe_cover";
        EXPECT_EQ(gun.flags, ePlace::ATTACHED | ePlace::OBSTACLE_ENABLE | ePlace::TURN_OFF_VISIBLE);
        EXPECT_EQ(placer.places[4].flags, ePlace::NO_COLLECT | ePlace::STEALTH);
        EXPECT_EQ(placer.places[0].flags, ePlace::SEALABLE);
        EXPECT_NE(placer.places[0].linkBone, nullptr);
        EXPECT_EQ(placer.places[2].linkBone, nullptr) << "an inner place";
    }

    TEST_F(Placers, MalformedBlocksAreDataErrorsAndUndeclaredStatesAreSkipped)
    {
        struct Case
        {
            const char* text;
            const char* error;
        };
        const Case kCases[] = {
            {R"({Place "a" Sealed})", "unexpected token"},
            {R"({Place "a" {Attach 1 none}})", "Invalid cover type"},
            {R"({Place "a" {Obstacle Sensor}})", "unexpected token"},
            {R"({Place "a" {TurnOff {Group}}})", "unexpected token"},
            {R"({Place "a" {Crew}})", "unexpected token"},
        };
        for (const Case& c : kCases)
        {
            std::string error;
            eHeld<eProbe> host(Host(c.text, &error));
            EXPECT_NE(error.find(c.error), std::string::npos) << c.text << ": " << error;
        }
        eHeld<eProbe> host(Host(R"({Place "a"} {State "b" {Disable}} {State "a" {Bogus 1} {Disable}})"));
        EXPECT_EQ(CountLines("Undeclared place \"b\""), 1);
        EXPECT_TRUE(host->placer->places[0].Has(ePlace::DISABLED)) << "a bad state entry is skipped, the rest read";
    }

    TEST_F(Placers, FindingPlacesByNamePrefixAndFreedom)
    {
        eHeld<eProbe> host(Host(kHatches));
        ePlacer& placer = *host->placer;
        struct Case
        {
            const char* name;
            bool onlyFree, byPrefix;
            int16_t expected;
        };
        eHeld<eProbe> soldier(Make(7));
        placer.Include(soldier.get(), 0);
        const Case kCases[] = {
            {"", false, false, -2}, {"hatch_b", false, false, 1}, {"hatch", false, true, 0},
            {"hatch", true, true, 1}, {"hatch_a", true, false, -1}, {"nothing", false, false, -1},
        };
        for (const Case& c : kCases)
            EXPECT_EQ(placer.FindPlace(c.name, c.onlyFree, c.byPrefix), c.expected) << c.name;
        EXPECT_EQ(Entity::EmptyPlacer().FindPlace("", false, false), -1) << "a placer without a host has no places";
        EXPECT_EQ(placer.PlaceOfEntity(7), 0);
    }

    TEST_F(Placers, IncludeLinksByThePlaceAndExcludeLeavesTheLink)
    {
        eHeld<eProbe> host(Host(kHatches));
        ePlacer& placer = *host->placer;
        eBroadcasts broadcasts;
        struct Case
        {
            int16_t index;
            int32_t kind;
            bool inactive;
            int32_t code;
        };
        const Case kCases[] = {{0, Entity::LINK_SEATED, false, 29}, {2, Entity::LINK_INSIDE, true, 29}, {3, Entity::LINK_ATTACHED, false, 34}};
        uint32_t id = 10;
        for (const Case& c : kCases)
        {
            SCOPED_TRACE(c.index);
            eHeld<eProbe> soldier(Make(++id, {}, eEntity::CLASS_ACTOR | eEntity::CLASS_HUMAN));
            host->notes.clear();
            broadcasts.count = 0;
            ASSERT_TRUE(placer.Include(soldier.get(), c.index));
            EXPECT_EQ(soldier->Linker().host, host.get());
            EXPECT_EQ(soldier->Linker().kind, c.kind);
            EXPECT_EQ(soldier->HasFlag(eEntity::INACTIVE), c.inactive);
            EXPECT_EQ(soldier->notes, std::vector<int32_t>{c.code});
            EXPECT_EQ(host->notes, std::vector<int32_t>{c.code});
            EXPECT_EQ(broadcasts.count, 1);
            EXPECT_EQ(placer.order.back(), c.index) << "humans are remembered in the order they entered";

            eHeld<eProbe> other(Make(99));
            EXPECT_FALSE(placer.Include(other.get(), c.index));
            EXPECT_EQ(CountLines("already used by"), int(c.index == 0 ? 1 : c.index == 2 ? 2 : 3));
            EXPECT_EQ(placer.places[size_t(c.index)].occupant.Get(), soldier.get()) << "the refusal changes nothing";
            EXPECT_EQ(broadcasts.count, 1);

            placer.Exclude(c.index);
            EXPECT_FALSE(placer.places[size_t(c.index)].IsOccupied());
            EXPECT_EQ(placer.places[size_t(c.index)].occupantId, -1);
            EXPECT_EQ(soldier->Linker().host, host.get()) << "the caller unlinks";
            EXPECT_EQ(soldier->notes.back(), c.code + 1);
            EXPECT_EQ(broadcasts.count, 2);
            soldier->Linker().Unlink();
        }
        EXPECT_TRUE(placer.order.empty());
        EXPECT_TRUE(placer.places[3].occupant.Empty());
    }

    TEST_F(Placers, AnOccupantDestroyedInAPlaceLeavesThePlaceFree)
    {
        eHeld<eProbe> host(Host(kHatches));
        ePlacer& placer = *host->placer;
        {
            eHeld<eProbe> soldier(Make(5));
            placer.Include(soldier.get(), 2);
            soldier->Linker().Unlink();
        }
        EXPECT_FALSE(placer.places[2].IsOccupied()) << "the occupant link empties itself";
        EXPECT_EQ(placer.places[2].occupantId, 5) << "its id stays until the place is vacated";
        placer.Exclude(2);
        EXPECT_EQ(placer.places[2].occupantId, -1);
    }

    TEST_F(Placers, SealingMovesTheLaterHatchInsideAndShutsTheOtherIn)
    {
        eHeld<eProbe> host(Host(kHatches));
        ePlacer& placer = *host->placer;
        eHeld<eProbe> first(Make(21));
        eHeld<eProbe> second(Make(22));
        placer.Include(first.get(), 0);
        placer.Include(second.get(), 1);
        EXPECT_TRUE(placer.CanSeal());
        first->notes.clear();
        placer.Seal(true);
        EXPECT_TRUE(placer.IsSealed());
        EXPECT_EQ(placer.places[2].occupant.Get(), second.get()) << "last to first: the later hatch gets the inner place";
        EXPECT_EQ(second->Linker().kind, Entity::LINK_INSIDE);
        EXPECT_EQ(placer.places[0].occupant.Get(), first.get()) << "no inner place left: shut in at the hatch";
        EXPECT_TRUE(first->HasFlag(eEntity::INACTIVE));
        EXPECT_FALSE(first->Linker().follow);
        EXPECT_EQ(first->notes, std::vector<int32_t>{30});

        placer.Seal(false);
        EXPECT_FALSE(placer.IsSealed());
        EXPECT_FALSE(first->HasFlag(eEntity::INACTIVE));
        EXPECT_TRUE(first->Linker().follow);
        EXPECT_EQ(first->notes.back(), 29);

        placer.Seal(true);
        EXPECT_EQ(placer.EmitInstant(0), first.get());
        EXPECT_FALSE(placer.places[0].Has(ePlace::SEALED));
        EXPECT_FALSE(first->Linker().IsLinked());
        EXPECT_FALSE(first->HasFlag(eEntity::INACTIVE));
        EXPECT_EQ(placer.EmitInstant(0), nullptr);
        second->Linker().Unlink();
    }

    TEST_F(Placers, FlexibleBonesAreMadeOnceAndLostBonesEmptyTheirPlaces)
    {
        eHeld<eProbe> host(Host(R"({Place "rider" {Flexible 1 "gun"}} {Place "hatch" {LinkBone "hatch_a"}})"));
        ePlacer& placer = *host->placer;
        eBone* flexible = placer.places[0].linkBone;
        ASSERT_NE(flexible, nullptr);
        EXPECT_EQ(flexible->name, eTag("_placer_flexible_rider"));
        placer.ResolveLinkBones();
        EXPECT_EQ(placer.places[0].linkBone, flexible) << "found again, not made twice";

        eHeld<eProbe> soldier(Make(31));
        placer.Include(soldier.get(), 1);
        eBone* hatch = host->skeleton->FindBone(eTag("hatch_a"));
        hatch->name = eTag("hatch_lost");
        host->notes.clear();
        host->Notify({eEntity::NOTIFY_CHANGED, 0, 0});
        EXPECT_TRUE(placer.places[1].IsBroken());
        EXPECT_FALSE(placer.places[1].IsOccupied());
        EXPECT_FALSE(soldier->Linker().IsLinked());
        EXPECT_EQ(host->notes.back(), 24);
    }

    TEST_F(Placers, CollectRefusesNoCollectAndFreePlaceSparesVehicles)
    {
        eHeld<eProbe> host(Host(kHatches));
        ePlacer& placer = *host->placer;
        eHeld<eProbe> crate(Make(41));
        eHeld<eProbe> car(Make(42, {}, eEntity::CLASS_VEHICLE));
        placer.places[4].reservedBy.Set(crate.get());
        EXPECT_FALSE(placer.Collect(crate.get(), 4));
        EXPECT_FALSE(placer.places[4].IsReserved()) << "a refused collect still drops the reservation";
        EXPECT_TRUE(placer.Collect(car.get(), 2));
        placer.FreePlace(2);
        EXPECT_EQ(placer.places[2].occupant.Get(), car.get());
        car->Linker().Unlink();
    }

    TEST_F(Placers, IndicesFromOutsideTheListAreRefusedWithAWarning)
    {
        eHeld<eProbe> host(Host(kHatches));
        ePlacer& placer = *host->placer;
        eHeld<eProbe> soldier(Make(51));
        for (int32_t index : {-1, 5, 32767})
        {
            EXPECT_FALSE(placer.Include(soldier.get(), index));
            placer.Exclude(index);
            EXPECT_EQ(placer.EmitInstant(index), nullptr);
            placer.FreePlace(index);
            placer.SwapPlaces(index, 0);
            placer.MoveOccupant(0, index);
            placer.FillPlace(index);
        }
        EXPECT_EQ(CountLines("does not exist"), 3 * 7);
        EXPECT_FALSE(soldier->Linker().IsLinked());
    }

    TEST_F(Placers, WritingGivesTheStateOfDeclaredPlacesAndReadsBack)
    {
        eHeld<eProbe> prototype(
            Host(R"({Place "driver" {Entity "units/driver"} {Group "cab"}} {Place "hatch" {LinkBone "hatch_a"} {Sealable}} {Place "spare"})"));
        eHeld<eProbe> host(Host(""));
        host->placer->CopyFrom(*prototype->placer, 0);
        host->placer->ResolveLinkBones();
        ePlacer& placer = *host->placer;
        eHeld<eProbe> soldier(Make(61));
        eHeld<eProbe> rider(Make(62));
        placer.places[2].flags |= ePlace::DISABLED;
        placer.Include(soldier.get(), 1);
        ePlace extra;
        extra.name = eTag("roof");
        extra.flags = ePlace::ATTACHED;
        placer.Include(rider.get(), placer.AddPlace(extra));
        placer.Seal(true);
        const std::string text = Written(placer, prototype->placer);
        const std::string expected =
            "{State \"driver\" {Unlinked}}\r\n{State \"hatch\"}\r\n{State \"spare\" {Disable}}\r\n{Place \"roof\" {Attach}}\r\n{Sealed}\r\n";
        EXPECT_EQ(text, expected) << "the disabled spare place is no target for the sealed hatch";

        eHeld<eProbe> back(Host(""));
        back->placer->CopyFrom(*prototype->placer, 0);
        eSDLReader reader(eSDLReader::ERROR_EXCEPTION);
        reader.OpenText(text);
        back->placer->Read(reader);
        reader.Close();
        ASSERT_EQ(back->placer->places.size(), 4u);
        EXPECT_TRUE(back->placer->places[0].Has(ePlace::UNLINKED));
        EXPECT_TRUE(back->placer->places[2].Has(ePlace::DISABLED));
        EXPECT_TRUE(back->placer->sealedAtSpawn);
        soldier->Linker().Unlink();
        rider->Linker().Unlink();
    }
}
