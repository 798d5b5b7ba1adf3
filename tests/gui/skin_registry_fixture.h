#pragma once
// A registry holding the three interface skins the game ships, empty, with the default one current;
// the registry is cleared again after each test.

#include "data/registry.h"
#include "gui/skins.h"

#include <gtest/gtest.h>

namespace KvGuiTest
{
    class eSkinRegistryFixture : public testing::Test
    {
    protected:
        void SetUp() override
        {
            eRegistry::Root().Clear();
            skins = eRegistry::Root().AddChild("interfaceskin", true);
            for (const char* name : {"default_skin", "main_menu_skin", "main_menu_dark_skin"})
                skins->AddChild(name, true);
            SelectDefaultSkin();
        }
        void TearDown() override { eRegistry::Root().Clear(); }

        eRegistryNode* skins = nullptr;
    };
}
