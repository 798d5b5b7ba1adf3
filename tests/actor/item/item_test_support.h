#pragma once
// A private resource tree for the item, damage and weapon definition tests: files written below
// "/set/", mounted as the game's base folder, and the registries emptied again afterwards.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "actor/damage/damage_settings.h"
#include "actor/item/stuff.h"
#include "actor/weapon/ballistics.h"
#include "io/io_init.h"
#include "io/repository.h"
#include "io/resource_name.h"
#include "support/temp_tree.h"

namespace KvItemTest
{
    class eDefinitionFixture : public ::testing::Test
    {
    protected:
        void TearDown() override
        {
            eStuffs::Clear();
            eWeaponDamageCurves::Clear();
            Damage::ClearEffects();
            Damage::ResetSettings();
            IO::Repository::Clear();
        }
        // A file below the resource root ("set/stuff/rifle.weapon").
        void Put(std::string_view relative, std::string_view content) { tree.Write("base/resource/" + std::string(relative), content); }
        void Mount()
        {
            tree.Write("base/localizations/default/localization.info", "");
            IO::SetRoots(tree.Base().string() + "/", tree.User().string() + "/");
            IO::Repository::Clear();
            IO::Init();
        }
        // The stuff loading of the game data: ballistics, damage settings, then the definitions.
        void LoadAll()
        {
            Mount();
            eStuffs::Clear();
            eWeaponDamageCurves::Load();
            Damage::LoadSettings();
            eStuffs::Load();
        }
        static eStuff* Find(const char* tags) { return eStuffs::FindByTags(eTags(tags, ' '), false); }
        static eStuff* FindPattern(const char* tags) { return eStuffs::FindByTags(eTags(tags, ' '), true); }
        static std::string Errors()
        {
            std::string all;
            for (const std::string& e : eStuffs::LoadErrors())
                all += e + "\n";
            return all;
        }

        KvTest::eTempTree tree;
    };
}
