#include "figures.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace kerovan::assets {

namespace {

constexpr double kPi = std::numbers::pi;

P3 operator+(P3 a, P3 b) {
  return {a.x + b.x, a.y + b.y, a.z + b.z};
}
P3 operator*(P3 a, double k) {
  return {a.x * k, a.y * k, a.z * k};
}
P3 operator-(P3 a, P3 b) {
  return {a.x - b.x, a.y - b.y, a.z - b.z};
}
P3 unit(P3 a) {
  return a * (1 / std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z));
}
P3 cross(P3 a, P3 b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// Shared remeshing settings: a grid a little finer than the finest target edge, so that it
// resolves the gaps between fingers and toes and around the eyes.
// The box is widened so that the solid never touches its sides.
Mesh build(const Solid& s, MeshBox box, double edge, const std::vector<Detail>& details = {}) {
  const double margin = 0.6;
  box.lo = {box.lo.x - margin, box.lo.y - margin, 0};
  box.hi = {box.hi.x + margin, box.hi.y + margin, box.hi.z + margin};
  double finest = 1;
  for (const Detail& d : details) finest = std::min(finest, d.scale);
  return meshSolid(s, box, edge * 0.7 * finest, edge, 6, details);
}

} // namespace

namespace {

// A hand hanging from `wrist` along `down` (the forearm's direction), the palm facing the body
// and the thumb forward (-x): palm, the ball of the thumb, four fingers fanned out so that their
// tips stand apart, each bent a little towards the palm, and the thumb.
void addHand(Solid& s, P3 wrist, P3 down) {
  const P3 across{1, 0, 0};                            // from the thumb's side to the little finger
  const P3 palmward = unit(cross(across, unit(down))); // towards the body
  const P3 along = unit(cross(palmward, across));      // down, square to `across`
  auto at = [&](double u, double v, double w) {
    return wrist + across * u + along * v + palmward * w;
  };
  s.addMirrored(s.orientedBox(at(0, 0.17, 0), {0.15, 0.16, 0.05}, across, along, 0.048, 0.1));
  s.addMirrored(s.orientedEllipsoid(at(-0.08, 0.12, 0.03), {0.07, 0.1, 0.04}, across, along, 0.05));
  struct Finger {
    double u, spread, length;
  };
  const Finger fingers[] = {
      {-0.11, -0.2, 0.27}, {-0.037, -0.07, 0.3}, {0.037, 0.07, 0.28}, {0.11, 0.2, 0.22}};
  for (const Finger& f : fingers) {
    const P3 base = at(f.u, 0.3, 0);
    const P3 direction = along * std::cos(f.spread) + across * std::sin(f.spread);
    const P3 middle = base + direction * (0.55 * f.length) + palmward * 0.012;
    const P3 tip = base + direction * f.length + palmward * 0.04;
    s.addMirrored(s.capsule(base, middle, 0.036, 0.033, 0.02));
    s.addMirrored(s.capsule(middle, tip, 0.033, 0.029, 0.015));
  }
  const P3 thumbBase = at(-0.1, 0.06, 0.03), thumbJoint = at(-0.19, 0.19, 0.06);
  s.addMirrored(s.capsule(thumbBase, thumbJoint, 0.042, 0.037, 0.03));
  s.addMirrored(s.capsule(thumbJoint, at(-0.24, 0.32, 0.08), 0.037, 0.032, 0.015));
}

// A foot on the ground (y = 0) at z ~ 0.35, the toes forward (-x): heel, sole, the ball of the
// foot and five toes from the big one inside to the little one outside, their tips apart.
void addFoot(Solid& s) {
  s.addMirrored(s.box({-0.02, 0.075, 0.35}, {0.27, 0.075, 0.12}, 0.065, 0.12));
  s.addMirrored(s.ellipsoid({0.14, 0.12, 0.34}, {0.12, 0.12, 0.1}, 0.1));    // heel
  s.addMirrored(s.ellipsoid({-0.22, 0.07, 0.368}, {0.1, 0.07, 0.17}, 0.05)); // ball
  struct Toe {
    double z, radius, length;
  };
  const Toe toes[] = {{0.21, 0.042, 0.12},
                      {0.303, 0.031, 0.11},
                      {0.382, 0.028, 0.095},
                      {0.456, 0.026, 0.08},
                      {0.526, 0.024, 0.065}};
  for (const Toe& t : toes) {
    const P3 base{-0.25, t.radius + 0.012, t.z};
    const P3 tip{-0.25 - t.length, t.radius, t.z + (t.z - 0.36) * 0.12};
    s.addMirrored(s.capsule(base, tip, t.radius, t.radius * 0.92, 0.02));
  }
}

// A standing man 7.5 heads tall in head units (the head 1 high, the crown at 7.5), y up from the
// soles, facing -x, the arms a little away from the body.
Solid bodySolid() {
  Solid s;
  // Head, face to -x: skull, jaw, chin, brow, nose and ears.
  s.add(s.ellipsoid({0.042, 7.075, 0}, {0.42, 0.441, 0.347}, 0.05));
  s.add(s.ellipsoid({-0.147, 6.792, 0}, {0.284, 0.315, 0.273}, 0.12));
  s.add(s.ellipsoid({-0.252, 6.634, 0}, {0.147, 0.126, 0.137}, 0.1));
  s.add(s.capsule({-0.357, 7.023, -0.126}, {-0.357, 7.023, 0.126}, 0.063, 0.063, 0.08));
  s.add(s.capsule({-0.378, 6.991, 0}, {-0.452, 6.855, 0}, 0.032, 0.053, 0.05));
  s.addMirrored(s.ellipsoid({0.042, 6.918, 0.347}, {0.074, 0.137, 0.042}, 0.04));
  s.add(s.capsule({0.05, 6.25, 0}, {0.0, 6.75, 0}, 0.22, 0.2, 0.1)); // neck
  // Trunk: rib cage, chest, shoulders, waist and pelvis; the shoulders two heads wide.
  s.add(s.ellipsoid({0.05, 5.45, 0}, {0.52, 0.8, 0.74}, 0.2));
  s.addMirrored(s.ellipsoid({-0.24, 5.62, 0.33}, {0.2, 0.28, 0.38}, 0.2));           // pectorals
  s.addMirrored(s.capsule({0.08, 6.15, 0.15}, {0.05, 5.95, 0.78}, 0.2, 0.17, 0.15)); // trapezius
  s.addMirrored(s.ellipsoid({0.02, 5.85, 0.86}, {0.27, 0.3, 0.25}, 0.12));           // deltoids
  s.addMirrored(s.ellipsoid({0.22, 5.3, 0.36}, {0.22, 0.5, 0.3}, 0.2));              // back muscles
  s.add(s.ellipsoid({0.0, 4.55, 0}, {0.42, 0.6, 0.56}, 0.35));                       // waist
  s.add(s.ellipsoid({-0.06, 4.6, 0}, {0.34, 0.45, 0.36}, 0.2));                      // belly
  s.addMirrored(s.ellipsoid({0.0, 4.2, 0.4}, {0.3, 0.32, 0.17}, 0.3));               // obliques
  s.add(s.ellipsoid({0.03, 3.9, 0}, {0.42, 0.42, 0.6}, 0.35));                       // pelvis
  s.addMirrored(s.ellipsoid({0.24, 3.72, 0.22}, {0.26, 0.3, 0.26}, 0.15));           // buttocks
  s.add(s.ellipsoid({0.3, 5.75, 0}, {0.25, 0.45, 0.45}, 0.3)); // the upper back's curve
  // Arms in an A-pose: upper arm, forearm, hand with its fingers and thumb.
  const P3 shoulder{0.04, 5.85, 0.9}, elbow{0.12, 4.75, 1.25}, wrist{0.02, 3.85, 1.5};
  s.addMirrored(s.capsule(shoulder, elbow, 0.2, 0.15, 0.1));
  s.addMirrored(s.ellipsoid({0.0, 5.3, 1.06}, {0.18, 0.34, 0.17}, 0.12)); // biceps
  s.addMirrored(s.capsule(elbow, wrist, 0.15, 0.1, 0.08));
  s.addMirrored(s.ellipsoid({0.06, 4.5, 1.33}, {0.16, 0.3, 0.15}, 0.12)); // forearm
  addHand(s, wrist, unit(wrist - elbow));
  // Legs: thigh, knee, calf, shin, ankle and foot. The toes stay behind the nose, which is the
  // most forward point of the figure.
  const P3 hip{0.02, 3.75, 0.3}, knee{-0.02, 2.0, 0.33}, ankle{0.06, 0.2, 0.34};
  s.addMirrored(s.capsule(hip, knee, 0.36, 0.21, 0.2));
  s.addMirrored(s.ellipsoid({-0.07, 3.05, 0.34}, {0.29, 0.6, 0.28}, 0.18)); // quadriceps
  s.addMirrored(s.capsule(knee, ankle, 0.17, 0.1, 0.1));
  s.addMirrored(s.ellipsoid({0.1, 1.5, 0.34}, {0.2, 0.44, 0.18}, 0.15)); // calves
  addFoot(s);
  s.scale(1.3);
  s.translate({0, -4.9, 0});
  return s;
}

} // namespace

