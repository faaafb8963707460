// PLY reading: ASCII, binary_little_endian and binary_big_endian, as scanners and other modelling
// programs write them.
//
// What is taken from the file:
// - the "vertex" element's x, y and z (any numeric type); its red, green and blue, when all three
//   are there, become the vertex colours (integer types scaled by their largest value, so uchar
//   255 is 1.0; float types as they are; alpha is read past, colours get alpha 1 as every other
//   model read gives them);
// - the "face" element's "vertex_indices" (or "vertex_index") list of integer indices; a polygon
//   of n corners becomes the fan (c1, ck-1, ck), k = 3 .. n, as OBJ faces do, and the object is a
//   quad mesh only when every face has four corners.
// Every other property (normals included: they are computed from the mesh) and every other element
// is read past by its declared types.
//
// Refused, with the reason: a header that is not PLY, an unknown format or type, a header without
// "end_header", element counts the bytes after the header cannot hold, data that ends early, a
// face with fewer than three corners, an index outside the vertices, ASCII numbers that do not
// parse or do not fit their declared type, and positions or colours that are not finite numbers
// (NaN, infinity, or a double past the float range).
#pragma once

#include <string_view>

#include "io/exchange_reader.h"

namespace kerovan {

// Parses PLY bytes into one group (see exchange_reader.h).
MeshParse parsePly(std::string_view bytes);

} // namespace kerovan
