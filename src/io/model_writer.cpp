#include "io/model_writer.h"

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <new>
#include <stdexcept>

#include <tbb/parallel_pipeline.h>

#include "io/atomic_file.h"
#include "io/number_format.h"
#include "scene/geometry.h"

namespace kerovan {

namespace {

// True when a formatted row holds a value that is not a finite number: "%.10f" writes those as
// "nan" and "inf", which no reader takes back. Rows hold only numbers after a keyword of at most
// three letters ("v", "vt", "vn", "cor", "ce"), so neither text can appear any other way.
bool holdsNonFinite(std::string_view row) {
  return row.find("nan") != std::string_view::npos || row.find("inf") != std::string_view::npos;
}

// Text output in large chunks. Long runs of rows (vertices, faces, colours) are formatted in
// parallel blocks and written in order. A row with a value that is not finite marks the sink
// (nonFinite()) and stops its output to the file: such a file could not be read back.
class TextSink {
public:
  explicit TextSink(AtomicFile* file) : file_(file) { buffer_.reserve(kChunk + 4096); }

  void text(std::string_view s) { buffer_.append(s), maybeFlush(); }
  void eol() { buffer_.append("\r\n", 2), maybeFlush(); }
  void line(std::string_view s) { buffer_.append(s), eol(); }
  void integer(int64_t value) {
    char tmp[24];
    buffer_.append(tmp, formatInt(tmp, value));
  }

  // `count` rows; row(p, i) writes row i at p (at most kMaxRow bytes) and returns its end.
  // Throws std::bad_alloc when memory runs out; the blocks in flight are released first.
  template <typename Row> void rows(size_t count, Row row) {
    if (count < kBlockRows * 2) {
      for (size_t i = 0; i < count; ++i) appendRow(buffer_, row, i), maybeFlush();
      return;
    }
    struct Block {
      size_t begin = 0, end = 0;
      std::string text;
      bool outOfMemory = false;
    };
    // Memory running out inside the pipeline stops the input and lets every block in flight
    // reach the last stage, which frees it; an exception would leave them behind.
    std::atomic<bool> outOfMemory{false};
    size_t next = 0;
    auto cut = [&](tbb::flow_control& fc) -> Block* {
      if (next >= count || outOfMemory) {
        fc.stop();
        return nullptr;
      }
      Block* b = new (std::nothrow) Block{next, std::min(next + kBlockRows, count), {}, false};
      if (!b) {
        outOfMemory = true;
        fc.stop();
        return nullptr;
      }
      next = b->end;
      return b;
    };
    auto format = [&](Block* b) {
      try {
        b->text.reserve((b->end - b->begin) * kMaxRow);
        for (size_t i = b->begin; i < b->end; ++i) appendRow(b->text, row, i);
      } catch (const std::bad_alloc&) {
        b->outOfMemory = true;
      }
      return b;
    };
    auto emit = [&](Block* b) {
      if (b->outOfMemory) outOfMemory = true;
      if (!outOfMemory && !nonFinite_) {
        if (file_) {
          // Straight to the file: the block is already one large write.
          if (!buffer_.empty()) file_->write(buffer_), buffer_.clear();
          file_->write(b->text);
        } else {
          try {
            buffer_.append(b->text);
          } catch (const std::bad_alloc&) {
            outOfMemory = true;
          }
        }
      }
      delete b;
    };
    tbb::parallel_pipeline(
        8, tbb::make_filter<void, Block*>(tbb::filter_mode::serial_in_order, cut) &
               tbb::make_filter<Block*, Block*>(tbb::filter_mode::parallel, format) &
               tbb::make_filter<Block*, void>(tbb::filter_mode::serial_in_order, emit));
    if (outOfMemory) throw std::bad_alloc();
  }

  bool finish() {
    if (!file_ || nonFinite_) return true;
    const bool ok = file_->write(buffer_);
    buffer_.clear();
    return ok;
  }
  std::string take() { return std::move(buffer_); }
  bool nonFinite() const { return nonFinite_; }

  // The longest row is a PLY vertex: nine reals of at most 51 characters (sign, 39 digits, point,
  // 10 decimals), 8 spaces and CR LF give 469 bytes. A longer row format must still fit, as
  // appendRow formats into a stack array of this size.
  static constexpr size_t kMaxRow = 640;

private:
  static constexpr size_t kChunk = 1 << 20;
  static constexpr size_t kBlockRows = 16384;

  template <typename Row> void appendRow(std::string& out, Row& row, size_t i) {
    char tmp[kMaxRow];
    const char* end = row(tmp, i);
    if (holdsNonFinite({tmp, static_cast<size_t>(end - tmp)})) nonFinite_ = true;
    out.append(tmp, static_cast<size_t>(end - tmp));
  }
  void maybeFlush() {
    if (file_ && !nonFinite_ && buffer_.size() >= kChunk) {
      file_->write(buffer_);
      buffer_.clear();
    }
  }

