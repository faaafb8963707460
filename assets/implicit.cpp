#include "implicit.h"

#include <algorithm>
#include <array>
#include <cstdlib>

namespace kerovan::assets {

namespace {

double length(double x, double y, double z) {
  return std::sqrt(x * x + y * y + z * z);
}

// Polynomial smooth minimum (width k).
double smoothMin(double a, double b, double k) {
  // Where a and b differ by k or more, h clamps to 0 or 1 and the result is the plain minimum. The
  // blend is deepest where they are equal: a = b = 0 with k = 0.4 gives -0.1, a quarter of k.
  if (k <= 0) return std::min(a, b);
  const double h = std::clamp(0.5 + 0.5 * (b - a) / k, 0.0, 1.0);
  return b + (a - b) * h - k * h * (1 - h);
}

double smoothMax(double a, double b, double k) {
  return -smoothMin(-a, -b, k);
}

} // namespace

// The yaw branches read cosYaw and sinYaw, which bound() computes when the primitive is added, not
// when yaw is set.
double Primitive::distance(P3 p) const {
  switch (kind) {
  case Ellipsoid: {
    double x = p.x - a.x, y = p.y - a.y, z = p.z - a.z;
    if (oriented) {
      const double lx = ax.x * x + ax.y * y + ax.z * z, ly = ay.x * x + ay.y * y + ay.z * z,
                   lz = az.x * x + az.y * y + az.z * z;
      x = lx, y = ly, z = lz;
    } else if (yaw != 0) {
      const double lx = cosYaw * x - sinYaw * z, lz = sinYaw * x + cosYaw * z;
      x = lx, z = lz;
    }
    // Bound-corrected ellipsoid distance (close to Euclidean near the surface).
    const double k0 = length(x / size.x, y / size.y, z / size.z);
    const double k1 = length(x / (size.x * size.x), y / (size.y * size.y), z / (size.z * size.z));
    // Only the centre makes k1 zero; its depth is the smallest radius, and returning it here
    // avoids 0 / 0.
    if (k1 == 0) return -std::min({size.x, size.y, size.z});
    return k0 * (k0 - 1) / k1;
  }
  case Capsule: {
    // Round cone from a (radius ra) to b (radius rb).
    const double bx = b.x - a.x, by = b.y - a.y, bz = b.z - a.z;
    const double px = p.x - a.x, py = p.y - a.y, pz = p.z - a.z;
    // The ends must differ, because both l2 and l are divisors below.
    const double l2 = bx * bx + by * by + bz * bz;
    const double l = std::sqrt(l2);
    const double t = std::clamp((px * bx + py * by + pz * bz) / l2, 0.0, 1.0);
    const double r = ra + (rb - ra) * t;
    // The slope correction keeps the tapered distance close to Euclidean.
    const double slope = (ra - rb) / l;
    const double d = length(px - bx * t, py - by * t, pz - bz * t) - r;
    return d / std::sqrt(1 + slope * slope);
  }
  case Box: {
    double x = p.x - a.x, y = p.y - a.y, z = p.z - a.z;
    if (oriented) {
      const double lx = ax.x * x + ax.y * y + ax.z * z, ly = ay.x * x + ay.y * y + ay.z * z,
                   lz = az.x * x + az.y * y + az.z * z;
      x = lx, y = ly, z = lz;
    } else if (yaw != 0) {
      const double lx = cosYaw * x - sinYaw * z, lz = sinYaw * x + cosYaw * z;
      x = lx, z = lz;
    }
    // The box is shrunk by the corner radius ra and grown back at the end, so its flat faces stay
    // at size. With size.x = 1 and ra = 0.2, a point at x = 1.5 on the axis gives qx = 0.7 and a
    // distance of 0.5.
    const double qx = std::fabs(x) - size.x + ra, qy = std::fabs(y) - size.y + ra,
                 qz = std::fabs(z) - size.z + ra;
    return length(std::max(qx, 0.0), std::max(qy, 0.0), std::max(qz, 0.0)) +
           std::min(std::max({qx, qy, qz}), 0.0) - ra;
  }
  }
  return 0;
}

Primitive Solid::ellipsoid(P3 c, P3 radii, double blend, double yaw) const {
  Primitive p;
  p.kind = Primitive::Ellipsoid;
  p.a = c;
  p.size = radii;
  p.blend = blend;
  p.yaw = yaw;
  return p;
}

Primitive Solid::capsule(P3 a, P3 b, double ra, double rb, double blend) const {
  Primitive p;
  p.kind = Primitive::Capsule;
  p.a = a;
  p.b = b;
  p.ra = ra;
  p.rb = rb;
  p.blend = blend;
  return p;
}

Primitive Solid::box(P3 c, P3 half, double round, double blend, double yaw) const {
  Primitive p;
  p.kind = Primitive::Box;
  p.a = c;
  p.size = half;
  p.ra = round;
  p.blend = blend;
  p.yaw = yaw;
  return p;
}

namespace {

// Turns `p` so that its local x runs along `along` and its y along `up` made square to it.
Primitive turned(Primitive p, P3 along, P3 up) {
  auto unit = [](P3 v) {
    const double l = length(v.x, v.y, v.z);
    return P3{v.x / l, v.y / l, v.z / l};
  };
  const P3 u = unit(along);
  const double k = up.x * u.x + up.y * u.y + up.z * u.z;
  const P3 v = unit({up.x - k * u.x, up.y - k * u.y, up.z - k * u.z});
  p.oriented = true;
  p.ax = u;
  p.ay = v;
  p.az = {u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
  return p;
}

} // namespace

Primitive Solid::orientedEllipsoid(P3 c, P3 radii, P3 along, P3 up, double blend) const {
  return turned(ellipsoid(c, radii, blend), along, up);
}

Primitive Solid::orientedBox(P3 c, P3 half, P3 along, P3 up, double round, double blend) const {
  return turned(box(c, half, round, blend), along, up);
}

namespace {

// Must run again after any change to the position, size or yaw, since distance() trusts these
// cached values when it skips primitives.
void bound(Primitive& p) {
  p.cosYaw = std::cos(p.yaw);
  p.sinYaw = std::sin(p.yaw);
  switch (p.kind) {
  case Primitive::Ellipsoid:
    p.boundCentre = p.a;
    p.boundRadius = std::max({p.size.x, p.size.y, p.size.z});
    // The ellipsoid's distance falls short of the true one by at most its aspect ratio.
    p.boundSlack = p.boundRadius / std::min({p.size.x, p.size.y, p.size.z});
    break;
  case Primitive::Capsule:
    p.boundCentre = {(p.a.x + p.b.x) / 2, (p.a.y + p.b.y) / 2, (p.a.z + p.b.z) / 2};
    p.boundRadius = length(p.a.x - p.b.x, p.a.y - p.b.y, p.a.z - p.b.z) / 2 + std::max(p.ra, p.rb);
    {
      const double slope = (p.ra - p.rb) / length(p.a.x - p.b.x, p.a.y - p.b.y, p.a.z - p.b.z);
      p.boundSlack = std::sqrt(1 + slope * slope);
    }
    break;
  case Primitive::Box:
    p.boundCentre = p.a;
    p.boundRadius = length(p.size.x, p.size.y, p.size.z);
    break;
  }
}

} // namespace

// Order matters: a cut removes only from what was added before it, and later unions can fill it
// again.
void Solid::add(Primitive p) {
  bound(p);
  parts_.push_back(p);
  gatherRuns();
}

// Meant for pieces off the plane z = 0. A union centred on the plane would meet its own identical
// copy and swell by a quarter of its blend.
void Solid::addMirrored(Primitive p) {
  add(p);
  p.a.z = -p.a.z;
  p.b.z = -p.b.z;
  p.yaw = -p.yaw;
  // The image at q is the original at q with z negated: the axes get their z negated.
  p.ax.z = -p.ax.z;
  p.ay.z = -p.ay.z;
  p.az.z = -p.az.z;
  add(p);
}

void Solid::scale(double s) {
  for (Primitive& p : parts_) {
    p.a = {p.a.x * s, p.a.y * s, p.a.z * s};
    p.b = {p.b.x * s, p.b.y * s, p.b.z * s};
    p.size = {p.size.x * s, p.size.y * s, p.size.z * s};
    p.ra *= s;
    p.rb *= s;
    // The blend is a length too, so it must grow with the radii to keep the joints in proportion.
    p.blend *= s;
    bound(p);
  }
  gatherRuns();
}

// The offset is in the units left by earlier scaling: after scale(1.3), a point at y = 7.5 is at
// 9.75, and moving by -4.9 puts it at 4.85.
void Solid::translate(P3 by) {
  for (Primitive& p : parts_) {
    p.a = {p.a.x + by.x, p.a.y + by.y, p.a.z + by.z};
    p.b = {p.b.x + by.x, p.b.y + by.y, p.b.z + by.z};
    bound(p);
  }
  gatherRuns();
}

void Solid::gatherRuns() {
  constexpr size_t kRun = 6;
  runs_.clear();
  if (parts_.size() > kRun * kMaxRuns) std::abort(); // more primitives than a solid here needs
  // Runs take neighbours in the order of adding, so walking them keeps unions and cuts in
  // sequence; 14 primitives make runs of 6, 6 and 2.
  for (size_t begin = 0; begin < parts_.size(); begin += kRun) {
    Run r;
    r.begin = begin;
    r.end = std::min(parts_.size(), begin + kRun);
    for (size_t i = r.begin; i < r.end; ++i) {
      const P3& c = parts_[i].boundCentre;
      r.centre = {r.centre.x + c.x, r.centre.y + c.y, r.centre.z + c.z};
    }
    const double n = double(r.end - r.begin);
    r.centre = {r.centre.x / n, r.centre.y / n, r.centre.z / n};
    for (size_t i = r.begin; i < r.end; ++i) {
      const Primitive& p = parts_[i];
      r.radius =
          std::max(r.radius, length(p.boundCentre.x - r.centre.x, p.boundCentre.y - r.centre.y,
                                    p.boundCentre.z - r.centre.z) +
                                 p.boundRadius);
      r.blend = std::max(r.blend, p.blend);
      r.slack = std::max(r.slack, p.boundSlack);
    }
    runs_.push_back(r);
  }
}

double Solid::distance(P3 q) const {
  // Well outside every primitive only the sign matters (the meshing grid and the surface are much
  // nearer than a unit to each other): the distance to the nearest bounding sphere will do.
  constexpr double kOutside = 1.0;
  std::array<double, kMaxRuns> far;
  double nearest = 1e9;
  for (size_t k = 0; k < runs_.size(); ++k) {
    const Run& r = runs_[k];
    far[k] = length(q.x - r.centre.x, q.y - r.centre.y, q.z - r.centre.z) - r.radius;
    nearest = std::min(nearest, far[k] - r.blend);
  }
  // An empty solid has no runs and returns 1e9 here.
  if (nearest > kOutside) return nearest;
  double d = 1e9;
  for (size_t k = 0; k < runs_.size(); ++k) {
    const Run& r = runs_[k];
    // Neither a union nor a cut changes the surface from farther than its blend (stretched by
    // how much its distance may fall short).
    if (far[k] > 0 && far[k] > r.slack * (std::fabs(d) + r.blend)) continue;
    for (size_t i = r.begin; i < r.end; ++i) {
      const Primitive& p = parts_[i];
      // The same test for the primitive's own sphere, in squares.
      const double reach =
          p.boundRadius + std::max(0.0, p.boundSlack * ((p.subtract ? std::fabs(d) : d) + p.blend));
      const double dx = q.x - p.boundCentre.x, dy = q.y - p.boundCentre.y,
                   dz = q.z - p.boundCentre.z;
      if (dx * dx + dy * dy + dz * dz > reach * reach) continue;
      if (p.subtract)
        d = smoothMax(d, -p.distance(q), p.blend);
      else
        d = smoothMin(d, p.distance(q), p.blend);
    }
  }
  return d;
}

} // namespace kerovan::assets
