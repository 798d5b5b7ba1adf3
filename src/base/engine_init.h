#pragma once
// "core:init" and "core:done": bringing the engine up on "main_loop" between cmAppStarted(true) and
// the first frame, and taking it down after the last frame. Both are flat sequences of named steps
// in one fixed order; the order is the design. The kernel's own steps run here; a step that belongs
// to a subsystem above the kernel runs the function that subsystem installs under the step's name
// (SetEngineStep), and does nothing while none is installed, so the order holds as subsystems join.
// The game-data lists (load, unload, reload of the game's settings data) work the same way.
//
//     Core::SetEngineStep("io:init", [] { IO::Init(); });
//
// Everything runs on "main_loop".

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace Core
{
    // Step names in their order.
    const std::vector<std::string>& CoreInitSteps();
    const std::vector<std::string>& CoreDoneSteps();
    const std::vector<std::string>& LoadGameSettingsSteps();
    const std::vector<std::string>& UnloadGameSettingsSteps();
    const std::vector<std::string>& LoadGameDataSteps();
    const std::vector<std::string>& UnloadGameDataSteps();

    // Installs (or, with an empty function, removes) the work of a step of a subsystem above the
    // kernel. An unknown name is a programming error (fatal), so that a misspelt step cannot
    // silently drop out of start-up.
    void SetEngineStep(const std::string& name, std::function<void()> work);
    bool HasEngineStep(const std::string& name);
    // Sees every step name just before the step runs (tests record the order).
    void SetEngineStepObserver(std::function<void(const std::string&)> observer);

    // "core:init" and "core:done".
    void EngineInit();
    void EngineDone();

    void LoadGameSettings();
    void UnloadGameSettings();
    // Unload, load, then the actor components.
    void ReloadGameSettings();
    void LoadGameData();
    void UnloadGameData();
    // Unload, re-apply the mods, load.
    void ReloadGameData();
    // The registry from "/set/registry.reg", the command line, then cmRegistryInit: the step
    // "registry:load" (installed by the layer that owns the registry).
    void LoadRegistry();

    // Seconds since EngineInit began; 0 before.
    double ProcessUptime();
    void SetProcessStartTime(int64_t unixSeconds);
    // "Process is running for hh:mm:ss" (the hours wrap at 24).
    std::string ProcessUptimeText(double seconds);

    // The seven launch lines ("Launch information:", "CWD: ", "CMD: ", "CONFIG: ", "OS: ",
    // "CPU: ", "Memory: ").
    void LogLaunchInformation();
    // "%.2fM" above 1,048,575 bytes, "%.2fk" from 1,024, else "%llub".
    std::string MemorySizeText(uint64_t bytes);

    // What the splash window shows before mounting and before the engine proper starts.
    constexpr const char* kSplashMountingText = "Mounting resources...";
    constexpr const char* kSplashStartingText = "Starting engine...";

    // The splash window stays up at least this long after "core:init" began (only when a splash
    // window was started).
    constexpr double kSplashMinimumSeconds = 5.0;
}
