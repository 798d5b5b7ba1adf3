#include "gui/gui_manager.h"

#include "base/debug_stack.h"
#include "core/report.h"
#include "device/device_registry.h"
#include "device/input/input_devices.h"
#include "base/console_writer.h"
#include "gui/console_text.h"
#include "gui/cursor.h"
#include "gui/desktop.h"
#include "gui/dialog_blur.h"
#include "gui/dialog_outlines.h"
#include "gui/dialog_properties.h"
#include "gui/dialog.h"
#include "gui/focus.h"
#include "gui/gui_canvas.h"
#include "gui/gui_events.h"
#include "gui/hardware_cursor.h"
#include "gui/page_scripts.h"
#include "gui/skins.h"
#include "base/main_thread.h"
#include "device/window.h"
#include "text/conversions.h"
#include "zel/render/material.h"
#include "zel/render/render_context.h"
#include "zel/render/sprite.h"

#include <algorithm>
#include <atomic>
#include <typeinfo>

namespace
{
    struct ePostedEvent
    {
        std::unique_ptr<eEvent> event;
        Core::SoftLink<eDialog> target;
        bool broadcast = false;
    };

    eDialog* root = nullptr;
    eDialog* mouseCapture = nullptr;
    std::vector<eDialog*> busyDialogs;
    std::vector<ePostedEvent> posted;

    // The cursor table has four entries (default, busy, hold, a loaded extra shape).
    constexpr int32_t kCursorEntries = 4;
    int32_t rememberedShape = -1;
    int32_t currentEntry = 0;
    std::atomic<int32_t> cursorChanged{0};
    eSprite* cursorSprite = nullptr;
    // Read by the window thread's cursor timer.
    std::atomic<bool> desktopUp{false};
    std::atomic<bool> systemCursorHidden{false};

    std::string FormatText(const char* format, const std::string& value)
    {
        std::string text = format;
        if (size_t at = text.find("%s"); at != std::string::npos)
            text.replace(at, 2, value);
        return text;
    }
}

// ---- factory

const eDialogFactoryEntry* eDialogFactory::Find(const std::string& id) const
{
    auto found = entries.find(id);
    return found == entries.end() ? nullptr : found->second.get();
}

void eDialogFactory::Register(std::unique_ptr<eDialogFactoryEntry> entry)
{
    if (!entry || entries.count(entry->id))
        return;
    std::string id = entry->id;
    entries.emplace(std::move(id), std::move(entry));
}

eDialogFactory& GetDialogFactory()
{
    static eDialogFactory singleton;
    return singleton;
}

eDialogRegistration::eDialogRegistration(const char* id, std::function<eDialog*()> create,
                                         const std::type_info& type, bool callCreate)
{
    auto entry = std::make_unique<eDialogFactoryEntry>();
    entry->id = id;
    entry->create = std::move(create);
    entry->type = &type;
    entry->callCreate = callCreate;
    GetDialogFactory().Register(std::move(entry));
}

eDialog* RootDialog()
{
    return root;
}

eDialog* CreateDialogById(const std::string& id, eDialog* parent)
{
    const eDialogFactoryEntry* entry = GetDialogFactory().Find(id);
    if (!entry || !entry->create)
    {
        FatalErrorString(eReportPlace{"eGUI", 434}, FormatText("No dialog with id '%s' found", id), APP_ERROR);
    }
    eDialog* dialog = entry->create();
    PushBusyDialog(dialog);
    if (parent)
        SetParent(dialog, parent);
    if (entry->callCreate)
        dialog->Create();
    PopBusyDialog(dialog);
    return dialog;
}

eDialog* CreateDesktopDialogById(const std::string& id)
{
    return CreateDialogById(id, root);
}

eDialog* NewDialog(eDialog* parent, int32_t width, int32_t height, int32_t x, int32_t y)
{
    eDialog* dialog = new eDialog;
    dialog->Create();
    SetParent(dialog, parent);
    dialog->SetSize(width, height);
    dialog->SetPosition(x, y);
    return dialog;
}

// ---- busy stack

void PushBusyDialog(eDialog* dialog)
{
    busyDialogs.push_back(dialog);
}

