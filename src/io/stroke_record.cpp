/*
 * Records what a stroke changes in a mesh as paired before and after bytes, packs such a record
 * into a byte string, and plays it forward or backward on a mesh. A recording runs from begin,
 * through keeping each vertex or face while it still has its old contents, to finish, which reads
 * the after side from the mesh and resets the recorder. Entry k of a slot list owns block k of
 * both its byte arrays, and the encoder, decoder and apply step all rely on that pairing. Decoding
 * checks sizes and slots before handing a record out, and applying compares the mesh with the side
 * being left before it changes anything.
 */
#include "io/stroke_record.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "scene/geometry.h"

namespace kerovan {

// Counts, indices and floats are copied as raw memory in both directions, so the host's byte order
// is the format's byte order.
static_assert(std::endian::native == std::endian::little, "stroke records are little-endian");
// readVertex and writeVertex copy these structs at fixed offsets, so padding or an added field
// would shift or cut the data.
static_assert(sizeof(TGLCoord) == 12 && sizeof(TRGBA) == 16);

namespace {

// Follows the four 0xff bytes of the -1 marker; isStrokeRecord tests both together.
constexpr char kTag[4] = {'K', 'S', 'T', 'R'};
// The version picks the layout: 1 holds vertices only with one pair of counts, 2 adds the counts
// after the stroke, UVs and a face section.
constexpr uint32_t kVersion = 1, kTopologyVersion = 2;
// Marker, tag, version, index count, vertex count and number of listed vertices: 24 bytes.
constexpr size_t kHeader = 4 + 4 + 4 + 4 + 4 + 4;
// The two after counts sit before the number of listed vertices and bring the header to 32 bytes.
constexpr size_t kTopologyHeader = kHeader + 4 + 4;

// Packs one vertex without gaps: position at 0, normal at 12, colour at 24, state at 40 and, with
// uv, the UV at 41. That is 41 or 49 bytes. The packed fields need not be aligned, hence memcpy.
// The arrays are not checked here; callers run arraysHold first.
void readVertex(const TGeosphera& mesh, size_t v, uint8_t* out, bool uv) {
  std::memcpy(out, &mesh.Vertices[v], 12);
  std::memcpy(out + 12, &mesh.Normals[v], 12);
  std::memcpy(out + 24, &mesh.Colors[v], 16);
  out[40] = mesh.VertexState[v];
  if (uv) std::memcpy(out + 41, &mesh.UV[v], 8);
}

// Mirrors readVertex; the offsets of the two must change together, along with the comparison in
// applyStrokeRecord.
void writeVertex(TGeosphera& mesh, size_t v, const uint8_t* in, bool uv) {
  std::memcpy(&mesh.Vertices[v], in, 12);
  std::memcpy(&mesh.Normals[v], in + 12, 12);
  std::memcpy(&mesh.Colors[v], in + 24, 16);
  mesh.VertexState[v] = in[40];
  if (uv) std::memcpy(&mesh.UV[v], in + 41, 8);
}

// Whether every per-vertex array the record reads and writes has the record's vertices.
bool arraysHold(const TGeosphera& mesh, size_t n, bool uv) {
  // Arrays longer than n pass. UVs matter only for topology records, since vertex-only ones never
  // touch them.
  return mesh.Vertices.size() >= n && mesh.Normals.size() >= n && mesh.Colors.size() >= n &&
         mesh.VertexState.size() >= n && (!uv || mesh.UV.size() >= n);
}

// Used only for comparing, so a vertex that differs just by the touched marker still matches its
// record; stored bytes keep the marker.
uint8_t withoutMarker(uint8_t state) {
  return state == kVertexTouched ? kVertexFree : state;
}

// A negative count becomes 0; cast directly, -1 would turn into an enormous size.
size_t count(int32_t n) {
  return static_cast<size_t>(std::max(n, 0));
}

// Every entry once and below `limit`, and every slot from `low` up to `limit` listed: a side
// whose count is larger than the other's writes all the slots the other lacks.
bool slotsValid(const std::vector<int32_t>& list, size_t low, size_t limit) {
  // Sorts a copy, because the order of the original list ties each slot to its byte block.
  std::vector<int32_t> sorted = list;
  std::sort(sorted.begin(), sorted.end());
  if (!sorted.empty() && (sorted.front() < 0 || static_cast<size_t>(sorted.back()) >= limit))
    return false;
  if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end()) return false;
  // With low 5 and limit 8, {2, 5, 6, 7} has three entries from 5 up and passes, while {2, 5, 7}
  // has two and fails. Entries are already known to be distinct and in range, so the count alone
  // proves that none is missing. With low equal to limit an empty list passes.
  const size_t above = static_cast<size_t>(
      sorted.end() - std::lower_bound(sorted.begin(), sorted.end(), static_cast<int32_t>(low)));
  return above == limit - low;
}

} // namespace

