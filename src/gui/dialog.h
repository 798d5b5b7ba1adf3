#pragma once
// The dialog base of the first GUI layer: every window, panel, button and page is an eDialog, a node
// of one tree under the desktop with a rectangle in its parent's coordinates, state bits (`flags`),
// capability bits (`ables`), a name to be found by, a text, a hint, size limits, and a list of
// bindings that route its notifications, keys, mouse input and engine events to receivers.
//
// Everything runs on "main_loop". Receivers, queued events and the focus holders reach a dialog
// through weak links (SoftLink). A dialog whose own code is running sits on the GUI manager's
// dispatch stack (the busy stack); `CloseDialog` then only detaches it and posts the close, so a
// handler may close its own dialog, its sender or its receiver without pulling the floor away.

#include "base/event.h"
#include "core/soft_link.h"
#include "device/input/input_event.h"
#include "gui/skinner.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class eGuiCanvas;
class eDialog;

namespace GUI
{
    class eDialogImage;
    namespace DragNDrop
    {
        class eGenericInfo;
    }

    // Arranges a dialog's children; the dialog asks it for its measure and tells it of removals.
    class eLayoutManager
    {
    public:
        virtual ~eLayoutManager() = default;
        virtual void Measure(const eDialog& owner, const int32_t available[2], int32_t out[2]) = 0;
        virtual void Arrange(eDialog& owner) = 0;
        virtual void OnChildRemoved(eDialog* child) {}
    };
}

// Binding kinds.
enum eDialogBindKind : int32_t
{
    BIND_KEY = 0,
    BIND_NOTIFY = 1,
    BIND_MOUSE = 2,
    BIND_EVENT = 3,
};

// Key chords of key bindings: the key without modifiers (single or double press), with one
// modifier, or double pressed; OR the key code in.
constexpr int32_t KEY_PLAIN = int32_t(0x80000000u);
constexpr int32_t KEY_SHIFT = int32_t(0x81000000u);
constexpr int32_t KEY_CTRL = int32_t(0x82000000u);
constexpr int32_t KEY_ALT = int32_t(0x84000000u);
constexpr int32_t KEY_DOUBLE = 0x8000000;

// One entry of a dialog's bindings list.
struct eDialogBinding
{
    // Mapped notification type (-1 every type), key chord, event id, or 0 for a mouse binding.
    int32_t type = 0;
    // The input flags a mouse binding reacts to.
    uint32_t mask = 0;
    int32_t code = 0;
    int32_t kind = BIND_NOTIFY;
    Core::SoftLink<eDialog> target;
    // Set when the entry leaves the list, so that a walk holding it skips it.
    bool removed = false;
};

// What a receiver's OnNotify gets; it lives for one delivery only.
struct eDialogNotification
{
    int32_t type = 0;
    uint32_t mask = 0;
    int32_t code = 0;
    int32_t kind = 1;
    Core::SoftLink<eDialog> sender;
    // The output string of a hint request (type 4).
    std::string* hintOut = nullptr;
    // The engine event of an event binding.
    eEvent* event = nullptr;
};

class eDialog : public eEventable, public Core::SoftLinkable, public GUI::eSkinner
{
public:
    // State bits (`flags`).
    static constexpr uint32_t DLG_CLEAN = 0x1;
    static constexpr uint32_t DLG_VISIBLE = 0x2;
    static constexpr uint32_t DLG_ENABLED = 0x4;
    static constexpr uint32_t DLG_MODAL = 0x8;
    static constexpr uint32_t DLG_NOTIFY_BLOCKED = 0x10;
    static constexpr uint32_t DLG_BUFFERED = 0x20;
    static constexpr uint32_t DLG_ALPHABUFFER = 0x40;
    static constexpr uint32_t DLG_BACKGROUND = 0x80;
    static constexpr uint32_t DLG_FRAME = 0x100;
    static constexpr uint32_t DLG_DRAG_SOURCE = 0x200;
    static constexpr uint32_t DLG_DROP_HOVER = 0x400;
    static constexpr uint32_t DLG_MOUSE_BINDINGS = 0x800;
    static constexpr uint32_t DLG_KEEP_INPUT = 0x1000;
    static constexpr uint32_t DLG_OWN_SKIN_VALUES = 0x2000;
    static constexpr uint32_t DLG_CLOSE_PENDING = 0x4000;
    static constexpr uint32_t DLG_GRAB_EXTRA_BUTTONS = 0x10000;
    static constexpr uint32_t DLG_LAYOUT_VALID = 0x20000;
    static constexpr uint32_t DLG_OWNERSHIP = 0xC0000;
    static constexpr uint32_t DLG_RESORT = 0x100000;
    static constexpr uint32_t DLG_CREATED = 0x200000;
    static constexpr uint32_t DLG_DESTROYED = 0x400000;
    static constexpr uint32_t DLG_CLOSING = 0x800000;
    // Capability bits (`ables`, the property "Ables").
    static constexpr uint32_t ABLE_KEYBOARD = 0x1;
    static constexpr uint32_t ABLE_AUTOREPEAT = 0x2;
    static constexpr uint32_t ABLE_MOUSE = 0x4;
    static constexpr uint32_t ABLE_DRAG = 0x8;
    static constexpr uint32_t ABLE_SCROLL = 0x10;
    static constexpr uint32_t ABLE_CACHED = 0x20;
    static constexpr uint32_t ABLE_DEFAULT = 0x40;
    static constexpr uint32_t ABLE_SNAP_TARGET = 0x80;
    static constexpr uint32_t ABLE_DYNAMIC_HINT = 0x100;
    static constexpr uint32_t ABLE_BLOCK_BLUR = 0x200;
    // Locations resolved against the parent: centred, or at the far (right or bottom) edge.
    static constexpr int32_t DLG_POS_CENTER = 0x10000000;
    static constexpr int32_t DLG_POS_FAR = 0x10000001;

