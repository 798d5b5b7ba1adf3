#include "data/engine_start.h"

#include "base/app_events.h"
#include "base/console_writer.h"
#include "base/engine_init.h"
#include "base/fatal_error.h"
#include "base/game_folders.h"
#include "data/active_template.h"
#include "data/patch.h"
#include "data/registry.h"
#include "io/io_init.h"
#include "io/mount.h"
#include "io/repository.h"
#include "io/resource_name.h"
#include "platform/known_folders.h"

#include <strings.h>

namespace EngineStart
{
    namespace EngineStartDetail
    {
        bool StartsWithFolder(const std::string& path, const std::string& folder)
        {
            return !folder.empty() && path.size() >= folder.size() && strncasecmp(path.c_str(), folder.c_str(), folder.size()) == 0;
        }

        // Inside a root, but not in its mod folders.
        bool InsideOwnFolder(const std::string& path, const std::string& root)
        {
            if (!StartsWithFolder(path, root))
                return false;
            std::string rest = path.substr(root.size());
            return !StartsWithFolder(rest, "mods/") && !StartsWithFolder(rest, "workshop/");
        }

        // s_select "path_begin" ["path_end"]: the reader still stands on the command's name.
        void SelectCommand(ActiveTemplate::eArgs& args)
        {
            std::string begin;
            std::string end;
            args.Next();
            if (args.Kind() != ActiveTemplate::eArgs::END)
            {
                begin = args.GetString();
                args.Next();
                if (args.Kind() != ActiveTemplate::eArgs::END)
                {
                    end = args.GetString();
                    args.Next();
                }
            }
            if (!args.Error().empty() || !args.ExpectEnd())
                return;
            for (const std::string& line : SelectResources(begin, end))
                Console::eWriter(Console::e_debug) << line;
        }

        void TimeCommand(ActiveTemplate::eArgs&) { Console::eWriter(Console::e_message) << Core::ProcessUptimeText(Core::ProcessUptime()); }

        const ActiveTemplate::eAtomRegistration selectAtom("s_select", &SelectCommand, "s_select \"path_begin\" [\"path_end\"] - display repository resources");
        const ActiveTemplate::eAtomRegistration timeAtom("s_time", &TimeCommand, "");
    }

    void LoadRegistry(const std::vector<std::string>& words)
    {
        eRegistry::Load("/set/registry.reg");
        const std::string module = Core::ModulePath();
        eRegistry::FillCommandLine("cmdline", '-', module, words);
        eRegistry::FillCommandLine("steamcmdline", '+', module, words);
        Events::cmRegistryInit event;
        SendEvent(event);
    }

    bool IsGameOrUserResource(const std::string& resourceName)
    {
        eResourceName name = eResourceName::Normalized(resourceName);
        std::string path = IO::Repository::StoragePath(name);
        if (path.empty())
            path = IO::Repository::DiskPath(name).Path();
        if (path.empty())
            return false;
        return EngineStartDetail::InsideOwnFolder(path, IO::BaseRoot()) || EngineStartDetail::InsideOwnFolder(path, IO::UserRoot());
    }

    bool RunStartupScript(const std::string& name)
    {
        for (const std::string& candidate : {"/" + name, "/at/" + name})
        {
            if (!IO::Repository::Exists(eResourceName::Normalized(candidate)))
                continue;
            if (!IsGameOrUserResource(candidate))
            {
                KV_WARNING("Start-up script " + candidate + " does not come from the game or user folder and is not run");
                return false;
            }
            return ActiveTemplate::ExecFile(candidate);
        }
        return false;
    }

    std::vector<std::string> SelectResources(std::string pathBegin, const std::string& pathEnd)
    {
        std::vector<std::string> lines;
        if (pathBegin.empty())
            return lines;
        if (pathBegin[0] != '/')
            pathBegin = "/" + pathBegin;   // not insert(0, ...): GCC 12 warns falsely of overlap there
        lines.push_back("Select " + pathBegin + " " + pathEnd);
        IO::Repository::eEnumerator found(eResourceName::Normalized(pathBegin), eResourceName::Normalized(pathEnd).Path());
        for (; found.Found(); found.Next())
            lines.push_back(found.Name().Path());
        return lines;
    }

    void InstallEngineStart()
    {
        IO::Repository::SetPatchStep(&IO::Repository::ApplyPatches);
        Core::SetEngineStep("io:init", [] { IO::Init(); });
        Core::SetEngineStep("io:done", [] { IO::Done(); });
        Core::SetEngineStep("registry:load", [] { LoadRegistry(eRegistry::SplitCommandLine(Platform::CommandLineText())); });
        Core::SetEngineStep("registry:clear", [] { eRegistry::Root().Clear(); });
        Core::SetEngineStep("exec:initialize.at", [] { RunStartupScript("initialize.at"); });
        Core::SetEngineStep("exec:startup.at", [] { RunStartupScript("startup.at"); });
    }
}
