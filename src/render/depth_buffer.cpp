#include "render/depth_buffer.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

namespace kerovan {

namespace {

size_t usableVertices(const TGeosphera& o) {
  return std::min<size_t>(o.Vertices.size(), std::max(o.VertexCount, 0));
}

size_t wholeTriangles(const TGeosphera& o) {
  return std::min<size_t>(o.Faces.size(), std::max(o.IndexCount, 0)) / 3;
}

} // namespace

void DepthBuffer::reset(int width, int height) {
  width_ = std::max(width, 0);
  height_ = std::max(height, 0);
  depth_.assign(static_cast<size_t>(width_) * height_, 1.0f);
}

void DepthBuffer::drawScene(const Scene& scene, const FrameMatrices& frame) {
  for (const TGeosphera& o : scene.objects)
    if (o.Visible == 1) drawObject(o, frame);
}

void DepthBuffer::drawObject(const TGeosphera& object, const FrameMatrices& frame) {
  FrameMatrices f = frame;
  f.modelView = multiply(frame.modelView, objectTransform(object));
  const size_t n = usableVertices(object);
  std::vector<WindowPoint> w(n);
  for (size_t i = 0; i < n; ++i) w[i] = projectToWindow(object.Vertices[i], f);

  const Rect all{0, 0, width_ - 1, height_ - 1};
  const size_t triangles = wholeTriangles(object);
  for (size_t t = 0; t < triangles; ++t) {
    const uint32_t ia = object.Faces[3 * t], ib = object.Faces[3 * t + 1],
                   ic = object.Faces[3 * t + 2];
    if (ia >= n || ib >= n || ic >= n) continue;
    drawTriangle(w[ia], w[ib], w[ic], all);
  }
}

namespace {

double windowArea(const DepthBuffer::WindowPoint& a, const DepthBuffer::WindowPoint& b,
                  const DepthBuffer::WindowPoint& c) {
  return (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]);
}

// The pixels of a front face (area > 0) in a width x height buffer. Clamped in double first: a
// vertex far outside the window must not overflow the int.
DepthBuffer::Rect frontRect(const DepthBuffer::WindowPoint& a, const DepthBuffer::WindowPoint& b,
                            const DepthBuffer::WindowPoint& c, int width, int height) {
  const auto column = [](double v, int hi) {
    return static_cast<int>(std::clamp(v, -1.0, static_cast<double>(hi) + 1));
  };
  DepthBuffer::Rect r;
  r.x0 = std::max(0, column(std::floor(std::min({a[0], b[0], c[0]})), width));
  r.x1 = std::min(width - 1, column(std::ceil(std::max({a[0], b[0], c[0]})), width));
  r.y0 = std::max(0, column(std::floor(std::min({a[1], b[1], c[1]})), height));
  r.y1 = std::min(height - 1, column(std::ceil(std::max({a[1], b[1], c[1]})), height));
  return r;
}

} // namespace

DepthBuffer::Rect DepthBuffer::triangleRect(const WindowPoint& a, const WindowPoint& b,
                                            const WindowPoint& c) const {
  if (!(windowArea(a, b, c) > 0)) return {}; // back face or degenerate: culled
  return frontRect(a, b, c, width_, height_);
}

void DepthBuffer::drawTriangle(const WindowPoint& a, const WindowPoint& b, const WindowPoint& c,
                               Rect clip) {
  const double area = windowArea(a, b, c);
  if (!(area > 0)) return; // back face or degenerate: culled
  const Rect r = frontRect(a, b, c, width_, height_);
  const int x0 = std::max(r.x0, clip.x0), x1 = std::min(r.x1, clip.x1);
  const int y0 = std::max(r.y0, clip.y0), y1 = std::min(r.y1, clip.y1);
  for (int y = y0; y <= y1; ++y) {
    const double py = y + 0.5;
    for (int x = x0; x <= x1; ++x) {
      const double px = x + 0.5;
      // Barycentric weights from the edge functions; pixel centres on an edge count.
      const double wa = ((b[0] - px) * (c[1] - py) - (b[1] - py) * (c[0] - px)) / area;
      const double wb = ((c[0] - px) * (a[1] - py) - (c[1] - py) * (a[0] - px)) / area;
      const double wc = 1 - wa - wb;
      if (wa < 0 || wb < 0 || wc < 0) continue;
      const double z = wa * a[2] + wb * b[2] + wc * c[2];
      if (z < 0 || z > 1) continue; // outside the depth range: clipped
      float& d = depth_[static_cast<size_t>(y) * width_ + x];
      if (z < d) d = static_cast<float>(z);
    }
  }
}

