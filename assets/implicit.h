// Implicit solids for the base meshes: signed-distance-like functions (negative inside) of
// ellipsoids, tapered capsules and rounded boxes, combined by smooth unions and differences.
#pragma once

#include <cmath>
#include <vector>

namespace kerovan::assets {

struct P3 {
  double x = 0, y = 0, z = 0;
};

// One primitive. `yaw` turns it about the y axis (radians) around its centre.
struct Primitive {
  enum Kind { Ellipsoid, Capsule, Box } kind = Ellipsoid;
  P3 a, b;               // centre (Ellipsoid, Box) or the two ends (Capsule)
  P3 size;               // radii (Ellipsoid), half sizes (Box)
  double ra = 0, rb = 0; // capsule radii at a and b; box rounding
  double yaw = 0;
  double cosYaw = 1, sinYaw = 0; // set by Solid::add
  // An ellipsoid or box may instead be turned freely: its local x, y and z axes (unit, at right
  // angles) in world terms. Ignored unless `oriented`.
  bool oriented = false;
  P3 ax{1, 0, 0}, ay{0, 1, 0}, az{0, 0, 1};
  double blend = 0.15; // smoothing width of its union with what came before
  bool subtract = false;
  double distance(P3 p) const;
  // A sphere around the primitive: (centre, radius), for skipping far primitives, and how much
  // `distance` may underestimate the distance from that sphere.
  P3 boundCentre;
  double boundRadius = 0;
  double boundSlack = 1;
};

// A solid: its primitives combined in order. Every primitive off the plane z = 0 should be added
// with its mirror image (addMirrored) so that the solid is symmetric across that plane.
class Solid {
public:
  void add(Primitive p);
  void addMirrored(Primitive p); // p and its image with z negated (and yaw or axes mirrored)
  double distance(P3 p) const;
  void scale(double s); // scales the whole solid about the origin
  void translate(P3 by);

  Primitive ellipsoid(P3 c, P3 radii, double blend = 0.15, double yaw = 0) const;
  Primitive capsule(P3 a, P3 b, double ra, double rb, double blend = 0.15) const;
  Primitive box(P3 c, P3 half, double round, double blend = 0.15, double yaw = 0) const;
  // An ellipsoid whose radii run along `along` and `up` (made square to `along`) and their cross
  // product.
  Primitive orientedEllipsoid(P3 c, P3 radii, P3 along, P3 up, double blend = 0.15) const;
  // The same for a rounded box of half sizes `half`.
  Primitive orientedBox(P3 c, P3 half, P3 along, P3 up, double round, double blend = 0.15) const;

private:
  // Runs of consecutive primitives inside one sphere, so that a far run costs one test.
  static constexpr size_t kMaxRuns = 128;
  struct Run {
    size_t begin = 0, end = 0;
    P3 centre;
    double radius = 0, blend = 0, slack = 1;
  };
  void gatherRuns();

  std::vector<Primitive> parts_;
  std::vector<Run> runs_;
};

} // namespace kerovan::assets
