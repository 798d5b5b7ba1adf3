#include "io/io_init.h"

#include <atomic>
#include <cstdlib>

#include "core/debug_print.h"
#include "base/game_folders.h"
#include "base/version.h"
#include "io/mount.h"
#include "io/repository.h"
#include "io/resource_name.h"
#include "io/system.h"

namespace IoInitDetail
{
    std::atomic<int> localizationMode{0};
    std::atomic<int> patchCount{0};

    void MountBase()
    {
        DebugPrint("IO::ModuleDirectory = %s", IO::ModuleDirectory().c_str());
        DebugPrint("IO::CurrentDirectory = %s", IO::CurrentDirectory().c_str());
        DebugPrint("IO::BaseDirectory = %s", IO::BaseDirectory().c_str());
        DebugPrint("IO::UserDirectory = %s", IO::UserDirectory().c_str());
        int applied = IO::Repository::Mount(eResourceName(IO::BaseDirectory()), -1, false);
        patchCount = applied;
        Core::SetBuildNumber(applied);
    }
}

namespace IO
{
    int LocalizationMode() { return IoInitDetail::localizationMode; }
    void SetLocalizationMode(int mode) { IoInitDetail::localizationMode = mode; }
    int PatchCount() { return IoInitDetail::patchCount; }

    std::string ModuleDirectory() { return Core::ModuleDirectory(); }
    std::string CurrentDirectory() { return Core::CurrentWorkingDirectory(); }
    std::string BaseDirectory() { return BaseRoot(); }
    std::string UserDirectory() { return UserRoot(); }

    void Init()
    {
        // Files extracted from packages must not outlive the process, even when it ends without
        // reaching IO::Done.
        static const bool cleanAtExit = std::atexit([] { System::CleanTempFolder(); }) == 0;
        (void)cleanAtExit;
        IoInitDetail::MountBase();
    }

    void Remount()
    {
        Repository::Remove(eResourceName("/"));
        IoInitDetail::MountBase();
    }

    void Done()
    {
        Repository::ReleaseAllResources();
        Repository::Clear();
        System::CleanTempFolder();
    }
}
