// Welds that turn a marching-cubes triangle soup into a connected mesh.
//
// Both run in expected linear time through hashing, in parallel, and give exactly the results of
// their plain quadratic definitions whatever the number of threads.
#pragma once

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "scene/types.h"

namespace kerovan {

// Weld by exact position over plain arrays. `corners[c]` names the vertex of corner c; vertices
// are visited in corner order and every position seen for the first time becomes the next output
// vertex (positions compare by value: 0 and -0 are the same). Rewrites `corners` to the output
// numbering and returns, for each output vertex, the input vertex it was copied from.
std::vector<uint32_t> weldExactIndices(std::span<const TGLCoord> positions,
                                       std::span<uint32_t> corners);

// The tolerance of a pair of vertices: `tolerance`, or `floatSteps` float steps at the larger
// coordinate magnitude of the two (max |x|, |y|, |z|) when that is wider. Surfaces far from the
// origin carry rounding errors of a float step or two in their coordinates, which a fixed
// tolerance no longer covers once one step exceeds it (from 16 on for 1e-6).
float weldTolerance(const TGLCoord& a, const TGLCoord& b, float tolerance, float floatSteps);

// For every vertex r in index order, the first vertex s > r whose fastDistance to r is at most
// weldTolerance(r, s, tolerance, floatSteps), as pairs (r, s) in order of r. Vertices with a
// non-finite coordinate never pair; nothing pairs when `tolerance` is not above 0, nor when the
// widest tolerance (that of the largest coordinate) overflows. Runs in parallel with the same
// result on any number of threads. Cost: expected linear while that widest tolerance is small
// against the spacing of the vertices.
std::vector<std::pair<uint32_t, uint32_t>> findWeldPairs(std::span<const TGLCoord> positions,
                                                         float tolerance, float floatSteps = 0);

// Redirects every corner that names the second vertex of a pair to the first vertex of the first
// pair (in list order) with that second vertex. One step: a redirected corner is not followed
// further. Returns the number of corners changed.
size_t redirectWeldedCorners(std::span<const std::pair<uint32_t, uint32_t>> pairs,
                             std::span<uint32_t> corners);

// The record forms used by sketch conversion. The record holds a soup: its vertices listed in
// corner order (VertexCount entries in Vertices and Colors, IndexCount corners).
//
// weldByExactPosition keeps one vertex per distinct position with its first colour; reference
// positions equal positions; UV, VertexState, Normals and StateSpare are reset to zeros of the new
// length; the valence and corner width are recomputed (the corner table is left to the caller).
// Returns the new vertex count.
int32_t weldByExactPosition(TGeosphera& record);

// Finds the pairs of findWeldPairs and redirects the faces; the redirected vertices stay in the
// arrays, used by no face. Returns the number of pairs.
int32_t weldByDistance(TGeosphera& record, float tolerance, float floatSteps = 0);

} // namespace kerovan
