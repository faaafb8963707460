// Voxel remesh: every shape comes back closed, manifold, of the genus of its volume and within a
// voxel of the input; unions, differences, open and self-intersecting input; colours; the voxel
// size's errors; cancelling.
#include <gtest/gtest.h>

#include <tbb/global_control.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "scene/scene.h"
#include "test_support.h"
#include "topology/voxel_remesh.h"
#include "voxel_shapes.h"

using namespace kerovan;
using namespace kerovan::test;

namespace {

double length(double x, double y, double z) {
  return std::sqrt(x * x + y * y + z * z);
}

// Distance from p to the segment-free figure-eight curve, by dense sampling.
double figureEightCurveDistance(const TGLCoord& p) {
  double best = HUGE_VAL;
  for (int i = 0; i < 2000; ++i) {
    const TGLCoord c = figureEightPoint(2 * std::numbers::pi * i / 2000);
    best = std::min(best, length(p.x - c.x, p.y - c.y, p.z - c.z));
  }
  return best;
}

struct ShapeCase {
  std::string name;
  std::function<std::vector<TGeosphera>()> make; // the inputs; the last is carved when `carve`
  bool carve;
  float voxel;
  int components;
  int genus;
  // Distance from a point to the surface of the expected volume.
  std::function<double(const TGLCoord&)> surfaceDistance;
  // Most the share of angles under 10 degrees may be.
  double sharpShare = 0.001;
  double volume = 0; // of the expected solid, when checked
};

// Distance to the surface of the half ball of radius 1 over z = 0: its dome and its flat disc.
double halfBallDistance(const TGLCoord& p) {
  const double r = std::hypot(p.x, p.y);
  const double dome = p.z >= 0 ? std::fabs(length(p.x, p.y, p.z) - 1) : std::hypot(r - 1, p.z);
  const double disc = r <= 1 ? std::fabs(p.z) : std::hypot(r - 1, p.z);
  return std::min(dome, disc);
}

double sphereDistance(const TGLCoord& p, TGLCoord c, double r) {
  return std::fabs(length(p.x - c.x, p.y - c.y, p.z - c.z) - r);
}

double boxSigned(const TGLCoord& p, double half) {
  const double qx = std::fabs(p.x) - half, qy = std::fabs(p.y) - half, qz = std::fabs(p.z) - half;
  const double outside = length(std::max(qx, 0.0), std::max(qy, 0.0), std::max(qz, 0.0));
  return outside + std::min(std::max(qx, std::max(qy, qz)), 0.0);
}

double cylinderSigned(const TGLCoord& p, double r, double half) {
  const double dr = std::hypot(p.x, p.y) - r, dz = std::fabs(p.z) - half;
  return std::min(std::max(dr, dz), 0.0) + std::hypot(std::max(dr, 0.0), std::max(dz, 0.0));
}

std::vector<ShapeCase> shapeCases() {
  return {
      {"sphere",
       [] {
         return std::vector{sphereShape({0, 0, 0}, 1)};
       },
       false, 0.05f, 1, 0,
       [](const TGLCoord& p) {
         return sphereDistance(p, {0, 0, 0}, 1);
       },
       0.001, 4 * std::numbers::pi / 3},
      {"torus", [] { return std::vector{torusShape(1, 0.35)}; }, false, 0.05f, 1, 1,
       [](const TGLCoord& p) {
         return std::fabs(std::hypot(std::hypot(p.x, p.y) - 1, double(p.z)) - 0.35);
       }},
      {"two overlapping spheres",
       [] {
         return std::vector{sphereShape({-0.5f, 0, 0}, 1), sphereShape({0.5f, 0, 0}, 1)};
       },
       false, 0.05f, 1, 0,
       [](const TGLCoord& p) {
         const double a = length(p.x + 0.5, p.y, p.z) - 1, b = length(p.x - 0.5, p.y, p.z) - 1;
         return std::fabs(std::min(a, b));
       }},
      {"two apart spheres stay two parts",
       [] {
         return std::vector{sphereShape({-1.5f, 0, 0}, 1), sphereShape({1.5f, 0, 0}, 1)};
       },
       false, 0.05f, 2, 0,
       [](const TGLCoord& p) {
         const double a = length(p.x + 1.5, p.y, p.z) - 1, b = length(p.x - 1.5, p.y, p.z) - 1;
         return std::fabs(std::min(a, b));
       }},
      {"cube minus cylinder",
       [] {
         return std::vector{boxShape(1), cylinderShape(0.4, 1.5)};
       },
       true, 0.05f, 1, 1,
       [](const TGLCoord& p) {
         return std::fabs(std::max(boxSigned(p, 1), -cylinderSigned(p, 0.4, 1.5)));
       }},
      // The sphere puts the grid's corner planes at x, y = +-0.4 and z = +-1.5: the cylinder's
      // caps lie in planes of corners and its sides touch lines of them.
      {"cylinder on the grid's planes beside a sphere",
       [] {
         std::vector<TGeosphera> m{sphereShape({-3, -3, -3}, 0.525), cylinderShape(0.4, 1.5)};
         return m;
       },
       false, 0.05f, 2, 0,
       [](const TGLCoord& p) {
         return std::min(sphereDistance(p, {-3, -3, -3}, 0.525),
                         std::fabs(cylinderSigned(p, 0.4, 1.5)));
       },
       // Corners lying on the surface draw the crossings of their edges onto themselves.
       0.02},
      {"open hemisphere",
       [] {
         return std::vector{sphereShape({0, 0, 0}, 1, 96, 48, true)};
       },
       false, 0.05f, 1, 0, halfBallDistance, 0.001, 2 * std::numbers::pi / 3},
      {"self-intersecting figure eight", [] { return std::vector{figureEightShape(0.2)}; }, false,
       0.04f, 1, 2,
       [](const TGLCoord& p) {
         // Inside the union of the tube the surface is the nearest part of the tube.
         return std::fabs(figureEightCurveDistance(p) - 0.2);
       }},
  };
}

// Share of the triangles' angles under 10 degrees.
double shareOfSharpAngles(const TGeosphera& m) {
  size_t sharp = 0;
  for (size_t t = 0; t < m.Faces.size(); t += 3)
    for (int c = 0; c < 3; ++c) {
      const TGLCoord& p = m.Vertices[m.Faces[t + size_t(c)]];
      const TGLCoord& q = m.Vertices[m.Faces[t + size_t((c + 1) % 3)]];
      const TGLCoord& r = m.Vertices[m.Faces[t + size_t((c + 2) % 3)]];
      const double ux = q.x - p.x, uy = q.y - p.y, uz = q.z - p.z;
      const double vx = r.x - p.x, vy = r.y - p.y, vz = r.z - p.z;
      const double cosine =
          (ux * vx + uy * vy + uz * vz) / (length(ux, uy, uz) * length(vx, vy, vz));
      if (!(cosine < std::cos(10 * std::numbers::pi / 180))) ++sharp;
    }
  return m.Faces.empty() ? 0 : double(sharp) / double(m.Faces.size());
}

std::vector<VoxelInput> inputsOf(const std::vector<TGeosphera>& meshes, bool carve) {
  std::vector<VoxelInput> inputs;
  for (size_t i = 0; i < meshes.size(); ++i) {
    VoxelInput in;
    in.mesh = &meshes[i];
    in.subtract = carve && i + 1 == meshes.size();
    inputs.push_back(in);
  }
  return inputs;
}

TEST(VoxelRemesh, EveryShapeComesBackClosedManifoldOfItsGenusWithinAVoxel) {
  for (const ShapeCase& shape : shapeCases()) {
    SCOPED_TRACE(shape.name);
    const std::vector<TGeosphera> meshes = shape.make();
    const std::vector<VoxelInput> inputs = inputsOf(meshes, shape.carve);
    const VoxelRemeshResult r = voxelRemesh(inputs, {shape.voxel, false});
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_EQ(checkConsistency(r.mesh), "");
    EXPECT_EQ(r.mesh.FaceKind, kTriangleMesh);
    const MeshTopology topo = meshTopology(r.mesh);
    EXPECT_TRUE(topo.closed) << topo.problem;
    EXPECT_TRUE(topo.manifoldFans) << topo.problem;
    EXPECT_EQ(topo.components, shape.components);
    EXPECT_EQ(topo.genus, shape.genus);
    double worst = 0;
    for (const TGLCoord& v : r.mesh.Vertices) worst = std::max(worst, shape.surfaceDistance(v));
    EXPECT_LE(worst, shape.voxel) << "farthest vertex from the surface";
    EXPECT_GT(signedVolume(r.mesh), 0) << "triangles face outwards";
    // Quads of the volume cut along their shorter diagonal: no slivers.
    EXPECT_LE(shareOfSharpAngles(r.mesh), shape.sharpShare);
    if (shape.volume > 0) {
      EXPECT_NEAR(signedVolume(r.mesh), shape.volume, 0.02 * shape.volume);
    }
  }
}

// An open shell is filled by its winding number whichever way it faces, also when it carves; a
// flat sheet, which encloses nothing, still gives a thin closed slab.
TEST(VoxelRemesh, OpenShellsAreFilledAsSolids) {
  TGeosphera inward = sphereShape({0, 0, 0}, 1, 96, 48, true);
  for (size_t t = 0; t < inward.Faces.size(); t += 3)
    std::swap(inward.Faces[t + 1], inward.Faces[t + 2]);
  TGeosphera sheet;
  const int n = 20;
  for (int j = 0; j <= n; ++j)
    for (int i = 0; i <= n; ++i)
      sheet.Vertices.push_back({float(i) / n - 0.5f, float(j) / n - 0.5f, 0.013f});
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      const uint32_t a = uint32_t(j * (n + 1) + i), b = a + 1, c = a + uint32_t(n + 1), d = c + 1;
      addTriangle(sheet, a, b, d);
      addTriangle(sheet, a, d, c);
    }
  finishShape(sheet);
  const TGeosphera box = boxShape(1), dome = sphereShape({0, 0, 0}, 0.6, 96, 48, true);
  // The dome turned upside down with its rim on the box's top face.
  VoxelInput carved{&dome};
  carved.toTarget = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 0, 0, 1, 1};
  carved.subtract = true;
  const double halfBall = 2 * std::numbers::pi / 3;
  const float voxel = 0.05f;
  const TGeosphera fine = sphereShape({0, 0, 0}, 1, 256, 128, true);
  struct Case {
    const char* name;
    std::vector<VoxelInput> inputs;
    double volume;
    double within;
    float voxel = 0.05f;
  } cases[] = {
      {"hemisphere facing in", {{&inward}}, halfBall, 0.02 * halfBall},
      {"box minus an open dome", {{&box}, carved}, 8 - halfBall * 0.216, 0.01 * 8},
      // Two shells of 3/4 of a voxel each side.
      {"flat sheet", {{&sheet}}, 1.5 * voxel, 0.3 * 1.5 * voxel},
      // A hole a hundred voxels across: the fill's middle is where the winding number is near
      // 1/2 and varies least.
      {"wide hole at small voxels", {{&fine}}, halfBall, 0.01 * halfBall, 0.01f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const VoxelRemeshResult r = voxelRemesh(c.inputs, {c.voxel, false});
    ASSERT_TRUE(r.ok) << r.message;
    const MeshTopology topo = meshTopology(r.mesh);
    EXPECT_TRUE(topo.closed) << topo.problem;
    EXPECT_TRUE(topo.manifoldFans) << topo.problem;
    EXPECT_EQ(topo.components, 1);
    EXPECT_EQ(topo.genus, 0);
    EXPECT_NEAR(signedVolume(r.mesh), c.volume, c.within);
  }
}

