#include "io/snapshot.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <new>
#include <span>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <utility>

#include <dirent.h>

#include "io/atomic_file.h"
#include "io/synlz.h"
#include "io/text_file.h"
#include "scene/geometry.h"

namespace kerovan {

static_assert(std::endian::native == std::endian::little, "snapshot files are little-endian");

namespace {

template <typename Bytes, typename T> void append(Bytes& out, const T* data, size_t count) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(data);
  out.insert(out.end(), bytes, bytes + count * sizeof(T));
}

template <typename T> void take(const uint8_t*& p, T* out, size_t count) {
  if (count == 0) return; // an empty array has no storage to copy into
  std::memcpy(out, p, count * sizeof(T));
  p += count * sizeof(T);
}

// The content of a file in the given form, or nullopt when it is not in that form.
std::optional<std::vector<uint8_t>> content(const std::vector<uint8_t>& file, bool compressed) {
  if (!compressed) return file;
  SynlzDecoded decoded = synlzDecompressFramed(file);
  if (!decoded.ok()) return std::nullopt;
  return std::move(decoded.bytes);
}

// Restores the record from a geometry and attribute content when both hold what they promise.
// Reads the pair into a record of its own, then swaps the arrays in: running out of memory part-way
// leaves `record` as it was. With `cornerWidth` >= 0 the corner table is rebuilt the same way.
bool restore(TGeosphera& record, const std::vector<uint8_t>& geometry,
             const std::vector<uint8_t>& attributes, int32_t cornerWidth) {
  if (geometry.size() < 8) return false;
  int32_t indexCount, vertexCount;
  std::memcpy(&indexCount, geometry.data(), 4);
  std::memcpy(&vertexCount, geometry.data() + 4, 4);
  if (indexCount < 0 || vertexCount < 0 || indexCount % 3 != 0) return false;
  const size_t n = static_cast<size_t>(vertexCount), m = static_cast<size_t>(indexCount);
  if (geometry.size() < 8 + 24 * n) return false;
  if (attributes.size() < 8 * n + 4 * m + n + 16 * n) return false;
  const uint8_t* faces = attributes.data() + 8 * n;
  for (size_t i = 0; i < m; ++i) {
    uint32_t index;
    std::memcpy(&index, faces + 4 * i, 4);
    if (index >= n) return false;
  }

  TGeosphera next;
  next.IndexCount = indexCount;
  next.VertexCount = vertexCount;
  next.FaceKind = record.FaceKind;
  const uint8_t* p = geometry.data() + 8;
  next.Vertices.resize(n);
  next.Normals.resize(n);
  take(p, next.Vertices.data(), n);
  take(p, next.Normals.data(), n);
  p = attributes.data();
  next.UV.resize(n);
  next.Faces.resize(m);
  next.VertexState.resize(n);
  next.Colors.resize(n);
  take(p, next.UV.data(), n);
  take(p, next.Faces.data(), m);
  take(p, next.VertexState.data(), n);
  take(p, next.Colors.data(), n);
  // The other arrays survive an undo; they follow only when the counts changed, so the record
  // stays whole (per-vertex arrays of one length, quads of the current faces).
  const bool verticesChanged = n != record.Vertices.size();
  // The same number of corners can still be other faces (a damaged or foreign pair): the quad
  // list follows whenever the faces differ.
  const bool facesChanged =
      indexCount != record.IndexCount || record.Faces.size() < m ||
      (m > 0 && std::memcmp(next.Faces.data(), record.Faces.data(), 4 * m) != 0);
  if (verticesChanged) {
    next.RestVertices = next.Vertices;
    next.StateSpare.assign(n + 1, 0);
  }
  if (facesChanged) buildQuadList(next);
  if (cornerWidth >= 0) buildCornerTable(next, cornerWidth);

  // Nothing below allocates.
  using std::swap;
  record.IndexCount = indexCount;
  record.VertexCount = vertexCount;
  swap(record.Vertices, next.Vertices);
  swap(record.Normals, next.Normals);
  swap(record.UV, next.UV);
  swap(record.Faces, next.Faces);
  swap(record.VertexState, next.VertexState);
  swap(record.Colors, next.Colors);
  if (verticesChanged) {
    swap(record.RestVertices, next.RestVertices);
    swap(record.StateSpare, next.StateSpare);
  }
  if (facesChanged) swap(record.Quads, next.Quads);
  if (cornerWidth >= 0) swap(record.VertexCorners, next.VertexCorners);
  return true;
}

} // namespace

