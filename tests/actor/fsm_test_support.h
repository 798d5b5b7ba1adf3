#pragma once
// Shared pieces of the state machine tests: machines read from inline definitions, an owner that
// records its notifications, a handler that records its calls and can hold a state with a wait,
// and the warnings written while a test runs.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "actor/fsm/fsm.h"
#include "data/sdl_reader.h"
#include "entity/entity_test_support.h"
#include "support/fatal_trap.h"

namespace KvFsmTest
{
    using KvEntityTest::CaptureLine;
    using KvEntityTest::ConsoleLines;
    using KvEntityTest::CountLines;
    using KvEntityTest::SetConsoleInt;

    // A machine owned by the test (released on scope exit).
    struct eHeldFsm
    {
        Actor::eFsm* fsm = nullptr;
        explicit eHeldFsm(Actor::eFsm* machine) : fsm(machine) {}
        eHeldFsm(eHeldFsm&& other) noexcept : fsm(other.fsm) { other.fsm = nullptr; }
        eHeldFsm(const eHeldFsm&) = delete;
        eHeldFsm& operator=(const eHeldFsm&) = delete;
        ~eHeldFsm()
        {
            if (fsm)
                fsm->Release();
        }
        Actor::eFsm* operator->() const { return fsm; }
        Actor::eFsm& operator*() const { return *fsm; }
    };

    // Reads the inside of an "Fsm" block. Exception mode reads as for a mod's definition.
    inline eHeldFsm ReadFsm(const std::string& text, eSDLReader::eErrorMode mode = eSDLReader::ERROR_EXCEPTION)
    {
        eHeldFsm held(eReferenced::New<Actor::eFsm>());
        eSDLReader reader(mode);
        reader.OpenText(text);
        held->Read(reader);
        reader.Close();
        return held;
    }

    // The data error a definition ends with, or "" when it is read.
    inline std::string ReadError(const std::string& text)
    {
        try
        {
            ReadFsm(text);
        }
        catch (const eSDLError& error)
        {
            return error.Message();
        }
        return "";
    }

    class eTestOwner : public Actor::Fsm::eOwner
    {
    public:
        void OnFsmNotify(int32_t id) override { notified.push_back(id); }
        std::string FsmTraceName() const override { return name; }
        std::vector<int32_t> notified;
        std::string name = "soldier#7";
    };

    // Records "+name"/"-name" for states and "+p0:value"/"-p0:value" for parts; while a state named
    // in holdOn is entered, the machine waits for the tag "anim".
    class eTestHandler : public Actor::Fsm::eHandler
    {
    public:
        bool OnState(int32_t part, const eTag& tag, bool enter) override
        {
            std::string text = enter ? "+" : "-";
            if (part >= 0)
                text += "p" + std::to_string(part) + ":";
            text += tag.ToString();
            calls.push_back(text);
            if (part < 0 && enter && machine && holdOn.count(tag.ToString()))
                machine->AddWait(eTag("anim"));
            if (enter && part < 0)
                switchedOnEnter.push_back(machine && machine->Switched());
            return false;
        }
        Actor::eFsm* machine = nullptr;
        std::vector<std::string> calls;
        std::map<std::string, int> holdOn;
        std::vector<bool> switchedOnEnter;
    };

    class eFsmFixture : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            ConsoleLines().clear();
            SetConsoleInt("con_warnings", 1);
            Console::SetInGameConsole(&CaptureLine);
        }
        void TearDown() override
        {
            Console::SetInGameConsole(nullptr);
            SetConsoleInt("con_warnings", 0);
        }

        // A machine with a recording handler and an owner, started in its start state and stepped
        // once (so it rests in the start state).
        eTestHandler* Start(eHeldFsm& machine)
        {
            auto* handler = new eTestHandler;
            handler->machine = machine.fsm;
            machine->SetHandler(handler);
            machine->SetActor(&owner);
            machine->Update();
            return handler;
        }

        // The current state's name.
        static std::string At(const eHeldFsm& machine) { return machine->StateName(machine->CurrentState()).ToString(); }

        eTestOwner owner;
    };
}
