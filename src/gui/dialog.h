#pragma once
// The dialog base of the first GUI layer, as far as the GUI manager, the desktop and the focus
// rules need it: the tree, the state and style bits, the geometry, key bindings and the input
// handlers. Widgets, skins, drawing and properties build on it elsewhere.
//
// A dialog is reached weakly (SoftLink) by queued work and the focus holders, and its own dispatch
// code pushes it on the GUI manager's busy stack while it runs, so that closing it from inside
// only detaches it.

#include "base/event.h"
#include "core/soft_link.h"
#include "device/input/input_event.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class eGuiCanvas;

namespace GUI
{
    namespace DragNDrop
    {
        class eGenericInfo;
    }
}

class eDialog : public eEventable, public Core::SoftLinkable
{
public:
    // State bits.
    static constexpr uint32_t STATE_CLEAN = 0x1;
    static constexpr uint32_t STATE_VISIBLE = 0x2;
    static constexpr uint32_t STATE_ENABLED = 0x4;
    static constexpr uint32_t STATE_MODAL = 0x8;
    static constexpr uint32_t STATE_DROP_TARGET = 0x400;
    static constexpr uint32_t STATE_CLOSING = 0x4000;
    static constexpr uint32_t STATE_EXTRA_BUTTONS = 0x10000;
    // Style bits (the property "Ables").
    static constexpr uint32_t ABLE_KEYBOARD = 0x1;
    static constexpr uint32_t ABLE_AUTOREPEAT = 0x2;
    static constexpr uint32_t ABLE_MOUSE = 0x4;
    static constexpr uint32_t ABLE_DRAG = 0x8;
    static constexpr uint32_t ABLE_SCROLL = 0x10;
    static constexpr uint32_t ABLE_SNAPPING = 0x80;
    static constexpr uint32_t ABLE_BLOCK_BLUR = 0x200;

    struct eKeyBinding
    {
        int32_t chord = 0;
        std::function<void()> fire;
    };

    eDialog();
    ~eDialog() override;
    eDialog(const eDialog&) = delete;
    eDialog& operator=(const eDialog&) = delete;

    virtual const char* ClassName() const { return "eDialog"; }
    // Second-phase construction, with the parent in place.
    virtual void Create() {}
    // Takes the dialog out of the tree and deletes it with its children.
    virtual void Destroy();
    virtual void Draw(eGuiCanvas& canvas, int32_t pass);
    // True when the dialog set the cursor itself (it is under the cursor and holds the mouse focus).
    virtual bool UpdateCursor() { return false; }

    virtual bool OnKeyDown(const Device::Input::eInputEvent&) { return false; }
    virtual bool OnKeyUp(const Device::Input::eInputEvent&) { return false; }
    virtual bool OnChar(const Device::Input::eInputEvent&) { return false; }
    virtual bool OnMouseEnter(const Device::Input::eInputEvent&) { return false; }
    virtual bool OnMouseLeave(const Device::Input::eInputEvent&) { return false; }
    virtual bool OnMouseMove(const Device::Input::eInputEvent&) { return false; }
    virtual void OnMouseWheel(int32_t steps) {}
    // A drag-and-drop operation over this dialog: the phases of GUI::DragNDrop::ePhase.
    virtual void OnDragDrop(GUI::DragNDrop::eGenericInfo& info, int32_t phase) {}
    virtual void OnKeyboardFocusChanged() {}
    virtual void OnDesktopResized() {}
    virtual void OnResized() {}
    virtual void OnMoved() {}
    virtual void OnChildAdded(eDialog* child) {}
    virtual void Invalidate() { state &= ~STATE_CLEAN; }
    virtual bool IsShown() const { return (state & STATE_VISIBLE) != 0; }

    // Keys: false for a disabled dialog; repeats only with autorepeat; then the handler of the kind.
    bool HandleKey(const Device::Input::eInputEvent& event);
    // Mouse: true when handled; a disabled dialog swallows the record.
    bool OnMouseInput(const Device::Input::eInputEvent& event);
    // The first binding whose chord matches fires; false when none did.
    bool ProcessBindings(const Device::Input::eInputEvent& event);
    // This dialog and its enabled descendants, depth first, parents before children.
    bool ProcessBindingsInTree(const Device::Input::eInputEvent& event);
    void AddKeyBinding(int32_t chord, std::function<void()> fire);

    // The dialog under a point in this dialog's coordinates, or null.
    eDialog* FindDialogAt(int32_t x, int32_t y);
    eDialog* FindByPath(const std::string& path);
    void ScreenToLocal(int32_t& x, int32_t& y) const;
    void LocalToScreen(int32_t& x, int32_t& y) const;

    void SetSize(int32_t width, int32_t height);
    void SetPosition(int32_t x, int32_t y);
    void SetName(const std::string& newName) { name = newName; }
    void SetEnabled(bool on);
    void SetVisible(bool on);
    // Sets or clears the modal bit and tells the modal stack.
    void SetModal(bool on);
    void AddChild(eDialog* child);
    void RemoveChild(eDialog* child);

    eDialog* Parent() const { return parent; }
    const std::vector<eDialog*>& Children() const { return children; }
    const std::string& Name() const { return name; }
    bool IsEnabled() const { return (state & STATE_ENABLED) != 0; }
    bool IsVisible() const { return (state & STATE_VISIBLE) != 0; }

    uint32_t state = STATE_VISIBLE | STATE_ENABLED;
    uint32_t style = ABLE_MOUSE;
    int32_t x = 0, y = 0;
    int32_t width = 0, height = 0;
    int32_t zIndex = 0;

protected:
    std::string name;

private:
    eDialog* parent = nullptr;
    std::vector<eDialog*> children;
    std::vector<eKeyBinding> bindings;
};

// Moves a dialog under a parent (null: out of the tree).
void SetParent(eDialog* dialog, eDialog* parent);
// Destroys a dialog, or only marks it closing and detaches it when its own code is running.
void CloseDialog(eDialog* dialog);
bool IsEnabledInTree(const eDialog* dialog);
// "name (class)" or "null".
std::string DescribeDialog(const eDialog* dialog);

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
        eButton() { style |= ABLE_KEYBOARD; }
        const char* ClassName() const override { return "GUI::eButton"; }
        bool OnKeyDown(const Device::Input::eInputEvent& event) override;
    };
}