void PopBusyDialog(eDialog* dialog)
{
    if (!busyDialogs.empty() && busyDialogs.back() == dialog)
        busyDialogs.pop_back();
}

bool IsBusyDialog(const eDialog* dialog)
{
    return std::find(busyDialogs.begin(), busyDialogs.end(), dialog) != busyDialogs.end();
}

// ---- capture and the input dialog

eDialog* GetMouseCapture()
{
    return mouseCapture;
}

void SetMouseCapture(eDialog* dialog)
{
    if (mouseCapture == dialog)
        return;
    mouseCapture = dialog;
    RequestMouseUpdate(false);
}

void ReleaseMouseCapture(eDialog* dialog)
{
    if (!dialog || mouseCapture != dialog)
        return;
    mouseCapture = nullptr;
    RequestMouseUpdate(false);
}

void SetMouseCaptureState(eDialog* dialog, bool capture)
{
    if (capture)
        SetMouseCapture(dialog);
    else
        ReleaseMouseCapture(dialog);
}

eDialog* GetConsole()
{
    if (!root)
        return nullptr;
    eDialog* console = root->FindByPath("console");
    return console && console->IsEnabled() ? console : nullptr;
}

bool HasModalDialogs()
{
    return !GUI::ModalDialogs().Records().empty();
}

eDialog* GetActiveDialog(int32_t flags)
{
    if (!root)
        return nullptr;
    if (flags & ACTIVE_CONSOLE)
        if (eDialog* console = GetConsole())
            return console;
    if (HasModalDialogs())
        return GUI::ModalDialogs().Records().back().dialog;
    if (flags & ACTIVE_DIALOG_BOX)
        for (eDialog* d = GetKeyboardFocus(); d && d != root; d = d->Parent())
            if (dynamic_cast<GUI::eDialogBox*>(d))
                return d;
    return (flags & ACTIVE_ROOT) ? root : nullptr;
}

void GetCursorPosition(int32_t& x, int32_t& y)
{
    x = Device::Input::Mouse().X();
    y = Device::Input::Mouse().Y();
}

uint32_t GetMouseButtons()
{
    return Device::Input::Mouse().HeldButtons();
}

uint32_t GetKeyModifiers()
{
    return Device::Input::Keyboard().Modifiers();
}

// ---- posted events

void PostDialogEvent(const eEvent& event, eDialog* target, bool unique)
{
    if (unique)
        for (const ePostedEvent& record : posted)
            if (record.event->id == event.id)
                return;
    ePostedEvent record;
    record.event = event.Clone();
    record.target.Set(target);
    record.broadcast = target == nullptr;
    posted.push_back(std::move(record));
}

size_t PostedDialogEventCount()
{
    return posted.size();
}

void RequestMouseUpdate(bool immediate)
{
    if (immediate)
    {
        Events::Dialog::cmUpdateMousePosition update;
        if (root)
            SendEvent(update, root);
        return;
    }
    Events::Dialog::cmUpdateMousePosition update;
    PostDialogEvent(update, root, true);
}

void UpdateGUI()
{
    busyDialogs.clear();
    std::vector<ePostedEvent> taken;
    taken.swap(posted);
    for (ePostedEvent& record : taken)
    {
        if (record.broadcast)
            SendEvent(*record.event);
        else if (eDialog* target = record.target.Get())
        {
            eBusyDialogScope busy(target);
            SendEvent(*record.event, target);
        }
    }
    // The periodic mouse nudge of old kept screen savers away by moving the user's pointer; the
    // window disables the screen saver instead, so no input is ever injected here.
}

void DrawGUI(Render::eContext* context)
{
    Core::eScope scope("render.gui");
    eGuiCanvas canvas(context, GUI::kDialogLayer);
    if (context && !(context->flags & 2))
        return;
    GUI::ClearDialogBlurMasks();
    if (root)
        root->Draw(canvas, 0);
    UpdateCursorShape(canvas);
}

// ---- desktop start and stop