    eDialog();
    ~eDialog() override;
    eDialog(const eDialog&) = delete;
    eDialog& operator=(const eDialog&) = delete;

    virtual const char* ClassName() const { return "eDialog"; }

    // The virtual operations in their fixed order (eEventable's come first).
    void OnEvent(eEvent& event) override;
    // Called after DLG_CLEAN changed; a dirty dialog makes its whole ancestor chain dirty.
    virtual void Invalidate();
    virtual void OnVisibleChanged();
    virtual void OnEnabledChanged();
    virtual void OnModalChanged();
    virtual void OnNotifyBlockChanged() {}
    virtual void OnBufferedChanged();
    virtual void OnAlphabufferChanged();
    virtual void OnBackgroundChanged() {}
    virtual void OnSkinChanged() { MarkDirty(); }
    virtual void OnNameChanged() {}
    virtual void OnMoved();
    virtual void OnResized();
    // A negative component is measured; the size limits apply.
    virtual void SetSize(int32_t width, int32_t height);
    virtual void UpdateHint();
    virtual void OnZIndexChanged();
    // Second-phase construction, with the parent in place.
    virtual void Create();
    virtual void Refresh();
    // The dialog under a point in this dialog's coordinates, or null.
    virtual eDialog* FindDialogAt(int32_t x, int32_t y);
    virtual void GetMinSize(int32_t out[2]) const { out[0] = minSize[0], out[1] = minSize[1]; }
    virtual void GetMaxSize(int32_t out[2]) const { out[0] = maxSize[0], out[1] = maxSize[1]; }
    virtual void MeasureContent(const int32_t available[2], int32_t out[2]) const;
    virtual void SetText(const std::string& newText);
    virtual std::string GetText() const { return text; }
    virtual bool ContainsPoint(int32_t px, int32_t py) const;
    // Draws the dialog and its children in the canvas's current area (the dialog's own). The pass is
    // 1 while a buffered ancestor renders its picture, 0 on the screen; a dialog's own content is
    // drawn in the pass of its ABLE_CACHED bit.
    virtual void Draw(eGuiCanvas& canvas, int32_t pass);
    // A drag-and-drop operation over this dialog: the phases of GUI::DragNDrop::ePhase.
    virtual void OnDragDrop(GUI::DragNDrop::eGenericInfo& info, int32_t phase) {}
    virtual void OnDragStart(int32_t button, int32_t pressX, int32_t pressY) {}
    // Visible here and in every ancestor.
    virtual bool IsShown() const;
    // Codes 5 and 6 ask to quit; other codes belong to the receivers.
    virtual void OnNotify(eDialogNotification& record);
    virtual bool OnMouseMove(const Device::Input::eInputEvent& event);
    virtual bool OnMouseEnter(const Device::Input::eInputEvent&) { return false; }
    virtual bool OnMouseLeave(const Device::Input::eInputEvent& event);
    virtual bool OnMouseInput(const Device::Input::eInputEvent& event);
    virtual bool OnKeyDown(const Device::Input::eInputEvent& event);
    virtual bool OnKeyUp(const Device::Input::eInputEvent& event);
    virtual bool OnChar(const Device::Input::eInputEvent&) { return false; }
    // The dialog's own content; widgets override it.
    virtual void Paint(eGuiCanvas& canvas) {}
    virtual void OnChildAdded(eDialog* child) {}
    virtual void OnChildRemoved(eDialog* child) {}
    virtual void OnAttached(eDialog* newParent);
    virtual void OnClick() {}
    virtual void OnLeftDown() {}
    virtual void OnRightClick() {}
    virtual void OnRightDown() {}
    virtual void OnKeyboardFocusChanged() {}
    virtual void OnMouseWheel(int32_t steps) {}
    virtual void GetHintText(std::string& out);
    // True when the dialog set the cursor itself (it is under the cursor and holds the mouse focus).
    virtual bool UpdateCursor() { return false; }
    virtual void OnTextChanged();
    // False stops Activate from going on into the children.
    virtual bool OnActivate(bool on) { return true; }
    virtual void GetLayoutSize(const int32_t available[2], int32_t out[2]) const;
    virtual void SetRequestedSize(int32_t width, int32_t height);
    virtual void InvalidateLayout();
    virtual void UpdateLayout();
    virtual eDialog* FindChild(const std::string& childName);
    virtual std::string GetSkinName() const { return {}; }
    // Teardown before deletion: CloseDialog runs it, then deletes the dialog.
    virtual void Destroy();
    virtual void DrawSelf(eGuiCanvas& canvas, int32_t pass);
    virtual void DrawChildren(eGuiCanvas& canvas, int32_t pass);
    // Called on clean dialogs before drawing, so that animated ones can mark themselves dirty.
    virtual void CheckRedraw() {}
    // The class's own static skinner.
    virtual GUI::eSkinner* GetDefaultSkinner();
    virtual void OnDesktopResized() {}

