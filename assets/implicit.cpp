#include "implicit.h"

#include <algorithm>

namespace kerovan::assets {

namespace {

double length(double x, double y, double z) {
  return std::sqrt(x * x + y * y + z * z);
}

// Polynomial smooth minimum (width k).
double smoothMin(double a, double b, double k) {
  if (k <= 0) return std::min(a, b);
  const double h = std::clamp(0.5 + 0.5 * (b - a) / k, 0.0, 1.0);
  return b + (a - b) * h - k * h * (1 - h);
}

double smoothMax(double a, double b, double k) {
  return -smoothMin(-a, -b, k);
}

} // namespace

double Primitive::distance(P3 p) const {
  switch (kind) {
  case Ellipsoid: {
    double x = p.x - a.x, y = p.y - a.y, z = p.z - a.z;
    if (yaw != 0) {
      const double lx = cosYaw * x - sinYaw * z, lz = sinYaw * x + cosYaw * z;
      x = lx, z = lz;
    }
    // Bound-corrected ellipsoid distance (close to Euclidean near the surface).
    const double k0 = length(x / size.x, y / size.y, z / size.z);
    const double k1 = length(x / (size.x * size.x), y / (size.y * size.y), z / (size.z * size.z));
    if (k1 == 0) return -std::min({size.x, size.y, size.z});
    return k0 * (k0 - 1) / k1;
  }
  case Capsule: {
    // Round cone from a (radius ra) to b (radius rb).
    const double bx = b.x - a.x, by = b.y - a.y, bz = b.z - a.z;
    const double px = p.x - a.x, py = p.y - a.y, pz = p.z - a.z;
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
    if (yaw != 0) {
      const double lx = cosYaw * x - sinYaw * z, lz = sinYaw * x + cosYaw * z;
      x = lx, z = lz;
    }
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

void bound(Primitive& p) {
  p.cosYaw = std::cos(p.yaw);
  p.sinYaw = std::sin(p.yaw);
  switch (p.kind) {
  case Primitive::Ellipsoid:
    p.boundCentre = p.a;
    p.boundRadius = std::max({p.size.x, p.size.y, p.size.z});
    break;
  case Primitive::Capsule:
    p.boundCentre = {(p.a.x + p.b.x) / 2, (p.a.y + p.b.y) / 2, (p.a.z + p.b.z) / 2};
    p.boundRadius = length(p.a.x - p.b.x, p.a.y - p.b.y, p.a.z - p.b.z) / 2 + std::max(p.ra, p.rb);
    break;
  case Primitive::Box:
    p.boundCentre = p.a;
    p.boundRadius = length(p.size.x, p.size.y, p.size.z);
    break;
  }
}

} // namespace

void Solid::add(Primitive p) {
  bound(p);
  parts_.push_back(p);
}

void Solid::addMirrored(Primitive p) {
  add(p);
  p.a.z = -p.a.z;
  p.b.z = -p.b.z;
  p.yaw = -p.yaw;
  add(p);
}

void Solid::scale(double s) {
  for (Primitive& p : parts_) {
    p.a = {p.a.x * s, p.a.y * s, p.a.z * s};
    p.b = {p.b.x * s, p.b.y * s, p.b.z * s};
    p.size = {p.size.x * s, p.size.y * s, p.size.z * s};
    p.ra *= s;
    p.rb *= s;
    p.blend *= s;
    bound(p);
  }
}

double Solid::distance(P3 q) const {
  double d = 1e9;
  for (const Primitive& p : parts_) {
    if (p.subtract) {
      d = smoothMax(d, -p.distance(q), p.blend);
      continue;
    }
    // A primitive whose distance exceeds d + blend cannot change the union. The ellipsoid and
    // tapered distances may underestimate the true distance by the aspect ratio, hence the margin.
    const double far =
        length(q.x - p.boundCentre.x, q.y - p.boundCentre.y, q.z - p.boundCentre.z) - p.boundRadius;
    if (far > 0 && far > 4 * (d + p.blend)) continue;
    d = smoothMin(d, p.distance(q), p.blend);
  }
  return d;
}

} // namespace kerovan::assets
