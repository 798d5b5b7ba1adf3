#pragma once
// What the game plugs into the kernel's start-up and frame loop. Each subsystem joins here as it
// is built; until then the kernel's own start-up and two small stand-ins run:
// - the shutdown: cmQuit is answered by announcing the shutdown (cmShutdownStart,
//   cmShutdownFinish) and signalling the quit event;
// - the console: lines typed on standard input are run as console command lines on "main_loop"
//   (until the in-game console exists).

namespace App
{
    void InstallGameHooks();
}