namespace {

template <typename Bytes> void fillGeometry(const TGeosphera& r, Bytes& out) {
  const size_t n = static_cast<size_t>(std::max(r.VertexCount, 0));
  out.clear();
  out.reserve(8 + 24 * n);
  append(out, &r.IndexCount, 1);
  append(out, &r.VertexCount, 1);
  append(out, r.Vertices.data(), n);
  append(out, r.Normals.data(), n);
}

template <typename Bytes> void fillAttributes(const TGeosphera& r, Bytes& out) {
  const size_t n = static_cast<size_t>(std::max(r.VertexCount, 0));
  const size_t m = static_cast<size_t>(std::max(r.IndexCount, 0));
  out.clear();
  out.reserve(8 * n + 4 * m + n + 16 * n);
  append(out, r.UV.data(), n);
  append(out, r.Faces.data(), m);
  append(out, r.VertexState.data(), n);
  append(out, r.Colors.data(), n);
}

} // namespace

void geometryContent(const TGeosphera& r, MeshArray<uint8_t>& out) {
  fillGeometry(r, out);
}

void attributeContent(const TGeosphera& r, MeshArray<uint8_t>& out) {
  fillAttributes(r, out);
}

std::vector<uint8_t> geometryContent(const TGeosphera& r) {
  std::vector<uint8_t> out;
  fillGeometry(r, out);
  return out;
}

std::vector<uint8_t> attributeContent(const TGeosphera& r) {
  std::vector<uint8_t> out;
  fillAttributes(r, out);
  return out;
}

namespace {

// Word-wise multiply-and-rotate mixing: fast enough to run over a multi-million-vertex mesh at
// every Undo, and any changed word changes the result.
struct Fingerprint {
  uint64_t h = 0x9e3779b97f4a7c15ull;
  void word(uint64_t w) {
    h ^= w * 0xbf58476d1ce4e5b9ull;
    h = ((h << 27) | (h >> 37)) * 0x94d049bb133111ebull;
  }
  void bytes(const void* data, size_t n) {
    const auto* p = static_cast<const uint8_t*>(data);
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
      uint64_t w;
      std::memcpy(&w, p + i, 8);
      word(w);
    }
    uint64_t tail = n;
    for (; i < n; ++i) tail = (tail << 8) | p[i];
    word(tail);
  }
  template <typename Array> void array(const Array& v, size_t n) {
    bytes(v.data(), std::min(n, v.size()) * sizeof(v[0]));
  }
};

} // namespace

uint64_t bytesFingerprint(const void* data, size_t size) {
  Fingerprint f;
  f.bytes(data, size);
  return f.h;
}

uint64_t snapshotFingerprint(const TGeosphera& r) {
  const size_t n = static_cast<size_t>(std::max(r.VertexCount, 0));
  const size_t m = static_cast<size_t>(std::max(r.IndexCount, 0));
  Fingerprint f;
  f.word(static_cast<uint64_t>(static_cast<uint32_t>(r.IndexCount)) << 32 |
         static_cast<uint32_t>(r.VertexCount));
  f.array(r.Vertices, n);
  f.array(r.Normals, n);
  f.array(r.UV, n);
  f.array(r.Faces, m);
  f.array(r.VertexState, n);
  f.array(r.Colors, n);
  return f.h;
}

std::filesystem::path UndoStore::geometryFile(int32_t object, int32_t k, bool redo) const {
  return folder_ /
         (std::to_string(object) + (redo ? "redo_" : "temp_") + std::to_string(k) + ".dat");
}

std::filesystem::path UndoStore::attributeFile(int32_t object, int32_t k, bool redo) const {
  return folder_ / (std::to_string(object) + (redo ? "redo" : "temp") + std::to_string(k) + ".dat");
}

std::optional<std::string> UndoStore::writePair(const TGeosphera& record, int32_t object, int32_t k,
                                                bool compressed, bool redo,
                                                std::filesystem::path& path) const {
  path = geometryFile(object, k, redo);
  auto write = [&](const std::vector<uint8_t>& bytes) {
    const std::vector<uint8_t> stored = compressed ? synlzCompressFramed(bytes) : bytes;
    return writeFileAtomically(path, {reinterpret_cast<const char*>(stored.data()), stored.size()},
                               false);
  };
  if (auto error = write(geometryContent(record))) return error;
  path = attributeFile(object, k, redo);
  return write(attributeContent(record));
}