Mesh manBody() {
  // The hands and feet in the meshing's terms (the solid is scaled by 1.3 and lowered by 4.9).
  const std::vector<Detail> details = {{{0.0, -0.4, 2.05}, 0.45, 0.5},
                                       {{-0.15, -4.75, 0.46}, 0.4, 0.5}};
  return build(bodySolid(), {{-0.8, -5.1, 0}, {0.95, 5.0, 2.3}}, 0.063, details);
}

namespace {

// Round cones through `points`, the radius going from `r0` to `r1` along the way; `carve` cuts
// them away instead.
void addChain(Solid& s, const std::vector<P3>& points, double r0, double r1, double blend,
              bool mirrored = true, bool carve = false) {
  const size_t n = points.size();
  for (size_t i = 0; i + 1 < n; ++i) {
    const double ra = r0 + (r1 - r0) * double(i) / double(n - 1);
    const double rb = r0 + (r1 - r0) * double(i + 1) / double(n - 1);
    Primitive p = s.capsule(points[i], points[i + 1], ra, rb, blend);
    p.subtract = carve;
    if (mirrored)
      s.addMirrored(p);
    else
      s.add(p);
  }
}

Primitive cut(Primitive p) {
  p.subtract = true;
  return p;
}

// An ear on the side z > 0: a plate with the helix rolled round its rim, the bowl pressed in
// front of the antihelix, the tragus over the opening and a soft lobe. `c` is the middle of the
// plate; its height runs along `up` (leaning back) and it stands out from the head by `flare`.
void addEar(Solid& s, P3 c, double height, double lean, double flare) {
  const P3 up{std::sin(lean), std::cos(lean), 0};
  const P3 back0{std::cos(lean), -std::sin(lean), 0};
  // Turning about `up` opens the back edge away from the head.
  const P3 back = back0 * std::cos(flare) + P3{0, 0, 1} * std::sin(flare);
  const P3 out = P3{0, 0, 1} * std::cos(flare) + back0 * -std::sin(flare);
  const double k = height / 6.2; // the outline below is for an ear 6.2 high
  auto at = [&](double u, double v, double w) {
    return c + back * (u * k) + up * (v * k) + out * w;
  };
  s.addMirrored(s.orientedEllipsoid(at(0.35, 0.15, -0.25), P3{1.9, 3.1, 0.5} * k, back, up, 0.6));
  // The bowl (concha) and the hollow above it.
  s.addMirrored(
      cut(s.orientedEllipsoid(at(0.0, -0.55, 0.45), P3{0.95, 1.05, 0.5} * k, back, up, 0.3)));
  s.addMirrored(
      cut(s.orientedEllipsoid(at(0.5, 1.45, 0.62), P3{0.68, 0.82, 0.35} * k, back, up, 0.25)));
  // Helix: from its root over the bowl, up over the top, down the back to the lobe. It lies on
  // the plate all the way round: a rim standing off the plate's edge would leave a tunnel.
  addChain(s,
           {at(-0.55, 0.2, 0.15), at(-0.9, 1.6, 0.3), at(-0.3, 2.75, 0.3), at(0.75, 3.0, 0.25),
            at(1.55, 2.45, 0.15), at(1.85, 1.2, 0.1), at(1.7, -0.2, 0.1), at(1.3, -1.3, 0.1),
            at(0.8, -2.1, 0.1)},
           0.32 * k, 0.3 * k, 0.25);
  // Antihelix: a ridge from the top of the bowl forking upwards.
  addChain(s, {at(0.55, -1.3, 0.2), at(0.95, 0.2, 0.3), at(0.85, 1.15, 0.3), at(0.25, 1.9, 0.25)},
           0.24 * k, 0.2 * k, 0.25);
  // Tragus and antitragus either side of the opening; the lobe below.
  s.addMirrored(s.ellipsoid(at(-0.95, -0.75, 0.25), P3{0.32, 0.45, 0.3} * k, 0.25));
  s.addMirrored(s.ellipsoid(at(0.4, -1.55, 0.3), P3{0.35, 0.28, 0.25} * k, 0.25));
  s.addMirrored(
      s.orientedEllipsoid(at(0.15, -2.35, 0.05), P3{0.85, 0.75, 0.38} * k, back, up, 0.4));
}

// A head and neck bust, measured in centimetres with the eyes at y = 0: the head 23 high from the
// crown (11.5) to the chin (-11.5) and about five eyes wide; the face in thirds, hairline (8.2),
// brow (1.6), nose base (-4.9), chin. The ears run from the brow to the nose base. `woman` gives a
// finer jaw and brow, fuller lips, a longer, slimmer neck and the hair gathered in a bun.
Solid headSolid(bool woman) {
  Solid s;
  const double f = woman ? 0.88 : 1.0; // strength of the bony features
  // Skull: the cranium, the forehead rising from the brow and the occiput.
  s.add(s.ellipsoid({1.0, 2.6, 0}, {9.0, 8.9, 7.4}, 0));
  s.add(s.ellipsoid({-3.2, 3.6, 0}, {6.6, 6.9, 6.2}, 1.5));
  s.add(s.ellipsoid({4.6, 0.2, 0}, {5.0, 6.0, 5.6}, 2.0));
  // Face: brow ridge, cheekbones with their arches back to the ears, the upper jaw.
  addChain(s, {{-9.55, 1.75, 0.0}, {-9.45, 1.9, 1.8}, {-8.75, 2.0, 3.6}, {-7.5, 1.7, 5.0}},
           0.95 * f, 0.7 * f, 1.2);
  s.addMirrored(s.ellipsoid({-6.3, -1.7, 4.8}, {2.4, 1.4, 2.0 * f}, 2.0));
  s.addMirrored(s.ellipsoid({-2.6, -1.8, 5.4}, {3.4, 0.95, 0.9}, 2.0));
  s.addMirrored(s.ellipsoid({-2.4, -5.3, 4.6 * f}, {2.6, 3.0, 1.3}, 2.0)); // masseter
  s.add(s.ellipsoid({-3.0, -3.4, 0}, {7.0, 6.6, 6.3 * f}, 3.0));           // the face's mass
  s.add(s.ellipsoid({-5.8, -4.6, 0}, {4.4, 4.2, 4.7}, 2.0));           // upper jaw under the cheeks
  s.add(s.ellipsoid({-7.6, -7.0, 0}, {2.6, 2.5, 3.4}, 1.5));           // the mouth's mound
  s.addMirrored(s.ellipsoid({-7.0, -4.3, 3.4}, {1.8, 2.0, 1.8}, 2.0)); // the cheeks' flesh
  // The lower jaw: up the ramus to the ear, round its angle, forward to the chin.
  const double jaw = woman ? 4.0 : 4.7; // half the width at its angle
  addChain(s, {{-0.2, -3.4, jaw + 0.4}, {-0.9, -8.6, jaw}, {-7.3, -10.8, 2.0 * f}}, 1.3 * f,
           1.0 * f, 2.4);
  s.add(s.ellipsoid({-5.0, -8.3, 0}, {4.2, 2.6, jaw - 0.8}, 2.0));
  s.add(s.ellipsoid({-8.6, -10.1, 0}, {1.8, 1.7, woman ? 2.0 : 2.7}, 1.4)); // chin
  // Eyes: sockets under the brow, the eyeballs, and the lids parted over them. Each lid is a
  // roll lying on the eyeball, thickest over the pupil; the two meet at the corners.
  s.addMirrored(cut(s.ellipsoid({-10.5, 0.35, 3.1}, {2.3, 1.7, 2.0}, 1.2)));
  const P3 eye{-7.75, 0.0, 3.1};
  const double eyeball = 1.2;
  s.addMirrored(s.ellipsoid(eye, {eyeball, eyeball, eyeball}, 0.25));
  s.addMirrored(s.ellipsoid(eye + P3{-0.8, 0, 0}, {0.5, 0.5, 0.5}, 0.2)); // the cornea
  auto lid = [&](double rise, double thickness, double lift, double blend) {
    // Around the eyeball from the inner corner (azimuth -62 degrees) to the outer one.
    const double widest = 62 * kPi / 180;
    const int steps = 8;
    P3 last{};
    double lastRadius = 0;
    for (int i = 0; i <= steps; ++i) {
      const double t = 2.0 * i / steps - 1, azimuth = t * widest;
      const double elevation = (rise * (1 - t * t) + 3 * (1 + t) / 2) * kPi / 180;
      const double r = eyeball + lift;
      const P3 at = eye + P3{-std::cos(elevation) * std::cos(azimuth), std::sin(elevation),
                             std::cos(elevation) * std::sin(azimuth)} *
                              r;
      const double radius = 0.14 + thickness * (1 - t * t);
      if (i > 0) s.addMirrored(s.capsule(last, at, lastRadius, radius, blend));
      last = at, lastRadius = radius;
    }
  };
  // The rims, then the skin between them and the socket, so that the eyeball shows only
  // between the lids.
  lid(36, 0.16, 0.1, 0.15);
  lid(-30, 0.12, 0.1, 0.15);
  lid(62, 0.32, 0.0, 0.3);
  lid(-54, 0.28, 0.0, 0.3);
  // Nose: bridge, tip, wings, nostrils.
  const double nose = woman ? 0.88 : 1.0;
  s.add(s.capsule({-9.2, 1.0, 0}, {-9.2 - 2.3 * nose, -3.55, 0}, 0.85 * nose, 0.9 * nose, 0.9));
  s.add(s.ellipsoid({-11.15 - 0.3 * (nose - 1), -3.75, 0}, P3{0.95, 0.9, 0.95} * nose, 0.6));
  s.addMirrored(s.ellipsoid({-9.85, -4.1, 1.45 * nose}, {0.95, 0.8, 0.7}, 0.55));
  s.addMirrored(cut(s.ellipsoid({-10.45, -4.72, 0.78 * nose}, {0.55, 0.32, 0.34}, 0.2)));
  // Mouth: the philtrum's ridges, the lips and the line between them.
  const double lip = woman ? 1.25 : 1.0;
  addChain(s, {{-10.25, -5.05, 0.42}, {-10.5, -6.3, 0.55}}, 0.22, 0.24, 0.4);
  addChain(s, {{-10.55, -6.65, 0.0}, {-10.45, -6.7, 1.0}, {-9.95, -6.95, 2.0}, {-9.3, -7.1, 2.6}},
           0.6 * lip, 0.3, 0.5);
  addChain(s,
           {{-10.3, -7.6 - 0.15 * lip, 0.0},
            {-10.15, -7.55 - 0.1 * lip, 1.1},
            {-9.6, -7.3, 2.0},
            {-9.2, -7.15, 2.45}},
           0.62 * lip, 0.3, 0.45);
  addChain(s, {{-11.2, -7.12, 0.0}, {-10.9, -7.12, 1.1}, {-10.2, -7.1, 2.0}, {-9.6, -7.1, 2.4}},
           0.22, 0.18, 0.2, true, true);
  // Ears, between the brow and the nose base, leaning back.
  addEar(s, {1.1, -1.6, 7.1}, 6.4, 0.3, 0.4);
  // Neck and the top of the shoulders.
  const double neck = woman ? 4.5 : 5.4;
  const double neckBottom = woman ? -20.0 : -18.0;
  s.add(s.capsule({0.6, -5.0, 0}, {-0.2, neckBottom, 0}, neck, neck * 1.05, 2.0));
  addChain(s, {{2.0, -5.5, 5.6 * neck / 5.4}, {-4.0, neckBottom, 1.3}}, 1.3 * f, 1.1 * f, 1.6);
  if (!woman) s.add(s.ellipsoid({-5.6, -12.6, 0}, {0.9, 1.3, 1.1}, 0.8)); // Adam's apple
  s.add(s.ellipsoid({1.0, neckBottom - 3.0, 0}, {7.0, 3.2, woman ? 10.5 : 12.5}, 2.5));
  addChain(s, {{2.6, neckBottom + 5.0, 3.0}, {2.2, neckBottom - 1.5, woman ? 9.5 : 11.0}}, 2.2, 2.4,
           2.5); // trapezius
  if (woman) {
    // Hair: locks swept back from the hairline over the skull into a bun low at the back, over a
    // thinner cap that fills the partings between them.
    const P3 centre{0.6, 2.8, 0}, shell{9.7, 9.5, 8.0};
    // The point of the hair's outer shell in the direction of `p` from its centre, `lift` out.
    auto onShell = [&](P3 p, double lift) {
      const P3 d{p.x - centre.x, p.y - centre.y, p.z - centre.z};
      const double k =
          1 / std::sqrt(d.x * d.x / (shell.x * shell.x) + d.y * d.y / (shell.y * shell.y) +
                        d.z * d.z / (shell.z * shell.z));
      return centre + d * (k * lift);
    };
    s.add(s.ellipsoid(centre, shell * 0.93, 1.0));
    // The hairline from the middle of the forehead past the temple and over the ear to the nape.
    const P3 line[] = {{-7.6, 8.6, 0.0}, {-5.6, 6.2, 5.6}, {-1.2, 1.2, 7.6}, {5.4, -4.6, 4.8}};
    const P3 bun{9.8, -2.6, 0};
    const int locks = 7;
    for (int i = 0; i < locks; ++i) {
      const double t = (i + 0.3) / locks; // along the hairline
      const int seg = std::min(2, static_cast<int>(t * 3));
      const double u = t * 3 - seg;
      const P3 start = line[seg] * (1 - u) + line[seg + 1] * u;
      const P3 end = bun + P3{-0.8, 1.2 * (1 - t), 0.5 + 0.8 * (1 - t)};
      // Over the crown for the front locks, over the ear for the side ones.
      const P3 via{1.0, 11.5 - 7.0 * t, 0.6 + 0.85 * start.z};
      std::vector<P3> path;
      const int steps = 8;
      for (int k = 0; k <= steps; ++k) {
        const double w = double(k) / steps;
        const P3 p = start * ((1 - w) * (1 - w)) + via * (2 * w * (1 - w)) + end * (w * w);
        path.push_back(onShell(p, 0.97));
      }
      addChain(s, path, 1.6, 1.2, 0.9);
    }
    s.add(s.ellipsoid(bun, {2.8, 3.2, 3.6}, 1.2));
  }
  s.scale(woman ? 0.31 : 0.33);
  return s;
}

} // namespace

