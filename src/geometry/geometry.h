// Geometry: the math every area shares and the shapes the battle is made of.
//
// - vector.h, matrix.h, box.h: two- and three-float vectors, placements (rows X, Y, Z, origin;
//   row-vector convention), 4x4 matrices, axis-aligned boxes, planes, ray-box clips, 2-D segments.
// - bounding_object.h: the bounding areas (ground-plane prisms) and volumes of entities, zones and
//   colliders; bounding_loader.h reads them from block text; bounding_intersect.h tests pairs of
//   them and measures areas; dynamic_volume.h places swept-sphere volumes around a frame.
// - polygon.h (convex polygons and their closest-feature walks), primitive_distance.h (swept-sphere
//   core distances), geometric_queries.h (feature records, triangles, solvers), csg.h (signed
//   distance solids and plane trees), shape_fitting.h, ballistics.h, view_frustum.h (culling),
//   shape_area.h (outlines drawn through the renderer's sink).
//
// Everything here is deterministic float arithmetic in a fixed order: the simulation runs it on
// several worker threads and every machine of a battle must get the same bits. No routine keeps
// results in shared storage; objects are used by one thread at a time, read-only data (built
// polygons, plane trees, frustums) by any number. Random points draw from the calling thread's
// current generator in a fixed order. Unsupported pairs and malformed data end the program
// through FatalError (APP_ERROR), data errors of outside content go to the reader's error mode.
#pragma once

#include "geometry/ballistics.h"
#include "geometry/bounding_intersect.h"
#include "geometry/bounding_loader.h"
#include "geometry/bounding_object.h"
#include "geometry/box.h"
#include "geometry/csg.h"
#include "geometry/dynamic_volume.h"
#include "geometry/geometric_queries.h"
#include "geometry/matrix.h"
#include "geometry/polygon.h"
#include "geometry/primitive_distance.h"
#include "geometry/shape_area.h"
#include "geometry/shape_fitting.h"
#include "geometry/vector.h"
#include "geometry/view_frustum.h"
