#pragma once
// The loading screens' tip and objective dialogs ("tip_dialog", "objective_dialog" in the dialog
// factory). A tip dialog takes no input, picks a tip as it is created (with its own, normally
// empty, tag set) and shows whatever text its owner sets afterwards: the loading page picks again
// with the tags of the game being loaded. A text "head#body" shows "loading/title" with the head in
// upper case as its title line above the body; the tip dialog sits 184 pixels above the bottom of
// its parent, the objective dialog 184 pixels below its top, both centred across.
//
// The dialog base has no skin, picture or layout manager yet: the dialog keeps its title and body
// itself, answers the text style from its own key "tip/text_style" and keeps its picture
// tint; the widgets that draw them attach to these. main_loop only, like every dialog.

#include "gui/dialog.h"
#include "text/tag.h"

#include <cstdint>
#include <string>

namespace Scene
{
    class eTipDialog : public eDialog
    {
    public:
        static constexpr int32_t kWidth = 850;
        static constexpr int32_t kHeight = 10;
        static constexpr uint32_t kTint = 0x99000000u;
        // The style keys the dialog answers: the dialog keys of every dialog, then its own text style.
        static constexpr int32_t kTextStyle = 2;
        static constexpr int32_t kTipTextStyle = 4;

        const char* ClassName() const override { return "Scene::eTipDialog"; }
        void Create() override;
        virtual void ShowTip();
        // Lays the dialog out again for its new text.
        void OnTextChanged() override;
        // The style key answering a style index.
        static const char* StyleKey(int32_t index);

        // The tags of the dialog's own picks.
        eTags tags;
        int32_t compact = 0;
        uint32_t tint = 0;
        std::string title;
        std::string body;

    protected:
        // The title and body from the text, then the horizontal centre of the parent.
        void BuildContent();
        int32_t CentredX() const;

    private:
    };

    class eObjectiveDialog : public eTipDialog
    {
    public:
        const char* ClassName() const override { return "Scene::eObjectiveDialog"; }
        void Create() override;
        void OnTextChanged() override;
    };
}
