// The executable's entry: it only hands over to the engine.
#include "app/game_hooks.h"
#include "base/app_main.h"

int main(int argc, char** argv)
{
    App::InstallGameHooks();
    Core::AppMain(argc, argv);
    return 0;
}
