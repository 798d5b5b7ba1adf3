#include "gui/skins.h"

#include "data/registry.h"
#include "skin_registry_fixture.h"

#include <gtest/gtest.h>

class SkinsTest : public KvGuiTest::eSkinRegistryFixture
{
};

TEST_F(SkinsTest, SelectAndRestorePairsNest)
{
    EXPECT_STREQ(GetSkinRegistryPath(), "interfaceskin");
    EXPECT_EQ(GetCurrentSkin(), 0);
    const eSkinScope outer = SelectSkin("main_menu_skin");
    EXPECT_EQ(GetCurrentSkin(), 1);
    {
        const eSkinScope menu = SelectMenuSkin("main_menu_skin", "main_menu_dark_skin");
        EXPECT_EQ(GetCurrentSkin(), 2);
        const eSkinScope byIndex = SelectSkinByIndex(0);
        EXPECT_EQ(GetCurrentSkin(), 0);
        RestoreSkin(byIndex);
        EXPECT_EQ(GetCurrentSkin(), 2);
        RestoreMenuSkin(menu);
    }
    EXPECT_EQ(GetCurrentSkin(), 1);
    RestoreSkin(outer);
    EXPECT_EQ(GetCurrentSkin(), 0);
}

TEST_F(SkinsTest, ConditionalSelectionTouchesOnlyExactNames)
{
    struct Case
    {
        const char* name;
        bool applied;
        int32_t index;
    };
    const Case cases[] = {
        {"", false, 0},
        {"no_such_skin", false, 0},
        // The registry's own look-up ignores case; a skin that would then not select must not exist.
        {"MAIN_MENU_SKIN", false, 0},
        {"main_menu_dark_skin", true, 2},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(SkinExists(c.name), c.applied) << c.name;
        const eConditionalSkinScope scope = SelectSkinIfPresent(c.name);
        EXPECT_EQ(scope.applied, c.applied) << c.name;
        EXPECT_EQ(GetCurrentSkin(), c.index) << c.name;
        RestoreSkinIfSelected(scope);
        EXPECT_EQ(GetCurrentSkin(), 0) << c.name;
    }
    EXPECT_FALSE(SelectSkinIfPresent(static_cast<const char*>(nullptr)).applied);
}

TEST_F(SkinsTest, MissingSkinsAreFatal)
{
    EXPECT_DEATH(SelectSkinByName("Default_Skin"), "Can't apply desired skin");
    EXPECT_DEATH(SelectSkinByIndex(7), "Can't apply desired skin");
    eRegistry::Root().Clear();
    EXPECT_DEATH(SelectDefaultSkin(), "Can't apply desired skin");
    eRegistry::Root().AddChild("interfaceskin", true);
    EXPECT_DEATH(SelectDefaultSkin(), "Can't apply desired skin");
}

TEST_F(SkinsTest, ValuesComeFromTheCurrentOrTheNamedSkin)
{
    skins->FindChild("default_skin")->CreatePath("console/text_style", false)->SetValue("<s(12)>");
    skins->FindChild("default_skin")->CreatePath("console/face_color", false)->SetValue("0xC0000000");
    skins->FindChild("main_menu_skin")->CreatePath("console/face_color", false)->SetValue("0xFF10");
    skins->FindChild("main_menu_skin")->CreatePath("console/sel_text_color", false)->SetValue("red");
    skins->FindChild("main_menu_skin")->CreatePath("console/frame_color", false)->SetValue("0x1FFFFFFFF");

    EXPECT_EQ(GetSkinText("console/text_style"), "<s(12)>");
    EXPECT_EQ(GetSkinColour("console/face_color", 7), 0xC0000000u);
    const eSkinScope menu = SelectSkin("main_menu_skin");
    EXPECT_EQ(GetSkinText("console/text_style"), "");
    EXPECT_EQ(GetSkinTextOf("default_skin", "console/text_style"), "<s(12)>");
    struct Case
    {
        const char* key;
        uint32_t expected;
    };
    const Case cases[] = {
        {"console/face_color", 0xFF10u},
        {"console/sel_text_color", 7u},  // not a number
        {"console/frame_color", 7u},     // wider than 32 bits
        {"console/missing", 7u},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(GetSkinColour(c.key, 7), c.expected) << c.key;
    }
    RestoreSkin(menu);
    EXPECT_EQ(GetSkinTextOf("no_skin", "console/text_style"), "");
}