// Blobs about a voxel across, packed so that they touch and part in every way the grid's cells
// can see: faces and cells whose inside corners meet only across a diagonal come up by the
// hundred. The surface stays closed and manifold through all of them.
TEST(VoxelRemesh, VoxelSizedBlobsStayClosedAndManifold) {
  std::vector<TGeosphera> blobs;
  uint32_t seed = 12345;
  auto random = [&seed] { // in [0, 1)
    seed = seed * 1664525u + 1013904223u;
    return double(seed >> 8) / double(1u << 24);
  };
  const float voxel = 0.1f;
  for (int b = 0; b < 300; ++b) {
    const TGLCoord centre{float(random()), float(random()), float(random())};
    blobs.push_back(sphereShape(centre, voxel * (0.4 + 0.6 * random()), 12, 6));
  }
  const VoxelRemeshResult r = voxelRemesh(inputsOf(blobs, false), {voxel, false});
  ASSERT_TRUE(r.ok) << r.message;
  const MeshTopology topo = meshTopology(r.mesh);
  EXPECT_TRUE(topo.closed) << topo.problem;
  EXPECT_TRUE(topo.manifoldFans) << topo.problem;
  EXPECT_GT(signedVolume(r.mesh), 0);
}

// Every part of the input is covered: each input vertex has a result vertex within two voxels
// (the corners of the cube it lies in), so nothing of the shape went missing.
TEST(VoxelRemesh, NoPartOfTheInputGoesMissing) {
  const TGeosphera torus = torusShape(1, 0.35, 48, 24);
  const std::vector<VoxelInput> inputs = inputsOf({torus}, false);
  const VoxelRemeshResult r = voxelRemesh(std::vector<VoxelInput>{{&torus}}, {0.05f, false});
  ASSERT_TRUE(r.ok);
  for (const TGLCoord& p : torus.Vertices) {
    double best = HUGE_VAL;
    for (const TGLCoord& q : r.mesh.Vertices)
      best = std::min(best, length(p.x - q.x, p.y - q.y, p.z - q.z));
    ASSERT_LE(best, 2 * 0.05) << p.x << " " << p.y << " " << p.z;
  }
}

