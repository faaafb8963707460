// Writes every data file the program reads from its own folder. Deterministic: the same build
// always writes the same bytes.
//
//   kerovan-assets OUTPUT_FOLDER
#include <array>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <tbb/parallel_for.h>

#include "figures.h"
#include "io/atomic_file.h"
#include "io/image_bmp.h"
#include "io/image_jpeg.h"
#include "io/image_png.h"
#include "io/image_tga.h"
#include "io/model_writer.h"
#include "pictures.h"
#include "raster.h"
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

bool save(const std::filesystem::path& folder, const std::string& name, const std::string& bytes) {
  if (bytes.empty()) {
    std::fprintf(stderr, "kerovan-assets: could not encode %s\n", name.c_str());
    return false;
  }
  if (auto error = writeFileAtomically(folder / name, bytes, false)) {
    std::fprintf(stderr, "kerovan-assets: %s\n", error->c_str());
    return false;
  }
  return true;
}

std::string baseMeshText(const Mesh& mesh, const std::string& group) {
  Scene scene = sceneOf(mesh, group, 0.8f);
  return withObjectColour(modelText(scene, WriteMode::Met));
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

// A base mesh of the Start Mesh or Add Object panel with its preview picture.
struct Figure {
  const char* file;
  const char* preview; // nullptr: none
  Mesh (*make)();
  float yaw, pitch; // the preview's view, in degrees (front three-quarter: 35, 12)
  Mesh mesh;
};

Mesh geosphere() {
  return icosphere(5, 5.0f);
}

constexpr int kPreviewSize = 256;
constexpr int kJpegQuality = 92;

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
  ok &= save(out, "ball6.met", baseMeshText(icosphere(4, 5.0f), "principal"));
  ok &= save(out, "basegeosphere1.met", baseMeshText(icosphere(3, 0.5f), "principal"));
  {
    Scene handle = sceneOf(rotateHandle(), "arcs", 0.5f);
    ok &= save(out, "arcs1.met", modelText(handle, WriteMode::Met));
  }

  // The figures are independent of each other; each is deterministic on its own.
  std::array<Figure, 8> figures = {{
      {"basegeosphere.met", "ballbase.jpg", geosphere, 35, 12, {}},
      {"basebodyman.met", "manbase.jpg", manBody, 35, 12, {}},
      {"basewoman.met", "womanbase.jpg", womanHead, 35, 12, {}},
      {"baseheadman.met", "manheadbase.jpg", manHead, 35, 12, {}},
      {"baseheadet.met", "etheadbase.jpg", alienHead, 35, 12, {}},
      {"basetrex.met", "dinobase.jpg", tyrannosaurus, 35, 12, {}},
      // The dental arches are seen three-quarter from their biting side, so that the whole
      // horseshoe and its teeth show: the upper one from below, the lower one from above.
      {"maxisup.met", "teethbasesup.jpg", upperDentalArch, 35, -50, {}},
      {"maxinf.met", "teethbaseinf.jpg", lowerDentalArch, 35, 50, {}},
  }};
  tbb::parallel_for(
      size_t(0), figures.size(), [&](size_t i) { figures[i].mesh = figures[i].make(); },
      tbb::simple_partitioner());
  const Mesh* heroMesh = nullptr;
  for (const Figure& f : figures) {
    ok &= save(out, f.file, baseMeshText(f.mesh, "principal"));
    const Picture preview = renderPreview(f.mesh, kPreviewSize, kPreviewSize, f.yaw, f.pitch);
    ok &= save(out, f.preview, encodeJpeg(preview, kJpegQuality));
    if (f.make == manHead) heroMesh = &f.mesh;
  }
  // The program's artwork shows the man's head.
  auto hero = [&](int size) { return renderPreview(*heroMesh, size, size, 35, 12); };

  for (const NamedPicture& p : brushImages()) ok &= save(out, p.file, encodeTga(p.picture));
  ok &= save(out, "circ0.bmp", encodeBmp(defaultTexture()));
  for (const NamedPicture& p : stampImages()) ok &= save(out, p.file, encodeBmp(p.picture));
  for (const NamedPicture& p : cubeMapFaces(256))
    ok &= save(out, p.file, encodeJpeg(p.picture, kJpegQuality));
  for (const NamedPicture& p : matcapImages(256)) ok &= save(out, p.file, encodePng(p.picture));

  ok &= save(out, "splash.jpg", encodeJpeg(splashPicture(hero(300)), kJpegQuality));
  ok &= save(out, "about.jpg", encodeJpeg(aboutPicture(hero(270)), kJpegQuality));
  for (const NamedPicture& p : cursorImages()) ok &= save(out, p.file, encodePng(p.picture));
  ok &= save(out, "kerovan.png", encodePng(programIcon()));
  ok &= save(out, "wizard_big.jpg", encodeJpeg(wizardBigPicture(hero(150)), kJpegQuality));
  ok &= save(out, "wizard_small.jpg", encodeJpeg(wizardSmallPicture(), kJpegQuality));
  ok &= save(out, "license.rtf", licenceRtf());
  return ok ? 0 : 1;
}
