// Wrapping point sets in simple shapes (circle, sphere, capsule, oriented box via FitObb2) and
// the rotations this needs, in the engine's row-vector convention. An entity computes its ground
// footprint with these from the points of its volumes.
#pragma once

#include <span>

#include "geometry/bounding_object.h"
#include "geometry/matrix.h"

// Every point replaced by its image under the inverse of the placement; the points stay as they
// are when the placement cannot be inverted.
void TransformPointsToLocal(std::span<GenericVec3> points, const Matrix4x3& placement);
// The box of the points; an empty list gives the empty box at the origin.
void BoundsOfPoints(std::span<const GenericVec3> points, Box3& out);
float MaxHorizontalRadius(std::span<const GenericVec3> points);
// Centre the mean, radius the largest distance from it; returns the circle's area. An empty list
// gives the zero circle.
float FitCircle(std::span<const GenericVec3> points, eBoundingCircle2& out);
// Returns the sphere's volume.
float FitSphere(std::span<const GenericVec3> points, GenericVec3& center, float& radius);
// A capsule along the unit axis around the points; returns its volume.
float FitCapsuleAlongAxis(std::span<const GenericVec3> points, const GenericVec3& axis, GenericVec3& end1,
                          GenericVec3& end2, float& radius);
// [min, max] of p.a and of a.y*p.x - a.x*p.y; both (0, 0) for an empty list.
void ProjectedRanges2(std::span<const GenericVec2> points, const GenericVec2& axis, float along[2], float across[2]);
Matrix4x3 RotationFromAxisAngle(const GenericVec3& axis, float angle);
// The rotation turning a into b (a * M = b).
Matrix4x3 RotationBetween(const GenericVec3& a, const GenericVec3& b);
