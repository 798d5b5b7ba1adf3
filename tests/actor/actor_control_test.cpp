// What the interface and the orders ask of an actor: command and crew rights, the marker colour,
// manual control across deletion, the weapons' accuracy, the reload notification and the state
// machine's place in a saved game.

#include "actor_test_support.h"

#include "base/quant_control.h"
#include "entity/view.h"
#include "data/sdl_writer.h"
#include "io/stream.h"
#include "scene/scene_manager.h"
#include "scene/scene_players.h"
#include "scene/statistics.h"
#include "support/fatal_trap.h"

#include <cmath>
#include <map>

namespace KvActorControlTest
{
    using namespace KvActorTest;

    // Weapons by their tags; those whose tags hold "broken" are not usable.
    struct eRecordingWeapons : Actor::eWeaponry
    {
        eRecordingWeapons(std::vector<const char*> kinds = {"mg bullet", "rocketlauncher"})
        {
            for (const char* kind : kinds)
                tags.emplace_back(kind, ' ');
        }
        int32_t WeaponCount() const override { return int32_t(tags.size()); }
        bool IsUsable(int32_t weapon) const override { return !tags[size_t(weapon)].Contains(eTag("broken")); }
        const eTags* WeaponTags(int32_t weapon) const override { return &tags[size_t(weapon)]; }
        void SetAccuracy(int32_t weapon, const Actor::eWeaponAccuracy& accuracy) override
        {
            set.emplace_back(weapon, accuracy.accuracy);
            given.push_back(accuracy);
        }
        std::vector<eTags> tags;
        std::vector<std::pair<int32_t, float>> set;
        std::vector<Actor::eWeaponAccuracy> given;
    };

    struct eRecordingExtender : Entity::eExtender
    {
        void OnEvent(const Entity::eExtenderEventRecord& record) override { events.emplace_back(record.id, record.payload); }
        std::vector<std::pair<uint32_t, uint64_t>> events;
    };

    class ActorControl : public eActorFixture
    {
    protected:
        void SetUp() override
        {
            eActorFixture::SetUp();
            Define("units/soldier.def", R"({actor {Volume "body" {Box 4 4 18}} {Extender vitality {Health {current 100}}}})");
            Scene::InitScenePlayers();
            Scene::SelectPlayer(0);
            Scene::Diplomacy().SetRelation(0, 1, 1);
            Scene::Diplomacy().SetRelation(0, 2, 2);
        }
        void TearDown() override
        {
            Actor::ControlQueries() = {};
            Actor::ManualControlActor() = nullptr;
            Scene::ResetScenePlayers();
            Core::QuantControl().ResetAll();
            Core::QuantControl().ResetClock();
            eActorFixture::TearDown();
        }
        static eActor* Make(const char* definition, uint8_t player, bool human = false)
        {
            eActor* actor = Copy(definition);
            actor->SetPlayer(player);
            if (human)
                actor->classBits |= eEntity::CLASS_HUMAN;
            return actor;
        }
    };

    TEST_F(ActorControl, CommandCrewAndEntryRights)
    {
        eHeld<eActor> own(Make("soldier", 0, true));
        eHeld<eActor> enemy(Make("soldier", 1, true));
        EXPECT_TRUE(Actor::IsCommandableBy(own.get(), 0));
        EXPECT_FALSE(Actor::IsCommandableBy(enemy.get(), 0));
        EXPECT_FALSE(Actor::IsCommandableBy(nullptr, 0));
        EXPECT_TRUE(Actor::IsEnemyOfLocalPlayer(enemy.get()));
        EXPECT_FALSE(Actor::IsAllyOfLocalPlayer(enemy.get()));
        Actor::Vitality(*own)->vitalityFlags |= Actor::eVitalityExtender::DEAD;
        EXPECT_FALSE(Actor::IsCommandableBy(own.get(), 0)) << "a dead soldier";
        EXPECT_FALSE(Actor::IsActiveSoldier(*own));
        Actor::Vitality(*own)->vitalityFlags = 0;
        EXPECT_TRUE(Actor::IsActiveSoldier(*own));
        own->flags |= eEntity::DELETED;
        EXPECT_FALSE(Actor::IsSelectableByLocalPlayer(own.get())) << "never once deleted";
        own->flags &= ~eEntity::DELETED;

        // A vehicle on its side: 60 degrees still drives, 80 does not; a gun turns over anyway.
        eHeld<eActor> tank(Make("tank", 0));
        struct Case
        {
            float degrees;
            bool upright;
        };
        for (const Case& c : {Case{0, true}, Case{60, true}, Case{80, false}, Case{180, false}})
        {
            const float a = c.degrees * 3.14159265f / 180.0f;
            tank->placement.z = {std::sin(a), 0.0f, std::cos(a)};
            EXPECT_EQ(Actor::IsUpright(*tank), c.upright) << c.degrees;
            EXPECT_EQ(Actor::CanEnterForWork(*tank, *own), c.upright && Actor::CanBeCrewedBy(*tank, 0)) << c.degrees;
        }
        EXPECT_TRUE(Actor::IsUpright(*own)) << "only vehicles overturn";
        EXPECT_FALSE(Actor::IsTurnableGun(*tank));
        EXPECT_FALSE(Actor::IsUnderManualControl(*tank));
    }

