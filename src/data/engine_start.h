#pragma once
// The start-up steps of the file system, the registry and the console scripts, installed into the
// kernel's fixed "core:init"/"core:done" order (base/engine_init.h) by InstallEngineStart:
//   "io:init" / "io:done"            mount and release the resource tree (IO::Init / IO::Done)
//   "registry:load"                  "/set/registry.reg", then the command line into "cmdline"
//                                    ('-' switches) and "steamcmdline" ('+' switches), then
//                                    cmRegistryInit
//   "registry:clear"                 the registry root emptied at the end
//   "exec:initialize.at", "exec:startup.at"
//                                    the console scripts, run only when they come from the base
//                                    game's or the user's folder: a mod cannot slip commands into
//                                    start-up. A missing script is no error.
// It also registers the engine core's console commands "s_select" and "s_time".

#include <string>
#include <vector>

namespace EngineStart
{
    void InstallEngineStart();

    // The registry file and both command-line keys, given the words of the command line after the
    // program name (tests pass their own words; start-up passes the process's).
    void LoadRegistry(const std::vector<std::string>& commandLineWords);

    // Whether a resource comes from the base game's or the user's own folder (not from a mod).
    bool IsGameOrUserResource(const std::string& resourceName);
    // Runs a start-up script found as "/<name>" or "/at/<name>"; false when none ran.
    bool RunStartupScript(const std::string& name);

    // The console command handlers' work ("s_select" path_begin [path_end]): the lines written.
    std::vector<std::string> SelectResources(std::string pathBegin, const std::string& pathEnd);
}