void InitGUIDesktop()
{
    // The look every dialog is built in unless it asks for another. A registry that lacks the
    // default skin (a mod's) keeps the first one rather than ending the program.
    if (SkinExists("default_skin"))
        SelectDefaultSkin();
    else
        Console::eWriter(Console::e_warning) << "Can't apply desired skin";
    GUI::ConsoleText::Instance().SetMeasureStyle(GetSkinTextOf("default_skin", "console/text_style"));
    // The buffer outlives every desktop, so the sink stays installed once there is one.
    Console::SetInGameConsole(&GUI::OnConsoleLine);
    GUI::LinkDialogProperties();
    GUI::LinkDialogOutlines();
    GUI::LoadPageScripts(eResourceName("/interface/pages/script/"), ".ps");
    InitCursor();
    root = CreateDialogById("desktop", root);
    desktopUp = root != nullptr;
    Device::Input::SetInputForwarder(&ForwardInputToDesktop);
}

void DoneGUIDesktop()
{
    busyDialogs.clear();
    for (ePostedEvent& record : posted)
        if (record.event->id == Events::Dialog::cmDialogClose::kId)
            if (eDialog* target = record.target.Get())
                CloseDialog(target);
    Device::Input::SetInputForwarder(nullptr);
    desktopUp = false;
    if (eDialog* desktop = root)
    {
        CloseDialog(desktop);
        root = nullptr;
    }
    mouseCapture = nullptr;
    GUI::UnloadPageScripts();
    DoneCursor();
}

// ---- cursor

void SetCursorShape(int32_t index)
{
    // The table has four entries: a shape outside it would read past the table.
    rememberedShape = std::clamp(index, 0, kCursorEntries - 1);
    currentEntry = rememberedShape;
    cursorChanged.exchange(1);
}

void ResetCursorShape()
{
    rememberedShape = -1;
    currentEntry = 0;
    cursorChanged.exchange(1);
}

void SelectCursorEntry(int32_t index)
{
    currentEntry = std::clamp(index, 0, kCursorEntries - 1);
}

int32_t RememberedCursorShape()
{
    return rememberedShape;
}

int32_t CurrentCursorEntry()
{
    return currentEntry;
}

void MarkCursorChanged()
{
    cursorChanged.exchange(1);
}

bool ApplyCursor()
{
    const bool changed = cursorChanged.exchange(0) != 0;
    // A change seen while the window is inactive is consumed without effect.
    if (!changed || !Device::IsMainWindowActive())
        return false;
    if (cursorSprite)
        cursorSprite->UpdateFrame();
    GUI::HardwareCursor().Update(cursorSprite);
    return true;
}

eSprite* LoadGuiSprite(const eResourceName& name)
{
    auto* sprite = eReferenced::New<eSprite>();
    sprite->Load(name, 49, 136);
    sprite->Material()->flags &= ~1u;
    return sprite;
}

eSprite* LoadItemSprite(const eResourceName& name)
{
    auto* sprite = eReferenced::New<eSprite>();
    sprite->Load(name, 17, 0x140000);
    sprite->BuildVertices();
    return sprite;
}

void SetCursorSprite(eSprite* sprite)
{
    if (sprite == cursorSprite)
        return;
    if (sprite)
        sprite->AddRef();
    if (cursorSprite)
        cursorSprite->Release();
    cursorSprite = sprite;
}

eSprite* CursorSprite()
{
    return cursorSprite;
}

void SetSystemCursorHidden(bool hidden)
{
    systemCursorHidden = hidden;
}

bool IsSystemCursorHidden()
{
    return systemCursorHidden;
}

void UpdateSystemCursor()
{
    if (!desktopUp)
        return;
    Device::eWindowBackend& window = Device::WindowBackend();
    // The display counter of the system cursor is driven to exactly -1 (hidden) or 0 (shown),
    // whatever other code did to it; the bound only guards against a backend that never moves it.
    constexpr int32_t kMaxSteps = 64;
    if (systemCursorHidden)
    {
        for (int32_t step = 0; step < kMaxSteps && window.ShowCursor(false) >= -1; ++step)
        {
        }
        window.ShowCursor(true);
    }
    else
    {
        for (int32_t step = 0; step < kMaxSteps && window.ShowCursor(true) <= 0; ++step)
        {
        }
        window.ShowCursor(false);
        // The picture is set only over our own client area, so another window's cursor is left alone.
        int32_t x = 0, y = 0;
        if (!window.PointerOnMain() || !window.CursorPosition(x, y))
            return;
        const Device::eScreenRect client = window.ClientRect();
        if (x < 0 || y < 0 || x >= client.Width() || y >= client.Height())
            return;
        GUI::eHardwareCursor& cursor = GUI::HardwareCursor();
        const std::lock_guard<std::mutex> guard(cursor.Lock());
        window.SetCursorImage(&cursor.Image());
    }
}

