#pragma once
// Shared pieces of the entity tests: a private resource tree with definition files, the console
// lines (warnings and debug lines) written while a test runs, the entity commands sent, and a
// fixture that leaves the process-wide entity state (raw cache, id registry, network role,
// spawn names, queued texture modifications) as it found it.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "core/console_variable.h"
#include "base/console_writer.h"
#include "io/data_tree.h"
#include "data/sdl_reader.h"
#include "entity/entity.h"
#include "entity/entity_network.h"
#include "entity/entity_raw.h"
#include "entity/skeleton.h"
#include "io/fatal_trap.h"
#include "support/temp_tree.h"

namespace KvEntityTest
{
    inline std::vector<std::string>& ConsoleLines()
    {
        static std::vector<std::string> lines;
        return lines;
    }

    inline void CaptureLine(int, const std::string& text)
    {
        ConsoleLines().push_back(text);
    }

    // Console lines that contain the text.
    inline int CountLines(const std::string& text)
    {
        int n = 0;
        for (const std::string& line : ConsoleLines())
            n += line.find(text) != std::string::npos ? 1 : 0;
        return n;
    }

    inline void SetConsoleInt(const char* name, int32_t value)
    {
        if (Core::ConsoleVariable* variable = Core::ConsoleVariable::Find(name))
            *static_cast<int32_t*>(variable->Value()) = value;
    }

    // Switches the integer console variables off again when the test ends.
    class eConsoleIntsOff
    {
    public:
        explicit eConsoleIntsOff(std::vector<const char*> names) : names(std::move(names)) {}
        ~eConsoleIntsOff()
        {
            for (const char* name : names)
                SetConsoleInt(name, 0);
        }
        eConsoleIntsOff(const eConsoleIntsOff&) = delete;
        eConsoleIntsOff& operator=(const eConsoleIntsOff&) = delete;

    private:
        std::vector<const char*> names;
    };

    template <class T>
    inline T& ConsoleValue(const char* name)
    {
        return *static_cast<T*>(Core::ConsoleVariable::Find(name)->Value());
    }

    inline std::vector<Entity::eCommand>& SentCommands()
    {
        static std::vector<Entity::eCommand> sent;
        return sent;
    }

    class eEntityFixture : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            ConsoleLines().clear();
            SentCommands().clear();
            SetConsoleInt("con_warnings", 1);
            SetConsoleInt("con_debugs", 1);
            Console::SetInGameConsole(&CaptureLine);
            Entity::SetCommandSink([](const Entity::eCommand& c) { SentCommands().push_back(c); });
            Entity::NetworkRole() = {};
            Entity::ClearPendingAssignments();
        }

        void TearDown() override
        {
            DropPendingTexMods();
            ClearRawEntities();
            Entity::ClearPendingAssignments();
            Entity::NetworkRole() = {};
            Entity::SetCommandSink(nullptr);
            Console::SetInGameConsole(nullptr);
            SetConsoleInt("con_warnings", 0);
            SetConsoleInt("con_debugs", 0);
        }

        // Writes a definition below /entity/ and indexes the tree again.
        void Define(const std::string& relative, const std::string& text)
        {
            data.Resource("entity/" + relative, text);
            IndexDefinitions();
        }

        // The shipped level-of-detail sets, which spawning in a scene reads.
        void ShipLevelOfDetailSets()
        {
            for (const char* file : {"level_of_detail.set", "level_of_detail_manual.set", "level_of_detail_zoom.set",
                                     "level_of_detail_scenario.set"})
            {
                std::ifstream in(KvTest::GameData() / "resource" / "set" / file, std::ios::binary);
                data.Resource(std::string("set/") + file, std::string(std::istreambuf_iterator<char>(in), {}));
            }
        }

        // A prototype read from text, as the cache reads definitions.
        static eEntity* FromText(const std::string& text, const std::string& name = "probe")
        {
            eSDLReader reader;
            reader.OpenText(text);
            eEntity* entity = ReadDefinition(reader, name);
            reader.Close();
            return entity;
        }

        KvDataTest::eDataTree data;
    };

    // A counted pointer for test-owned entities and bones.
    template <class T>
    class eHeld
    {
    public:
        explicit eHeld(T* object = nullptr) : object(object) {}
        ~eHeld()
        {
            if (object)
                object->Release();
        }
        eHeld(const eHeld&) = delete;
        eHeld& operator=(const eHeld&) = delete;
        T* operator->() const { return object; }
        T& operator*() const { return *object; }
        T* get() const { return object; }
        void reset(T* value)
        {
            if (object)
                object->Release();
            object = value;
        }

    private:
        T* object;
    };
}
