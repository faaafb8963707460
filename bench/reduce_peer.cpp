// The peer of `kerovan-cli reduce` in the whole-process benchmark: reads an OBJ with fast_obj,
// simplifies it with meshoptimizer to a triangle count and writes the triangles and the vertices
// they use as an OBJ. A benchmark tool only; never shipped.
//
//   reduce_peer IN.obj OUT.obj TRIANGLES
#include <meshoptimizer.h>

#include <cfloat>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fast_obj.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: reduce_peer IN.obj OUT.obj TRIANGLES\n");
    return 2;
  }
  fastObjMesh* mesh = fast_obj_read(argv[1]);
  if (!mesh) {
    std::fprintf(stderr, "reduce_peer: cannot read %s\n", argv[1]);
    return 1;
  }
  // Triangles only (the benchmark's models have nothing else); fast_obj's position 0 is a dummy,
  // which no face names.
  std::vector<unsigned> indices;
  indices.reserve(mesh->index_count);
  for (unsigned i = 0; i < mesh->index_count; ++i) indices.push_back(mesh->indices[i].p);
  const size_t vertices = mesh->position_count;
  const size_t target = size_t(std::strtoull(argv[3], nullptr, 10)) * 3;
  std::vector<unsigned> out(indices.size());
  out.resize(meshopt_simplify(out.data(), indices.data(), indices.size(), mesh->positions, vertices,
                              3 * sizeof(float), target, FLT_MAX, 0, nullptr));

  std::vector<unsigned> remap(vertices, ~0u);
  std::string text;
  char line[128];
  unsigned used = 0;
  for (unsigned& v : out) {
    if (remap[v] == ~0u) {
      remap[v] = ++used;
      const float* p = mesh->positions + 3 * size_t(v);
      text.append(line,
                  size_t(std::snprintf(line, sizeof line, "v %.6f %.6f %.6f\n", p[0], p[1], p[2])));
    }
    v = remap[v];
  }
  for (size_t t = 0; t < out.size(); t += 3)
    text.append(line, size_t(std::snprintf(line, sizeof line, "f %u %u %u\n", out[t], out[t + 1],
                                           out[t + 2])));
  fast_obj_destroy(mesh);
  std::FILE* f = std::fopen(argv[2], "wb");
  if (!f || std::fwrite(text.data(), 1, text.size(), f) != text.size() || std::fclose(f) != 0) {
    std::fprintf(stderr, "reduce_peer: cannot write %s\n", argv[2]);
    return 1;
  }
  std::printf("%zu triangles\n", out.size() / 3);
  return 0;
}
