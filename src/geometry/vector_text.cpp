#include "geometry/vector_text.h"

#include "text/conversions.h"

std::string FormatValueText(const GenericVec2& v) { return Vector2Text(v.x, v.y); }
std::string FormatValueText(const GenericVec3& v) { return Vector3Text(v.x, v.y, v.z); }
