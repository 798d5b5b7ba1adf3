#include "gui/dialog_properties.h"

#include "gui/dialog.h"
#include "gui/input_line.h"

#include <algorithm>
#include <iterator>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace DialogPropertiesTest
{
    // Sets a property by class and name from a text and named parts ("name=value").
    bool Set(eDialog& dialog, const std::type_info& owner, const char* name, const char* text,
             const std::vector<std::pair<std::string, std::string>>& parts = {})
    {
        const ePropertyRegistrationBase* registration = FindPropertyRegistration(owner, eTag(name));
        if (!registration)
            return false;
        eComplexPropertyValue value(text);
        for (const auto& [part, partValue] : parts)
            value.SetPart(part, partValue);
        return registration->Set(dialog, value);
    }

    class eCounting : public eDialog
    {
    public:
        void OnResized() override { ++resized; }
        void OnMoved() override { ++moved; }
        void Invalidate() override
        {
            ++invalidated;
            eDialog::Invalidate();
        }
        int resized = 0, moved = 0, invalidated = 0;
    };
}

using DialogPropertiesTest::Set;

TEST(DialogProperties, StateBitsChangeOnlyWhenTheyDiffer)
{
    DialogPropertiesTest::eCounting dialog;
    dialog.flags = eDialog::DLG_VISIBLE;
    struct Case
    {
        const char* name;
        const char* value;
        uint32_t flags;
        int invalidated;
    };
    const Case cases[] = {
        {"Visible", "true", eDialog::DLG_VISIBLE, 0},
        {"Enable", "true", eDialog::DLG_VISIBLE | eDialog::DLG_ENABLED, 1},
        {"Active", "false", 0, 3},
        {"Active", "1", eDialog::DLG_VISIBLE | eDialog::DLG_ENABLED, 5},
        {"Buffered", "true", eDialog::DLG_VISIBLE | eDialog::DLG_ENABLED | 0x20, 6},
        {"Alphabuffer", "1", eDialog::DLG_VISIBLE | eDialog::DLG_ENABLED | 0x20 | 0x40, 7},
        {"Background", "0", eDialog::DLG_VISIBLE | eDialog::DLG_ENABLED | 0x20 | 0x40, 7},
    };
    for (const Case& c : cases)
    {
        EXPECT_TRUE(Set(dialog, typeid(eDialog), c.name, c.value)) << c.name;
        EXPECT_EQ(dialog.flags & ~eDialog::DLG_CLEAN, c.flags) << c.name << " " << c.value;
        EXPECT_EQ(dialog.invalidated, c.invalidated) << c.name << " " << c.value;
    }
}

TEST(DialogProperties, AblesNameOnlyTheBitsTheyChange)
{
    eDialog dialog;
    dialog.ables = eDialog::ABLE_MOUSE | eDialog::ABLE_SCROLL;
    EXPECT_TRUE(Set(dialog, typeid(eDialog), "Ables", "", {{"keyboard", "true"}}));
    EXPECT_EQ(dialog.ables, eDialog::ABLE_MOUSE | eDialog::ABLE_SCROLL | eDialog::ABLE_KEYBOARD);
    EXPECT_TRUE(Set(dialog, typeid(eDialog), "Ables", "", {{"mouse", "false"}, {"block_blur", "true"}}));
    EXPECT_EQ(dialog.ables, eDialog::ABLE_SCROLL | eDialog::ABLE_KEYBOARD | eDialog::ABLE_BLOCK_BLUR);
}

TEST(DialogProperties, GeometryNameAndOrderAndValuesThatDoNotConvert)
{
    DialogPropertiesTest::eCounting dialog;
    EXPECT_TRUE(Set(dialog, typeid(eDialog), "Location", "10,20"));
    EXPECT_EQ(dialog.x, 10);
    EXPECT_EQ(dialog.y, 20);
    EXPECT_TRUE(Set(dialog, typeid(eDialog), "Location", "", {{"x", "10"}, {"y", "20"}}));
    EXPECT_EQ(dialog.moved, 1);
    dialog.SetSize(100, 50);
    EXPECT_TRUE(Set(dialog, typeid(eDialog), "Size", "", {{"y", "70"}}));
    EXPECT_EQ(dialog.width, 100);
    EXPECT_EQ(dialog.height, 70);
    EXPECT_TRUE(Set(dialog, typeid(eDialog), "Id", "panel"));
    EXPECT_EQ(dialog.Name(), "panel");
    EXPECT_TRUE(Set(dialog, typeid(eDialog), "ZIndex", "7"));
    EXPECT_EQ(dialog.zIndex, 7);

    struct Case
    {
        const char* name;
        const char* value;
    };
    for (const Case& c : {Case{"ZIndex", "seven"}, Case{"ZIndex", "1e99"}, Case{"Location", "1"}, Case{"Visible", ""}})
    {
        EXPECT_FALSE(Set(dialog, typeid(eDialog), c.name, c.value)) << c.name << " " << c.value;
    }
    EXPECT_EQ(dialog.zIndex, 7);
    EXPECT_FALSE(Set(dialog, typeid(eDialog), "NoSuchProperty", "1"));
}

TEST(DialogProperties, InputLinesTakeTheirLengthAndOtherClassesRefuseIt)
{
    eInputLine line;
    EXPECT_TRUE(Set(line, typeid(eInputLine), "MaxTextLength", "12"));
    EXPECT_EQ(line.maxLength, 12);
    EXPECT_TRUE(Set(line, typeid(eInputLine), "MaxTextLength", "-3"));
    EXPECT_EQ(line.maxLength, 0);
    eDialog plain;
    EXPECT_FALSE(Set(plain, typeid(eInputLine), "MaxTextLength", "12"));
}

TEST(DialogProperties, TextHintLimitsAndInsetsReachTheDialogBase)
{
    eDialog dialog;
    EXPECT_TRUE(Set(dialog, typeid(eDialog), "Text", "Start"));
    EXPECT_TRUE(Set(dialog, typeid(eDialog), "Hint", "", {{"value", " Tip "}, {"textTransform", "trim"}}));
    EXPECT_TRUE(Set(dialog, typeid(eDialog), "MinSize", "40,20"));
    EXPECT_TRUE(Set(dialog, typeid(eDialog), "MaxSize", "300,0"));
    EXPECT_TRUE(Set(dialog, typeid(eDialog), "PreferredSize", "120,0"));
    EXPECT_TRUE(Set(dialog, typeid(eDialog), "Insets", "", {{"all", "4"}, {"left", "9"}}));
    EXPECT_EQ(dialog.Text(), "Start");
    EXPECT_EQ(dialog.Hint(), "Tip");
    EXPECT_EQ(dialog.minSize[0], 40);
    EXPECT_EQ(dialog.minSize[1], 20);
    EXPECT_EQ(dialog.maxSize[0], 300);
    EXPECT_EQ(dialog.preferredSize[0], 120);
    const int32_t insets[4] = {9, 4, 4, 4};
    EXPECT_TRUE(std::equal(std::begin(insets), std::end(insets), dialog.insets));
    const int32_t available[2] = {0, 0};
    int32_t layoutSize[2];
    dialog.GetLayoutSize(available, layoutSize);
    EXPECT_EQ(layoutSize[0], 120) << "the preferred width in place of the measured one";
    EXPECT_EQ(layoutSize[1], 20) << "nothing measured, raised to the minimum";
}