  AtomicFile* file_;
  std::string buffer_;
  std::atomic<bool> nonFinite_{false};
};

// "<prefix>" then the values as "%.10f" separated by spaces, then CR LF.
template <size_t N> char* realsLine(char* p, std::string_view prefix, const float (&values)[N]) {
  std::memcpy(p, prefix.data(), prefix.size());
  p += prefix.size();
  for (size_t k = 0; k < N; ++k) {
    if (k) *p++ = ' ';
    p = formatFixed10(p, values[k]);
  }
  *p++ = '\r', *p++ = '\n';
  return p;
}

// A position where the object is drawn: an object still being placed, and a sketch sphere, keep
// their place in Offset, not in their vertices. The file holds the scene as it is seen (and the
// scene keeps its offsets, so that a sketch converts the same after a save as before it).
struct Placed {
  explicit Placed(const TGeosphera& r)
      : offset{r.Offset[0], r.Offset[1], r.Offset[2]},
        moved(r.Offset[0] != 0 || r.Offset[1] != 0 || r.Offset[2] != 0) {}
  TGLCoord operator()(const TGLCoord& p) const {
    if (!moved) return p; // written exactly as held (a -0 stays -0)
    return {p.x + offset.x, p.y + offset.y, p.z + offset.z};
  }
  TGLCoord offset;
  bool moved;
};

void header(TextSink& out) {
  out.line("# Created by Kerovan v2.00.");
  out.line("# ");
  out.eol();
}

void writeObjects(Scene& scene, WriteMode mode, TextSink& out, ExchangeColours colours) {
  const bool vertexColours = colours.on && mode == WriteMode::Obj;
  scene.DecimalSeparator = '.';
  header(out);
  int64_t base = 1; // face indices are 1-based and count across the file
  for (const TGeosphera& r : scene.objects) {
    const size_t n = static_cast<size_t>(std::max(r.VertexCount, 0));
    const TGLCoord* v = r.Vertices.data();
    const Placed at(r);
    out.text("g "), out.text(r.Name), out.line(" ");
    if (mode == WriteMode::Met) {
      const TGLCoord c = at(centroid(r));
      out.rows(1, [&](char* p, size_t) { return realsLine(p, "ce ", {c.x, c.y, c.z}); });
    }
    out.text("# "), out.integer(r.VertexCount), out.line(" vertices");
    out.eol();
    const TRGBA* vc = r.Colors.data();
    out.rows(n, [&](char* p, size_t i) {
      const TGLCoord q = at(v[i]);
      if (vertexColours) return realsLine(p, "v ", {q.x, q.y, q.z, vc[i].r, vc[i].g, vc[i].b});
      return realsLine(p, "v ", {q.x, q.y, q.z});
    });
    out.eol();
    if (mode == WriteMode::Obj) {
      const TGLUV* uv = r.UV.data();
      const TGLCoord* nm = r.Normals.data();
      out.rows(n, [&](char* p, size_t i) { return realsLine(p, "vt ", {uv[i].u, uv[i].v}); });
      out.eol();
      out.text("# "), out.integer(r.VertexCount), out.line(" normals");
      out.eol();
      out.rows(n, [&](char* p, size_t i) {
        return realsLine(p, "vn ", {nm[i].x, nm[i].y, nm[i].z});
      });
      out.eol();
    }
    out.text("# "), out.integer(r.IndexCount / 3), out.line(" faces");
    out.eol();
    const uint32_t* f = r.Faces.data();
    const bool obj = mode == WriteMode::Obj;
    out.rows(static_cast<size_t>(std::max(r.IndexCount, 0)) / 3, [&](char* p, size_t t) {
      *p++ = 'f';
      for (int k = 0; k < 3; ++k) {
        const int64_t index = int64_t(f[3 * t + k]) + base;
        *p++ = ' ';
        p = formatInt(p, index);
        if (obj) *p++ = '/', p = formatInt(p, index), *p++ = '/', p = formatInt(p, index);
      }
      *p++ = '\r', *p++ = '\n';
      return p;
    });
    if (mode == WriteMode::Met) {
      const TRGBA* c = r.Colors.data();
      out.rows(n, [&](char* p, size_t i) {
        return realsLine(p, "cor ", {c[i].r, c[i].g, c[i].b});
      });
    }
    base += r.VertexCount;
  }
}

void writePlyBody(Scene& scene, TextSink& out, ExchangeColours colours) {
  scene.DecimalSeparator = '.';
  const TGeosphera& r = scene.current();
  const size_t n = static_cast<size_t>(std::max(r.VertexCount, 0));
  out.line("ply");
  out.line("format ascii 1.0");
  out.text("comment Created by Kerovan 2.0 - "), out.line(kPlyWebAddress);
  out.text("element vertex "), out.integer(r.VertexCount), out.eol();
  for (const char* p : {"x", "y", "z", "nx", "ny", "nz", "red", "green", "blue"})
    out.text("property float "), out.line(p);
  if (colours.on) out.line("property float alpha");
  out.text("element face "), out.integer(r.IndexCount / 3), out.eol();
  out.line("property list uchar uint vertex_indices");
  out.line("end_header");
  const TGLCoord* v = r.Vertices.data();
  const TGLCoord* nm = r.Normals.data();
  const TRGBA* c = r.Colors.data();
  const Placed at(r);
  out.rows(n, [&](char* p, size_t i) {
    const TGLCoord q = at(v[i]);
    if (colours.on)
      return realsLine(p, "",
                       {q.x, q.y, q.z, nm[i].x, nm[i].y, nm[i].z, c[i].r, c[i].g, c[i].b, c[i].a});
    return realsLine(p, "", {q.x, q.y, q.z, nm[i].x, nm[i].y, nm[i].z, c[i].r, c[i].g, c[i].b});
  });
  const uint32_t* f = r.Faces.data();
  out.rows(static_cast<size_t>(std::max(r.IndexCount, 0)) / 3, [&](char* p, size_t t) {
    *p++ = '3';
    for (int k = 0; k < 3; ++k) *p++ = ' ', p = formatInt(p, f[3 * t + k]);
    *p++ = '\r', *p++ = '\n';
    return p;
  });
}

template <typename Body>
WriteResult writeWith(Scene& scene, const std::filesystem::path& path, Body body) {
  WriteResult result;
  scene.DecimalSeparator = '.';
  if (scene.objects.empty() || scene.objects[0].VertexCount <= 0) {
    result.messages.push_back({MessageKind::Information, kMsgNothingToSave});
    return result;
  }
  // Memory running out while the text is made fails the save like a full disk does: the
  // temporary file goes, the old file stays.
  auto outOfMemory = [&] {
    result.messages.push_back(
        {MessageKind::Error, fileErrorText("Cannot write file", path, ENOMEM)});
    return result;
  };
  try {
    AtomicFile file(path);
    if (!file.error()) {
      TextSink sink(&file);
      body(sink);
      if (sink.nonFinite()) {
        result.messages.push_back({MessageKind::Error, nonFiniteText(path)});
        return result; // the temporary file goes, the old file stays
      }
      if (sink.finish() && file.commit()) {
        result.ok = true;
        return result;
      }
    }
    result.messages.push_back({MessageKind::Error, file.error().value_or("Cannot write file.")});
    return result;
  } catch (const std::bad_alloc&) {
    return outOfMemory();
  } catch (const std::length_error&) {
    return outOfMemory();
  }
}

} // namespace

WriteResult writeModel(Scene& scene, const std::filesystem::path& path, WriteMode mode,
                       ExchangeColours colours) {
  return writeWith(scene, path, [&](TextSink& out) { writeObjects(scene, mode, out, colours); });
}

WriteResult writePly(Scene& scene, const std::filesystem::path& path, ExchangeColours colours) {
  return writeWith(scene, path, [&](TextSink& out) { writePlyBody(scene, out, colours); });
}

std::string modelText(Scene& scene, WriteMode mode, ExchangeColours colours) {
  TextSink sink(nullptr);
  writeObjects(scene, mode, sink, colours);
  return sink.take();
}

std::string plyText(Scene& scene, ExchangeColours colours) {
  TextSink sink(nullptr);
  writePlyBody(scene, sink, colours);
  return sink.take();
}

std::string nonFiniteText(const std::filesystem::path& path) {
  return "Cannot write file \"" + path.string() + "\". " + kNonFiniteReason;
}

// The comparison is case-sensitive: "part.MET" becomes "part.MET.met". The size test comes first
// because the subtraction would wrap for names shorter than four characters.
std::string saveAsFileName(const std::string& chosen) {
  const std::string ext = ".met";
  if (chosen.size() >= ext.size() &&
      chosen.compare(chosen.size() - ext.size(), ext.size(), ext) == 0)
    return chosen;
  return chosen + ext;
}

std::string exportFileName(const std::string& chosen, bool ply) {
  return chosen + (ply ? ".ply" : ".obj");
}

std::string exportFileName(const std::string& chosen, int filterIndex) {
  switch (filterIndex) {
  case 3:
    return chosen + ".stl";
  case 4:
    return chosen + ".glb";
  case 5:
    return chosen + ".gltf";
  case 7:
    return chosen + ".ply";
  default: // 6 is OBJ as well
    return exportFileName(chosen, filterIndex == 2);
  }
}

} // namespace kerovan
