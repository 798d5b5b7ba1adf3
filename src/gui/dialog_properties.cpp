#include "gui/dialog_properties.h"

#include "gui/dialog.h"
#include "gui/input_line.h"

#include <iterator>

namespace GUI
{
    bool ConvertProperty(const eComplexPropertyValue& value, bool& out) { return value.ToBool(out); }
    bool ConvertProperty(const eComplexPropertyValue& value, int32_t& out) { return value.ToInt(out); }
    bool ConvertProperty(const eComplexPropertyValue& value, float& out) { return value.ToFloat(out); }
    bool ConvertProperty(const eComplexPropertyValue& value, std::string& out) { return value.ToString(out); }

    bool ConvertProperty(const eComplexPropertyValue& value, ePropertyPoint& out)
    {
        int32_t point[2] = {out.x, out.y};
        if (!value.ToPoint(point))
            return false;
        out = {point[0], point[1]};
        return true;
    }

    bool ConvertProperty(const eComplexPropertyValue& value, eComplexPropertyValue& out)
    {
        out = value;
        return true;
    }

    void LinkDialogProperties() {}

    namespace
    {
        using eDialogBool = ePropertyRegistrationImpl<eDialog, bool>;

        // Each bit's hook runs only when the bit changes; a changed look is drawn again.
        void SetStateBit(eDialog& dialog, uint32_t bit, bool on)
        {
            if (((dialog.flags & bit) != 0) == on)
                return;
            if (bit == eDialog::DLG_VISIBLE)
                return dialog.SetVisible(on);
            if (bit == eDialog::DLG_ENABLED)
                return dialog.SetEnabled(on);
            dialog.flags = on ? dialog.flags | bit : dialog.flags & ~bit;
            // The picture hooks let the dialog's picture go, which marks it dirty.
            if (bit == eDialog::DLG_BUFFERED)
                return dialog.OnBufferedChanged();
            if (bit == eDialog::DLG_ALPHABUFFER)
                return dialog.OnAlphabufferChanged();
            if (bit == eDialog::DLG_BACKGROUND)
                dialog.OnBackgroundChanged();
            dialog.MarkDirty();
        }

        const eComplexPropertyValue::eFlagName kAbles[] = {
            {"keyboard", eDialog::ABLE_KEYBOARD}, {"autorepeat", eDialog::ABLE_AUTOREPEAT}, {"mouse", eDialog::ABLE_MOUSE},
            {"drag", eDialog::ABLE_DRAG},         {"scroll", eDialog::ABLE_SCROLL},         {"block_blur", eDialog::ABLE_BLOCK_BLUR},
        };

        ePropertyRegistrationImpl<eDialog, eComplexPropertyValue> ables("Ables", [](eDialog& d, const eComplexPropertyValue& v) {
            uint32_t ables = d.ables;
            if (v.ToFlags(kAbles, std::size(kAbles), ables) && ables != d.ables)
            {
                d.ables = ables;
                d.MarkDirty();
            }
        });
        eDialogBool active("Active", [](eDialog& d, const bool& on) {
            SetStateBit(d, eDialog::DLG_VISIBLE, on);
            SetStateBit(d, eDialog::DLG_ENABLED, on);
        });
        eDialogBool alphabuffer("Alphabuffer", [](eDialog& d, const bool& on) { SetStateBit(d, eDialog::DLG_ALPHABUFFER, on); });
        eDialogBool background("Background", [](eDialog& d, const bool& on) { SetStateBit(d, eDialog::DLG_BACKGROUND, on); });
        eDialogBool buffered("Buffered", [](eDialog& d, const bool& on) { SetStateBit(d, eDialog::DLG_BUFFERED, on); });
        eDialogBool enable("Enable", [](eDialog& d, const bool& on) { SetStateBit(d, eDialog::DLG_ENABLED, on); });
        ePropertyRegistrationImpl<eDialog, std::string> id("Id", [](eDialog& d, const std::string& name) {
            if (d.Name() != name)
                d.SetName(name);
        });
        ePropertyRegistrationImpl<eDialog, ePropertyPoint> location("Location", [](eDialog& d, const ePropertyPoint& p) {
            d.SetPosition(p.x, p.y);
        });
        ePropertyRegistrationImpl<eDialog, eComplexPropertyValue> size("Size", [](eDialog& d, const eComplexPropertyValue& v) {
            int32_t wh[2] = {d.width, d.height};
            if (v.ToSize(wh))
                d.SetSize(wh[0], wh[1]);
        });
        ePropertyRegistrationImpl<eDialog, eComplexPropertyValue> hint("Hint", [](eDialog& d, const eComplexPropertyValue& v) {
            std::string text;
            if (v.ToText(text))
                d.SetHint(text);
        });
        ePropertyRegistrationImpl<eDialog, eComplexPropertyValue> insets("Insets", [](eDialog& d, const eComplexPropertyValue& v) {
            v.ToInsets(d.insets);
        });
        ePropertyRegistrationImpl<eDialog, ePropertyPoint> maxSize("MaxSize", [](eDialog& d, const ePropertyPoint& p) {
            d.maxSize[0] = p.x, d.maxSize[1] = p.y;
        });
        ePropertyRegistrationImpl<eDialog, ePropertyPoint> minSize("MinSize", [](eDialog& d, const ePropertyPoint& p) {
            d.minSize[0] = p.x, d.minSize[1] = p.y;
        });
        ePropertyRegistrationImpl<eDialog, ePropertyPoint> preferredSize("PreferredSize", [](eDialog& d, const ePropertyPoint& p) {
            d.SetRequestedSize(p.x, p.y);
        });
        ePropertyRegistrationImpl<eDialog, std::string> skinner("Skinner", [](eDialog& d, const std::string& name) {
            d.SelectNamedSkinner(name);
        });
        ePropertyRegistrationImpl<eDialog, eComplexPropertyValue> text("Text", [](eDialog& d, const eComplexPropertyValue& v) {
            std::string value;
            if (v.ToText(value))
                d.SetText(value);
        });
        eDialogBool visible("Visible", [](eDialog& d, const bool& on) { SetStateBit(d, eDialog::DLG_VISIBLE, on); });
        ePropertyRegistrationImpl<eDialog, int32_t> zIndex("ZIndex", [](eDialog& d, const int32_t& z) { d.SetZIndex(z); });

        ePropertyRegistrationImpl<eInputLine, int32_t> maxTextLength("MaxTextLength", [](eInputLine& line, const int32_t& n) {
            // A negative length would make every text too long to keep.
            line.maxLength = n < 0 ? 0 : n;
        });
    }
}