// Inputs are mapped into the target's frame first: a sphere moved by its matrix lands there.
TEST(VoxelRemesh, InputsAreMappedIntoTheTargetsFrame) {
  const TGeosphera a = sphereShape({0, 0, 0}, 1), b = sphereShape({0, 0, 0}, 1);
  VoxelInput moved{&b};
  moved.toTarget[12] = 3; // translate by x + 3
  const std::vector<VoxelInput> inputs{{&a}, moved};
  const VoxelRemeshResult r = voxelRemesh(inputs, {0.05f, false});
  ASSERT_TRUE(r.ok);
  const MeshTopology topo = meshTopology(r.mesh);
  EXPECT_EQ(topo.components, 2);
  for (const TGLCoord& v : r.mesh.Vertices)
    ASSERT_LE(std::min(sphereDistance(v, {0, 0, 0}, 1), sphereDistance(v, {3, 0, 0}, 1)), 0.05);
}

// Colours come from the nearest point of the old surface: with a colour that is a linear function
// of the position, every new vertex carries about the colour of its place.
TEST(VoxelRemesh, ColoursAreTakenFromTheNearestPointOfTheOldSurface) {
  TGeosphera sphere = sphereShape({0, 0, 0}, 1);
  auto paint = [](const TGLCoord& p) {
    return TRGBA{0.5f + 0.5f * p.x, 0.5f + 0.5f * p.y, 0.5f - 0.5f * p.z, 1};
  };
  for (size_t v = 0; v < sphere.Vertices.size(); ++v) sphere.Colors[v] = paint(sphere.Vertices[v]);
  const float voxel = 0.05f;
  for (bool keep : {true, false}) {
    SCOPED_TRACE(keep ? "kept" : "not kept");
    const VoxelRemeshResult r = voxelRemesh(std::vector<VoxelInput>{{&sphere}}, {voxel, keep});
    ASSERT_TRUE(r.ok);
    double worst = 0;
    for (size_t v = 0; v < r.mesh.Vertices.size(); ++v) {
      const TRGBA want = keep ? paint(r.mesh.Vertices[v]) : TRGBA{0.5f, 0.5f, 0.5f, 1};
      const TRGBA got = r.mesh.Colors[v];
      worst = std::max({worst, std::fabs(double(got.r) - want.r), std::fabs(double(got.g) - want.g),
                        std::fabs(double(got.b) - want.b), std::fabs(double(got.a) - want.a)});
    }
    // The colour changes by 0.5 per unit: a voxel's distance is 0.025 of colour.
    EXPECT_LE(worst, 0.5 * voxel);
  }
}

