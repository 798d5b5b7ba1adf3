#pragma once
// Numbered patches: zip packages F/1.pat, F/2.pat, ... each carrying replacement files and one
// block-text descriptor "*.patch":
//
//     {patch {id 2} {delete "set/old.set"} {delete "textures/unused/"} {remap "a.def" "b.def"}}
//
// ApplyPatches mounts them in ascending order over a key prefix and applies each descriptor right
// after its package ("id" must name the package's number; "delete" removes an entry, or a whole
// folder for a path ending in '/', and ignores missing ones; "remap" moves an entry and must find
// it). The first missing number ends the sequence. Descriptors are unregistered once applied.
//
// The game's own patches are trusted: a bad descriptor ends the program. Patches of mods and
// downloads (outside) are read in the reader's exception mode: a bad descriptor is reported with
// its file and line, the rest of that descriptor is skipped, and the next patch applies.

#include <string>

#include "io/resource_name.h"

namespace IO::Repository
{
    // Returns the number of patches found (applied or, from outside, skipped); limit -1 = no limit.
    int ApplyPatches(const eResourceName& folder, const std::string& keyPrefix, int limit, bool outside = false);
}
