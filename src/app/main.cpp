// The executable's entry: it only hands over to the engine.
#include "app/game_hooks.h"
#include "base/app_main.h"
#include "base/game_folders.h"

#include <cstdio>

int main(int argc, char** argv)
{
    // Without a resource tree there is no game to start: the player's mistake, not a crash.
    if (std::string problem = Core::ResourceTreeProblem(); !problem.empty())
    {
        std::fprintf(stderr, "%s\n", problem.c_str());
        return 1;
    }
    App::InstallGameHooks();
    Core::AppMain(argc, argv);
    return 0;
}