void DepthBuffer::clear(Rect r) {
  r.x0 = std::max(r.x0, 0), r.y0 = std::max(r.y0, 0);
  r.x1 = std::min(r.x1, width_ - 1), r.y1 = std::min(r.y1, height_ - 1);
  for (int y = r.y0; y <= r.y1; ++y)
    std::fill_n(depth_.begin() + static_cast<ptrdiff_t>(y) * width_ + r.x0, r.x1 - r.x0 + 1, 1.0f);
}

void SceneDepth::verticesMoved(int object, std::span<const int32_t> vertices) {
  if (whole_) return;
  if (object < 0 || static_cast<size_t>(object) >= kept_.size()) {
    whole_ = true;
    return;
  }
  std::vector<int32_t>& moved = kept_[static_cast<size_t>(object)].moved;
  moved.insert(moved.end(), vertices.begin(), vertices.end());
}

void SceneDepth::meshChanged(int object, std::span<const int32_t> vertices,
                             std::span<const int32_t> faces) {
  if (whole_) return;
  if (object < 0 || static_cast<size_t>(object) >= kept_.size()) {
    whole_ = true;
    return;
  }
  Kept& k = kept_[static_cast<size_t>(object)];
  k.remeshed = true;
  k.moved.insert(k.moved.end(), vertices.begin(), vertices.end());
  k.changedFaces.insert(k.changedFaces.end(), faces.begin(), faces.end());
}

bool SceneDepth::sameAsKept(const Scene& scene, const FrameMatrices& frame) const {
  if (kept_.size() != scene.objects.size() || frame.projection != projection_ ||
      frame.width != depth_.width() || frame.height != depth_.height())
    return false;
  for (size_t i = 0; i < kept_.size(); ++i) {
    const TGeosphera& o = scene.objects[i];
    const Kept& k = kept_[i];
    if (o.Visible != k.visible) return false;
    if (o.Visible != 1) continue;
    if (frame.modelView != k.modelView ||
        multiply(frame.modelView, objectTransform(o)) != k.frame.modelView)
      return false;
    // Announced changes may have grown, shrunk or moved the arrays.
    if (k.remeshed) continue;
    if (o.Vertices.data() != k.vertices || o.Vertices.size() != k.vertexSize ||
        o.Faces.data() != k.faces || o.Faces.size() != k.faceSize ||
        o.VertexCount != k.vertexCount || o.IndexCount != k.indexCount)
      return false;
  }
  return true;
}

void SceneDepth::drawWhole(const Scene& scene, const FrameMatrices& frame) {
  depth_.reset(frame.width, frame.height);
  projection_ = frame.projection;
  tilesX_ = (depth_.width() + kTile - 1) / kTile;
  tilesY_ = (depth_.height() + kTile - 1) / kTile;
  const size_t tileCount = static_cast<size_t>(tilesX_) * tilesY_;
  kept_.clear();
  kept_.resize(scene.objects.size());
  // Each object's front faces listed over the tiles they cover, then every tile drawn from its
  // lists side by side: the lists are the ones later draws redraw tiles from.
  for (size_t i = 0; i < scene.objects.size(); ++i) {
    const TGeosphera& o = scene.objects[i];
    Kept& k = kept_[i];
    k.visible = o.Visible;
    if (o.Visible != 1) continue;
    k.vertices = o.Vertices.data(), k.vertexSize = o.Vertices.size();
    k.faces = o.Faces.data(), k.faceSize = o.Faces.size();
    k.vertexCount = o.VertexCount, k.indexCount = o.IndexCount;
    k.modelView = frame.modelView;
    k.frame = frame;
    k.frame.modelView = multiply(frame.modelView, objectTransform(o));
    k.n = usableVertices(o);
    k.triangles = wholeTriangles(o);
    k.window.resize(k.n);
    tbb::parallel_for(tbb::blocked_range<size_t>(0, k.n, 4096), [&](const auto& range) {
      for (size_t v = range.begin(); v < range.end(); ++v)
        k.window[v] = projectToWindow(o.Vertices[v], k.frame);
    });
    k.drawnFaces.assign(o.Faces.begin(), o.Faces.begin() + static_cast<ptrdiff_t>(3 * k.triangles));
    binTriangles(k);
  }
  tbb::parallel_for(size_t(0), tileCount,
                    [&](size_t tile) { drawTile(scene, static_cast<int>(tile)); });
  whole_ = false;
  ++wholeDraws_;
}

