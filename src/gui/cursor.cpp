#include "gui/cursor.h"

#include "core/report.h"
#include "gui/dialog.h"
#include "gui/drag_drop.h"
#include "gui/focus.h"
#include "gui/gui_canvas.h"
#include "gui/gui_manager.h"
#include "gui/hardware_cursor.h"
#include "io/resource_name.h"
#include "zel/render/device/hw_device.h"
#include "zel/render/sprite.h"

#include <algorithm>
#include <array>

namespace
{
    constexpr int32_t kEntries = 4;
    std::array<eSprite*, kEntries> table{};

    void SetEntry(int32_t id, eSprite* sprite)
    {
        if (table[size_t(id)])
            table[size_t(id)]->Release();
        table[size_t(id)] = sprite;
    }
}

void InitCursor()
{
    // Pictures live on the render device; a desktop without one (a dedicated server, tools) has
    // an empty table and so no cursor picture.
    if (Render::RenderDevice)
    {
        SetEntry(0, LoadGuiSprite(eResourceName("/interface/cursor/default")));
        SetEntry(2, LoadGuiSprite(eResourceName("/interface/cursor/hold")));
        SetEntry(1, LoadGuiSprite(eResourceName("/interface/cursor/busy")));
    }
    SetCursorSprite(table[0]);
    MarkCursorChanged();
}

void DoneCursor()
{
    GUI::HardwareCursor().Release();
    for (int32_t id = 0; id < kEntries; ++id)
        SetEntry(id, nullptr);
    ResetCursorShape();
    SetCursorSprite(nullptr);
}

void UpdateCursorShape(eGuiCanvas& canvas)
{
    const int32_t forced = RememberedCursorShape();
    if (forced < 0)
    {
        bool set = false;
        if (GUI::DragNDrop::eGenericInfo* drag = GUI::DragNDrop::Current())
            set = drag->UpdateCursor();
        else if (eDialog* focus = GetMouseFocus())
            set = focus->UpdateCursor();
        if (!set)
            SetCursorSprite(table[0]);
    }
    else
        SetCursorSprite(table[size_t(std::min(forced, kEntries - 1))]);
    MarkCursorChanged();
    if (IsSystemCursorHidden())
        if (eSprite* sprite = CursorSprite())
        {
            int32_t x = 0, y = 0;
            GetCursorPosition(x, y);
            canvas.DrawSprite(*sprite, x, y);
        }
}

void ResetCursorAnimations()
{
    for (eSprite* sprite : table)
        if (sprite)
            sprite->ResetAnimation(64);
}

void LoadCursorShape(int32_t id, const std::string& resourceName)
{
    if (id < 0 || id >= kEntries)
        KV_FATAL("Invalid _id of cursor");
    SetEntry(id, LoadGuiSprite(eResourceName(resourceName)));
}

eSprite* CursorEntry(int32_t id)
{
    return id >= 0 && id < kEntries ? table[size_t(id)] : nullptr;
}
