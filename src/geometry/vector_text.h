// Vectors as message values: eFormat("%1%").Arg(GenericVec3{...}) writes "x y z" ("%g" each).
#pragma once

#include <string>

#include "geometry/vector.h"

std::string FormatValueText(const GenericVec2& v);
std::string FormatValueText(const GenericVec3& v);