// Lists each front face over the tiles it covers, in triangle order. In chunks side by side: each
// chunk counts its faces per tile, the counts place each chunk's run in every tile's list, and the
// chunks fill their runs.
void SceneDepth::binTriangles(Kept& k) {
  const size_t tileCount = static_cast<size_t>(tilesX_) * tilesY_;
  const size_t chunks = std::clamp<size_t>(k.triangles / 32768, 1, 64);
  const size_t per = (k.triangles + chunks - 1) / chunks;
  struct TileSpan {
    uint16_t x0, y0, x1, y1; // tiles; x0 > x1 when none
  };
  std::vector<TileSpan> spans(k.triangles);
  std::vector<uint32_t> counts(chunks * tileCount, 0);
  std::vector<uint8_t> strays(chunks, 0);
  const uint32_t* f = k.drawnFaces.data();
  tbb::parallel_for(size_t(0), chunks, [&](size_t c) {
    uint32_t* count = counts.data() + c * tileCount;
    for (size_t t = c * per; t < std::min(k.triangles, (c + 1) * per); ++t) {
      const uint32_t ia = f[3 * t], ib = f[3 * t + 1], ic = f[3 * t + 2];
      spans[t] = {1, 0, 0, 0};
      if (ia >= k.n || ib >= k.n || ic >= k.n) {
        strays[c] = 1;
        continue;
      }
      const DepthBuffer::Rect r = depth_.triangleRect(k.window[ia], k.window[ib], k.window[ic]);
      if (r.empty()) continue;
      const TileSpan s{uint16_t(r.x0 / kTile), uint16_t(r.y0 / kTile), uint16_t(r.x1 / kTile),
                       uint16_t(r.y1 / kTile)};
      spans[t] = s;
      for (int ty = s.y0; ty <= s.y1; ++ty)
        for (int tx = s.x0; tx <= s.x1; ++tx) ++count[static_cast<size_t>(ty) * tilesX_ + tx];
    }
  });
  k.strays = std::find(strays.begin(), strays.end(), 1) != strays.end();
  k.tiles.assign(tileCount, {});
  tbb::parallel_for(size_t(0), tileCount, [&](size_t tile) {
    uint32_t total = 0;
    for (size_t c = 0; c < chunks; ++c) {
      const uint32_t n = counts[c * tileCount + tile];
      counts[c * tileCount + tile] = total; // where chunk c's run starts
      total += n;
    }
    k.tiles[tile].resize(total);
  });
  tbb::parallel_for(size_t(0), chunks, [&](size_t c) {
    uint32_t* next = counts.data() + c * tileCount;
    for (size_t t = c * per; t < std::min(k.triangles, (c + 1) * per); ++t) {
      const TileSpan s = spans[t];
      for (int ty = s.y0; ty <= s.y1; ++ty)
        for (int tx = s.x0; tx <= s.x1; ++tx) {
          const size_t tile = static_cast<size_t>(ty) * tilesX_ + tx;
          k.tiles[tile][next[tile]++] = static_cast<uint32_t>(t);
        }
    }
  });
}

void SceneDepth::drawTile(const Scene& scene, int tile) {
  const DepthBuffer::Rect r = tileRect(tile);
  for (size_t i = 0; i < kept_.size(); ++i) {
    if (scene.objects[i].Visible != 1) continue;
    const Kept& k = kept_[i];
    const uint32_t* f = k.drawnFaces.data();
    for (uint32_t t : k.tiles[static_cast<size_t>(tile)])
      depth_.drawTriangle(k.window[f[3 * t]], k.window[f[3 * t + 1]], k.window[f[3 * t + 2]], r);
  }
}

DepthBuffer::Rect SceneDepth::tileRect(int tile) const {
  const int tx = tile % tilesX_, ty = tile / tilesX_;
  return {tx * kTile, ty * kTile, std::min(depth_.width(), (tx + 1) * kTile) - 1,
          std::min(depth_.height(), (ty + 1) * kTile) - 1};
}

template <typename F> void SceneDepth::forEachTile(const DepthBuffer::Rect& r, F&& f) const {
  if (r.empty()) return;
  for (int ty = r.y0 / kTile; ty <= r.y1 / kTile; ++ty)
    for (int tx = r.x0 / kTile; tx <= r.x1 / kTile; ++tx) f(ty * tilesX_ + tx);
}

void SceneDepth::index(Kept& k) {
  k.corners.build(k.drawnFaces, static_cast<int32_t>(k.n), std::numeric_limits<int32_t>::max());
  k.rowsReplaced = 0;
  k.indexed = true;
}