    TEST_F(ActorControl, MarkerColourFollowsOwnerRelationAndSight)
    {
        eHeld<eActor> own(Make("soldier", 0, true));
        eHeld<eActor> enemy(Make("soldier", 1, true));
        eHeld<eActor> ally(Make("soldier", 2, true));
        EXPECT_EQ(own->MarkerColor(), 0u) << "no game control";
        Actor::ControlQueries().sceneViewActive = [] { return true; };
        EXPECT_EQ(own->MarkerColor(), 0xFF0000FFu);
        own->actorState |= eActor::SELECTED;
        EXPECT_EQ(own->MarkerColor(), 0xFFFFFFFFu);
        Core::QuantControl().SetStep(1000);
        Core::QuantControl().AdvanceCounter();
        EXPECT_EQ(enemy->MarkerColor(), 0u) << "unseen once faded out";
        enemy->observation.SetObserved(0, true);
        EXPECT_EQ(Actor::VisibilityToLocalPlayer(*enemy), 0.0f) << "fading in from nothing";
        EXPECT_TRUE(enemy->IsHidden());
        EXPECT_FALSE(own->IsHidden());
        ally->SetBrain(eReferenced::New<Actor::eBrain>());
        EXPECT_EQ(ally->MarkerColor(), 0u) << "an AI ally of an unflagged player";
        Actor::ControlQueries().playerFlagged = [](uint8_t player) { return player == 2; };
        EXPECT_EQ(ally->MarkerColor(), 0xFF00FF00u);
        ally->tags.Add(eTag("bleeding"));
        EXPECT_EQ(ally->MarkerColor(), 0u);
        Actor::ControlQueries().cameraPathPlaying = [] { return true; };
        EXPECT_EQ(own->MarkerColor(), 0u) << "a camera path hides every marker";
    }

    TEST_F(ActorControl, DeletionReleasesManualControlAndDestroyingAHeldActorIsFatal)
    {
        eHeld<eActor> tank(Make("tank", 0));
        Actor::ManualControlActor() = tank.get();
        tank->Notify({eEntity::NOTIFY_DELETED, 0, 0});
        EXPECT_EQ(Actor::ManualControlActor(), nullptr);
        EXPECT_DEATH(
            {
                eActor* held = Copy("tank");
                Actor::ManualControlActor() = held;
                held->Release();
            },
            "Deleted actor remains in manual control");
    }

    TEST_F(ActorControl, AccuracyAndReloadNotifications)
    {
        eHeld<eActor> tank(Make("tank", 0));
        auto* weapons = eReferenced::New<eRecordingWeapons>();
        tank->SetWeaponry(weapons);
        tank->Notify({29, 0, 0});
        EXPECT_EQ(weapons->set.size(), 2u) << "every weapon";
        for (const auto& [weapon, accuracy] : weapons->set)
            EXPECT_TRUE(std::isfinite(accuracy)) << weapon;
        eHeld<eActor> soldier(Make("soldier", 0, true));
        auto* soldierWeapons = eReferenced::New<eRecordingWeapons>();
        soldier->SetWeaponry(soldierWeapons);
        soldier->Notify({30, 0, 0});
        EXPECT_TRUE(soldierWeapons->set.empty()) << "soldiers aim by their own rules";

        auto* recording = eReferenced::New<eRecordingExtender>();
        recording->flags = ~0u;
        auto* extender = static_cast<eRecordingExtender*>(soldier->AddExtender(recording));
        soldier->Notify({39, 77, 0});
        ASSERT_FALSE(extender->events.empty());
        EXPECT_EQ(extender->events.back(), (std::pair<uint32_t, uint64_t>{18, 77}));
    }

