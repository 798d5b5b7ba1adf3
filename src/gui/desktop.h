#pragma once
// The desktop: the root dialog of the first GUI layer and the one entry of every keyboard, mouse
// and wheel record. Keys go to the keyboard focus and up its parents, mouse records to the capture
// or the dialog under the cursor, the wheel to the nearest scrolling dialog under the cursor. It
// also runs its own key auto-repeat (500 ms, then every 20 ms), Tab navigation, a few global hot
// keys, the screen-edge events of edge scrolling and the quit confirmation.

#include "core/console_variable.h"
#include "gui/dialog.h"

class eSurface;

namespace GUI
{
    extern Core::eConsoleBool v_mouseOutScroll;

    // What the desktop asks of the game control, which lives above the GUI: the game control
    // installs itself while it exists (null: none).
    class eGameControlLink
    {
    public:
        virtual ~eGameControlLink() = default;
        // The player steers a unit directly and that manual control holds the pointer.
        virtual bool ManualControlHoldsPointer() const = 0;
        // The scene view dialog, or null when none is open.
        virtual eDialog* SceneViewDialog() const = 0;
        // The interface flag; setting it refreshes the game control's interface.
        virtual bool InterfaceShown() const = 0;
        virtual void SetInterfaceShown(bool shown) = 0;
    };
    void SetGameControlLink(eGameControlLink* link);
    eGameControlLink* GameControlLink();

    class eDesktop : public eDialog
    {
    public:
        static constexpr uint32_t kRepeatTimer = 1;
        static constexpr int32_t kRepeatDelayMs = 500;
        static constexpr int32_t kRepeatPeriodMs = 20;
        // The key that opens and closes the console ("KEY_GRAVE"), without modifiers.
        static constexpr int32_t kConsoleKey = 192;

        eDesktop();
        ~eDesktop() override;
        const char* ClassName() const override { return "GUI::eDesktop"; }

        void Create() override;
        void Destroy() override;
        void OnEvent(eEvent& event) override;
        void OnScheduled(uint32_t id) override;
        void OnResized() override;
        bool IsShown() const override { return true; }
        void OnChildAdded(eDialog* child) override;

        void HandleInput(Device::Input::eInputEvent& event);
        void ReadOptions();

        eDialog* Console() const { return console; }
        // The 256 x 16 target in which a dragged item composes its count text (null without a
        // render device).
        eSurface* SharedTextTarget() const { return sharedTarget; }
        int32_t RepeatCode() const { return repeatCode; }

    private:
        void DispatchKey(const Device::Input::eInputEvent& event);
        bool HandleHotKey(const Device::Input::eInputEvent& event);
        void DispatchMouse(Device::Input::eInputEvent& event);
        void DispatchDragMouse(const Device::Input::eInputEvent& event);
        void SendEdgeEvents(const Device::Input::eInputEvent& event);
        void StopRepeat();

        eDialog* console = nullptr;
        eDialog* hint = nullptr;
        eSurface* sharedTarget = nullptr;
        int32_t repeatCode = 0;
        int32_t videoCaptureChord = 0;
        bool mouseOutCamera = true;
        bool dropNextCharacter = false;
    };
}

// Hands a record to the desktop; dropped while there is none.
void ForwardInputToDesktop(const Device::Input::eInputEvent& event);