// The slot lists stay as they are, since both sides share them; only the counts and byte blocks
// trade places. Applying the result forward does what applying the original backward does.
StrokeRecord StrokeRecord::reversed() const {
  StrokeRecord r = *this;
  std::swap(r.IndexCount, r.IndexCountAfter);
  std::swap(r.VertexCount, r.VertexCountAfter);
  std::swap(r.before, r.after);
  std::swap(r.facesBefore, r.facesAfter);
  return r;
}

// Starts afresh, dropping any recording still open. The after counts start equal to the before
// counts, and finish updates them only for a topology record.
void StrokeRecorder::begin(const TGeosphera& mesh, bool topology) {
  cancel();
  active_ = true;
  record_.IndexCount = record_.IndexCountAfter = mesh.IndexCount;
  record_.VertexCount = record_.VertexCountAfter = mesh.VertexCount;
  record_.topology = topology;
  const size_t n = count(mesh.VertexCount);
  // A mesh whose arrays fall short of its counts keeps nothing: an empty record, which no
  // remeshing may use (its slots would read as appended, with nothing before them).
  if (topology && mesh.Faces.size() < count(mesh.IndexCount)) record_.topology = false;
  // On this early return the recorder stays active, but with keptCount_ at 0 and no bitmap.
  if (!arraysHold(mesh, n, record_.topology)) {
    record_.topology = false;
    return;
  }
  keptCount_ = static_cast<uint32_t>(n);
  // One bit per vertex, rounded up to whole words: 65 vertices take (65 + 63) / 64 = 2 words.
  kept_.assign((n + 63) / 64, 0);
  if (record_.topology) {
    keptFaceCount_ = static_cast<uint32_t>(count(mesh.IndexCount) / 3);
    keptFaces_.assign((size_t(keptFaceCount_) + 63) / 64, 0);
  }
}

// Must run before the vertex is changed, as it copies the current contents as the before side. The
// bit is set but not tested here: a second call would list the vertex twice, which slotsValid
// refuses, and v must be below keptCount_ to stay within the bitmap. Vertex 70, for example, is
// bit 6 of word 1.
void StrokeRecorder::keepOne(const TGeosphera& mesh, uint32_t v) {
  kept_[v / 64] |= uint64_t(1) << (v % 64);
  record_.vertices.push_back(static_cast<int32_t>(v));
  const size_t bytes = record_.vertexBytes(), at = record_.before.size();
  record_.before.resize(at + bytes);
  readVertex(mesh, v, record_.before.data() + at, record_.topology);
}

// The face counterpart of keepOne, with the same conditions: f below keptFaceCount_, not kept yet,
// corners still unchanged.
void StrokeRecorder::keepOneFace(const TGeosphera& mesh, uint32_t f) {
  keptFaces_[f / 64] |= uint64_t(1) << (f % 64);
  record_.faces.push_back(static_cast<int32_t>(f));
  const size_t at = record_.facesBefore.size();
  record_.facesBefore.resize(at + kRecordFaceBytes);
  std::memcpy(record_.facesBefore.data() + at, &mesh.Faces[3 * size_t(f)], kRecordFaceBytes);
}

// Negative entries are skipped, and without an open recording the call does nothing.
void StrokeRecorder::keep(const TGeosphera& mesh, std::span<const int32_t> list) {
  if (!active_) return;
  for (const int32_t vertex : list)
    if (vertex >= 0) keepVertex(mesh, static_cast<uint32_t>(vertex));
}