void PumpFrameEvents()
{
    // The reduced frame ends with the loop's cursor step, which is ApplyCursor.
    Core::RunOneFrame();
}

// ---- placement and string lists

void ArrangeDialogs(eDialog* parent, int32_t side, int32_t x, int32_t y, eDialog* first, eDialog* stop)
{
    if (!parent)
        return;
    const std::vector<eDialog*> children = parent->Children();
    auto at = first ? std::find(children.begin(), children.end(), first) : children.begin();
    const eDialog* previous = nullptr;
    for (; at != children.end() && *at != stop; ++at)
    {
        eDialog* child = *at;
        int32_t px = x, py = y;
        if (previous)
        {
            switch (side)
            {
            case 0: px = previous->x - child->width; break;
            case 1: px = previous->x + previous->width; break;
            case 2: py = previous->y - child->height; break;
            case 3: py = previous->y + previous->height; break;
            default: break;
            }
        }
        child->SetPosition(px, py);
        previous = child;
    }
}

void OffsetDialogs(const std::vector<eDialog*>& dialogs, int32_t dx, int32_t dy)
{
    if (dx == 0 && dy == 0)
        return;
    for (eDialog* dialog : dialogs)
        dialog->SetPosition(dialog->x + dx, dialog->y + dy);
}

std::string JoinStrings(const std::vector<std::string>& list, const char* separator)
{
    std::string text;
    for (const std::string& element : list)
    {
        if (!text.empty())
            text += separator;
        text += element;
    }
    return text;
}

void JoinWithBlanks(const std::vector<std::string>& list, std::string& out)
{
    out = JoinStrings(list, " ");
}

void SplitStrings(std::vector<std::string>& out, const char* text, const char* separators)
{
    out.clear();
    eTokenCursor cursor(text, separators);
    while (NextToken(cursor))
        out.push_back(cursor.token);
}

// ---- modal stack

namespace GUI
{
    eModalDialogs::eModalDialogs()
    {
        Subscribe(Events::Dialog::cmDialogModal::kId);
    }

    void eModalDialogs::OnEvent(eEvent& event)
    {
        auto* modal = EventAs<Events::Dialog::cmDialogModal>(event);
        if (!modal || !modal->Get<1>())
            return;
        if (modal->Get<0>())
            Begin(modal->Get<1>());
        else
            End(modal->Get<1>());
    }

    void eModalDialogs::Begin(eDialog* dialog)
    {
        Core::eScope scope("gui.modalBegin(" + dialog->Name() + ")");
        eRecord record;
        record.name = dialog->Name();
        record.className = dialog->ClassName();
        record.dialog = dialog;
        record.savedFocus.Set(GetKeyboardFocus());
        records.push_back(std::move(record));
        SetKeyboardFocus(nullptr);
    }

    void eModalDialogs::End(eDialog* dialog)
    {
        auto found = std::find_if(records.rbegin(), records.rend(),
                                  [&](const eRecord& record) { return record.dialog == dialog; });
        if (found == records.rend())
            return;
        Core::eScope scope("gui.modalEnd(" + found->name + ")");
        const size_t index = size_t(records.rend() - found) - 1;
        eDialog* restore = nullptr;
        if (index + 1 == records.size())
            restore = found->savedFocus.Get();
        else
            records[index + 1].savedFocus.Set(found->savedFocus.Get());
        records.erase(records.begin() + std::ptrdiff_t(index));
        if (restore && !IsEnabledInTree(restore))
            restore = nullptr;
        SetKeyboardFocus(restore);
    }

    eModalDialogs& ModalDialogs()
    {
        static eModalDialogs modalDialogs;
        return modalDialogs;
    }

    namespace
    {
        // The modal stack listens from static initialisation on.
        [[maybe_unused]] eModalDialogs& kModalStack = ModalDialogs();
    }
}