    TEST_F(ActorControl, ASavedGameKeepsTheStateMachineAndADefinitionDoesNot)
    {
        std::string machine = kTank;
        machine.insert(machine.size() - 1, R"( {Fsm {start "idle"} {state "idle" {to "move"}} {state "move" {to "idle"}}})");
        Define("vehicles/fsm_tank.def", machine);
        eHeld<eActor> tank(Make("fsm_tank", 0));
        ASSERT_TRUE(tank->HasRealFsm());
        auto written = [&](uint32_t saveFlags) {
            const uint32_t before = SceneSaveFlags();
            SceneSaveFlags() = saveFlags;
            IO::eMemoryStream memory;
            {
                eSDLWriter writer(memory);
                tank->Write(writer, LoadRawEntity("fsm_tank"));
                writer.Close();
            }
            SceneSaveFlags() = before;
            return memory.Content();
        };
        const std::string saved = written(0x20);
        EXPECT_NE(saved.find("{Fsm"), std::string::npos) << saved;
        EXPECT_NE(saved.find("RunState"), std::string::npos) << saved;
        EXPECT_EQ(written(0).find("Fsm"), std::string::npos);
    }

    TEST_F(ActorControl, AnOperatableActorIsFoggedExactlyForPlayersNotAlliedToIt)
    {
        eHeld<eActor> enemy(Make("tank", 1));
        eHeld<eActor> ally(Make("tank", 2));
        eHeld<eActor> idle(Make("tank", 1));
        for (eActor* actor : {enemy.get(), ally.get()})
        {
            actor->SetBrain(eReferenced::New<Actor::eBrain>());
            actor->actorState |= eActor::OPERATABLE;
        }
        for (eActor* actor : {enemy.get(), ally.get(), idle.get()})
            actor->flags |= eEntity::FOG_TRACKED;
        enemy->UpdateVisible();
        ally->UpdateVisible();
        idle->UpdateVisible();
        EXPECT_TRUE(enemy->HasFlag(eEntity::FOG_TRACKED));
        EXPECT_FALSE(ally->HasFlag(eEntity::FOG_TRACKED));
        EXPECT_FALSE(idle->HasFlag(eEntity::FOG_TRACKED)) << "without a brain the entity's own rule: spawned in sight";
    }

    TEST_F(ActorControl, EnemyHitsGiveDirectControlFeedbackAndOutlineWhatItsSquadHits)
    {
        Actor::eSquad squad(true);
        eHeld<eActor> manual(Make("soldier", 0, true));
        eHeld<eActor> mate(Make("soldier", 0, true));
        eHeld<eActor> loner(Make("soldier", 0, true));
        eHeld<eActor> enemy(Make("tank", 1));
        eHeld<eActor> ally(Make("tank", 2));
        for (eActor* actor : {manual.get(), mate.get(), loner.get()})
            actor->SetBrain(eReferenced::New<Actor::eBrain>());
        squad.AddMember(manual.get());
        squad.AddMember(mate.get());

        std::vector<std::string> seen;
        std::vector<const Scene::eRegisteredEntity*> outlined;
        bool outlines = true;
        Actor::eControlQueries& control = Actor::ControlQueries();
        control.outlineSetting = [&](int32_t kind) { return outlines && kind == 3; };
        control.manualHighlighting = [] { return true; };
        control.showHitFeedback = [&](const Scene::eUnitRef& hit) { seen.push_back("feedback " + std::to_string(hit.player)); };
        control.isOutlined = [&](const Scene::eRegisteredEntity& unit) {
            return std::find(outlined.begin(), outlined.end(), &unit) != outlined.end();
        };
        control.outline = [&](Scene::eRegisteredEntity& unit, int32_t kind) {
            outlined.push_back(&unit);
            seen.push_back("outline " + std::to_string(unit.player) + " kind " + std::to_string(kind));
        };
        auto hitBy = [&](eActor* hitter, eActor* target) {
            Scene::eUnitRef hit;
            hit.Set(target);
            eActor::ReportEnemyHit(hitter, hit, Scene::StatsEvent(Scene::kStatsDamage));
        };

        struct Case
        {
            const char* what;
            eActor* controlled;
            eActor* hitter;
            eActor* target;
            std::vector<std::string> seen;
        };
        const Case cases[] = {
            {"without direct control nothing shows", nullptr, mate.get(), enemy.get(), {}},
            {"the controlled soldier's own hit", manual.get(), manual.get(), enemy.get(), {"feedback 1", "outline 1 kind 3"}},
            {"an outlined enemy keeps its outline", manual.get(), mate.get(), enemy.get(), {}},
            {"a hit on an ally", manual.get(), mate.get(), ally.get(), {}},
            {"a soldier outside the squad", manual.get(), loner.get(), enemy.get(), {}},
        };
        for (const Case& c : cases)
        {
            seen.clear();
            Actor::ManualControlActor() = c.controlled;
            hitBy(c.hitter, c.target);
            EXPECT_EQ(seen, c.seen) << c.what;
        }

        // A squad mate's hit reaches the outline through the player's statistics.
        outlined.clear();
        seen.clear();
        enemy->isVehicle = true;
        Scene::StatsEvent damage(Scene::kStatsDamage);
        damage.subject = enemy.get();
        damage.attacker.Set(mate.get());
        Scene::Stats::eUnitsProcessor(0).Process(damage);
        EXPECT_EQ(seen, (std::vector<std::string>{"outline 1 kind 3"}));
        outlines = false;
        seen.clear();
        outlined.clear();
        hitBy(manual.get(), enemy.get());
        EXPECT_TRUE(seen.empty()) << "the outline setting of kind 3 is off";
        Actor::ManualControlActor() = nullptr;
    }

