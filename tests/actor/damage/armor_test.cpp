#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "actor/damage/armor.h"
#include "actor/damage/wound_set.h"
#include "actor/weapon/bullet_stuff.h"
#include "data/sdl_reader.h"
#include "data/sdl_writer.h"
#include "entity/entity_material.h"
#include "entity/entity_test_support.h"
#include "entity/game_entity.h"
#include "entity/volume_generic.h"
#include "io/stream.h"
#include "scene/scene_files.h"
#include "text/randomizer.h"

namespace
{
    using KvEntityTest::eHeld;
    using Params = eStuffWeaponBullet::eStuffWeaponBulletParams;

    // The decal system as a log: every cast gets the next id.
    struct eDecalLog
    {
        struct eCast
        {
            std::string sprite;
            float number;
            int32_t flag;
            float scale;
        };
        std::vector<eCast> casts;
        std::vector<uint32_t> removed;
        uint32_t nextId = 1;
    };
    eDecalLog* decalLog = nullptr;
    std::map<std::string, const Entity::eVolumeGeneric*>* definitions = nullptr;

    class Armor : public KvEntityTest::eEntityFixture
    {
    protected:
        void SetUp() override
        {
            eEntityFixture::SetUp();
            decalLog = &log;
            definitions = &byName;
            Damage::eDecalServices& services = Damage::DecalServices();
            saved = services;
            services.castMeshDecal = [](const Damage::eDecalTarget&, const std::string& sprite, const Matrix4x3& m,
                                        float number, int32_t flag, std::vector<uint32_t>& ids) {
                decalLog->casts.push_back({sprite, number, flag, Length(m.x)});
                ids.push_back(decalLog->nextId++);
            };
            services.removeMeshDecal = [](const Damage::eDecalTarget&, uint32_t id) { decalLog->removed.push_back(id); };
            services.spriteSize = [](const std::string&, float& w, float& h) {
                w = 2.0f;
                h = 2.0f;
                return true;
            };
            services.volumeDefinition = [](const Entity::eVolume& volume) -> const Entity::eVolumeGeneric* {
                auto found = definitions->find(volume.name);
                return found == definitions->end() ? nullptr : found->second;
            };
            Damage::InstallArmorServices();

            steel.name = eTag("steel");
            steel.damageRadius = 10.0f;
            steel.damageStages = {{{"scratch", 0.0f}, 0.0f}, {{"dent", 0.0f}, 0.5f}};
            steel.woundBlocks.push_back({0.2f, 0.3f, {{{"hole", 0.0f}, {"spark", 1.0f}, 0.0f}}, 1.0f, 0.0f});
            hull.tags.Add(eTag("hull"));
            hull.thickness[0] = 50.0f;
            hull.thickness[4] = 20.0f;
            hull.material = &steel;
            turret.tags.Add(eTag("turret_front"));
            turret.material = &steel;
            byName = {{"hull", &hull}, {"turret_front", &turret}};
        }
        void TearDown() override
        {
            Damage::DecalServices() = saved;
            definitions = nullptr;
            decalLog = nullptr;
            eEntityFixture::TearDown();
        }

        static eGameEntity* Tank(const std::string& armour)
        {
            eEntity* entity = FromText(R"({game_entity {Volume "hull" {Box 40 20 10}} {Volume "turret_front" {Box 10 10 10}}
                                          {Armor )" + armour + "}}");
            return entity && entity->isGameEntity ? static_cast<eGameEntity*>(entity) : nullptr;
        }

        static eArmorProjectile Projectile(float energy, float calibre)
        {
            eArmorProjectile p;
            p.calibre = calibre;
            p.amount = {Scene::DAMAGE_PROJECTILE, energy};
            return p;
        }

