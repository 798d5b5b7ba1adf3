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

        void SetStateBit(eDialog& dialog, uint32_t bit, bool on)
        {
            if (((dialog.state & bit) != 0) == on)
                return;
            if (bit == eDialog::STATE_VISIBLE)
                dialog.SetVisible(on);
            else if (bit == eDialog::STATE_ENABLED)
                dialog.SetEnabled(on);
            else
                dialog.state = on ? dialog.state | bit : dialog.state & ~bit;
            dialog.Invalidate();
        }

        constexpr uint32_t kBuffered = 0x20;
        constexpr uint32_t kAlphabuffer = 0x40;
        constexpr uint32_t kBackground = 0x80;

        const eComplexPropertyValue::eFlagName kAbles[] = {
            {"keyboard", eDialog::ABLE_KEYBOARD}, {"autorepeat", eDialog::ABLE_AUTOREPEAT}, {"mouse", eDialog::ABLE_MOUSE},
            {"drag", eDialog::ABLE_DRAG},         {"scroll", eDialog::ABLE_SCROLL},         {"block_blur", eDialog::ABLE_BLOCK_BLUR},
        };

        ePropertyRegistrationImpl<eDialog, eComplexPropertyValue> ables("Ables", [](eDialog& d, const eComplexPropertyValue& v) {
            uint32_t style = d.style;
            if (v.ToFlags(kAbles, std::size(kAbles), style))
                d.style = style;
        });
        eDialogBool active("Active", [](eDialog& d, const bool& on) {
            SetStateBit(d, eDialog::STATE_VISIBLE, on);
            SetStateBit(d, eDialog::STATE_ENABLED, on);
        });
        eDialogBool alphabuffer("Alphabuffer", [](eDialog& d, const bool& on) { SetStateBit(d, kAlphabuffer, on); });
        eDialogBool background("Background", [](eDialog& d, const bool& on) { SetStateBit(d, kBackground, on); });
        eDialogBool buffered("Buffered", [](eDialog& d, const bool& on) { SetStateBit(d, kBuffered, on); });
        eDialogBool enable("Enable", [](eDialog& d, const bool& on) { SetStateBit(d, eDialog::STATE_ENABLED, on); });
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
        eDialogBool visible("Visible", [](eDialog& d, const bool& on) { SetStateBit(d, eDialog::STATE_VISIBLE, on); });
        ePropertyRegistrationImpl<eDialog, int32_t> zIndex("ZIndex", [](eDialog& d, const int32_t& z) { d.zIndex = z; });

        ePropertyRegistrationImpl<eInputLine, int32_t> maxTextLength("MaxTextLength", [](eInputLine& line, const int32_t& n) {
            // A negative length would make every text too long to keep.
            line.maxLength = n < 0 ? 0 : n;
        });
    }
}