    TEST_F(ActorControl, TheSelectionMarkFollowsSelectionAndWaitsForThePaintDuringTheStep)
    {
        Define("units/marked.def", R"({actor {Skeleton {Bone {Name "body"} {SpriteView "selection_active"} {SpriteView "selection_selected"}
                                          {SpriteView "selection_selectable"} {View "selection_active"}}}
                                   {Volume "body" {Box 4 4 18}} {Extender vitality {Health {current 100}}}})");
        eHeld<eActor> own(Make("marked", 0, true));
        eHeld<eActor> enemy(Make("marked", 1, true));
        Actor::ControlQueries().selectionColor = [](const char* name) {
            const std::string n = name;
            return n == "active" ? 1 : n == "selected" ? 2 : n == "manual" ? 3 : n == "senseless" ? 4 : -1;
        };
        Actor::ControlQueries().selectionScale = [](const char* name) { return std::string(name) == "normal" ? 1.0f : 0.7f; };
        auto markName = [](const eActor& actor) {
            const eView* view = actor.SelectionMark().view;
            if (!view)
                return std::string("none");
            return view->name.ToString() + ((view->flags & eView::HIDDEN) ? " hidden" : "") + (view->Kind() == eView::KIND_SPRITE ? "" : " mesh");
        };

        struct Case
        {
            const char* what;
            std::function<void()> setUp;
            std::string mark;
            int32_t colour;
        };
        const Case cases[] = {
            {"an own selectable soldier", [] {}, "selection_selectable", -1},
            {"in the selection", [&] { Actor::SelectionList() = {own.get()}; }, "selection_selected", 2},
            {"the current unit", [&] { Actor::CurrentUnit() = own.get(); }, "selection_active", 1},
            {"the current unit under direct control hides its mark", [&] { Actor::ManualControlActor() = own.get(); },
             "selection_active hidden", 1},
            {"senseless", [&] {
                 Actor::ManualControlActor() = nullptr;
                 Actor::Vitality(*own)->vitalityFlags |= Actor::eVitalityExtender::DOWN;
             }, "selection_active", 4},
            {"the profile switches the marks off", [&] { Actor::ControlQueries().showSceneActorButtons = [] { return false; }; },
             "selection_active hidden", 4},
        };
        int32_t restarts = own->SelectionMark().restarts;
        for (const Case& c : cases)
        {
            c.setUp();
            own->UpdateSelectionMark();
            EXPECT_EQ(markName(*own), c.mark) << c.what;
            EXPECT_EQ(own->SelectionMark().colour, c.colour) << c.what;
        }
        EXPECT_EQ(own->SelectionMark().restarts - restarts, 3) << "each change of colour restarts the animator once";
        enemy->UpdateSelectionMark();
        EXPECT_EQ(markName(*enemy), "none") << "another player's soldier is not selectable";

        // During the step only the bits change; the next paint brings the mark.
        Actor::ControlQueries().showSceneActorButtons = nullptr;
        Actor::CurrentUnit() = nullptr;
        Actor::SelectionList() = {enemy.get()};
        enemy->territory = uint16_t(7 << 8);
        Core::QuantControl().PushInQuant(true);
        enemy->UpdateSelectionMark();
        Core::QuantControl().PopInQuant();
        EXPECT_EQ(markName(*enemy), "none");
        EXPECT_TRUE(enemy->HasActorState(eActor::MARK_REFRESH | eActor::OUTLINE_REFRESH));
        ePaintContext context;
        enemy->Paint(context);
        EXPECT_EQ(markName(*enemy), "selection_selected");
        EXPECT_FALSE(enemy->HasActorState(eActor::MARK_REFRESH));
        EXPECT_FALSE(enemy->SelectionMark().raised) << "a bridge's effect kind keeps the mark down";
        Actor::SelectionList().clear();
    }

    // A vehicle whose places hold the given occupants with the given place flags.
    struct eCrewedVehicle : eActor
    {
        std::vector<std::pair<eActor*, uint32_t>> seats;
        int32_t PlaceCount() const override { return int32_t(seats.size()); }
        Scene::eRegisteredEntity* ScenePlaceOccupant(int place) const override { return seats[size_t(place)].first; }
        uint32_t PlaceFlags(int32_t place) const override { return seats[size_t(place)].second; }
    };

    TEST_F(ActorControl, TheBestGunnerSetsAVehiclesAimAndTheSteadiestHandItsSwayControl)
    {
        eHeld<eCrewedVehicle> tank(eReferenced::New<eCrewedVehicle>());
        tank->CopyFrom(*LoadRawEntity("tank"), 2);
        ASSERT_TRUE(tank->IsVehicle());
        eHeld<eActor> ace(Make("soldier", 0, true));
        eHeld<eActor> rookie(Make("soldier", 0, true));
        eHeld<eActor> driver(Make("soldier", 0, true));
        eHeld<eActor> outside(Make("soldier", 0, true));
        eHeld<eActor> robot(Make("soldier", 0));
        // Perks by soldier: accuracy, sway, sway control, last value.
        static std::map<const eActor*, Actor::eWeaponAbility> perks;
        perks = {{ace.get(), {1.5f, 1.2f, 0.8f, 0.5f}},
                 {rookie.get(), {1.1f, 1.4f, 0.9f, 1.0f}},
                 {driver.get(), {3.0f, 3.0f, 0.1f, 1.0f}},
                 {outside.get(), {3.0f, 3.0f, 0.1f, 1.0f}},
                 {robot.get(), {3.0f, 3.0f, 0.1f, 1.0f}}};
        static std::vector<std::string> askedTags;
        askedTags.clear();
        Actor::SetGunnerPerkQuery([](const eActor& gunner, const eTags& weaponTags, Actor::eWeaponAbility& ability) {
            askedTags.push_back(weaponTags.ToString(' '));
            auto found = perks.find(&gunner);
            if (found == perks.end())
                return false;
            ability = found->second;
            return true;
        });
        tank->seats = {{ace.get(), eActor::PLACE_GUNNER},
                       {rookie.get(), eActor::PLACE_GUNNER},
                       {driver.get(), 0},
                       {outside.get(), eActor::PLACE_GUNNER | eActor::PLACE_EXCLUDED},
                       {robot.get(), eActor::PLACE_GUNNER}};
        auto* weapons = eReferenced::New<eRecordingWeapons>(std::vector<const char*>{"mg bullet", "cannon shell", "mg bullet broken", "rocketlauncher"});
        tank->SetWeaponry(weapons);
        tank->Notify({29, 0, 0});

        ASSERT_EQ(weapons->set.size(), 2u) << "usable weapons that fire bullets or rockets";
        EXPECT_EQ(weapons->set[0].first, 0);
        EXPECT_EQ(weapons->set[1].first, 3);
        for (const Actor::eWeaponAccuracy& given : weapons->given)
        {
            EXPECT_FLOAT_EQ(given.accuracy, 1.5f) << "the best gunner's accuracy";
            EXPECT_FLOAT_EQ(given.sway, 1.4f) << "the largest sway";
            EXPECT_FLOAT_EQ(given.swayControl, 0.4f) << "the smallest control times the block's last value";
        }
        EXPECT_EQ(askedTags.size(), 4u) << "two gunners for each of the two weapons; driver, excluded place and non-human are not asked";

        weapons->set.clear();
        tank->Notify({eActor::NOTIFY_WEAPON_CHANGED, 3, 0});
        ASSERT_EQ(weapons->set.size(), 1u) << "one weapon changed: only its accuracy";
        EXPECT_EQ(weapons->set[0].first, 3);
        Actor::SetGunnerPerkQuery(nullptr);
    }
}