// The eyes and ears of a head, meshed finer, in the meshing's terms.
std::vector<Detail> headDetails(double scale) {
  return {{P3{-7.75, 0.0, 3.1} * scale, 2.0 * scale, 0.5},
          {P3{1.1, -1.6, 7.4} * scale, 3.4 * scale, 0.6}};
}

Mesh manHead() {
  return build(headSolid(false), {{-4.2, -8.2, 0}, {3.5, 3.9, 4.6}}, 0.128, headDetails(0.33));
}

Mesh womanHead() {
  return build(headSolid(true), {{-3.9, -8.3, 0}, {4.2, 4.2, 3.9}}, 0.128, headDetails(0.31));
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
  // The palate meets the gum all round the inside of the arch: a gap left anywhere along it
  // would be a tunnel.
  if (upper) s.add(s.ellipsoid({0.5, 0.45, 0}, {3.3, 0.35, 3.9}, 0.6));
  // Eight teeth on each side, incisors to molars.
  struct Tooth {
    double at, width, thickness, height;
  };
  const Tooth teeth[] = {{0.1, 0.42, 0.3, 1.05},  {0.3, 0.38, 0.3, 1.0},   {0.5, 0.42, 0.4, 1.15},
                         {0.68, 0.45, 0.5, 0.95}, {0.84, 0.45, 0.52, 0.9}, {1.02, 0.6, 0.62, 0.85},
                         {1.22, 0.6, 0.62, 0.8},  {1.42, 0.55, 0.58, 0.75}};
  for (const Tooth& t : teeth) {
    P3 c = arch(t.at);
    // The tooth reaches well into the gum, so that the rounded necks of neighbouring teeth that
    // touch at their crowns leave no tunnel between them above the gum.
    const double root = 0.25;
    c.y = dir * (0.85 + t.height * 0.5 - root);
    // Turn the tooth to follow the arch: its width along the tangent.
    const double tangent = std::atan2(b * std::cos(t.at), a * std::sin(t.at));
    s.addMirrored(
        s.box(c, {t.thickness, t.height * 0.6 + root, t.width}, 0.25, 0.22, -(kPi / 2 - tangent)));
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
