// Reading bounding objects from the block text of definition files, for example
//     {Circle2 {Center 10 20} {Radius 5}}
// The caller has consumed the object's "{" and its first word (the kind word, current token);
// the loader reads the item blocks and leaves the closing "}" to the caller. Kind words and item
// keywords are matched without regard to case; items may come in any order, and items not given
// keep their defaults. Malformed data ends the program, or throws the reader's data error when
// the reader reads outside content (exception mode).
#pragma once

#include <memory>

#include "geometry/bounding_object.h"

class eSDLReader;

std::unique_ptr<eBoundingObject> LoadBoundingObject(eSDLReader& reader);
std::unique_ptr<eBoundingArea> LoadBoundingArea(eSDLReader& reader);
std::unique_ptr<eBoundingVolume> LoadBoundingVolume(eSDLReader& reader);
// The type code of the reader's current word, or 0 when it is no kind word.
int ReadBoundingKind(eSDLReader& reader);
