// The console command "s_version": the version block of the running build. It is registered here,
// the first layer that has both the console commands and the localised product name.
#include "base/version.h"
#include "data/active_template.h"

namespace
{
    void VersionCommandPrint(ActiveTemplate::eArgs&)
    {
        Core::PrintVersion();
    }

    const ActiveTemplate::eAtomRegistration versionCommandAtom("s_version", &VersionCommandPrint, "get version of product");
}