TEST(VoxelRemesh, RefusesVoxelSizesItCannotUse) {
  const TGeosphera sphere = sphereShape({0, 0, 0}, 1, 16, 8);
  const TGeosphera empty;
  struct Case {
    float voxel;
    const TGeosphera* mesh;
    const char* message;
  } cases[] = {
      {0, &sphere, kMsgVoxelSize},
      {-0.1f, &sphere, kMsgVoxelSize},
      {std::nanf(""), &sphere, kMsgVoxelSize},
      {HUGE_VALF, &sphere, kMsgVoxelSize},
      {1e-5f, &sphere, kMsgVoxelTooSmall},
      {0.1f, &empty, kMsgVoxelEmpty},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.voxel);
    const VoxelRemeshResult r = voxelRemesh(std::vector<VoxelInput>{{c.mesh}}, {c.voxel, true});
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.message, c.message);
    EXPECT_EQ(r.mesh.VertexCount, 0);
  }
}

// Answering false at any report stops the work with no mesh, also while an open shell is
// being filled.
TEST(VoxelRemesh, CancelStopsAtAnyReport) {
  const TGeosphera sphere = sphereShape({0, 0, 0}, 1, 32, 16),
                   dome = sphereShape({0, 0, 0}, 1, 32, 16, true);
  for (const TGeosphera* shape : {&sphere, &dome}) {
    int reports = 0;
    ASSERT_TRUE(voxelRemesh(std::vector<VoxelInput>{{shape}}, {0.05f, true}, [&](double) {
                  ++reports;
                  return true;
                }).ok);
    ASSERT_GT(reports, 3);
    for (int stopAt = 1; stopAt < reports; ++stopAt) {
      SCOPED_TRACE(stopAt);
      int seen = 0;
      const VoxelRemeshResult r = voxelRemesh(std::vector<VoxelInput>{{shape}}, {0.05f, true},
                                              [&](double) { return ++seen < stopAt; });
      EXPECT_FALSE(r.ok);
      EXPECT_TRUE(r.cancelled);
      EXPECT_EQ(r.message, kMsgVoxelCancelled);
    }
  }
}