std::optional<std::string> UndoStore::writeSnapshot(const TGeosphera& record, int32_t object,
                                                    int32_t k, bool compressed, bool redo) const {
  std::filesystem::path path;
  // The copies of a large mesh may not fit in memory: that fails the snapshot like a full disk.
  try {
    return writePair(record, object, k, compressed, redo, path);
  } catch (const std::bad_alloc&) {
    return fileErrorText("Cannot write file", path, ENOMEM);
  } catch (const std::length_error&) {
    return fileErrorText("Cannot write file", path, ENOMEM);
  }
}

std::optional<std::vector<uint8_t>> readFileBytes(const std::filesystem::path& path) {
  std::optional<TextFile> file = TextFile::open(path);
  if (!file) return std::nullopt;
  const std::string_view bytes = file->bytes();
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

SnapshotRead restoreSnapshotBytes(TGeosphera& record, const std::vector<uint8_t>& geometryBytes,
                                  const std::vector<uint8_t>& attributeBytes, bool compressed,
                                  int32_t cornerWidth) {
  // The current setting's form first; a pair written before the limit crossed the threshold is
  // in the other one.
  for (bool form : {compressed, !compressed}) {
    const auto geometry = content(geometryBytes, form);
    const auto attributes = content(attributeBytes, form);
    if (geometry && attributes && restore(record, *geometry, *attributes, cornerWidth))
      return SnapshotRead::Restored;
  }
  return SnapshotRead::Refused;
}

SnapshotRead UndoStore::readSnapshot(TGeosphera& record, int32_t object, int32_t k, bool compressed,
                                     int32_t cornerWidth, bool redo) const {
  std::error_code ec;
  if (!std::filesystem::exists(geometryFile(object, k, redo), ec)) return SnapshotRead::Missing;
  const auto geometryBytes = readFileBytes(geometryFile(object, k, redo));
  const auto attributeBytes = readFileBytes(attributeFile(object, k, redo));
  if (!geometryBytes || !attributeBytes) return SnapshotRead::Refused;
  return restoreSnapshotBytes(record, *geometryBytes, *attributeBytes, compressed, cornerWidth);
}

std::pair<int32_t, bool> UndoStore::ringSlot(Scene& scene) {
  const int32_t object = scene.CurrentObject;
  if (scene.UndoCounter < MaxUndo) return {scene.UndoCounter, true};
  // Full ring: drop the oldest, slide the others down, write the newest in the last place.
  std::error_code ec;
  std::filesystem::remove(geometryFile(object, kUndoFirst), ec);
  std::filesystem::remove(attributeFile(object, kUndoFirst), ec);
  for (int32_t k = kUndoFirst; k <= scene.UndoCounter - 2; ++k) {
    std::filesystem::rename(geometryFile(object, k + 1), geometryFile(object, k), ec);
    std::filesystem::rename(attributeFile(object, k + 1), attributeFile(object, k), ec);
  }
  return {scene.UndoCounter - 1, false};
}

bool UndoStore::takeSnapshot(Scene& scene, bool ignoreSizeLimit) {
  settle(scene);
  clearRedo(); // a new edit: what was undone cannot come back on top of it
  lastRecord_.clear();
  lastRecordVertices_.reset();
  const TGeosphera& record = scene.current();
  if (!ignoreSizeLimit && record.IndexCount >= kSnapshotIndexLimit) return false;
  const int32_t object = scene.CurrentObject;
  const auto [slot, steps] = ringSlot(scene);
  std::optional<std::string> error = writeSnapshot(record, object, slot, compressed());
  if (!error && steps) ++scene.UndoCounter;
  if (error) {
    cutHistory(scene, std::move(*error));
    return false;
  }
  historyCut_ = false;
  failing_ = false;
  return true;
}

UndoStore::~UndoStore() {
  joinWriter();
}

void UndoStore::joinWriter() {
  if (writer_.joinable()) writer_.join();
}

void UndoStore::settle(Scene& scene) {
  joinWriter();
  if (!std::exchange(writerPending_, false)) return;
  if (!writerFailed_) {
    historyCut_ = false;
    failing_ = false;
    return;
  }
  writerFailed_ = false;
  cutHistory(scene, writerError_.value_or(std::string()));
  writerError_.reset();
}

// The ring's counter steps at once: the record is as good as written unless the write fails,
// and then settle() cuts the history as a failed snapshot does.
void UndoStore::writeRecordInBackground(Scene& scene, std::vector<uint8_t> encoded) {
  const int32_t object = scene.CurrentObject;
  const auto [slot, steps] = ringSlot(scene);
  if (steps) ++scene.UndoCounter;
  writerPending_ = true;
  lastRecord_ = encoded;
  const bool pack = compressed();
  std::filesystem::path geometry = geometryFile(object, slot),
                        attributes = attributeFile(object, slot);
  auto work = [this, pack, geometry = std::move(geometry), attributes = std::move(attributes),
               bytes = std::move(encoded)]() mutable {
    std::filesystem::path path = geometry;
    try {
      const std::vector<uint8_t> stored = pack ? synlzCompressFramed(bytes) : std::move(bytes);
      // The attribute file goes first, empty: a record is never read with a whole snapshot's
      // attribute file that was left in its place.
      std::optional<std::string> error = writeFileAtomically(attributes, {}, false);
      if (error) path = attributes;
      if (!error)
        error = writeFileAtomically(
            geometry, {reinterpret_cast<const char*>(stored.data()), stored.size()}, false);
      if (error) {
        writerError_ = std::move(error);
        writerFailed_ = true;
      }
    } catch (const std::bad_alloc&) {
      writerError_ = fileErrorText("Cannot write file", path, ENOMEM);
      writerFailed_ = true;
    }
  };
  try {
    writer_ = std::thread(std::move(work));
  } catch (const std::system_error&) {
    work(); // no thread to be had: written here
  }
}

// The state before this edit is lost: the older snapshots go too, so that Undo never passes over
// the lost step. Deleting them also gives back the space a full disk needs.
void UndoStore::cutHistory(Scene& scene, std::string error) {
  removeSnapshotFiles();
  scene.UndoCounter = kUndoFirst;
  historyCut_ = true;
  if (!failing_) untoldError_ = std::move(error); // only the first failure of a run is told
  failing_ = true;
}

// Every snapshot file in the folder, of every object ("<object>temp_<k>.dat",
// "<object>temp<k>.dat"): the counter is shared, so after a restart any of them could be read as a
// newer one.
void UndoStore::removeSnapshotFiles() const {
  std::error_code ec;
  for (const SnapshotName& file : snapshotFiles()) std::filesystem::remove(file.path, ec);
}

std::vector<UndoStore::SnapshotName> UndoStore::snapshotFiles(int32_t first) const {
  auto digits = [](std::string_view& s) {
    size_t n = 0;
    while (n < s.size() && s[n] >= '0' && s[n] <= '9') ++n;
    s.remove_prefix(n);
    return n;
  };
  std::vector<SnapshotName> found;
  // opendir rather than a directory_iterator: the iterator's error-code form ends the program
  // when it runs out of memory, and this listing runs in commands that must report that instead.
  DIR* dir = ::opendir(folder_.c_str());
  if (!dir) return found;
  struct Closer {
    DIR* d;
    ~Closer() { ::closedir(d); }
  } closer{dir};
  while (const dirent* entry = ::readdir(dir)) {
    const std::string file = entry->d_name;
    std::string_view name = file;
    const size_t objectDigits = digits(name);
    if (objectDigits == 0 || objectDigits > 9 || !name.starts_with("temp")) continue;
    std::string_view tail = name.substr(4);
    if (tail.starts_with("_")) tail.remove_prefix(1);
    if (digits(tail) == 0 || tail != ".dat") continue;
    const int32_t object = std::stoi(file.substr(0, objectDigits));
    if (object >= first) found.push_back({folder_ / file, object, std::string(name)});
  }
  return found;
}

void UndoStore::newHistory(Scene& scene) {
  joinWriter();
  writerPending_ = writerFailed_ = false;
  writerError_.reset();
  recorder_.cancel();
  lastRecord_.clear();
  lastRecordVertices_.reset();
  clearRedo();
  removeSnapshotFiles();
  scene.UndoCounter = kUndoFirst;
  PendingStrokeVertex = -1;
  historyCut_ = false;
  failing_ = false;
  untoldError_.reset();
}

void UndoStore::objectDeleted(int32_t index) {
  joinWriter();
  clearRedo();
  std::vector<SnapshotName> files = snapshotFiles(index);
  // Lowest objects first: each rename goes to a name whose own files were removed or renamed
  // away just before.
  std::sort(files.begin(), files.end(),
            [](const SnapshotName& a, const SnapshotName& b) { return a.object < b.object; });
  std::error_code ec;
  for (const SnapshotName& file : files) {
    if (file.object == index)
      std::filesystem::remove(file.path, ec);
    else
      std::filesystem::rename(file.path, folder_ / (std::to_string(file.object - 1) + file.rest),
                              ec);
  }
}

void UndoStore::objectsDropped(int32_t first) {
  joinWriter();
  clearRedo();
  std::error_code ec;
  for (const SnapshotName& file : snapshotFiles(first)) std::filesystem::remove(file.path, ec);
}

std::optional<std::string> UndoStore::takeSnapshotError() {
  return std::exchange(untoldError_, std::nullopt);
}

std::optional<std::vector<uint8_t>>
UndoStore::recordContent(const std::vector<uint8_t>& file) const {
  if (isStrokeRecord(file)) return file;
  // A compressed file starts with its block's size, which never looks like a record.
  if (auto unpacked = content(file, true); unpacked && isStrokeRecord(*unpacked)) return unpacked;
  return std::nullopt;
}

// Undo of a stroke record: the redo entry is the record itself, so neither step writes more than
// the stroke touched.
// Undo of a stroke record: the redo entry is the record again, its "after" side the bytes the
// undo replaced, so neither step writes more than the stroke touched.
std::optional<SnapshotRead> UndoStore::undoRecord(Scene& scene, const std::vector<uint8_t>& bytes) {
  TGeosphera& record = scene.current();
  std::optional<StrokeRecord> stroke = decodeStrokeRecord(bytes);
  StrokeRecord left;
  const SnapshotRead result =
      stroke && applyStrokeRecord(record, *stroke, false, &left) == RecordApply::Applied
          ? SnapshotRead::Restored
          : SnapshotRead::Refused;
  --scene.UndoCounter;
  if (result != SnapshotRead::Restored) return result; // the mesh is as it was
  // What this undo did, as a record of its own (from the bytes it replaced to the ones it wrote).
  lastRecord_ = encodeStrokeRecord(left.reversed());
  if (left.topology)
    topologyRestored(scene);
  else
    lastRecordVertices_ = left.vertices;
  const int32_t slot = static_cast<int32_t>(redo_.size());
  const std::vector<uint8_t> encoded = encodeStrokeRecord(left);
  const std::vector<uint8_t> stored = compressed() ? synlzCompressFramed(encoded) : encoded;
  const bool kept =
      !writeFileAtomically(attributeFile(scene.CurrentObject, slot, true), {}, false) &&
      !writeFileAtomically(geometryFile(scene.CurrentObject, slot, true),
                           {reinterpret_cast<const char*>(stored.data()), stored.size()}, false);
  if (kept)
    redo_.push_back({scene.CurrentObject, scene.UndoCounter, snapshotFingerprint(record)});
  else
    clearRedo();
  return result;
}

// A record that changed faces and counts leaves the valences and the corner table to be rebuilt
// (as a whole snapshot's restore does); the caller refreshes the rest as after a whole snapshot.
void UndoStore::topologyRestored(Scene& scene) {
  TGeosphera& record = scene.current();
  scene.CornerWidth = std::max(scene.CornerWidth, cornerWidth(record));
  buildCornerTable(record, scene.CornerWidth);
}

std::optional<SnapshotRead> UndoStore::undo(Scene& scene, bool painting) {
  if (painting || recorder_.active()) return std::nullopt;
  settle(scene);
  lastRecord_.clear();
  lastRecordVertices_.reset();
  TGeosphera& record = scene.current();
  if (scene.UndoCounter < kUndoFirst + 1) {
    if (historyCut_) return SnapshotRead::Unavailable;
    return std::nullopt;
  }
  // A stroke record undoes at any size; a whole snapshot only below the size limit.
  std::error_code ec;
  const std::filesystem::path newest = geometryFile(scene.CurrentObject, scene.UndoCounter - 1);
  if (std::filesystem::exists(newest, ec))
    if (const auto file = readFileBytes(newest))
      if (auto bytes = recordContent(*file)) return undoRecord(scene, *bytes);
  if (record.IndexCount > kSnapshotIndexLimit - 1) return std::nullopt;
  // The state being left goes to the redo list first. When the disk cannot keep it, Undo still
  // works and only Redo has nothing to bring back; running out of memory for the copy fails the
  // Undo itself (std::bad_alloc, nothing changed yet) so that the caller can tell it.
  const int32_t slot = static_cast<int32_t>(redo_.size());
  std::filesystem::path path;
  const bool kept = !writePair(record, scene.CurrentObject, slot, compressed(), true, path);
  if (!kept) clearRedo();
  const SnapshotRead result = readSnapshot(record, scene.CurrentObject, scene.UndoCounter - 1,
                                           compressed(), scene.CornerWidth);
  if (result != SnapshotRead::Restored) buildCornerTable(record, scene.CornerWidth);
  --scene.UndoCounter;
  if (kept) redo_.push_back({scene.CurrentObject, scene.UndoCounter, snapshotFingerprint(record)});
  return result;
}

std::optional<SnapshotRead> UndoStore::redo(Scene& scene, bool painting) {
  if (painting || recorder_.active()) return std::nullopt;
  settle(scene);
  lastRecord_.clear();
  lastRecordVertices_.reset();
  TGeosphera& record = scene.current();
  if (redo_.empty()) return std::nullopt;
  const RedoEntry entry = redo_.back();
  const int32_t slot = static_cast<int32_t>(redo_.size()) - 1;
  std::optional<std::vector<uint8_t>> stroke;
  if (const auto file = readFileBytes(geometryFile(entry.object, slot, true)))
    stroke = recordContent(*file);
  if (!stroke && record.IndexCount > kSnapshotIndexLimit - 1) return std::nullopt;
  if (entry.object != scene.CurrentObject || entry.counter != scene.UndoCounter ||
      entry.state != snapshotFingerprint(record)) {
    clearRedo();
    return std::nullopt;
  }
  SnapshotRead result;
  if (stroke) {
    const std::optional<StrokeRecord> decoded = decodeStrokeRecord(*stroke);
    StrokeRecord done;
    result = decoded && applyStrokeRecord(record, *decoded, true, &done) == RecordApply::Applied
                 ? SnapshotRead::Restored
                 : SnapshotRead::Refused;
    if (result == SnapshotRead::Restored) {
      lastRecord_ = encodeStrokeRecord(done);
      if (done.topology)
        topologyRestored(scene);
      else
        lastRecordVertices_ = std::move(done.vertices);
    }
  } else {
    result = readSnapshot(record, entry.object, slot, compressed(), scene.CornerWidth, true);
  }
  std::error_code ec;
  std::filesystem::remove(geometryFile(entry.object, slot, true), ec);
  std::filesystem::remove(attributeFile(entry.object, slot, true), ec);
  redo_.pop_back();
  if (result != SnapshotRead::Restored) {
    clearRedo();
    return result;
  }
  ++scene.UndoCounter;
  return result;
}

void UndoStore::clearRedo() {
  std::error_code ec;
  for (size_t k = 0; k < redo_.size(); ++k) {
    std::filesystem::remove(geometryFile(redo_[k].object, static_cast<int32_t>(k), true), ec);
    std::filesystem::remove(attributeFile(redo_[k].object, static_cast<int32_t>(k), true), ec);
  }
  redo_.clear();
}

void UndoStore::setLimit(int32_t maxUndo) {
  MaxUndo = std::clamp(maxUndo, 0, 100) + kUndoFirst;
}

void UndoStore::strokePressed(Scene& scene, int32_t vertex, bool topology) {
  PendingStrokeVertex = vertex;
  recorder_.cancel();
  const bool ringFull = scene.UndoCounter >= MaxUndo;
  if (ringFull && vertex >= scene.current().VertexCount) return;
  if (WholeStrokeSnapshots) {
    if (takeSnapshot(scene)) PendingStrokeVertex = -1;
    return;
  }
  settle(scene);
  clearRedo(); // a new edit: what was undone cannot come back on top of it
  recorder_.begin(scene.current(), topology && scene.current().FaceKind == kTriangleMesh);
  PendingStrokeVertex = -1;
}

void UndoStore::strokeReleased(Scene& scene) {
  if (recorder_.active()) {
    settle(scene); // the record goes into the ring after the one before it
    StrokeRecord record = recorder_.finish(scene.current());
    try {
      writeRecordInBackground(scene, encodeStrokeRecord(record));
    } catch (const std::bad_alloc&) {
      cutHistory(scene,
                 fileErrorText("Cannot write file",
                               geometryFile(scene.CurrentObject, scene.UndoCounter), ENOMEM));
    }
    return;
  }
  if (PendingStrokeVertex == -1) return;
  takeSnapshot(scene);
  PendingStrokeVertex = -1;
}

} // namespace kerovan
