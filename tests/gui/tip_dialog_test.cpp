#include "gui/gui_manager.h"
#include "gui/tip_dialog.h"
#include "scene/loading_tips.h"
#include "text/randomizer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace KvTipDialogTest
{
    struct TipDialog : testing::Test
    {
        void SetUp() override
        {
            Scene::TipTable().Clear();
            Scene::TipTable().LoadText(R"({tips {"single" "tip/a"} {"multi" "tip/b"}})");
            parent = std::make_unique<eDialog>();
            parent->SetSize(1920, 1080);
        }
        void TearDown() override
        {
            Scene::TipTable().Clear();
            // The parent deletes its children.
            parent.reset();
        }
        std::unique_ptr<eDialog> parent;
    };

    TEST_F(TipDialog, BothDialogsComeFromTheFactoryTakeNoInputAndShowATipAtOnce)
    {
        const uint32_t synced = XRnd::SyncedGlobalRandomizer().Count();
        for (const char* id : {"tip_dialog", "objective_dialog"})
        {
            eDialog* dialog = CreateDialogById(id, parent.get());
            auto* tip = dynamic_cast<Scene::eTipDialog*>(dialog);
            ASSERT_NE(tip, nullptr) << id;
            EXPECT_EQ(tip->Name(), id);
            EXPECT_FALSE(tip->IsEnabled()) << id;
            EXPECT_EQ(tip->width, 850);
            EXPECT_EQ(tip->tint, 0x99000000u);
            EXPECT_TRUE(tip->GetText() == "tip/a" || tip->GetText() == "tip/b") << "picked on creation: " << tip->GetText();
        }
        EXPECT_NE(dynamic_cast<Scene::eObjectiveDialog*>(parent->Children().back()), nullptr);
        EXPECT_EQ(XRnd::SyncedGlobalRandomizer().Count(), synced) << "a loading screen never moves the battle";
        EXPECT_STREQ(Scene::eTipDialog::StyleKey(2), "tip/text_style");
        EXPECT_STREQ(Scene::eTipDialog::StyleKey(0), "dialog/face_color");
    }

    TEST_F(TipDialog, TheTitleComesFromTheHeadAndThePlaceFromTheKind)
    {
        auto* tip = static_cast<Scene::eTipDialog*>(CreateDialogById("tip_dialog", parent.get()));
        auto* objective = static_cast<Scene::eObjectiveDialog*>(CreateDialogById("objective_dialog", parent.get()));
        struct Case
        {
            const char* text;
            const char* title;
            const char* body;
        };
        // No catalogue: "loading/title" stands for itself, so the head shows only in upper case.
        const Case kCases[] = {
            {"Hold the line", "", "Hold the line"},
            {"conquest#Take the flags#all", "loading/title", "Take the flags#all"},
        };
        for (const Case& c : kCases)
            for (Scene::eTipDialog* dialog : {tip, static_cast<Scene::eTipDialog*>(objective)})
            {
                dialog->SetText(c.text);
                EXPECT_EQ(dialog->title, c.title) << c.text;
                EXPECT_EQ(dialog->body, c.body) << c.text;
            }
        EXPECT_EQ(tip->x, (1920 - 850) / 2);
        EXPECT_EQ(tip->y, 1080 - tip->height - 184) << "the tip's bottom 184 pixels above the parent's bottom";
        EXPECT_EQ(objective->x, (1920 - 850) / 2);
        EXPECT_EQ(objective->y, 184) << "the objective's top 184 pixels below the parent's top";

        // A fresh table: the tip picked last (excluded from the next pick) is forgotten.
        Scene::TipTable().Clear();
        Scene::TipTable().LoadText(R"({tips {"single" "tip/a"} {"multi" "tip/b"}})");
        tip->tags.Parse("multi", ' ');
        tip->ShowTip();
        EXPECT_EQ(tip->GetText(), "tip/b") << "the dialog's own tags";
    }
}
