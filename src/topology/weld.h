// Welds that turn a marching-cubes triangle soup into a connected mesh.
//
// Both run in expected linear time through hashing and give exactly the results of their plain
// quadratic definitions.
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

// For every vertex r in index order, the first vertex s > r whose fastDistance to r is at most
// `tolerance`, as pairs (r, s) in order of r. Vertices with a non-finite coordinate never pair.
std::vector<std::pair<uint32_t, uint32_t>> findWeldPairs(std::span<const TGLCoord> positions,
                                                         float tolerance);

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
int32_t weldByDistance(TGeosphera& record, float tolerance);

} // namespace kerovan