    // A value of the dialog's skinner (before Create, of its class's default skinner) for the skin
    // that was current when the dialog was made; with DLG_OWN_SKIN_VALUES, of the dialog itself.
    const GUI::eSkinValue& GetSkinValue(int32_t key);
    const GUI::eSkinValue& GetDefaultSkinValue(int32_t key);
    // A named skinner of layouts; an unknown name warns and changes nothing.
    void SelectNamedSkinner(const std::string& skinnerName);

    // CheckRedraw on every clean dialog of the subtree, top down; whether this one is still clean.
    bool PollRedraw();
    // Marks the dialog dirty and lets its picture go; the next draw makes a new one.
    void ReleaseRenderTarget();
    // The buffered dialog's picture, or null.
    const GUI::eDialogImage* RenderTarget() const { return renderTarget.get(); }

    // Clears DLG_CLEAN and tells the ancestors.
    void MarkDirty();
    void ClampSize(int32_t inOut[2]) const;

    // Keys: false for a disabled dialog; repeats only with autorepeat; then the handler of the kind.
    bool HandleKey(const Device::Input::eInputEvent& event);
    // The newest key binding whose chord matches reaches its target; false when none did.
    bool ProcessKeyBindings(const Device::Input::eInputEvent& event);
    // This dialog and its enabled descendants, depth first, parents before children.
    bool ProcessBindingsInTree(const Device::Input::eInputEvent& event);

    // Notifications and bindings.
    void DispatchNotify(eDialogNotification& record);
    void Notify(int32_t code, eDialog* sender);
    void MapNotify(eDialog* receiver, int32_t type, int32_t code);
    void UnmapNotify(eDialog* receiver, int32_t code);
    void BindEvent(uint32_t eventId, int32_t code);
    void BindMouse(eDialog* target, int32_t code, uint32_t mask);
    void UnbindKey(int32_t chord, int32_t code, eDialog* target);
    void PurgeBindings();
    // The live entries, oldest first.
    std::vector<const eDialogBinding*> Bindings() const;

    // Tree.
    void AddChild(eDialog* child, bool atEnd = true);
    void RemoveChild(eDialog* child);
    void Detach();
    void AppendChild(eDialog* child);
    void BringToFront();
    void DetachChildren();
    void DestroyChildren();
    void DestroyChildrenIf(const std::function<bool(eDialog*)>& filter);
    eDialog* GetChild(int32_t index) const;
    eDialog* FindByPath(const std::string& path);
    void Activate(bool on);
    void PropagateDesktopResized();

    // Geometry.
    void ScreenToLocal(int32_t& x, int32_t& y) const;
    void LocalToScreen(int32_t& x, int32_t& y) const;
    void SetPosition(int32_t x, int32_t y);
    void SetLayout(std::shared_ptr<GUI::eLayoutManager> manager);