// A change the index cannot follow, or one so large that a whole draw costs less than following
// it.
bool SceneDepth::tooMuchChanged(const TGeosphera& o, const Kept& k) const {
  if (!k.remeshed) return false;
  const size_t n = usableVertices(o), triangles = wholeTriangles(o);
  if (k.strays && n > k.n) return true;
  const size_t grown =
      (n > k.n ? n - k.n : k.n - n) +
      3 * (triangles > k.triangles ? triangles - k.triangles : k.triangles - triangles);
  // Past half of the corners, following costs about what the whole draw does.
  return 2 * (k.moved.size() + 3 * k.changedFaces.size() + grown) >
         3 * std::max(k.triangles, triangles);
}

// Brings the object's index to its present arrays and marks the tiles to redraw: those the
// triangles concerned (the changed faces, the triangles of the vertices whose window points
// moved, those appended or dropped) covered before, and those they cover now.
void SceneDepth::update(const TGeosphera& o, Kept& k, std::vector<int>& dirty) {
  const size_t oldN = k.n, oldT = k.triangles;
  const size_t n = k.remeshed ? usableVertices(o) : oldN;
  const size_t triangleCount = k.remeshed ? wholeTriangles(o) : oldT;
  const size_t span = std::max(oldT, triangleCount);
  if (dirtyTriangle_.size() < span) dirtyTriangle_.resize(span, 0);
  std::vector<uint32_t>& triangles = triangles_;
  triangles.clear();
  placed_.clear();
  const auto concern = [&](size_t t) {
    if (dirtyTriangle_[t]) return;
    dirtyTriangle_[t] = 1;
    triangles.push_back(static_cast<uint32_t>(t));
  };
  const auto concernRow = [&](size_t v) {
    for (uint32_t corner : k.corners.row(static_cast<int32_t>(v))) concern(corner / 3);
  };
  // A vertex listed whose window point stayed (its normal changed, or it moved along the view ray
  // by less than a depth step) leaves its triangles' pixels as they are. The rows are the old
  // faces': a face that gained the vertex was rewritten, so it is listed.
  for (int32_t v : k.moved) {
    if (v < 0 || static_cast<size_t>(v) >= std::min(oldN, n)) continue;
    const DepthBuffer::WindowPoint p = projectToWindow(o.Vertices[v], k.frame);
    if (p == k.window[static_cast<size_t>(v)]) continue;
    placed_.emplace_back(v, p);
    concernRow(static_cast<size_t>(v));
  }
  for (size_t v = oldN; v < n; ++v)
    placed_.emplace_back(static_cast<int32_t>(v), projectToWindow(o.Vertices[v], k.frame));
  for (size_t v = n; v < oldN; ++v) concernRow(v); // their faces are gone or cut off
  if (k.remeshed) {
    for (int32_t t : k.changedFaces)
      if (t >= 0 && static_cast<size_t>(t) < span) concern(static_cast<size_t>(t));
    for (size_t t = std::min(oldT, triangleCount); t < span; ++t) concern(t);
  }

  const auto rectOf = [&](uint32_t t) {
    const uint32_t* f = k.drawnFaces.data() + 3 * size_t(t);
    if (f[0] >= k.n || f[1] >= k.n || f[2] >= k.n) return DepthBuffer::Rect{};
    return depth_.triangleRect(k.window[f[0]], k.window[f[1]], k.window[f[2]]);
  };
  const auto mark = [&](int tile) {
    if (!dirtyTile_[static_cast<size_t>(tile)]) {
      dirtyTile_[static_cast<size_t>(tile)] = 1;
      dirty.push_back(tile);
    }
    if (!owned_[static_cast<size_t>(tile)]) {
      owned_[static_cast<size_t>(tile)] = 1;
      own_.push_back(tile);
    }
  };
  // Where the triangles were, from the faces and window points of the last draw.
  for (uint32_t t : triangles)
    if (t < oldT) forEachTile(rectOf(t), mark);

  if (k.remeshed) {
    // The corner rows of every vertex a changed face left or joined: the old row without the
    // changed faces, and the changed faces' new corners.
    rows_.clear();
    added_.clear();
    for (uint32_t t : triangles) {
      for (size_t c = 3 * size_t(t); c < 3 * size_t(t) + 3; ++c) {
        if (t < oldT && k.drawnFaces[c] < oldN) rows_.push_back(k.drawnFaces[c]);
        if (t < triangleCount && o.Faces[c] < n) {
          rows_.push_back(o.Faces[c]);
          added_.emplace_back(o.Faces[c], static_cast<uint32_t>(c));
        }
      }
    }
    std::sort(rows_.begin(), rows_.end());
    rows_.erase(std::unique(rows_.begin(), rows_.end()), rows_.end());
    std::sort(added_.begin(), added_.end());
    k.rowsReplaced += rows_.size() + (oldN > n ? oldN - n : 0);
    // Rows set one by one live apart from the table; past a share of it, build afresh.
    const bool rebuild = k.rowsReplaced > n / 8 + 16;
    if (!rebuild) {
      for (auto rows = static_cast<size_t>(k.corners.rowCount()); rows < n; ++rows)
        k.corners.setRow(static_cast<int32_t>(rows), {});
      auto next = added_.begin();
      for (uint32_t v : rows_) {
        if (v >= n) continue;
        rowCorners_.clear();
        if (v < oldN)
          for (uint32_t corner : k.corners.row(static_cast<int32_t>(v)))
            if (!dirtyTriangle_[corner / 3]) rowCorners_.push_back(corner);
        while (next != added_.end() && next->first < v) ++next;
        for (; next != added_.end() && next->first == v; ++next)
          rowCorners_.push_back(next->second);
        k.corners.setRow(static_cast<int32_t>(v), rowCorners_);
      }
      // Rows past the count stay empty until their vertex comes back with its faces.
      for (size_t v = n; v < std::min<size_t>(oldN, k.corners.rowCount()); ++v)
        k.corners.setRow(static_cast<int32_t>(v), {});
    }
    k.drawnFaces.resize(3 * triangleCount);
    for (uint32_t t : triangles)
      if (t < triangleCount)
        for (size_t c = 3 * size_t(t); c < 3 * size_t(t) + 3; ++c) {
          k.drawnFaces[c] = o.Faces[c];
          if (o.Faces[c] >= n) k.strays = true;
        }
    k.window.resize(n);
    k.n = n;
    k.triangles = triangleCount;
    if (rebuild) {
      k.corners.build(k.drawnFaces, static_cast<int32_t>(n), std::numeric_limits<int32_t>::max());
      k.rowsReplaced = 0;
    }
    k.vertices = o.Vertices.data(), k.vertexSize = o.Vertices.size();
    k.faces = o.Faces.data(), k.faceSize = o.Faces.size();
    k.vertexCount = o.VertexCount, k.indexCount = o.IndexCount;
  }
  for (const auto& [v, p] : placed_) k.window[static_cast<size_t>(v)] = p;

  // Where they are now.
  rects_.clear();
  for (uint32_t t : triangles) {
    rects_.push_back(t < k.triangles ? rectOf(t) : DepthBuffer::Rect{});
    forEachTile(rects_.back(), mark);
  }
  for (int tile : own_) {
    std::erase_if(k.tiles[static_cast<size_t>(tile)],
                  [&](uint32_t t) { return dirtyTriangle_[t] != 0; });
    owned_[static_cast<size_t>(tile)] = 0;
  }
  own_.clear();
  for (size_t j = 0; j < triangles.size(); ++j)
    forEachTile(rects_[j],
                [&](int tile) { k.tiles[static_cast<size_t>(tile)].push_back(triangles[j]); });
  for (uint32_t t : triangles) dirtyTriangle_[t] = 0;
  k.moved.clear();
  k.changedFaces.clear();
  k.remeshed = false;
}

