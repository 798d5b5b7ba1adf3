#include "gui/skinner.h"

#include "base/app_events.h"
#include "data/registry.h"
#include "gui/dialog.h"
#include "gui/skins.h"
#include "skin_registry_fixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace SkinnerTest
{
    class Skinner : public KvGuiTest::eSkinRegistryFixture
    {
    protected:
        void SetUp() override
        {
            eSkinRegistryFixture::SetUp();
            skins->ChildAt(1)->CreatePath("dialog/face_color", false)->SetValue("0xFF102030");
            skins->ChildAt(1)->CreatePath("dialog/text_style", false)->SetValue("<s(14)>");
            skins->ChildAt(2)->CreatePath("dialog/frame_size", false)->SetValue("3");
            skins->ChildAt(2)->CreatePath("dialog/frame_color", false)->SetValue("not a colour");
            skins->ChildAt(2)->CreatePath("dialog/text_style", false)
                ->SetValue(std::string(GUI::eStaticSkinner::kMaxText + 1, 'x'));
            Reload();
        }
        void TearDown() override
        {
            eSkinRegistryFixture::TearDown();
            Reload();
        }
        static void Reload()
        {
            Events::cmRegistryInit reload;
            SendEvent(reload);
        }
        static eDialog* MadeInSkin(int32_t skin)
        {
            const eSkinScope scope = SelectSkinByIndex(skin);
            auto* dialog = new eDialog;
            RestoreSkin(scope);
            return dialog;
        }
    };

    TEST_F(Skinner, EachSkinAnswersItsOwnKeysAndMissingOnesAreEmpty)
    {
        struct Case
        {
            int32_t skin;
            int32_t key;
            uint32_t number;
            const char* text;
        };
        const Case cases[] = {
            {0, GUI::DIALOG_FACE_COLOR, 0, ""},
            {1, GUI::DIALOG_FACE_COLOR, 0xFF102030u, ""},
            {2, GUI::DIALOG_FACE_COLOR, 0, ""},
            {1, GUI::DIALOG_TEXT_STYLE, 0, "<s(14)>"},
            {2, GUI::DIALOG_FRAME_SIZE, 3, ""},
            {2, GUI::DIALOG_FRAME_COLOR, 0, ""},  // not a number: as if missing
            {2, GUI::DIALOG_TEXT_STYLE, 0, ""},   // longer than any style: as if missing
            {1, 77, 0, ""},                       // a key nobody registered
        };
        for (const Case& c : cases)
        {
            std::unique_ptr<eDialog> dialog(MadeInSkin(c.skin));
            dialog->Create();
            const GUI::eSkinValue& value = dialog->GetSkinValue(c.key);
            EXPECT_EQ(value.number, c.number) << c.skin << "/" << c.key;
            EXPECT_EQ(value.text, c.text) << c.skin << "/" << c.key;
        }
    }

    TEST_F(Skinner, ADialogKeepsTheSkinOfItsMakingAndValuesSurviveReloads)
    {
        std::unique_ptr<eDialog> dialog(MadeInSkin(1));
        EXPECT_EQ(GetCurrentSkin(), 0);
        EXPECT_EQ(dialog->GetSkinValue(GUI::DIALOG_FACE_COLOR).number, 0xFF102030u) << "before Create: the default skinner";
        dialog->Create();
        const GUI::eSkinValue& kept = dialog->GetSkinValue(GUI::DIALOG_FACE_COLOR);

        // A reload re-reads every skin; a key gone from a skin keeps its value and its place.
        skins->ChildAt(1)->Find("dialog")->RemoveChildren("face_color");
        skins->ChildAt(1)->CreatePath("dialog/frame_color", false)->SetValue("0x80FFFFFF");
        for (int i = 0; i < 3; ++i)
            skins->AddChild("extra" + std::to_string(i), true);
        Reload();
        EXPECT_EQ(dialog->GetSkinValue(GUI::DIALOG_FRAME_COLOR).number, 0x80FFFFFFu);
        EXPECT_EQ(&dialog->GetSkinValue(GUI::DIALOG_FACE_COLOR), &kept);
        EXPECT_EQ(kept.number, 0xFF102030u);
    }

    TEST_F(Skinner, OwnValuesNamedSkinnersAndCloseRestoresTheDefault)
    {
        std::unique_ptr<eDialog> dialog(MadeInSkin(1));
        dialog->Create();
        dialog->flags |= eDialog::DLG_OWN_SKIN_VALUES;
        EXPECT_EQ(&dialog->GetSkinValue(GUI::DIALOG_FACE_COLOR), &GUI::EmptySkinValue());
        EXPECT_TRUE(dialog->flags & eDialog::DLG_OWN_SKIN_VALUES);
        dialog->flags &= ~eDialog::DLG_OWN_SKIN_VALUES;

        GUI::eSkinner* before = dialog->skinner;
        dialog->SelectNamedSkinner("no_such_skinner");
        EXPECT_EQ(dialog->skinner, before);
        dialog->SelectNamedSkinner("dark");
        EXPECT_EQ(dialog->skinner, GUI::FindNamedSkinner("dark"));
        EXPECT_NE(dialog->skinner, before);
        EXPECT_EQ(dialog->GetSkinValue(GUI::DIALOG_FACE_COLOR).number, 0xFF102030u);
        CloseDialog(dialog.release());
    }

    TEST_F(Skinner, TheCurrentSkinsTextIsReadFromTheRegistryEachTime)
    {
        const eSkinScope scope = SelectSkinByIndex(1);
        EXPECT_EQ(ReadSkinText("dialog/text_style", "fallback"), "<s(14)>");
        EXPECT_EQ(ReadSkinText("dialog/none", "fallback"), "fallback");
        RestoreSkin(scope);
        EXPECT_EQ(ReadSkinText("dialog/text_style", "fallback"), "fallback");
    }
}
