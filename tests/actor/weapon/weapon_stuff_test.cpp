#include "../item/item_test_support.h"

#include "actor/weapon/bullet_stuff.h"
#include "actor/weapon/weapon_stuff.h"
#include "core/debug_print.h"
#include "core/console_variable.h"

#include <string>
#include <vector>

namespace KvItemTest
{
    class WeaponStuff : public eDefinitionFixture
    {
    protected:
        // Loads one definition file as "/set/stuff/<name>" beside the dummy; its errors in the message.
        eStuff* LoadOne(const char* name, const std::string& content)
        {
            Put(std::string("set/stuff/") + name, content);
            LoadAll();
            EXPECT_EQ(Errors(), "");
            return Find(std::string(name).substr(0, std::string(name).find('.')).c_str());
        }
        static const eStuffWeapon::eStuffWeaponParams& Set(const eStuffWeapon& w, const char* tags)
        {
            return eStuffWeapon::ParamsByAmmo(*w.params, eTags(tags, ' '));
        }
    };

    TEST_F(WeaponStuff, ParameterSetOrderRules)
    {
        struct Case
        {
            const char* keys;
            const char* ammo;
            float defaultMax;
            float ammoMax;
            size_t entries;
        };
        const Case cases[] = {
            // A later top-level key reaches an earlier ammunition set.
            {R"({Parameters "ap" {MaxRange 100}} {MaxRange 200})", "ap", 4000, 4000, 1},
            {R"({MaxRange 200} {Parameters "ap" {MaxRange 100}})", "ap", 4000, 2000, 1},
            // A second entry is made, but the key goes to the earlier set whose tags are all there.
            {R"({Parameters "ap" {MaxRange 50}} {Parameters "ap heavy" {MaxRange 10}})", "ap heavy 75mm", 1e38f, 200, 2},
            {R"({Parameters "ap heavy" {MaxRange 5}} {Parameters "heavy ap" {MaxRange 10}})", "heavy ap", 1e38f, 200, 2},
            {R"({Parameters "ap" {MaxRange 5}})", "he", 1e38f, 1e38f, 1},
            {R"({Parameters "ap" {MaxRange 5}})", "", 1e38f, 1e38f, 1},
            {R"({Parameters "ap" {MaxRange}} {MinRange})", "ap", 1e38f, 1e38f, 1},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.keys);
            const auto* weapon = GetStuffWeapon(LoadOne("gun.weapon", std::string("{weapon_throwing ") + c.keys + "}"));
            ASSERT_NE(weapon, nullptr);
            EXPECT_FLOAT_EQ(weapon->params->defaults->maxRange, c.defaultMax);
            EXPECT_FLOAT_EQ(Set(*weapon, c.ammo).maxRange, c.ammoMax);
            EXPECT_EQ(weapon->params->entries.size(), c.entries);
            eStuffs::Clear();
        }
    }

    TEST_F(WeaponStuff, WeaponKeysAndFromCopies)
    {
        Put("set/stuff/base.pattern", R"({weapon_throwing {Range 50 100} {AimingTolerance 2} {SpreadTolerance -3} {Gravity -1}
            {Reactive 0} {AutoReload} {Automatic} {States {Fire "fire_hand"} {Aim "aim"}} {FireSound "Rifle"}
            {Recoil {Shoot {1 0.5} {2}} {MaxAngle 3 4}} {SwayParams {Bounds 1 2 3 4} {Speed 5}} {ReloadAnimBonus 0.25}
            {Special {damage 2} {throw_off} {throw_off_always 0} {accuracy 2}} {Parameters "ap" {RechargeTime 3}}})");
        Put("set/stuff/copy.weapon", R"({from "base" {Parameters "ap" {RechargeTime 9}}})");
        LoadAll();
        EXPECT_EQ(Errors(), "");
        const auto* base = GetStuffWeapon(FindPattern("base"));
        const auto* copy = GetStuffWeapon(Find("copy"));
        ASSERT_TRUE(base && copy);
        EXPECT_FLOAT_EQ(base->params->defaults->aimRange, 1000.0f);
        EXPECT_FLOAT_EQ(base->params->defaults->maxRange, 2000.0f);
        EXPECT_NEAR(base->aimingTolerance, 0.034906585f, 1e-7f);
        EXPECT_EQ(base->spreadTolerance, 0.0f);
        EXPECT_EQ(base->params->defaults->gravity, 0.0f);
        EXPECT_EQ(base->flags, uint32_t(eStuffWeapon::kAutoReload | eStuffWeapon::kAutomatic));
        EXPECT_EQ(base->fireState, eTag("fire_hand"));
        EXPECT_EQ(base->fireSound, "weapon/shot/rifle");
        EXPECT_FLOAT_EQ(base->recoilKick1.spread, 0.5f);
        EXPECT_FLOAT_EQ(base->recoilKick2.value, 2.0f);
        EXPECT_FLOAT_EQ(base->swayBounds[3], 4.0f);
        EXPECT_EQ(base->reloadAnimBonus, 250);
        const auto* special = dynamic_cast<const Stuff::eSpecial_Weapon*>(base->special);
        ASSERT_NE(special, nullptr);
        EXPECT_FLOAT_EQ(special->damage.value, 2.0f);
        EXPECT_EQ(special->damage.spread, 0.0f);
        EXPECT_TRUE(special->throwOff);
        EXPECT_FALSE(special->throwOffAlways);
        EXPECT_FLOAT_EQ(Set(*base, "ap").rechargeTime, 3.0f) << "the base's set is its own";
        EXPECT_FLOAT_EQ(Set(*copy, "ap").rechargeTime, 9.0f);
        EXPECT_NE(copy->params, base->params);
        EXPECT_EQ(base->BurstLength(1).value, 1.0f);
        EXPECT_FLOAT_EQ(base->RangeKoef(), 0.5f);
        EXPECT_FLOAT_EQ(eStuffWeapon::RangeFor(*copy, nullptr), 1000.0f);
    }

    TEST_F(WeaponStuff, BulletWeaponAndCartridge)
    {
        Put("set/ballistics.set", R"({ballistics {curve "rifle" {0 1} {1 0.5}}})");
        Put("set/stuff/rifle.weapon", R"({weapon_bullet {Filling "magazine bullet762" 10}
            {Range 5 10} {ProjectileDamage 80} {ProjectileDamageClip 90} {ProjectileDamageThreshold 0.3} {Speed 800}
            {RicochetEnergyDamping {60 0.5} {30 0.7}} {OvermatchFixed {10 1}} {ZeroingAccuracy 0.5 0.25}
            {Spreading 0.5 {BurstAccuracy 100 50}} {TraceFreq 3}
            {Parameters "ap" {OvermatchFixed {20 2}} {Curve "rifle"} {HealthDamage 7}}
            {Burst {Short 2 1} {Long 5} {RangeKoef 0.4} {Noaiming}} {AimType Curved}})");
        Put("set/stuff/plain.weapon", R"({weapon_bullet {Calibre 7.62} {Filling "bullet9"} {HealthDamage 3}})");
        Put("set/stuff/cartridge.ammo", R"({bullet {DetonationThickness 30} {Cumulative 2} {ApplyProjectile}
            {View "/entity/fx/bullet" {tail "/entity/fx/tail"}} {Trace {View "/fx/trace.spr" {frames 2}} {Length 3}}
            {Trace "ger rus" {Length 5}}})");
        LoadAll();
        EXPECT_EQ(Errors(), "");
        auto* rifle = GetStuffWeaponBullet(Find("rifle"));
        ASSERT_NE(rifle, nullptr);
        using eParams = eStuffWeaponBullet::eStuffWeaponBulletParams;
        const auto& d = static_cast<const eParams&>(*rifle->params->defaults);
        const auto& ap = static_cast<const eParams&>(Set(*rifle, "ap ammo"));
        EXPECT_FLOAT_EQ(rifle->calibre, 762.0f) << "from the filling tag starting with bullet";
        EXPECT_FLOAT_EQ(d.projectileDamageThreshold, 1.0f);
        EXPECT_FLOAT_EQ(d.speed, 16.0f);
        EXPECT_FLOAT_EQ(d.healthDamage, 800.0f) << "80 projective at 1.0 / 0.1 per health";
        ASSERT_EQ(d.ricochetEnergyDamping.size(), 2u);
        EXPECT_NEAR(d.ricochetEnergyDamping[0].first, 0.5235988f, 1e-6f);
        EXPECT_EQ(rifle->zeroingAccuracy, (std::vector<float>{1.0f, 0.5f, 0.25f}));
        EXPECT_FLOAT_EQ(d.spreading.spreadRadius, 10.0f);
        EXPECT_EQ(ap.spreading.burstAccuracy, (std::vector<float>{1.0f, 0.5f}));
        EXPECT_EQ(ap.overmatchFixed.size(), 2u) << "a Parameters block appends to the rows copied from the default";
        EXPECT_EQ(ap.traceFreq, 3);
        EXPECT_FLOAT_EQ(ap.healthDamage, 7.0f);
        EXPECT_FLOAT_EQ(d.healthDamage, 800.0f) << "a set key inside Parameters stays there";
        EXPECT_EQ(ap.curve, eWeaponDamageCurves::Find(eTag("rifle")));
        EXPECT_EQ(d.curve, eWeaponDamageCurves::Find(eTag("")));
        EXPECT_EQ(rifle->BurstLength(0).value, 2.0f);
        EXPECT_EQ(rifle->BurstLength(1).value, 5.0f);
        EXPECT_FLOAT_EQ(rifle->RangeKoef(), 0.4f);
        EXPECT_TRUE(rifle->NoAiming());
        EXPECT_EQ(rifle->aimType, eStuffWeaponBullet::kCurved);

        // The default curve, aim range 100 units, damage 80 clipped at 90.
        eParams damage;
        damage.aimRange = 100.0f;
        damage.projectileDamage = 80.0f;
        damage.projectileDamageClip = 90.0f;
        EXPECT_FLOAT_EQ(damage.DamageAt(0.0f), 90.0f);
        EXPECT_FLOAT_EQ(damage.DamageAt(50.0f), 72.0f);
        EXPECT_FLOAT_EQ(damage.DamageAt(200.0f), 0.0f);
        damage.aimRange = 0.0f;
        EXPECT_FLOAT_EQ(damage.DamageAt(0.0f), 90.0f) << "an aim range of 0 answers at the muzzle";
        damage.penetrationTable = {{100.0f, 40.0f}};
        EXPECT_FLOAT_EQ(damage.DamageAt(5000.0f), 40.0f);

        auto* plain = GetStuffWeaponBullet(Find("plain"));
        ASSERT_NE(plain, nullptr);
        EXPECT_FLOAT_EQ(plain->calibre, 7.62f);
        EXPECT_FLOAT_EQ(plain->BurstLength(0).value, 1.0f);
        EXPECT_FLOAT_EQ(plain->RangeKoef(), 0.33f);
        EXPECT_FLOAT_EQ(static_cast<const eParams&>(*plain->params->defaults).projectileDamage, 0.3f);

        auto* cartridge = GetStuffBullet(Find("cartridge"));
        ASSERT_NE(cartridge, nullptr);
        EXPECT_EQ(cartridge->view.tailBone, eTag("root"));
        EXPECT_FLOAT_EQ(cartridge->cumulative, 40.0f);
        EXPECT_TRUE(cartridge->applyProjectile);
        EXPECT_FLOAT_EQ(cartridge->detonationThickness.value, 30.0f);
        ASSERT_EQ(cartridge->traces.size(), 3u);
        EXPECT_EQ(cartridge->traces[""].sprite, "/fx/trace.spr");
        EXPECT_FLOAT_EQ(cartridge->traces[""].length, 60.0f);
        EXPECT_FLOAT_EQ(cartridge->traces["rus"].length, 100.0f);
    }

    TEST_F(WeaponStuff, BadWeaponFilesAreLeftOut)
    {
        struct Case
        {
            const char* content;
            const char* error;
        };
        const Case cases[] = {
            {"{weapon_bullet {Curve \"nope\"}}", "Unknown curve"},
            {"{weapon_bullet {AimType sideways}}", "Unknown aim type"},
            {"{weapon_bullet {Burst {Speed 3}}}", "unexpected token"},
            {"{weapon_throwing {States {Speed \"x\"}}}", "unexpected token"},
            {"{weapon_throwing {Recoil {Bounds 1 2 3 4}}}", "unexpected token"},
            {"{weapon_throwing {Speed 3}}", ""},
            {"{weapon_bullet {OvermatchCalibre {1.5 2 3}}}", "Integer expected!"},
            {"{bullet {Trace {Speed 3}}}", "unexpected token"},
            {"{bullet {View \"a\" {head \"b\"}}}", "unexpected token"},
            {"{weapon_throwing {Parameters \"ap\" {RechargeTime nan}}}", ""},
            {"{weapon_throwing {ReloadAnimBonus 1e30}}", "bad number"},
            {"{weapon_throwing {Special {accuracy 0}}}", "bad number"},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.content);
            Put("set/stuff/dummy_checker", "{item {Tag \"dummy\"}}");
            Put("set/stuff/bad.weapon", c.content);
            Debug::eOutputCapture capture;
            LoadAll();
            ASSERT_EQ(eStuffs::LoadErrors().size(), 1u) << Errors();
            EXPECT_NE(eStuffs::LoadErrors()[0].find(c.error), std::string::npos) << Errors();
            EXPECT_EQ(Find("bad"), nullptr);
            eStuffs::Clear();
        }
        // The next file after one that failed inside "Parameters" starts at the top level.
        Put("set/stuff/a.weapon", "{weapon_throwing {Parameters \"ap\" {RechargeTime 1} {Bogus}}}");
        Put("set/stuff/b.weapon", "{weapon_throwing {RechargeTime 4}}");
        Put("set/stuff/bad.weapon", "{item}");
        Debug::eOutputCapture capture;
        LoadAll();
        ASSERT_NE(GetStuffWeapon(Find("b")), nullptr) << Errors();
        EXPECT_FLOAT_EQ(GetStuffWeapon(Find("b"))->params->defaults->rechargeTime, 4.0f);
    }
}
