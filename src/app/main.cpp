// The executable's entry: it chooses the window system and hands over to the engine.
#include "app/game_hooks.h"
#include "base/app_main.h"
#include "base/game_folders.h"
#include "device/sdl_window_backend.h"
#include "platform/window_backend.h"

#include <cstdio>
#include <cstring>
#include <memory>

int main(int argc, char** argv)
{
    // Without a resource tree there is no game to start: the player's mistake, not a crash.
    if (std::string problem = Core::ResourceTreeProblem(); !problem.empty())
    {
        std::fprintf(stderr, "%s\n", problem.c_str());
        return 1;
    }
    // A desktop run gets a window when there is a display to put it on; "-headless WxH" (servers,
    // tests) or no display keeps the window-less backend and its virtual display.
    bool headless = false;
    for (int i = 1; i < argc; ++i)
        headless = headless || (argv[i] && std::strcmp(argv[i], "-headless") == 0);
    if (!headless && Device::eSdlWindowBackend::VideoAvailable())
        Device::SetWindowBackend(std::make_unique<Device::eSdlWindowBackend>());
    App::InstallGameHooks();
    Core::AppMain(argc, argv);
    return 0;
}