// Builds the after side from the mesh as it stands now, so it belongs after the last change. Only
// appended slots are added here: if a mesh shrinks from 100 vertices to 90, slots 90 to 99 must
// already have been kept, or the decoder will refuse the record.
StrokeRecord StrokeRecorder::finish(const TGeosphera& mesh) {
  StrokeRecord out = std::move(record_);
  const bool uv = out.topology;
  const size_t bytes = out.vertexBytes();
  if (out.topology) {
    out.IndexCountAfter = mesh.IndexCount;
    out.VertexCountAfter = mesh.VertexCount;
    // The slots the stroke appended have nothing before it.
    for (size_t v = keptCount_; v < count(mesh.VertexCount); ++v)
      out.vertices.push_back(static_cast<int32_t>(v));
    for (size_t f = keptFaceCount_; f < count(mesh.IndexCount) / 3; ++f)
      out.faces.push_back(static_cast<int32_t>(f));
    // Zero blocks stand in for the appended slots, keeping one block per list entry. Growing from
    // 100 vertices to 103 lists 100, 101 and 102 with zeros before them.
    out.before.resize(out.vertices.size() * bytes, 0);
    out.facesBefore.resize(out.faces.size() * kRecordFaceBytes, 0);
  }
  // Slots that no longer exist after the stroke keep these zeros, as the loops below skip them.
  out.after.assign(out.before.size(), 0);
  out.facesAfter.assign(out.facesBefore.size(), 0);
  const size_t n = count(out.VertexCountAfter);
  if (arraysHold(mesh, n, uv))
    for (size_t k = 0; k < out.vertices.size(); ++k)
      if (static_cast<size_t>(out.vertices[k]) < n)
        readVertex(mesh, static_cast<size_t>(out.vertices[k]), out.after.data() + k * bytes, uv);
  const size_t faces = count(out.IndexCountAfter) / 3;
  if (mesh.Faces.size() >= 3 * faces)
    for (size_t k = 0; k < out.faces.size(); ++k)
      if (static_cast<size_t>(out.faces[k]) < faces)
        std::memcpy(out.facesAfter.data() + k * kRecordFaceBytes,
                    &mesh.Faces[3 * size_t(out.faces[k])], kRecordFaceBytes);
  // Comes last because keptCount_ and keptFaceCount_ are needed above to find the appended slots.
  cancel();
  return out;
}

void StrokeRecorder::cancel() {
  active_ = false;
  record_ = StrokeRecord{};
  keptCount_ = keptFaceCount_ = 0;
  // Swapping with an empty temporary releases the memory, which clear() would keep reserved.
  std::vector<uint64_t>().swap(kept_);
  std::vector<uint64_t>().swap(keptFaces_);
}

std::vector<uint8_t> encodeStrokeRecord(const StrokeRecord& r) {
  const uint32_t count = static_cast<uint32_t>(r.vertices.size());
  const uint32_t faces = static_cast<uint32_t>(r.faces.size());
  const size_t bytes = r.vertexBytes();
  // Has to match the sequence of puts below byte for byte, since put does not check for room. The
  // lone 4 is the face count. A vertex-only record with one 41-byte vertex takes 24 + 4 + 82 = 110
  // bytes.
  const size_t size = r.topology ? kTopologyHeader + 4 * size_t(count) + 2 * bytes * count + 4 +
                                       4 * size_t(faces) + 2 * kRecordFaceBytes * faces
                                 : kHeader + 4 * size_t(count) + 2 * bytes * count;
  std::vector<uint8_t> out(size);
  uint8_t* p = out.data();
  auto put = [&p](const void* data, size_t n) {
    if (n) std::memcpy(p, data, n);
    p += n;
  };
  const int32_t marker = -1;
  put(&marker, 4);
  put(kTag, 4);
  put(r.topology ? &kTopologyVersion : &kVersion, 4);
  put(&r.IndexCount, 4);
  put(&r.VertexCount, 4);
  if (r.topology) {
    put(&r.IndexCountAfter, 4);
    put(&r.VertexCountAfter, 4);
  }
  put(&count, 4);
  put(r.vertices.data(), 4 * size_t(count));
  // Copies as many bytes as the slot list calls for, so before and after must hold a full block
  // per entry.
  put(r.before.data(), bytes * count);
  put(r.after.data(), bytes * count);
  if (r.topology) {
    put(&faces, 4);
    put(r.faces.data(), 4 * size_t(faces));
    put(r.facesBefore.data(), kRecordFaceBytes * faces);
    put(r.facesAfter.data(), kRecordFaceBytes * faces);
  }
  return out;
}

bool isStrokeRecord(std::span<const uint8_t> bytes) {
  return bytes.size() >= 8 && std::memcmp(bytes.data(), "\xff\xff\xff\xff", 4) == 0 &&
         std::memcmp(bytes.data() + 4, kTag, 4) == 0;
}

