#include "io/model_writer.h"

#include <charconv>
#include <cstring>

#include "io/atomic_file.h"
#include "scene/geometry.h"

namespace kerovan {

namespace {

// Text output in large chunks. Numbers are formatted with to_chars, whose fixed form gives exactly
// the digits of "%.10f" at a fraction of the cost.
class TextSink {
public:
  explicit TextSink(AtomicFile* file) : file_(file) { buffer_.reserve(kChunk + 512); }

  void text(std::string_view s) { buffer_.append(s), maybeFlush(); }
  void eol() { buffer_.append("\r\n", 2), maybeFlush(); }
  void line(std::string_view s) { buffer_.append(s), eol(); }

  void real(float value) {
    char tmp[64];
    const auto r = std::to_chars(tmp, tmp + sizeof tmp, static_cast<double>(value),
                                 std::chars_format::fixed, 10);
    buffer_.append(tmp, static_cast<size_t>(r.ptr - tmp));
  }
  void integer(int64_t value) {
    char tmp[24];
    const auto r = std::to_chars(tmp, tmp + sizeof tmp, value);
    buffer_.append(tmp, static_cast<size_t>(r.ptr - tmp));
  }
  // "<prefix>%.10f %.10f %.10f" and the line end.
  void reals(std::string_view prefix, std::initializer_list<float> values) {
    buffer_.append(prefix);
    bool first = true;
    for (float v : values) {
      if (!first) buffer_.push_back(' ');
      real(v);
      first = false;
    }
    eol();
  }

  bool finish() {
    if (!file_) return true;
    const bool ok = file_->write(buffer_);
    buffer_.clear();
    return ok;
  }
  std::string take() { return std::move(buffer_); }

private:
  static constexpr size_t kChunk = 1 << 20;
  void maybeFlush() {
    if (file_ && buffer_.size() >= kChunk) {
      file_->write(buffer_);
      buffer_.clear();
    }
  }

  AtomicFile* file_;
  std::string buffer_;
};

void header(TextSink& out) {
  out.line("# Created by Kerovan v2.00.");
  out.line("# ");
  out.eol();
}

void writeObjects(Scene& scene, WriteMode mode, TextSink& out) {
  scene.DecimalSeparator = '.';
  header(out);
  int64_t base = 1; // face indices are 1-based and count across the file
  for (TGeosphera& r : scene.objects) {
    r.Offset[0] = r.Offset[1] = r.Offset[2] = 0;
    const size_t n = static_cast<size_t>(std::max(r.VertexCount, 0));
    out.text("g "), out.text(r.Name), out.line(" ");
    if (mode == WriteMode::Met) {
      const TGLCoord c = centroid(r);
      out.reals("ce ", {c.x, c.y, c.z});
    }
    out.text("# "), out.integer(r.VertexCount), out.line(" vertices");
    out.eol();
    for (size_t i = 0; i < n; ++i) out.reals("v ", {r.Vertices[i].x, r.Vertices[i].y, r.Vertices[i].z});
    out.eol();
    if (mode == WriteMode::Obj) {
      for (size_t i = 0; i < n; ++i) out.reals("vt ", {r.UV[i].u, r.UV[i].v});
      out.eol();
      out.text("# "), out.integer(r.VertexCount), out.line(" normals");
      out.eol();
      for (size_t i = 0; i < n; ++i) out.reals("vn ", {r.Normals[i].x, r.Normals[i].y, r.Normals[i].z});
      out.eol();
    }
    out.text("# "), out.integer(r.IndexCount / 3), out.line(" faces");
    out.eol();
    const size_t triangles = static_cast<size_t>(std::max(r.IndexCount, 0)) / 3;
    for (size_t t = 0; t < triangles; ++t) {
      out.text("f");
      for (int k = 0; k < 3; ++k) {
        const int64_t index = int64_t(r.Faces[3 * t + k]) + base;
        out.text(" ");
        out.integer(index);
        if (mode == WriteMode::Obj) out.text("/"), out.integer(index), out.text("/"), out.integer(index);
      }
      out.eol();
    }
    if (mode == WriteMode::Met)
      for (size_t i = 0; i < n; ++i) out.reals("cor ", {r.Colors[i].r, r.Colors[i].g, r.Colors[i].b});
    base += r.VertexCount;
  }
}

void writePlyBody(Scene& scene, TextSink& out) {
  scene.DecimalSeparator = '.';
  const TGeosphera& r = scene.current();
  const size_t n = static_cast<size_t>(std::max(r.VertexCount, 0));
  out.line("ply");
  out.line("format ascii 1.0");
  out.text("comment Created by Kerovan 2.0 - "), out.line(kPlyWebAddress);
  out.text("element vertex "), out.integer(r.VertexCount), out.eol();
  for (const char* p : {"x", "y", "z", "nx", "ny", "nz", "red", "green", "blue"})
    out.text("property float "), out.line(p);
  out.text("element face "), out.integer(r.IndexCount / 3), out.eol();
  out.line("property list uchar uint vertex_indices");
  out.line("end_header");
  for (size_t i = 0; i < n; ++i) {
    const TGLCoord& v = r.Vertices[i];
    const TGLCoord& nm = r.Normals[i];
    const TRGBA& c = r.Colors[i];
    out.reals("", {v.x, v.y, v.z, nm.x, nm.y, nm.z, c.r, c.g, c.b});
  }
  const size_t triangles = static_cast<size_t>(std::max(r.IndexCount, 0)) / 3;
  for (size_t t = 0; t < triangles; ++t) {
    out.text("3");
    for (int k = 0; k < 3; ++k) out.text(" "), out.integer(r.Faces[3 * t + k]);
    out.eol();
  }
}

template <typename Body>
WriteResult writeWith(Scene& scene, const std::filesystem::path& path, Body body) {
  WriteResult result;
  scene.DecimalSeparator = '.';
  if (scene.objects.empty() || scene.objects[0].VertexCount <= 0) {
    result.messages.push_back({MessageKind::Information, kMsgNothingToSave});
    return result;
  }
  AtomicFile file(path);
  if (!file.error()) {
    TextSink sink(&file);
    body(sink);
    if (sink.finish() && file.commit()) {
      result.ok = true;
      return result;
    }
  }
  result.messages.push_back({MessageKind::Error, file.error().value_or("Cannot write file.")});
  return result;
}

} // namespace

WriteResult writeModel(Scene& scene, const std::filesystem::path& path, WriteMode mode) {
  return writeWith(scene, path, [&](TextSink& out) { writeObjects(scene, mode, out); });
}

WriteResult writePly(Scene& scene, const std::filesystem::path& path) {
  return writeWith(scene, path, [&](TextSink& out) { writePlyBody(scene, out); });
}

std::string modelText(Scene& scene, WriteMode mode) {
  TextSink sink(nullptr);
  writeObjects(scene, mode, sink);
  return sink.take();
}

std::string plyText(Scene& scene) {
  TextSink sink(nullptr);
  writePlyBody(scene, sink);
  return sink.take();
}

std::string saveAsFileName(const std::string& chosen) {
  const std::string ext = ".met";
  if (chosen.size() >= ext.size() && chosen.compare(chosen.size() - ext.size(), ext.size(), ext) == 0)
    return chosen;
  return chosen + ext;
}

std::string exportFileName(const std::string& chosen, bool ply) { return chosen + (ply ? ".ply" : ".obj"); }

} // namespace kerovan
