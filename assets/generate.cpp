// Writes every data file the program reads from its own folder. Deterministic: the same build
// always writes the same bytes.
//
//   kerovan-assets OUTPUT_FOLDER
#include <cstdio>
#include <filesystem>
#include <string>

#include "io/atomic_file.h"
#include "io/model_writer.h"
#include "scene/geometry.h"
#include "shapes.h"

using namespace kerovan;
using namespace kerovan::assets;

namespace {

// A scene of one object holding the mesh, coloured `grey` per vertex.
Scene sceneOf(const Mesh& mesh, const std::string& name, float grey) {
  Scene scene;
  TGeosphera& r = scene.objects[0];
  r.Name = name;
  r.Vertices.assign(mesh.vertices.begin(), mesh.vertices.end());
  r.VertexCount = static_cast<int32_t>(mesh.vertices.size());
  r.Faces.assign(mesh.faces.begin(), mesh.faces.end());
  r.IndexCount = static_cast<int32_t>(mesh.faces.size());
  r.Colors.assign(r.Vertices.size(), TRGBA{grey, grey, grey, 1});
  r.UV.assign(r.Vertices.size(), TGLUV{});
  buildCornerTable(r, cornerWidth(r));
  allNormals(r);
  return scene;
}

// Base meshes carry the flat object colour as "cr/cg/cb/ca" lines after the centre line.
std::string withObjectColour(std::string text) {
  const size_t ce = text.find("\r\nce ");
  if (ce == std::string::npos) return text;
  const size_t lineEnd = text.find("\r\n", ce + 2);
  text.insert(lineEnd + 2, "cr 122\r\ncg 122\r\ncb 122\r\nca 178\r\n");
  return text;
}

bool save(const std::filesystem::path& folder, const char* name, const std::string& text) {
  if (auto error = writeFileAtomically(folder / name, text)) {
    std::fprintf(stderr, "kerovan-assets: %s\n", error->c_str());
    return false;
  }
  return true;
}

bool baseMesh(const std::filesystem::path& folder, const char* file, const Mesh& mesh,
              const std::string& group) {
  Scene scene = sceneOf(mesh, group, 0.8f);
  return save(folder, file, withObjectColour(modelText(scene, WriteMode::Met)));
}

// The rotate tool's handle: three rings told apart by vertex index. Ring A holds vertices
// 0..4607, ring B 4610..9215 and ring C 9217 onwards; 4608, 4609 and 9216 belong to no ring and are
// kept as unused points at the centre.
Mesh rotateHandle() {
  Mesh m = torus(0, 1.0f, 0.015f, 576, 8); // 4608 vertices
  Mesh spacer;
  spacer.vertices = {{0, 0, 0}, {0, 0, 0}};
  append(m, spacer);
  append(m, torus(1, 1.0f, 0.015f, 658, 7)); // 4606 vertices
  spacer.vertices = {{0, 0, 0}};
  append(m, spacer);
  append(m, torus(2, 1.0f, 0.015f, 576, 8));
  return m;
}

} // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: kerovan-assets OUTPUT_FOLDER\n");
    return 2;
  }
  const std::filesystem::path out = argv[1];
  std::error_code ec;
  std::filesystem::create_directories(out, ec);

  bool ok = true;
  ok &= baseMesh(out, "ball6.met", icosphere(4, 5.0f), "principal");
  ok &= baseMesh(out, "basegeosphere.met", icosphere(5, 5.0f), "principal");
  ok &= baseMesh(out, "basegeosphere1.met", icosphere(3, 0.5f), "principal");
  {
    Scene handle = sceneOf(rotateHandle(), "arcs", 0.5f);
    ok &= save(out, "arcs1.met", modelText(handle, WriteMode::Met));
  }
  return ok ? 0 : 1;
}