std::optional<StrokeRecord> decodeStrokeRecord(std::span<const uint8_t> bytes) {
  // At least 24 bytes are present from here on, so reading the version below cannot run short.
  if (!isStrokeRecord(bytes) || bytes.size() < kHeader) return std::nullopt;
  const uint8_t* p = bytes.data() + 8;
  const uint8_t* const end = bytes.data() + bytes.size();
  auto take = [&](void* out, size_t n) {
    if (static_cast<size_t>(end - p) < n) return false;
    if (n) std::memcpy(out, p, n);
    p += n;
    return true;
  };
  uint32_t version = 0, count = 0;
  StrokeRecord r;
  take(&version, 4);
  if (version != kVersion && version != kTopologyVersion) return std::nullopt;
  r.topology = version == kTopologyVersion;
  if (!take(&r.IndexCount, 4) || !take(&r.VertexCount, 4)) return std::nullopt;
  // A vertex-only record stores one pair of counts, which holds for both sides.
  r.IndexCountAfter = r.IndexCount, r.VertexCountAfter = r.VertexCount;
  if (r.topology && (!take(&r.IndexCountAfter, 4) || !take(&r.VertexCountAfter, 4)))
    return std::nullopt;
  if (r.IndexCount < 0 || r.VertexCount < 0 || r.IndexCountAfter < 0 || r.VertexCountAfter < 0 ||
      (r.topology && (r.IndexCount % 3 || r.IndexCountAfter % 3)) || !take(&count, 4))
    return std::nullopt;
  const size_t c = count, bytesPer = r.vertexBytes();
  const size_t largest = std::max(r.VertexCount, r.VertexCountAfter);
  // Checked before anything is allocated, so a damaged count cannot ask for more than the input
  // holds. It also covers the before and after blocks, which are read below without take.
  if (c > largest || static_cast<size_t>(end - p) < c * (4 + 2 * bytesPer)) return std::nullopt;
  r.vertices.resize(c);
  take(r.vertices.data(), 4 * c);
  r.before.assign(p, p + bytesPer * c);
  p += bytesPer * c;
  r.after.assign(p, p + bytesPer * c);
  p += bytesPer * c;
  // Each vertex once and in range: applying the record must never write outside the mesh, and a
  // vertex listed twice would make the result depend on the order.
  if (!slotsValid(r.vertices, std::min(r.VertexCount, r.VertexCountAfter), largest))
    return std::nullopt;
  if (r.topology) {
    uint32_t faces = 0;
    const size_t largestFaces = std::max(r.IndexCount, r.IndexCountAfter) / 3;
    // The face section is the last one, so its size must match the remaining bytes exactly.
    if (!take(&faces, 4) || faces > largestFaces ||
        static_cast<size_t>(end - p) != size_t(faces) * (4 + 2 * kRecordFaceBytes))
      return std::nullopt;
    r.faces.resize(faces);
    take(r.faces.data(), 4 * size_t(faces));
    r.facesBefore.assign(p, p + kRecordFaceBytes * faces);
    p += kRecordFaceBytes * faces;
    r.facesAfter.assign(p, p + kRecordFaceBytes * faces);
    p += kRecordFaceBytes * faces;
    if (!slotsValid(r.faces, std::min(r.IndexCount, r.IndexCountAfter) / 3, largestFaces))
      return std::nullopt;
    // Every corner of a side within that side's vertices.
    for (const auto& [corners, vertices] :
         {std::pair{&r.facesBefore, r.VertexCount}, std::pair{&r.facesAfter, r.VertexCountAfter}})
      for (size_t k = 0; k < r.faces.size(); ++k) {
        // The side is told by which array is being walked, as the two counts may be equal.
        const size_t faceCount =
            static_cast<size_t>(corners == &r.facesBefore ? r.IndexCount : r.IndexCountAfter) / 3;
        // This side lacks the slot, so its block is only filler and its corners mean nothing.
        if (static_cast<size_t>(r.faces[k]) >= faceCount) continue;
        uint32_t t[3];
        std::memcpy(t, corners->data() + k * kRecordFaceBytes, kRecordFaceBytes);
        for (uint32_t v : t)
          if (v >= static_cast<uint32_t>(vertices)) return std::nullopt;
      }
  }
  // Refuses leftover bytes after a vertex-only record; the face section has its own exact size
  // check.
  if (p != end) return std::nullopt;
  return r;
}