        eDecalLog log;
        std::map<std::string, const Entity::eVolumeGeneric*> byName;
        Damage::eDecalServices saved;
        eGameEntityMaterial steel;
        Entity::eVolumeGeneric hull;
        Entity::eVolumeGeneric turret;
    };

    TEST_F(Armor, BlockReadsSettingsAndRefusesMalformedInput)
    {
        eGameEntityArmor armor;
        {
            eSDLReader reader(eSDLReader::ERROR_EXCEPTION);
            reader.OpenText(R"(
                {Setting "front" {Volumes "hull*" "nose"} {Thickness 40 25} {Whole_wound 1}
                    {Threshold {Pierce {Value 3} {Koef 1.5} {Calibre 0.5}} {Blast {Koef 2}}}
                    {Durability {Pierce {Value 7}} {Blast {Koef 8}}}}
                {Setting "rest" {Thickness 10 11 12 13} {Disable_damage_acc 1} {Ray_cast_thickness 1}}
                {Setting "front" {Volumes "extra"}})");
            armor.Read(reader);
            reader.Close();
        }
        ASSERT_EQ(armor.settings.size(), 2u);
        const eGameEntityArmor::eSetting& front = armor.settings[0];
        EXPECT_EQ(front.volumes, (std::vector<std::string>{"hull*", "nose", "extra"}));
        EXPECT_EQ(std::vector<float>(front.thickness, front.thickness + 4), (std::vector<float>{40, 25, 25, 25}));
        EXPECT_EQ(front.flags, eGameEntityArmor::eSetting::WHOLE_WOUND);
        EXPECT_EQ(front.pierceValue, 3.0f);
        EXPECT_EQ(front.pierceKoef, 1.5f);
        EXPECT_EQ(front.pierceCalibre, 0.5f);
        EXPECT_EQ(front.blastKoef, 2.0f);
        EXPECT_EQ(front.durabilityPierceValue, 7.0f);
        EXPECT_EQ(front.durabilityBlastKoef, 8.0f);
        const eGameEntityArmor::eSetting& rest = armor.settings[1];
        EXPECT_EQ(std::vector<float>(rest.thickness, rest.thickness + 4), (std::vector<float>{10, 11, 12, 13}));
        EXPECT_EQ(rest.flags, eGameEntityArmor::eSetting::DISABLE_DAMAGE_ACC | eGameEntityArmor::eSetting::RAY_CAST_THICKNESS);

        const char* const kMalformed[] = {
            R"({Setting "a" {Thickness 1 2 3}})",
            R"({Setting "a" {Thickness 1 2 3 4 5}})",
            R"({Setting "a" {Thickness nan}})",
            R"({Setting "a" {Threshold {Blast {Calibre 2}}}})",
            R"({Setting "a" {Value 2}})",
            R"({Koef 1})",
            R"({Setting "a" {Volumes "x")",
            R"({Wounds {bruise "hull" 0 0}})",
            R"({Wounds {damage "hull" 0 inf}})",
            R"({Wounds {damage "hull" 0 0.5 {matrix 1 0 0 0 1 0 0 0 1 0 0 0} {matrix 1 0 0 0 1 0 0 0 1 0 0 0}}})",
        };
        for (const char* text : kMalformed)
        {
            eGameEntityArmor bad;
            eSDLReader reader(eSDLReader::ERROR_EXCEPTION);
            reader.OpenText(text);
            EXPECT_THROW(
                {
                    bad.Read(reader);
                    reader.Close();
                },
                eSDLError)
                << text;
        }
    }

    TEST_F(Armor, SettingsMatchVolumesByPatternInFileOrder)
    {
        eHeld<eGameEntity> tank(Tank(R"({Setting "turret" {Volumes "turret_*"} {Thickness 80}}
                                        {Setting "any" {Thickness 5}}
                                        {Setting "never" {Volumes "hull"} {Thickness 99}})"));
        ASSERT_NE(tank.get(), nullptr);
        eGameEntityArmor& armor = GetArmor(*tank);
        EXPECT_FALSE(armor.IsShared());
        EXPECT_EQ(armor.FindSetting(eTag("turret_front")).name, eTag("turret"));
        EXPECT_EQ(armor.FindSetting(eTag("hull")).name, eTag("any"));
        eGameEntityArmor narrow;
        narrow.settings.push_back({});
        narrow.settings[0].volumes = {"wheel*"};
        EXPECT_TRUE(narrow.FindSetting(eTag("hull")).name.IsEmpty());

        eHeld<eGameEntity> crate(static_cast<eGameEntity*>(FromText(R"({game_entity {Volume "box" {Box 1 1 1}}})")));
        EXPECT_TRUE(GetArmor(*crate).IsShared());
        SetArmorMultiplier(*crate, 3.0f);
        EXPECT_EQ(GetArmor(*crate).multiplier, 3.0f);
        EXPECT_EQ(eGameEntityArmor::Shared().multiplier, 1.0f);
    }

    TEST_F(Armor, ThicknessBySideWithSettingOverridesAndMultiplier)
    {
        eHeld<eGameEntity> tank(Tank(R"({Setting "hull" {Thickness 0 30 0 8}})"));
        SetArmorMultiplier(*tank, 2.0f);
        struct Case
        {
            int32_t face;
            float expected;
        };
        // Front and rear keep the volume's own (50, 20); the sides and top/bottom take the setting's.
        const Case kCases[] = {{-1, 100.0f}, {0, 100.0f}, {1, 16.0f}, {2, 60.0f}, {3, 60.0f}, {4, 40.0f}, {5, 16.0f}};
        for (const Case& c : kCases)
        {
            eArmorHit hit;
            hit.volume = tank->FindVolume(eTag("hull"));
            hit.face = c.face;
            eArmorProjectile p = Projectile(1.0f, 1.0f);
            eArmorEvaluation evaluation(tank.get(), nullptr, hit, p);
            EXPECT_FLOAT_EQ(evaluation.Thickness(false), c.expected) << c.face;
        }
    }

    TEST_F(Armor, RayCastThicknessTracesTheVolumeInSteelMillimetres)
    {
        eHeld<eGameEntity> tank(Tank(R"({Setting "hull" {Ray_cast_thickness 1}})"));
        steel.steelEquivalent = 0.5f;
        eArmorHit hit;
        hit.volume = tank->FindVolume(eTag("hull"));
        hit.point = {-20.0f, 0.0f, 0.0f};
        hit.direction = {1.0f, 0.0f, 0.0f};
        eArmorProjectile p = Projectile(1.0f, 1.0f);
        eArmorEvaluation evaluation(tank.get(), nullptr, hit, p);
        // The box is 10 units at its thinnest; the trace starts one unit before the hit and leaves
        // after 41; a unit is 50 mm.
        EXPECT_FLOAT_EQ(evaluation.Thickness(true), 10.0f * 50.0f * 0.5f);
        EXPECT_FLOAT_EQ(evaluation.Thickness(false), 41.0f * 50.0f * 0.5f);
        // A trace that cannot run keeps the face's thickness, with a warning.
        hit.direction = {0.0f, 0.0f, 0.0f};
        eArmorEvaluation blind(tank.get(), nullptr, hit, p);
        EXPECT_FLOAT_EQ(blind.Thickness(false), 50.0f * 50.0f * 0.5f);
        EXPECT_EQ(KvEntityTest::CountLines("unknown volume thickness (hull)"), 1);
    }

    TEST_F(Armor, ResistanceFollowsOvermatchAndSteelFactors)
    {
        struct Case
        {
            const char* name;
            float calibre, angle, slopeFactor, a, b, fixed, slope, damping;
            int32_t quality;
            float castSteel;
            float expected;   // for 40 mm
        };
        const Case kCases[] = {
            // 1 + (2 - 1) * clamp(40/20 * 1, 0.2, 1.0) = 2
            {"damping saturates", 20.0f, 0.0f, 2.0f, 0, 0, 0, 0, 1.0f, 0, -1.0f, 80.0f},
            // 1 + 1 * clamp(40/400 * 1) = 1.2 at the floor
            {"damping floor", 400.0f, 0.0f, 2.0f, 0, 0, 0, 0, 1.0f, 0, -1.0f, 48.0f},
            // max(1, 0.5 * (40/10)^2) = 8
            {"calibre table", 10.0f, 0.0f, 1.0f, 0.5f, 2.0f, 0, 0, 1.0f, 0, -1.0f, 320.0f},
            {"fixed", 10.0f, 0.0f, 1.0f, 0, 0, 1.5f, 0, 1.0f, 0, -1.0f, 60.0f},
            {"slope", 10.0f, 0.0f, 3.0f, 0, 0, 0, 0.5f, 1.0f, 0, -1.0f, 60.0f},
            // min(1, 0.741 - 0.0023 * 60 + 0.235 * 40/80) = 0.7205, e = 1 + 0 = 1
            {"large flaw", 80.0f, 60.0f, 1.0f, 0, 0, 0, 0, 1.0f, 3, -1.0f, 40.0f * 0.7205f},
            // min(1, 0.001238 * 40 + 0.5 - 2.628e-4 * 80 + 0.02706 * 0.5)
            {"cast steel", 80.0f, 0.0f, 1.0f, 0, 0, 0, 0, 1.0f, 0, 0.5f,
             40.0f * (0.001238f * 40.0f + 0.5f - 2.628e-4f * 80.0f + 0.02706f * 0.5f)},
            // Without calibre the factors that divide by it stay out: 1 + 1 * 0.2.
            {"no calibre", 0.0f, 0.0f, 2.0f, 0.5f, 2.0f, 0, 0, 1.0f, 3, 0.5f, 40.0f},
        };
        eHeld<eGameEntity> tank(Tank(""));
        for (const Case& c : kCases)
        {
            hull.quality = c.quality;
            hull.castSteel = c.castSteel;
            eArmorProjectile p = Projectile(1.0f, c.calibre);
            p.angle = c.angle;
            p.slopeFactor = c.slopeFactor;
            p.overmatchA = c.a;
            p.overmatchB = c.b;
            p.overmatchFixed = c.fixed;
            p.overmatchSlope = c.slope;
            p.overmatchDamping = c.damping;
            eArmorHit hit;
            hit.volume = tank->FindVolume(eTag("hull"));
            eArmorEvaluation evaluation(tank.get(), nullptr, hit, p);
            EXPECT_NEAR(evaluation.Resistance(40.0f), c.expected, 1e-3f) << c.name;
        }
        eArmorProjectile blast;
        blast.amount = {Scene::DAMAGE_BLAST_WAVE, 1.0f};
        blast.slopeFactor = 5.0f;
        eArmorHit hit;
        hit.volume = tank->FindVolume(eTag("hull"));
        EXPECT_EQ(eArmorEvaluation(tank.get(), nullptr, hit, blast).Resistance(40.0f), 40.0f);
    }

    TEST_F(Armor, VerdictsAtTheThresholds)
    {
        // Hull front: 50 mm, calibre 50 with damping 1 and slope factor 1: R = 50; threshold R / 1.5.
        struct Case
        {
            const char* name;
            const char* setting;
            float energy;
            float calibre;
            int32_t flags;
            float absorbed;
        };
        const float r = 50.0f;
        const Case kCases[] = {
            {"below threshold", "", r / 1.5f - 0.1f, 50.0f, 0, r / 1.5f - 0.1f},
            {"at threshold", "", r / 1.5f, 50.0f, eArmorProjectile::DAMAGES, r / 1.5f},
            {"exactly the resistance", "", r, 50.0f, eArmorProjectile::DAMAGES | eArmorProjectile::PASSES, r},
            {"above", "", 2 * r, 50.0f, eArmorProjectile::DAMAGES | eArmorProjectile::PASSES, r},
            {"calibre too small", R"({Threshold {Pierce {Calibre 60}}})", 2 * r, 50.0f, eArmorProjectile::PASSES, r},
            {"no damage accumulation", R"({Disable_damage_acc 1})", 2 * r, 50.0f, eArmorProjectile::PASSES, r},
            {"absolute value", R"({Threshold {Pierce {Value 45}}})", 44.0f, 50.0f, 0, 44.0f},
            {"koef", R"({Threshold {Pierce {Koef 0.5}}})", 25.0f, 50.0f, eArmorProjectile::DAMAGES, 25.0f},
        };
        for (const Case& c : kCases)
        {
            eHeld<eGameEntity> tank(Tank(std::string(R"({Setting "all" )") + c.setting + "}"));
            eArmorHit hit;
            hit.volume = tank->FindVolume(eTag("hull"));
            eArmorProjectile p = Projectile(c.energy, c.calibre);
            eArmorEvaluation evaluation(tank.get(), nullptr, hit, p);
            evaluation.Evaluate();
            EXPECT_EQ(p.flags, c.flags) << c.name;
            EXPECT_NEAR(p.amount.value, c.absorbed, 1e-4f) << c.name;
            if (p.flags & eArmorProjectile::DAMAGES)
            {
                EXPECT_NEAR(p.woundRatio, std::min(c.energy, r) / r, 1e-5f) << c.name;
            }
        }
        // A blast: threshold = the thickness (50) / 1.5; the absorbed part is capped there.
        eHeld<eGameEntity> tank(Tank(""));
        eArmorHit hit;
        hit.volume = tank->FindVolume(eTag("hull"));
        eArmorProjectile blast;
        blast.amount = {Scene::DAMAGE_BLAST_WAVE, 100.0f};
        eArmorEvaluation(tank.get(), nullptr, hit, blast).Evaluate();
        EXPECT_EQ(blast.flags, eArmorProjectile::DAMAGES);
        EXPECT_NEAR(Scene::ConvertDamage(blast.amount, Scene::DAMAGE_ENERGY), 50.0f / 1.5f, 1e-3f);
        // An impregnable target counts nothing: no flags, the amount untouched.
        tank->state |= 0x2u << 15;
        eArmorProjectile p = Projectile(500.0f, 50.0f);
        eArmorEvaluation(tank.get(), nullptr, hit, p).Evaluate();
        EXPECT_EQ(p.flags, 0);
        EXPECT_EQ(p.amount.value, 500.0f);
    }

    TEST_F(Armor, FillTakesTheFirstOvermatchTableThatAnswers)
    {
        Params params;
        params.projectileDamageThreshold = 2.0f;
        eArmorProjectile p;
        p.Fill(params, 0.0f);
        EXPECT_FLOAT_EQ(p.slopeFactor, 10.0f);
        EXPECT_NEAR(p.angle, std::acos(0.01f) * 57.29578f, 1e-3f);
        EXPECT_EQ(p.threshold, 2.0f);
        EXPECT_EQ(p.overmatchDamping, 1.0f);

        const float deg = 0.017453292f;
        params.overmatchCalibre = {{10 * deg, 1.0f, 2.0f}, {30 * deg, 3.0f, 4.0f}};
        params.overmatchFixed = {{0.0f, 9.0f}};
        eArmorProjectile between;
        between.Fill(params, std::cos(20 * deg));
        EXPECT_NEAR(between.overmatchA, 2.0f, 1e-4f);
        EXPECT_NEAR(between.overmatchB, 3.0f, 1e-4f);
        EXPECT_EQ(between.overmatchFixed, 0.0f);
        eArmorProjectile beyond;
        beyond.Fill(params, std::cos(60 * deg));
        EXPECT_EQ(beyond.overmatchA, 0.0f);
        EXPECT_EQ(beyond.overmatchFixed, 9.0f);
        EXPECT_NEAR(beyond.slopeFactor, 2.0f, 1e-4f);
        params.overmatchFixed.clear();
        params.overmatchDamping = {{0.0f, 0.25f}};
        eArmorProjectile damped;
        damped.Fill(params, std::cos(60 * deg));
        EXPECT_EQ(damped.overmatchDamping, 0.25f);
    }

    TEST_F(Armor, WoundsGatherWithinTheDamageRadiusAndCapTheirDecals)
    {
        eHeld<eGameEntity> tank(Tank(R"({Setting "all"})"));
        eGameEntityArmor& armor = GetArmor(*tank);
        Entity::eVolume* volume = tank->FindVolume(eTag("hull"));
        const uint32_t syncedBefore = XRnd::SyncedGlobalRandomizer().Count();
        auto hitAt = [&](float x) { return Damage::eWoundHit{{x, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, volume}; };

        armor.wounds.AddWound(hitAt(0.0f), 0.7f, 0.0f, false);
        ASSERT_EQ(armor.wounds.DamageRecords().size(), 1u);
        EXPECT_EQ(log.casts.back().sprite, "dent");
        EXPECT_FLOAT_EQ(log.casts.back().scale, 10.0f / 2.0f);
        EXPECT_TRUE(armor.wounds.WoundRecords().empty());
        const size_t casts = log.casts.size();
        // Within the radius: the record keeps its higher level and casts nothing new.
        armor.wounds.AddWound(hitAt(5.0f), 0.4f, 0.0f, false);
        EXPECT_EQ(armor.wounds.DamageRecords().size(), 1u);
        EXPECT_EQ(armor.wounds.DamageRecords()[0].level, 0.7f);
        EXPECT_EQ(log.casts.size(), casts);
        // Outside: a second record, starting in the lower stage.
        armor.wounds.AddWound(hitAt(15.0f), 0.1f, 0.0f, false);
        ASSERT_EQ(armor.wounds.DamageRecords().size(), 2u);
        EXPECT_EQ(log.casts.back().sprite, "scratch");
        // Crossing into the next stage replaces the decal.
        armor.wounds.AddWound(hitAt(15.0f), 0.6f, 0.0f, false);
        EXPECT_EQ(log.casts.back().sprite, "dent");
        EXPECT_EQ(log.removed.size(), 1u);

        struct Case
        {
            float calibre;
            bool placed;
        };
        const Case kCalibres[] = {{0.3f, true}, {0.2f, false}, {0.31f, false}};
        for (const Case& c : kCalibres)
        {
            const size_t before = log.casts.size();
            armor.wounds.AddWound(hitAt(0.0f), 0.7f, c.calibre, false);
            EXPECT_EQ(log.casts.size() > before, c.placed) << c.calibre;
        }
        for (int i = 0; i < 20; ++i)
            armor.wounds.AddWound(hitAt(0.0f), 0.7f, 0.3f, false);
        EXPECT_EQ(armor.wounds.WoundRecords().size(), Damage::eWoundSet::kMaxWoundDecals);
        EXPECT_EQ(XRnd::SyncedGlobalRandomizer().Count(), syncedBefore);

        // Exact wounds use the struck volume's own record.
        Entity::eVolume* other = tank->FindVolume(eTag("turret_front"));
        armor.wounds.AddWound({{0.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, other}, 0.2f, 0.0f, true);
        EXPECT_EQ(armor.wounds.DamageRecords().size(), 3u);
        armor.wounds.RemoveWhere([&](const Damage::eWoundRecord& record) { return record.volume == other; });
        EXPECT_EQ(armor.wounds.DamageRecords().size(), 2u);
    }

    TEST_F(Armor, SavedWoundsReplaceTheKeptOnesAndCastAgainWithoutNumberedMarks)
    {
        eHeld<eGameEntity> tank(Tank(R"({Setting "all"} {wounds {damage "hull" 0.5 0.2 {matrix 1 0 0 0 1 0 0 0 1 0 0 0}}})"));
        eGameEntityArmor& armor = GetArmor(*tank);
        ASSERT_EQ(armor.wounds.DamageRecords().size(), 1u);
        EXPECT_EQ(armor.wounds.DamageRecords()[0].volume, tank->FindVolume(eTag("hull")));
        armor.wounds.AddWound({{1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, -1.0f}, tank->FindVolume(eTag("hull"))}, 0.6f, 0.3f,
                              false);
        auto saved = [&] {
            IO::eMemoryStream out;
            {
                eSDLWriter writer(out);
                eGameEntity::writeArmor(*tank, *tank->FindKeptBlock(168)->tokens, writer);
                writer.Close();
            }
            return out.Content();
        };
        const std::string first = saved();
        EXPECT_EQ(first.find("wounds"), first.rfind("wounds")) << first;

        eGameEntityArmor again;
        {
            eSDLReader reader(eSDLReader::ERROR_EXCEPTION);
            reader.OpenText(first);
            again.Read(reader);
            reader.Close();
        }
        ASSERT_EQ(again.wounds.DamageRecords().size(), 1u);
        ASSERT_EQ(again.wounds.WoundRecords().size(), 1u);
        EXPECT_EQ(again.settings.size(), 1u);
        log.casts.clear();
        again.OnAttach(*tank);
        // The hole is cast again, the numbered spark is not.
        std::vector<std::string> sprites;
        for (const auto& cast : log.casts)
            sprites.push_back(cast.sprite);
        EXPECT_EQ(sprites, (std::vector<std::string>{"dent", "hole"}));
        IO::eMemoryStream twice;
        {
            eSDLWriter writer(twice);
            again.Write(writer);
            writer.Close();
        }
        IO::eMemoryStream once;
        {
            eSDLWriter writer(once);
            armor.Write(writer);
            writer.Close();
        }
        EXPECT_EQ(twice.Content(), once.Content());
    }

    TEST_F(Armor, BreakEventIsReplicatedByTheMasterOnly)
    {
        eHeld<eGameEntity> tank(Tank(""));
        Interaction::eInfo info(tank.get());
        Entity::NetworkRole().serverProcessClient = true;
        ArmorBreakEvent(info, {Scene::DAMAGE_PROJECTILE, 5.0f});
        EXPECT_TRUE(KvEntityTest::SentCommands().empty());
        EXPECT_FALSE(info.Has(Interaction::INFO_DATA));
        Entity::NetworkRole().serverProcessClient = false;
        Entity::NetworkRole().serverProcessMaster = true;
        ArmorBreakEvent(info, {Scene::DAMAGE_BLAST_WAVE, 2.0f});
        ASSERT_EQ(KvEntityTest::SentCommands().size(), 1u);
        EXPECT_EQ(KvEntityTest::SentCommands()[0].id, 102);
        EXPECT_EQ(info.name, eTag("blast"));
        EXPECT_FLOAT_EQ(info.DataFloat(), 2.0f * Scene::EnergyPerUnit(Scene::DAMAGE_BLAST_WAVE));
    }
}
