#include "figures.h"

#include <cmath>
#include <numbers>

namespace kerovan::assets {

namespace {

constexpr double kPi = std::numbers::pi;

// Shared remeshing settings: a grid a little finer than the target edge.
// The box is widened so that the solid never touches its sides.
Mesh build(const Solid& s, MeshBox box, double edge) {
  const double margin = 0.6;
  box.lo = {box.lo.x - margin, box.lo.y - margin, 0};
  box.hi = {box.hi.x + margin, box.hi.y + margin, box.hi.z + margin};
  return meshSolid(s, box, edge * 0.7, edge, 6);
}

} // namespace

Mesh manBody() {
  Solid s;
  // Head, face to -x.
  s.add(s.ellipsoid({0, 4.3, 0}, {0.55, 0.66, 0.49}, 0.1));
  s.add(s.ellipsoid({-0.18, 3.98, 0}, {0.4, 0.34, 0.36}, 0.15));           // jaw
  s.add(s.capsule({-0.5, 4.32, 0}, {-0.63, 4.14, 0}, 0.07, 0.1, 0.08));    // nose
  s.addMirrored(s.ellipsoid({0.02, 4.25, 0.47}, {0.1, 0.17, 0.06}, 0.06)); // ears
  s.add(s.capsule({0.02, 3.45, 0}, {0.0, 3.95, 0}, 0.25, 0.24, 0.12));     // neck
  // Trunk.
  s.add(s.ellipsoid({0, 2.45, 0}, {0.6, 0.95, 0.95}, 0.2));                       // chest
  s.addMirrored(s.ellipsoid({-0.2, 2.5, 0.42}, {0.35, 0.35, 0.4}, 0.25));         // pectorals
  s.add(s.ellipsoid({0, 1.25, 0}, {0.5, 0.9, 0.78}, 0.3));                        // belly
  s.add(s.ellipsoid({0.03, 0.3, 0}, {0.56, 0.62, 0.85}, 0.3));                    // pelvis
  s.addMirrored(s.ellipsoid({0.22, 0.05, 0.38}, {0.4, 0.4, 0.4}, 0.2));           // buttocks
  s.addMirrored(s.capsule({0.05, 3.05, 0.35}, {0.05, 3.0, 1.0}, 0.33, 0.3, 0.2)); // shoulders
  // Arms, slightly away from the body.
  s.addMirrored(s.capsule({0.05, 2.95, 1.08}, {0.1, 1.6, 1.45}, 0.28, 0.22, 0.1));
  s.addMirrored(s.capsule({0.1, 1.6, 1.45}, {-0.05, 0.35, 1.75}, 0.21, 0.16, 0.08));
  s.addMirrored(s.ellipsoid({-0.08, 0.0, 1.83}, {0.2, 0.36, 0.12}, 0.1, 0.25));        // hands
  s.addMirrored(s.capsule({-0.08, 0.0, 1.83}, {-0.2, -0.22, 1.78}, 0.08, 0.06, 0.08)); // thumbs
  // Legs.
  s.addMirrored(s.capsule({0.0, 0.1, 0.45}, {0.02, -2.15, 0.5}, 0.48, 0.3, 0.25));
  s.addMirrored(s.capsule({0.02, -2.15, 0.5}, {0.1, -4.5, 0.52}, 0.29, 0.18, 0.1));
  s.addMirrored(s.ellipsoid({-0.02, -2.75, 0.5}, {0.22, 0.55, 0.22}, 0.2));  // calves
  s.addMirrored(s.box({-0.22, -4.78, 0.53}, {0.5, 0.16, 0.19}, 0.14, 0.12)); // feet
  return build(s, {{-1.2, -5.3, 0}, {1.0, 5.3, 2.4}}, 0.085);
}

namespace {

// A head and neck bust; `woman` softens the features and adds a bun of hair.
Solid headSolid(bool woman) {
  Solid s;
  const double w = woman ? 0.92 : 1.0;
  s.add(s.ellipsoid({0.35, 1.9, 0}, {3.2 * w, 3.3 * w, 2.75 * w}, 0.3));  // cranium
  s.add(s.ellipsoid({-0.9, -0.2, 0}, {2.3 * w, 2.7 * w, 2.25 * w}, 0.6)); // face mass
  s.add(s.ellipsoid({-2.0, -2.3, 0}, {0.9 * w, woman ? 0.6 : 0.8, woman ? 0.8 : 1.1}, 0.6)); // chin
  s.addMirrored(s.ellipsoid({-0.6, -1.9, 1.45 * w}, {1.2, 0.9, 0.7}, 0.8)); // jaw angles
  s.addMirrored(s.ellipsoid({-1.9, 0.2, 1.6 * w}, {0.8, 0.6, 0.7}, 0.6));   // cheekbones
  if (!woman)
    s.add(s.capsule({-2.75, 1.55, -1.2}, {-2.75, 1.55, 1.2}, 0.42, 0.42, 0.5)); // brow
  else
    s.add(s.capsule({-2.6, 1.6, -1.1}, {-2.6, 1.6, 1.1}, 0.3, 0.3, 0.5));
  // Eye sockets and eyeballs.
  Primitive socket = s.ellipsoid({-2.95, 0.85, 1.1}, {0.45, 0.38, 0.6}, 0.3);
  socket.subtract = true;
  s.addMirrored(socket);
  s.addMirrored(s.ellipsoid({-2.35, 0.82, 1.08}, {0.3, 0.24, 0.42}, 0.2)); // eyeballs
  // Nose: bridge, tip and wings.
  const double nose = woman ? 0.8 : 1.0;
  s.add(s.capsule({-2.9, 1.0, 0}, {-2.9 - 0.75 * nose, -0.45, 0}, 0.3, 0.36 * nose, 0.35));
  s.addMirrored(s.ellipsoid({-3.05, -0.55, 0.42 * nose}, {0.35, 0.3, 0.3}, 0.25));
  // Lips.
  s.add(s.ellipsoid({-2.95, -1.35, 0}, {0.45, 0.28 * (woman ? 1.3 : 1.0), 0.95}, 0.3));
  s.add(s.ellipsoid({-2.85, -1.85, 0}, {0.42, 0.26 * (woman ? 1.3 : 1.0), 0.8}, 0.3));
  Primitive mouth = s.capsule({-3.45, -1.6, -0.85}, {-3.45, -1.6, 0.85}, 0.05, 0.05, 0.12);
  mouth.subtract = true;
  s.add(mouth);
  // Ears.
  s.addMirrored(s.ellipsoid({0.45, 0.55, 2.7 * w}, {0.85, 1.25, 0.35}, 0.3));
  // Neck and the start of the shoulders.
  s.add(s.capsule({0.4, -1.5, 0}, {0.75, -4.6, 0}, woman ? 1.55 : 1.9, woman ? 1.7 : 2.05, 0.6));
  s.add(s.ellipsoid({0.8, -5.0, 0}, {2.0, 0.75, woman ? 3.4 : 3.8}, 0.9));
  if (woman) {
    // Hair: a cap with a fringe over the forehead, locks over the ears falling to the shoulders,
    // a mass at the back and a bun on top.
    s.add(s.ellipsoid({0.5, 2.35, 0}, {3.4, 3.35, 3.05}, 0.3));
    s.addMirrored(s.ellipsoid({0.9, -0.9, 2.25}, {1.7, 3.1, 0.95}, 0.8));
    s.add(s.ellipsoid({1.8, -0.6, 0}, {2.0, 3.6, 2.6}, 0.8));
    s.add(s.ellipsoid({2.4, 4.5, 0}, {1.25, 1.1, 1.2}, 0.5));
  }
  return s;
}

} // namespace

Mesh manHead() {
  return build(headSolid(false), {{-4.6, -6.8, 0}, {4.4, 5.8, 4.6}}, 0.14);
}

Mesh womanHead() {
  return build(headSolid(true), {{-4.3, -6.0, 0}, {5.0, 5.6, 4.3}}, 0.14);
}

Mesh alienHead() {
  Solid s;
  s.add(s.ellipsoid({0.9, 2.0, 0}, {3.7, 3.2, 3.1}, 0.3));   // large cranium
  s.add(s.ellipsoid({-1.1, -0.9, 0}, {1.7, 2.3, 1.7}, 1.2)); // narrow face
  s.add(s.ellipsoid({-1.6, -3.0, 0}, {0.6, 0.6, 0.7}, 0.8)); // small chin
  Primitive socket = s.ellipsoid({-2.35, 0.35, 1.2}, {1.0, 0.8, 1.1}, 0.3, 0.45);
  socket.subtract = true;
  s.addMirrored(socket);
  s.addMirrored(s.ellipsoid({-1.85, 0.3, 1.25}, {0.75, 0.6, 0.95}, 0.15, 0.45)); // big eyes
  s.add(s.ellipsoid({-2.55, -1.2, 0}, {0.2, 0.12, 0.18}, 0.3));                  // nose bump
  Primitive mouth = s.capsule({-2.5, -2.05, -0.45}, {-2.5, -2.05, 0.45}, 0.06, 0.06, 0.1);
  mouth.subtract = true;
  s.add(mouth);
  s.add(s.capsule({0.4, -2.6, 0}, {0.7, -5.3, 0}, 0.85, 0.95, 0.8)); // thin neck
  s.add(s.ellipsoid({0.7, -5.5, 0}, {1.4, 0.5, 2.4}, 0.7));
  return build(s, {{-4.0, -6.3, 0}, {5.0, 5.5, 4.0}}, 0.13);
}

Mesh tyrannosaurus() {
  Solid s;
  s.add(s.ellipsoid({0.6, 0.8, 0}, {2.5, 1.6, 1.45}, 0.3));          // body
  s.add(s.ellipsoid({-1.5, 1.3, 0}, {1.4, 1.4, 1.15}, 0.8));         // chest
  s.add(s.capsule({-2.1, 1.7, 0}, {-3.3, 2.7, 0}, 0.95, 0.75, 0.6)); // neck
  // Head: skull, snout, brows and an open lower jaw.
  s.add(s.ellipsoid({-4.2, 3.05, 0}, {1.3, 0.8, 0.78}, 0.5));
  s.add(s.box({-5.5, 2.95, 0}, {0.9, 0.45, 0.48}, 0.3, 0.4));
  s.addMirrored(s.ellipsoid({-4.3, 3.65, 0.42}, {0.35, 0.22, 0.22}, 0.2));
  s.add(s.box({-5.0, 2.15, 0}, {1.35, 0.2, 0.45}, 0.18, 0.35, 0));
  s.add(s.ellipsoid({-3.7, 2.35, 0}, {0.7, 0.4, 0.6}, 0.4)); // jaw hinge
  Primitive mouth = s.box({-5.6, 2.45, 0}, {1.0, 0.1, 0.6}, 0.08, 0.1);
  mouth.subtract = true;
  s.add(mouth);
  // Tail.
  s.add(s.capsule({2.5, 0.95, 0}, {4.6, 0.65, 0}, 1.05, 0.65, 0.4));
  s.add(s.capsule({4.6, 0.65, 0}, {6.6, 0.35, 0}, 0.65, 0.33, 0.2));
  s.add(s.capsule({6.6, 0.35, 0}, {8.2, 0.25, 0}, 0.33, 0.12, 0.15));
  // Strong legs: thigh, shin, foot and toes.
  s.addMirrored(s.ellipsoid({0.7, 0.3, 1.15}, {1.15, 1.45, 0.62}, 0.35));
  s.addMirrored(s.capsule({0.3, -0.9, 1.2}, {0.95, -2.55, 1.2}, 0.5, 0.3, 0.3));
  s.addMirrored(s.capsule({0.95, -2.55, 1.2}, {0.25, -3.2, 1.2}, 0.28, 0.25, 0.15));
  s.addMirrored(s.capsule({0.25, -3.2, 1.2}, {-0.65, -3.3, 1.45}, 0.2, 0.12, 0.12));
  s.addMirrored(s.capsule({0.25, -3.2, 1.2}, {-0.7, -3.3, 1.0}, 0.2, 0.12, 0.12));
  s.addMirrored(s.capsule({0.25, -3.2, 1.2}, {0.75, -3.3, 1.25}, 0.18, 0.12, 0.1));
  // Small arms.
  s.addMirrored(s.capsule({-1.8, 0.75, 0.85}, {-2.35, 0.15, 1.0}, 0.2, 0.15, 0.15));
  s.addMirrored(s.capsule({-2.35, 0.15, 1.0}, {-2.8, 0.35, 1.0}, 0.14, 0.1, 0.08));
  s.scale(0.78);
  return build(s, {{-5.6, -3.0, 0}, {6.7, 3.6, 1.9}}, 0.085);
}

namespace {

// A dental arch: a horseshoe of gum opening towards +x with teeth along it, front teeth at -x.
// `upper` teeth point down and a palate fills the arch; lower teeth point up.
Solid dentalArch(bool upper) {
  Solid s;
  const double a = 3.6, b = 4.3; // arch depth (x) and half width (z)
  const double dir = upper ? -1 : 1;
  auto arch = [&](double th) { return P3{-a * std::cos(th) + 0.4, 0, b * std::sin(th)}; };
  const int segments = 12;
  const double end = 1.55;
  for (int i = 0; i < segments; ++i) {
    const double t0 = end * i / segments, t1 = end * (i + 1) / segments;
    P3 p0 = arch(t0), p1 = arch(t1);
    p0.y = p1.y = -0.2 * dir;
    const Primitive gum = s.capsule(p0, p1, 0.8, 0.8, 0.3);
    if (i == 0) {
      Primitive front = gum;
      front.a.z = -front.b.z;
      s.add(front); // the middle piece crosses the plane
    } else {
      s.addMirrored(gum);
    }
  }
  if (upper) s.add(s.ellipsoid({0.9, 0.4, 0}, {2.8, 0.3, 3.3}, 0.6)); // palate
  // Eight teeth on each side, incisors to molars.
  struct Tooth {
    double at, width, thickness, height;
  };
  const Tooth teeth[] = {{0.1, 0.42, 0.3, 1.05},  {0.3, 0.38, 0.3, 1.0},   {0.5, 0.42, 0.4, 1.15},
                         {0.68, 0.45, 0.5, 0.95}, {0.84, 0.45, 0.52, 0.9}, {1.02, 0.6, 0.62, 0.85},
                         {1.22, 0.6, 0.62, 0.8},  {1.42, 0.55, 0.58, 0.75}};
  for (const Tooth& t : teeth) {
    P3 c = arch(t.at);
    c.y = dir * (0.85 + t.height * 0.5);
    // Turn the tooth to follow the arch: its width along the tangent.
    const double tangent = std::atan2(b * std::cos(t.at), a * std::sin(t.at));
    s.addMirrored(
        s.box(c, {t.thickness, t.height * 0.6, t.width}, 0.25, 0.22, -(kPi / 2 - tangent)));
  }
  s.scale(1.05);
  return s;
}

} // namespace

Mesh upperDentalArch() {
  return build(dentalArch(true), {{-4.9, -3.0, 0}, {4.2, 1.8, 5.8}}, 0.11);
}

Mesh lowerDentalArch() {
  return build(dentalArch(false), {{-4.9, -1.8, 0}, {2.6, 3.0, 5.8}}, 0.1);
}

} // namespace kerovan::assets
