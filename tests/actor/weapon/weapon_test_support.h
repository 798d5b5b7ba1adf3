#pragma once
// The fixture weapon and ammunition tests share: what they load (stuff, ballistic curves, damage
// settings) and the network role they may take, given back after each test.

#include "actor/actor_test_support.h"
#include "actor/damage/damage_settings.h"
#include "actor/item/stuff.h"
#include "actor/weapon/ballistics.h"
#include "entity/entity_network.h"

namespace KvWeaponTest
{
    class eWeaponFixture : public KvActorTest::eActorFixture
    {
    protected:
        // Loads the stuff the test put into its data.
        void LoadStuff()
        {
            eWeaponDamageCurves::Load();
            Damage::LoadSettings();
            eStuffs::Load();
            ASSERT_TRUE(eStuffs::LoadErrors().empty()) << eStuffs::LoadErrors().front();
        }
        void TearDown() override
        {
            Entity::SetCommandSink(nullptr);
            Entity::NetworkRole() = {};
            eStuffs::Clear();
            eWeaponDamageCurves::Clear();
            Damage::ResetSettings();
            KvActorTest::eActorFixture::TearDown();
        }
    };
}
