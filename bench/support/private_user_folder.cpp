// Benchmarks run the engine's real start-up, which writes game.log, the shader cache and settings
// into the user's folders. Like the test programs, every benchmark program points HOME, the XDG
// folders and TMPDIR into a temporary folder of its own before anything runs, and removes it at the
// end, so that measuring never touches the player's files.
#include "support/temp_tree.h"

namespace
{
    // Before main() and before the engine's own static initialisation reads any of the folders.
    __attribute__((constructor(101))) void EnterPrivateUserFolder() { KvTest::SetUpProcessTempDir(); }
    __attribute__((destructor(101))) void LeavePrivateUserFolder() { KvTest::TearDownProcessTempDir(); }
}