    // State setters: each calls its hook only when the value changed.
    void Show(bool on);
    void SetEnabled(bool on);
    void SetVisible(bool on);
    // Sets or clears the modal bit and runs OnModalChanged.
    void SetModal(bool on);
    void SetName(const std::string& newName);
    void SetHint(const std::string& newHint);
    void SetZIndex(int32_t z);

    eDialog* Parent() const { return parent; }
    const std::vector<eDialog*>& Children() const { return children; }
    const std::string& Name() const { return name; }
    const std::string& Text() const { return text; }
    const std::string& Hint() const { return hint; }
    bool IsEnabled() const { return (flags & DLG_ENABLED) != 0; }
    bool IsVisible() const { return (flags & DLG_VISIBLE) != 0; }
    // "dialog: " and the name.
    std::string GetDDAName() const { return "dialog: " + name; }

    uint32_t flags = DLG_VISIBLE | DLG_ENABLED;
    uint32_t ables = ABLE_MOUSE | ABLE_DEFAULT;
    int32_t zIndex = 1;
    int32_t x = 0, y = 0;
    int32_t width = 0, height = 0;
    bool layoutSuspended = false;
    // 0 in a component: not set.
    int32_t preferredSize[2] = {0, 0};
    int32_t minSize[2] = {0, 0};
    int32_t maxSize[2] = {0, 0};
    // Left, top, right, bottom.
    int32_t insets[4] = {0, 0, 0, 0};
    // Not owned; set by Create to the class's default skinner when still null.
    GUI::eSkinner* skinner = nullptr;

protected:
    eDialogBinding& AppendBinding(int32_t type, uint32_t mask, int32_t code, int32_t kind, eDialog* target);
    std::string name;
    std::string text;
    std::string hint;

private:
    friend void BindKey(eDialog* dialog, int32_t chord, int32_t code, eDialog* target);
    // Newest first over the entries there when the walk began, skipping any removed meanwhile.
    template <class F>
    void WalkBindings(F&& visit);
    void RemoveBindingsIf(const std::function<bool(const eDialogBinding&)>& match);

    eDialog* parent = nullptr;
    std::vector<eDialog*> children;
    std::vector<std::shared_ptr<eDialogBinding>> bindings;
    std::shared_ptr<GUI::eLayoutManager> layout;
    std::unique_ptr<GUI::eDialogImage> renderTarget;
    // Whether anything below a buffered dialog is drawn outside its picture; found at each redraw
    // of the picture, so that a static panel's children are not walked every frame.
    bool liveContent = true;
};

// Moves a dialog under a parent (null: out of the tree).
void SetParent(eDialog* dialog, eDialog* parent);
void PrependChild(eDialog* parent, eDialog* dialog);
// The one way widget code gets rid of a dialog: destroyed at once, or (while its own code or code it
// dispatches to runs) detached now and destroyed when the posted close arrives.
void CloseDialog(eDialog* dialog);
bool IsEnabledInTree(const eDialog* dialog);
bool IsVisibleInTree(const eDialog* dialog);
// "name (class)" or "null".
std::string DescribeDialog(const eDialog* dialog);

// Sending notifications: through the sender's mappings, now; or queued for the next GUI update.
void SendDialogEvent(eDialog* dialog, int32_t type);
void PostNotify(eDialog* sender, eDialog* receiver, int32_t type, int32_t code);
void PostSelfNotify(eDialog* dialog, int32_t code, eDialog* sender);
void PostDialogCommand(eDialog* dialog, int32_t value);
// A key binding of the dialog to the target (the dialog itself when null); key 0 is fatal.
void BindKey(eDialog* dialog, int32_t chord, int32_t code, eDialog* target = nullptr);

// Snapping to the edges of ABLE_SNAP_TARGET dialogs within 10 pixels; the rectangle (x0, y0, x1, y1)
// is in the coordinates of the dialog's parent.
struct eSnapRect
{
    int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};
void SnapDialogPosition(const eDialog* dialog, const eSnapRect& rect, int32_t out[2]);
void SnapDialogSize(const eDialog* dialog, const eSnapRect& rect, int32_t out[2]);

namespace GUI
{
    // The dialog boxes and buttons the focus rules tell apart (their widgets build on these).
    class eDialogBox : public eDialog
    {
    public:
        const char* ClassName() const override { return "GUI::eDialogBox"; }
        // Gives the box's first focusable control the keyboard focus unless it is already inside.
        void FocusFirstControl();
    };

    class eButton : public eDialog
    {
    public:
        eButton() { ables |= ABLE_KEYBOARD; }
        const char* ClassName() const override { return "GUI::eButton"; }
        bool OnKeyDown(const Device::Input::eInputEvent& event) override;
    };
}
