#pragma once
// The mission logic of a scene: the "Helpers" block of the scene files and the process-wide
// containers it fills (triggers, script functions, and the sections of the containers that come
// later, kept as read), the trigger pass and the script threads that run the mission's scripts.
//
// The scene reader hands every "Helpers" block to LoadMissionLogic, which adds what it reads to
// the containers and never empties them; the scene writer opens one "Helpers" block in the map part
// (flags 1: edifices) and one in the mission part (flags 2: everything else). The containers are
// emptied by the scene's lifecycle events: cmSceneDestroy for most, cmSceneDone for the zones and
// the script threads. The game file keeps the running threads in its "Threads" block.
//
// Scenes, mods and saves are outside input: a malformed block is the reader's data error (its
// exception mode for outside content), never the end of the program unless the data is our own.
//
// Everything here runs on the thread that loads and saves the scene and, during a game, on the
// "quant" thread inside the simulation step; nothing locks.

#include "base/event.h"

#include <cstdint>
#include <string>

class eSDLReader;
class eSDLWriter;
class eSyncer;

namespace Helper
{
    // The base of the process-wide containers: an event receiver that may name the keyword that
    // heads each block it writes for one of its objects.
    class eHelpers : public eEventable
    {
    public:
        virtual const char* SectionKeyword() const { return nullptr; }
    };

    // Reads sections ("{" word ... "}") until the next token is not "{"; the caller reads the
    // block's closing "}". An unknown section word is the data error "unexpected token".
    void LoadMissionLogic(eSDLReader& reader);
    // Flags 1: the map part; 2: the mission part.
    void WriteMissionLogic(eSDLWriter& writer, int flags);

    // 0 running, 1 completed, 2 failed: a failed mission freezes triggers and threads. Reset when a
    // scene is created.
    int32_t& MissionOutcome();

    // A remaining time a saved game gives in seconds, as quants: rounded to the nearest, so that
    // what was saved as a whole number of quants comes back as that number.
    int32_t SavedSecondsToQuants(float seconds);

    // Reports a data error of the mission logic being read: through the reader that reads it (its
    // error mode decides between the typed data error and the end of the program), and as a fatal
    // error when nothing is being read (a programming error).
    [[noreturn]] void DataError(const char* source, int32_t line, const std::string& message);
    // Makes a reader the one DataError reports through while the scope lives.
    class eReadScope
    {
    public:
        explicit eReadScope(eSDLReader& reader);
        ~eReadScope();
        eReadScope(const eReadScope&) = delete;
        eReadScope& operator=(const eReadScope&) = delete;

    private:
        eSDLReader* previous;
    };

    // The synchronised state of the mission logic, in a fixed order: the outcome, every trigger's
    // flags and next check, every thread's current statement and per-statement values.
    void SyncMissionLogic(eSyncer& syncer);

    // The scene's hooks: the trigger pass, the "Helpers" and "Threads" blocks, the checksum.
    // Installed at start-up; tests install them again after clearing the scene's hooks.
    void InstallMissionServices();
}
