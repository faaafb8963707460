#include "io/stroke_record.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace kerovan {

static_assert(std::endian::native == std::endian::little, "stroke records are little-endian");
static_assert(sizeof(TGLCoord) == 12 && sizeof(TRGBA) == 16);

namespace {

constexpr char kTag[4] = {'K', 'S', 'T', 'R'};
constexpr uint32_t kVersion = 1;
constexpr size_t kHeader = 4 + 4 + 4 + 4 + 4 + 4;

void readVertex(const TGeosphera& mesh, size_t v, uint8_t* out) {
  std::memcpy(out, &mesh.Vertices[v], 12);
  std::memcpy(out + 12, &mesh.Normals[v], 12);
  std::memcpy(out + 24, &mesh.Colors[v], 16);
  out[40] = mesh.VertexState[v];
}

void writeVertex(TGeosphera& mesh, size_t v, const uint8_t* in) {
  std::memcpy(&mesh.Vertices[v], in, 12);
  std::memcpy(&mesh.Normals[v], in + 12, 12);
  std::memcpy(&mesh.Colors[v], in + 24, 16);
  mesh.VertexState[v] = in[40];
}

// Whether every per-vertex array the record reads and writes has the record's vertices.
bool arraysHold(const TGeosphera& mesh, size_t n) {
  return mesh.Vertices.size() >= n && mesh.Normals.size() >= n && mesh.Colors.size() >= n &&
         mesh.VertexState.size() >= n;
}

uint8_t withoutMarker(uint8_t state) {
  return state == kVertexTouched ? kVertexFree : state;
}

} // namespace

void StrokeRecorder::begin(const TGeosphera& mesh) {
  cancel();
  active_ = true;
  record_.IndexCount = mesh.IndexCount;
  record_.VertexCount = mesh.VertexCount;
  const size_t n = static_cast<size_t>(std::max(mesh.VertexCount, 0));
  kept_.assign((n + 63) / 64, 0);
}

void StrokeRecorder::keep(const TGeosphera& mesh, std::span<const int32_t> list) {
  if (!active_) return;
  const size_t n = static_cast<size_t>(std::max(record_.VertexCount, 0));
  if (!arraysHold(mesh, n)) return;
  for (const int32_t vertex : list) {
    if (vertex < 0 || static_cast<size_t>(vertex) >= n) continue;
    const size_t v = static_cast<size_t>(vertex);
    uint64_t& word = kept_[v / 64];
    const uint64_t bit = uint64_t(1) << (v % 64);
    if (word & bit) continue;
    word |= bit;
    record_.vertices.push_back(vertex);
    const size_t at = record_.before.size();
    record_.before.resize(at + kRecordVertexBytes);
    readVertex(mesh, v, record_.before.data() + at);
  }
}

StrokeRecord StrokeRecorder::finish(const TGeosphera& mesh) {
  StrokeRecord out = std::move(record_);
  out.after.resize(out.before.size());
  const size_t n = static_cast<size_t>(std::max(out.VertexCount, 0));
  if (arraysHold(mesh, n))
    for (size_t k = 0; k < out.vertices.size(); ++k)
      readVertex(mesh, static_cast<size_t>(out.vertices[k]),
                 out.after.data() + k * kRecordVertexBytes);
  cancel();
  return out;
}

void StrokeRecorder::cancel() {
  active_ = false;
  record_ = StrokeRecord{};
  std::vector<uint64_t>().swap(kept_);
}

std::vector<uint8_t> encodeStrokeRecord(const StrokeRecord& r) {
  const uint32_t count = static_cast<uint32_t>(r.vertices.size());
  std::vector<uint8_t> out(kHeader + 4 * size_t(count) + 2 * kRecordVertexBytes * count);
  uint8_t* p = out.data();
  auto put = [&p](const void* data, size_t n) {
    if (n) std::memcpy(p, data, n);
    p += n;
  };
  const int32_t marker = -1;
  put(&marker, 4);
  put(kTag, 4);
  put(&kVersion, 4);
  put(&r.IndexCount, 4);
  put(&r.VertexCount, 4);
  put(&count, 4);
  put(r.vertices.data(), 4 * size_t(count));
  put(r.before.data(), kRecordVertexBytes * count);
  put(r.after.data(), kRecordVertexBytes * count);
  return out;
}