void SceneDepth::draw(const Scene& scene, const FrameMatrices& frame) {
  if (whole_ || !sameAsKept(scene, frame)) {
    drawWhole(scene, frame);
    return;
  }
  bool anyChanged = false;
  for (size_t i = 0; i < kept_.size(); ++i) {
    Kept& k = kept_[i];
    if (scene.objects[i].Visible != 1) {
      k.moved.clear();
      k.changedFaces.clear();
      k.remeshed = false;
    }
    if (tooMuchChanged(scene.objects[i], k)) {
      drawWhole(scene, frame);
      return;
    }
    anyChanged = anyChanged || !k.moved.empty() || k.remeshed;
  }
  if (!anyChanged) return;
  for (size_t i = 0; i < kept_.size(); ++i)
    if (scene.objects[i].Visible == 1 && !kept_[i].indexed) index(kept_[i]);

  const size_t tileCount = static_cast<size_t>(tilesX_) * tilesY_;
  dirtyTile_.assign(tileCount, 0);
  owned_.assign(tileCount, 0);
  std::vector<int> dirty; // tiles to redraw, every object's
  for (size_t i = 0; i < kept_.size(); ++i)
    if (!kept_[i].moved.empty() || kept_[i].remeshed) update(scene.objects[i], kept_[i], dirty);

  // Tiles are apart: each is cleared and drawn from its own lists, side by side.
  tbb::parallel_for(size_t(0), dirty.size(), [&](size_t j) {
    depth_.clear(tileRect(dirty[j]));
    drawTile(scene, dirty[j]);
  });
  ++tiledDraws_;
}

} // namespace kerovan