// The same mesh whatever the number of threads, also where an open shell is filled.
TEST(VoxelRemesh, SameMeshOnAnyNumberOfThreads) {
  const TGeosphera torus = torusShape(1, 0.35), dome = sphereShape({0, 0, 0}, 1, 96, 48, true);
  for (const TGeosphera* shape : {&torus, &dome}) {
    auto run = [&](int threads) {
      tbb::global_control limit(tbb::global_control::max_allowed_parallelism, size_t(threads));
      return voxelRemesh(std::vector<VoxelInput>{{shape}}, {0.04f, true});
    };
    const VoxelRemeshResult one = run(1), many = run(8);
    ASSERT_TRUE(one.ok && many.ok);
    EXPECT_TRUE(one.mesh.Vertices == many.mesh.Vertices);
    EXPECT_TRUE(one.mesh.Faces == many.mesh.Faces);
    EXPECT_TRUE(one.mesh.Colors == many.mesh.Colors);
  }
}

// The size the panel proposes gives about the triangle count asked for.
TEST(VoxelRemesh, SizeForATriangleCountGivesAboutThatCount) {
  struct Case {
    const char* name;
    TGeosphera mesh;
    double triangles;
    double within; // share; flat faces cut into fewer triangles than curved ones
  } cases[] = {{"sphere", sphereShape({0, 0, 0}, 1), 20000, 0.15},
               {"torus", torusShape(1, 0.35), 50000, 0.15},
               {"box", boxShape(1), 8000, 0.4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const double area = meshArea(c.mesh);
    const double voxel = voxelSizeForTriangles(area, c.triangles);
    EXPECT_NEAR(voxelTriangleEstimate(area, voxel), c.triangles, 1e-6 * c.triangles);
    const VoxelRemeshResult r =
        voxelRemesh(std::vector<VoxelInput>{{&c.mesh}}, {float(voxel), false});
    ASSERT_TRUE(r.ok);
    EXPECT_NEAR(r.mesh.IndexCount / 3, c.triangles, c.within * c.triangles);
  }
}

} // namespace