bool isStrokeRecord(std::span<const uint8_t> bytes) {
  return bytes.size() >= 8 && std::memcmp(bytes.data(), "\xff\xff\xff\xff", 4) == 0 &&
         std::memcmp(bytes.data() + 4, kTag, 4) == 0;
}

std::optional<StrokeRecord> decodeStrokeRecord(std::span<const uint8_t> bytes) {
  if (!isStrokeRecord(bytes) || bytes.size() < kHeader) return std::nullopt;
  uint32_t version, count;
  StrokeRecord r;
  std::memcpy(&version, bytes.data() + 8, 4);
  std::memcpy(&r.IndexCount, bytes.data() + 12, 4);
  std::memcpy(&r.VertexCount, bytes.data() + 16, 4);
  std::memcpy(&count, bytes.data() + 20, 4);
  if (version != kVersion || r.IndexCount < 0 || r.VertexCount < 0 ||
      count > static_cast<uint32_t>(r.VertexCount))
    return std::nullopt;
  const size_t c = count;
  if (bytes.size() != kHeader + 4 * c + 2 * kRecordVertexBytes * c) return std::nullopt;
  const uint8_t* p = bytes.data() + kHeader;
  r.vertices.resize(c);
  if (c) std::memcpy(r.vertices.data(), p, 4 * c);
  p += 4 * c;
  r.before.assign(p, p + kRecordVertexBytes * c);
  p += kRecordVertexBytes * c;
  r.after.assign(p, p + kRecordVertexBytes * c);
  // Each vertex once and in range: applying the record must never write outside the mesh, and a
  // vertex listed twice would make the result depend on the order.
  std::vector<int32_t> sorted = r.vertices;
  std::sort(sorted.begin(), sorted.end());
  if (!sorted.empty() && (sorted.front() < 0 || sorted.back() >= r.VertexCount))
    return std::nullopt;
  if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end()) return std::nullopt;
  return r;
}

RecordApply applyStrokeRecord(TGeosphera& mesh, const StrokeRecord& r, bool forward,
                              StrokeRecord* replaced) {
  const size_t n = static_cast<size_t>(std::max(r.VertexCount, 0));
  if (mesh.IndexCount != r.IndexCount || mesh.VertexCount != r.VertexCount || !arraysHold(mesh, n))
    return RecordApply::Mismatch;
  const std::vector<uint8_t>& from = forward ? r.before : r.after;
  const std::vector<uint8_t>& to = forward ? r.after : r.before;
  uint8_t now[kRecordVertexBytes];
  for (size_t k = 0; k < r.vertices.size(); ++k) {
    const size_t v = static_cast<size_t>(r.vertices[k]);
    if (v >= n) return RecordApply::Mismatch;
    readVertex(mesh, v, now);
    const uint8_t* expected = from.data() + k * kRecordVertexBytes;
    if (std::memcmp(now, expected, kRecordVertexBytes - 1) != 0 ||
        withoutMarker(now[40]) != withoutMarker(expected[40]))
      return RecordApply::Mismatch;
  }
  if (replaced) {
    *replaced = r;
    std::vector<uint8_t>& now = forward ? replaced->before : replaced->after;
    for (size_t k = 0; k < r.vertices.size(); ++k)
      readVertex(mesh, static_cast<size_t>(r.vertices[k]), now.data() + k * kRecordVertexBytes);
  }
  for (size_t k = 0; k < r.vertices.size(); ++k)
    writeVertex(mesh, static_cast<size_t>(r.vertices[k]), to.data() + k * kRecordVertexBytes);
  return RecordApply::Applied;
}

} // namespace kerovan
