#include "gui/tip_dialog.h"

#include "gui/gui_manager.h"
#include "scene/loading_tips.h"

#include <iterator>

namespace Scene
{
namespace TipDialogDetail
{
    const char* const kStyleKeys[] = {"dialog/face_color", "dialog/frame_color", "dialog/text_style", "dialog/frame_size",
                                      "tip/text_style"};

    const eDialogRegistration tipRegistration(
        "tip_dialog", [] { return static_cast<eDialog*>(new eTipDialog); }, typeid(eTipDialog));
    const eDialogRegistration objectiveRegistration(
        "objective_dialog", [] { return static_cast<eDialog*>(new eObjectiveDialog); }, typeid(eObjectiveDialog));
}

const char* eTipDialog::StyleKey(int32_t index)
{
    // The text style is the tip's own; everything else is the dialogs' default.
    if (index == kTextStyle)
        index = kTipTextStyle;
    return index >= 0 && index < int32_t(std::size(TipDialogDetail::kStyleKeys)) ? TipDialogDetail::kStyleKeys[index] : "";
}

void eTipDialog::Create()
{
    eDialog::Create();
    // A tip is only shown: it takes no input.
    SetEnabled(false);
    name = "tip_dialog";
    SetSize(kWidth, kHeight);
    tint = kTint;
    ShowTip();
}

void eTipDialog::ShowTip()
{
    SetSize(kWidth, kHeight);
    SetText(PickTip(tags));
}

void eTipDialog::BuildContent()
{
    SplitTipText(text, title, body);
}

int32_t eTipDialog::CentredX() const
{
    return Parent() ? (Parent()->width - width) / 2 : x;
}

void eTipDialog::OnTextChanged()
{
    eDialog::OnTextChanged();
    BuildContent();
    SetPosition(CentredX(), Parent() ? TipDialogTop(Parent()->height, height) : y);
}

void eObjectiveDialog::Create()
{
    eTipDialog::Create();
    name = "objective_dialog";
}

void eObjectiveDialog::OnTextChanged()
{
    BuildContent();
    SetPosition(CentredX(), Parent() ? ObjectiveDialogTop() : y);
}
}
