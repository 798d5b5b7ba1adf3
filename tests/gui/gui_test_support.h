#pragma once
// A desktop on a 1920 x 1080 screen with an active main window, and dialogs that record what reaches
// them.

#include "base/event_scheduler.h"
#include "base/timers.h"
#include "device/device_registry.h"
#include "device/input/input_devices.h"
#include "gui/desktop.h"
#include "gui/focus.h"
#include "gui/gui_manager.h"
#include "platform/perf_counter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace KvGuiTest
{
    using Device::Input::eInputEvent;

    class eRecordingDialog : public eDialog
    {
    public:
        explicit eRecordingDialog(const std::string& dialogName, uint32_t ables = ABLE_MOUSE | ABLE_KEYBOARD)
        {
            name = dialogName;
            this->ables = ables;
        }
        bool OnKeyDown(const eInputEvent& e) override { return Note("down", e); }
        bool OnKeyUp(const eInputEvent& e) override { return Note("up", e); }
        bool OnChar(const eInputEvent& e) override { return Note("char", e); }
        bool OnMouseEnter(const eInputEvent& e) override { return Note("enter", e); }
        bool OnMouseLeave(const eInputEvent& e) override { return Note("leave", e); }
        bool OnMouseMove(const eInputEvent& e) override { return Note("move", e); }
        void OnMouseWheel(int32_t steps) override { log.push_back("wheel " + std::to_string(steps)); }
        void OnEvent(eEvent& event) override
        {
            log.push_back("event " + std::to_string(event.id));
            eDialog::OnEvent(event);
        }
        void OnNotify(eDialogNotification& record) override
        {
            notified.push_back(record.code);
            eDialog::OnNotify(record);
        }

        std::vector<std::string> log;
        std::vector<int32_t> notified;
        bool takes = false;

    private:
        bool Note(const char* what, const eInputEvent& e)
        {
            log.push_back(std::string(what) + (e.code ? " " + std::to_string(e.code) : std::string()));
            return takes;
        }
    };

    class eDesktopFixture : public testing::Test
    {
    protected:
        void SetUp() override
        {
            // Timer delays in real milliseconds of the performance counter.
            Core::InitTicksPerMillisecond();
            Device::GetScreenSize() = {1920, 1080};
            Device::SetMainWindowActive(true);
            Device::Input::Keyboard().BindConsumerThread();
            Device::Input::Keyboard().ReleaseAllKeys(true);
            Device::Input::Mouse().ReleaseAllButtons();
            Device::Input::Mouse().SetPosition(1000, 1000);
            InitGUIDesktop();
            desktop = static_cast<GUI::eDesktop*>(RootDialog());
            UpdateGUI();
        }
        void TearDown() override
        {
            DoneGUIDesktop();
            UpdateGUI();
            GUI::ModalDialogs().Clear();
            eEventScheduler::Instance().Clear();
        }

        eRecordingDialog* Add(eDialog* parent, const std::string& dialogName, int32_t x, int32_t y, int32_t w,
                              int32_t h, uint32_t ables = eDialog::ABLE_MOUSE | eDialog::ABLE_KEYBOARD)
        {
            auto* dialog = new eRecordingDialog(dialogName, ables);
            SetParent(dialog, parent);
            dialog->x = x, dialog->y = y, dialog->width = w, dialog->height = h;
            return dialog;
        }

        void Key(int32_t code, uint16_t flags, uint32_t modifiers = 0)
        {
            eInputEvent e;
            e.kind = Device::Input::INPUT_KEYBOARD;
            e.code = code;
            e.flags = flags;
            e.modifiers = modifiers;
            ForwardInputToDesktop(e);
        }
        void MoveTo(int32_t x, int32_t y, int32_t dx = 0, int32_t dy = 0)
        {
            Device::Input::Mouse().SetPosition(x, y);
            eInputEvent e;
            e.kind = Device::Input::INPUT_MOUSE;
            e.flags = Device::Input::INPUT_MOVE;
            e.value = dx;
            e.value2 = dy;
            ForwardInputToDesktop(e);
        }
        // Runs the desktop's timers as if `ms` milliseconds had passed since now.
        static void RunTimersAfter(int32_t ms)
        {
            const uint64_t step = uint64_t(Platform::kPerfFrequency / 100);
            const uint64_t at = uint64_t(Platform::PerfCounter()) + uint64_t(ms) * uint64_t(Platform::kPerfFrequency / 1000);
            eEventScheduler::Instance().SetClock(at - step);
            eEventScheduler::Instance().Run(at, step);
        }

        GUI::eDesktop* desktop = nullptr;
    };
}
