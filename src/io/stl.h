// STL: triangle soups, binary and ASCII, read and written.
//
// STL stores every triangle with its own three corner positions, so a model read from it would
// fall apart into loose triangles. The reader welds corners whose positions are the same bits
// (−0 and +0 count as one) into one vertex, vertices numbered in the order they first appear; the
// facet normals of the file are not used (normals are computed from the mesh). A corner that is
// not a finite position (NaN or infinity) refuses the file.
//
// A file is ASCII when it begins with "solid" (after white space), is not exactly the size a
// binary file of its declared triangle count would have, and reads as ASCII (binary headers often
// begin with "solid" too); anything else is binary: an 80-byte header, a little-endian 32-bit
// triangle count, then 50 bytes per triangle. Bytes after the last declared triangle are ignored.
// A file refused both ways gets the ASCII reason.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "io/exchange_reader.h"
#include "io/model_writer.h"

namespace kerovan {

enum class StlEncoding { Binary, Ascii };

// Parses STL bytes into one group of welded vertices and triangles (see exchange_reader.h).
MeshParse parseStl(std::string_view bytes);

// The STL of every object of the scene, one solid: each object's `Vertices` as they are (no
// offset, rotation or scale), its triangles in order, a facet normal computed from the corners.
// ASCII numbers are written in the shortest form that reads back to the same float, so both
// encodings give the positions back bit for bit.
std::string stlBytes(const Scene& scene, StlEncoding encoding);

// Writes stlBytes to `path` through a temporary file, as the other writers do. Object 0 without
// vertices gives "Scene don't have elements to save." and writes nothing; so does a corner that is
// not a finite position, with nonFiniteText().
WriteResult writeStl(const Scene& scene, const std::filesystem::path& path, StlEncoding encoding);

} // namespace kerovan
