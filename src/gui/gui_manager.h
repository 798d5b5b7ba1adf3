#pragma once
// The hub of the first GUI layer: the root dialog (the desktop), dialogs made by id through the
// dialog factory, the busy-dialog stack, dialog events posted for the next GUI update, the mouse
// capture, the stack of modal dialogs, the choice of the dialog that receives input, the GUI draw
// pass and the cursor shape. All on "main_loop", except the draw pass (render thread, while
// "main_loop" waits) and the cursor-changed flag (atomic).

#include "base/event.h"
#include "core/soft_link.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

class eDialog;
class eResourceName;
class eSprite;

namespace Render
{
    class eContext;
}

namespace GUI
{
    constexpr int32_t kDialogLayer = 35;
}

struct eDialogFactoryEntry
{
    std::string id;
    std::function<eDialog*()> create;
    const std::type_info* type = nullptr;
    // Run the dialog's Create right after it is made (with its parent in place).
    bool callCreate = true;
};

// Dialog classes by id; the first registration of an id stays, later ones are discarded.
class eDialogFactory
{
public:
    const eDialogFactoryEntry* Find(const std::string& id) const;
    bool Contains(const std::string& id) const { return Find(id) != nullptr; }
    void Register(std::unique_ptr<eDialogFactoryEntry> entry);

private:
    std::map<std::string, std::unique_ptr<eDialogFactoryEntry>> entries;
};
eDialogFactory& GetDialogFactory();

// Registers a dialog class at static initialisation: static eDialogRegistration r("id", make, typeid(...)).
struct eDialogRegistration
{
    eDialogRegistration(const char* id, std::function<eDialog*()> create, const std::type_info& type,
                        bool callCreate = true);
};

eDialog* RootDialog();
// Fatal "No dialog with id '%s' found" for an unknown id.
eDialog* CreateDialogById(const std::string& id, eDialog* parent);
eDialog* CreateDesktopDialogById(const std::string& id);
eDialog* NewDialog(eDialog* parent, int32_t width, int32_t height, int32_t x, int32_t y);

// The busy-dialog stack: dialogs whose own code is running.
void PushBusyDialog(eDialog* dialog);
// Pops the top entry when it is still this dialog.
void PopBusyDialog(eDialog* dialog);
bool IsBusyDialog(const eDialog* dialog);
struct eBusyDialogScope
{
    explicit eBusyDialogScope(eDialog* dialog) : dialog(dialog) { PushBusyDialog(dialog); }
    ~eBusyDialogScope() { PopBusyDialog(dialog); }
    eDialog* dialog;
};

eDialog* GetMouseCapture();
void SetMouseCapture(eDialog* dialog);
void ReleaseMouseCapture(eDialog* dialog);
void SetMouseCaptureState(eDialog* dialog, bool capture);

enum eActiveDialogFlags : int32_t
{
    ACTIVE_CONSOLE = 1,
    ACTIVE_ROOT = 2,
    ACTIVE_DIALOG_BOX = 4,
};
eDialog* GetActiveDialog(int32_t flags);
eDialog* GetConsole();
bool HasModalDialogs();
void GetCursorPosition(int32_t& x, int32_t& y);
uint32_t GetMouseButtons();
uint32_t GetKeyModifiers();

// Queued for the next UpdateGUI; with unique, nothing when an event of that id is queued already.
void PostDialogEvent(const eEvent& event, eDialog* target, bool unique);
// Makes the desktop find the dialog under the cursor again: now, or once at the next update.
void RequestMouseUpdate(bool immediate);
// Number of queued dialog events (diagnostics and tests).
size_t PostedDialogEventCount();

void UpdateGUI();
// The GUI layer's draw pass.
void DrawGUI(Render::eContext* context);
void InitGUIDesktop();
void DoneGUIDesktop();

// Interface pictures (cursor images of dialogs and panels, weapon icons): one new reference each.
eSprite* LoadGuiSprite(const eResourceName& name);
// The further weapon pictures of the weapon definitions, their vertices built at once.
eSprite* LoadItemSprite(const eResourceName& name);
// The current cursor image (one reference held); does not raise the cursor-changed flag.
void SetCursorSprite(eSprite* sprite);
eSprite* CursorSprite();

// The cursor shape: an entry of the four-entry cursor table (0 default, 1 busy, 2 hold, 3 extra).
void SetCursorShape(int32_t index);
void ResetCursorShape();
void SelectCursorEntry(int32_t index);
// The remembered shape (-1 none) and the table entry in use.
int32_t RememberedCursorShape();
int32_t CurrentCursorEntry();
// Raises the cursor-changed flag, so that the next frame's hand-over rebuilds the picture.
void MarkCursorChanged();
// Per frame: applies a raised cursor-changed flag while the main window is active; true when it did.
bool ApplyCursor();
// Hide the system's own cursor over the window (the game draws its own).
void SetSystemCursorHidden(bool hidden);
bool IsSystemCursorHidden();
// The window thread's 20 ms cursor tick: drives the system cursor's display counter to -1 (hidden)
// or 0 (shown); nothing while there is no desktop.
void UpdateSystemCursor();
// One reduced frame (redraw and cursor), so that loading screens and long work keep the picture alive.
void PumpFrameEvents();

// Places the parent's children from `first` (or the first child) up to `stop` (or the last) at the
// position, each after the first next to the one before: side 0 left, 1 right, 2 above, 3 below;
// any other side leaves them all at the position.
void ArrangeDialogs(eDialog* parent, int32_t side, int32_t x, int32_t y, eDialog* first, eDialog* stop);
void OffsetDialogs(const std::vector<eDialog*>& dialogs, int32_t dx, int32_t dy);
// The elements with the separator between them; empty elements before the first text add nothing.
std::string JoinStrings(const std::vector<std::string>& list, const char* separator);
void JoinWithBlanks(const std::vector<std::string>& list, std::string& out);
// The pieces between any of the separator characters; runs of separators give no empty pieces.
void SplitStrings(std::vector<std::string>& out, const char* text, const char* separators);
// The reflected list of strings (ReadStringList, StringListFromText, StringListToText) is the
// data layer's value type: data/dda/string_list.h.

namespace GUI
{
    // The modal dialogs, bottom to top, each with the keyboard focus it took away.
    class eModalDialogs : public eEventable
    {
    public:
        struct eRecord
        {
            std::string name;
            std::string className;
            eDialog* dialog = nullptr;
            Core::SoftLink<eDialog> savedFocus;
        };

        eModalDialogs();
        void OnEvent(eEvent& event) override;
        void Begin(eDialog* dialog);
        void End(eDialog* dialog);
        const std::vector<eRecord>& Records() const { return records; }
        void Clear() { records.clear(); }

    private:
        std::vector<eRecord> records;
    };
    eModalDialogs& ModalDialogs();
}