// Moves the mesh from one side of the record to the other. All comparisons come before the first
// write, so a Mismatch leaves both the mesh and `replaced` untouched.
RecordApply applyStrokeRecord(TGeosphera& mesh, const StrokeRecord& r, bool forward,
                              StrokeRecord* replaced) {
  const int32_t fromIndices = forward ? r.IndexCount : r.IndexCountAfter;
  const int32_t fromVertices = forward ? r.VertexCount : r.VertexCountAfter;
  const int32_t toIndices = forward ? r.IndexCountAfter : r.IndexCount;
  const int32_t toVertices = forward ? r.VertexCountAfter : r.VertexCount;
  const size_t n = count(fromVertices), faceCount = count(fromIndices) / 3;
  const bool uv = r.topology;
  const size_t bytes = r.vertexBytes();
  if (mesh.IndexCount != fromIndices || mesh.VertexCount != fromVertices ||
      !arraysHold(mesh, n, uv) ||
      (r.topology && (mesh.FaceKind != kTriangleMesh || mesh.Faces.size() < count(fromIndices))))
    return RecordApply::Mismatch;
  const std::vector<uint8_t>& from = forward ? r.before : r.after;
  const std::vector<uint8_t>& to = forward ? r.after : r.before;
  const std::vector<uint8_t>& fromFaces = forward ? r.facesBefore : r.facesAfter;
  const std::vector<uint8_t>& toFaces = forward ? r.facesAfter : r.facesBefore;
  uint8_t now[kTopologyVertexBytes];
  for (size_t k = 0; k < r.vertices.size(); ++k) {
    const size_t v = static_cast<size_t>(r.vertices[k]);
    if (v >= n) {
      if (r.topology) continue; // a slot this side does not have
      return RecordApply::Mismatch;
    }
    readVertex(mesh, v, now, uv);
    const uint8_t* expected = from.data() + k * bytes;
    // Position, normal and colour fill the first 40 bytes and must match bit for bit. The state
    // byte is compared without its marker, and the remainder is the UV, or nothing in a
    // vertex-only record.
    if (std::memcmp(now, expected, 40) != 0 ||
        withoutMarker(now[40]) != withoutMarker(expected[40]) ||
        std::memcmp(now + 41, expected + 41, bytes - 41) != 0)
      return RecordApply::Mismatch;
  }
  for (size_t k = 0; k < r.faces.size(); ++k) {
    const size_t f = static_cast<size_t>(r.faces[k]);
    if (f < faceCount &&
        std::memcmp(&mesh.Faces[3 * f], fromFaces.data() + k * kRecordFaceBytes, 12) != 0)
      return RecordApply::Mismatch;
  }
  if (r.topology && toVertices < fromVertices) {
    // A face the record does not list keeps its corners: none may name a vertex that goes (a
    // damaged record could say so; the recorder never does).
    const size_t faces = std::min(count(toIndices), count(fromIndices)) / 3;
    // Covers only faces present on both sides; faces being dropped may name vertices that go.
    std::vector<bool> listed(faces, false);
    for (int32_t f : r.faces)
      if (static_cast<size_t>(f) < faces) listed[static_cast<size_t>(f)] = true;
    for (size_t f = 0; f < faces; ++f)
      if (!listed[f])
        for (int k = 0; k < 3; ++k)
          if (mesh.Faces[3 * f + k] >= static_cast<uint32_t>(toVertices))
            return RecordApply::Mismatch;
  }
  if (replaced) {
    *replaced = r;
    // The comparison let the touched marker differ, so the side being left is read again from the
    // mesh to hold its exact state bytes. Faces matched exactly and need no such step.
    std::vector<uint8_t>& now = forward ? replaced->before : replaced->after;
    for (size_t k = 0; k < r.vertices.size(); ++k)
      if (static_cast<size_t>(r.vertices[k]) < n)
        readVertex(mesh, static_cast<size_t>(r.vertices[k]), now.data() + k * bytes, uv);
  }
  if (r.topology) {
    resizeVertexArrays(mesh, count(toVertices));
    mesh.Faces.resize(count(toIndices));
    mesh.IndexCount = toIndices;
    mesh.Quads.clear();
    const size_t faces = count(toIndices) / 3;
    for (size_t k = 0; k < r.faces.size(); ++k)
      if (static_cast<size_t>(r.faces[k]) < faces)
        std::memcpy(&mesh.Faces[3 * size_t(r.faces[k])], toFaces.data() + k * kRecordFaceBytes, 12);
  }
  // Read after any resize, so appended slots are written and removed ones skipped.
  const size_t m = count(mesh.VertexCount);
  for (size_t k = 0; k < r.vertices.size(); ++k)
    if (static_cast<size_t>(r.vertices[k]) < m)
      writeVertex(mesh, static_cast<size_t>(r.vertices[k]), to.data() + k * bytes, uv);
  return RecordApply::Applied;
}

} // namespace kerovan
