// Undo snapshots: whole copies of the current object's mesh in a pair of files, numbered by one
// counter for all objects and kept in a bounded ring. A sculpting stroke keeps instead only what
// it changed (a stroke record, io/stroke_record.h) in the geometry file of its place in the ring,
// with an empty attribute file; undoing it brings back the same bytes a whole snapshot taken at
// its press would have. The record is written on a thread of its own after the release; every
// other use of the folder waits for that write first.
//
// Geometry file "<object>temp_<k>.dat": IndexCount, VertexCount (int32), positions, normals.
// Attribute file "<object>temp<k>.dat": UV, faces (uint32), vertex states (bytes), colours.
// Little-endian IEEE singles. Above the compression threshold each file holds instead a 4-byte
// compressed size and the SynLZ block of that content.
//
// Files are written under a temporary name and renamed into place, so a crash never leaves half a
// snapshot under a valid name; a pair that does not hold what its sizes promise is refused and the
// mesh stays as it was. A pair written in the other form (the limit was changed across the
// threshold since) is recognised and read in that form.
//
// A snapshot that cannot be written (a full disk, no memory for the copy) cuts the history: the
// older snapshots would make Undo skip the edit that was not kept and restore something older as
// if it were the last step, so they are deleted and the counter starts again as if none had been
// taken. The failure is told once (takeSnapshotError) and Undo answers Unavailable until a
// snapshot is written again.
//
// Redo: before Undo restores a snapshot it writes the state it leaves into a redo pair
// ("<object>redo_<n>.dat", "<object>redo<n>.dat", same content), so Redo can bring that state back
// and step the counter up again; the snapshot the Undo read is still in place then, and is again
// the state before the redone one. Any new snapshot ends the redo list, and so does any other
// change of the mesh since the Undo (each redo entry remembers a fingerprint of the state the
// Undo left).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "io/stroke_record.h"
#include "scene/types.h"

namespace kerovan {

constexpr int32_t kUndoFirst = 3;                 // number of the first snapshot
constexpr int32_t kCompressionThreshold = 19;     // compressed when MaxUndo is above it
constexpr int32_t kSnapshotIndexLimit = 20000000; // meshes with this many corners are not kept

enum class SnapshotRead {
  Restored,   // the snapshot replaced the mesh
  Missing,    // no geometry file: the mesh is unchanged
  Refused,    // the pair is damaged or incomplete: the mesh is unchanged
  Unavailable // undo() only: the history was cut by a failed write and nothing was taken since
};

// A hash of everything a snapshot holds of a record: equal for equal contents, and in practice
// different after any change.
uint64_t snapshotFingerprint(const TGeosphera& record);
// The same mixing over plain bytes (checks of journal entries).
uint64_t bytesFingerprint(const void* data, size_t size);

// The bytes of a snapshot-layout file (undo snapshots, recovery states); nullopt when it cannot be
// read.
std::optional<std::vector<uint8_t>> readFileBytes(const std::filesystem::path& path);

// Restores `record` from the bytes of a geometry file and an attribute file as readSnapshot does
// (either form, `compressed` tried first): Restored, or Refused with the record untouched.
SnapshotRead restoreSnapshotBytes(TGeosphera& record, const std::vector<uint8_t>& geometryFile,
                                  const std::vector<uint8_t>& attributeFile, bool compressed,
                                  int32_t cornerWidth = -1);

// Raw contents of the two files of a record; the second forms fill `out`, reusing its storage
// (mapped like the mesh arrays: a copy of a large mesh faults in huge pages, not 4 KiB ones).
std::vector<uint8_t> geometryContent(const TGeosphera& record);
std::vector<uint8_t> attributeContent(const TGeosphera& record);
void geometryContent(const TGeosphera& record, MeshArray<uint8_t>& out);
void attributeContent(const TGeosphera& record, MeshArray<uint8_t>& out);

class UndoStore {
public:
  explicit UndoStore(std::filesystem::path folder) : folder_(std::move(folder)) {}

  UndoStore(const UndoStore&) = delete;
  UndoStore& operator=(const UndoStore&) = delete;
  ~UndoStore();

  int32_t MaxUndo = 18;             // the "Max Undo" value plus 3
  int32_t PendingStrokeVertex = -1; // vertex hit by the current stroke while its snapshot is owed
  // Strokes take a whole snapshot at their press instead of a stroke record (the way to compare
  // the two, and a fallback).
  bool WholeStrokeSnapshots = false;

  const std::filesystem::path& folder() const { return folder_; }
  bool compressed() const { return MaxUndo > kCompressionThreshold; }
  // The files of snapshot k, or of redo entry k.
  std::filesystem::path geometryFile(int32_t object, int32_t k, bool redo = false) const;
  std::filesystem::path attributeFile(int32_t object, int32_t k, bool redo = false) const;

  // Writes snapshot k of `record` (object index `object`), or redo entry k. Returns the error
  // text on failure.
  std::optional<std::string> writeSnapshot(const TGeosphera& record, int32_t object, int32_t k,
                                           bool compressed, bool redo = false) const;
  // Replaces the record's counts, positions, normals, UVs, faces, states and colours from
  // snapshot k. Missing: no geometry file; Refused: the pair is damaged or incomplete. In both
  // cases, and when memory runs out (std::bad_alloc), the record is untouched. With
  // `cornerWidth` >= 0 the corner table is rebuilt with that width as part of the restore.
  SnapshotRead readSnapshot(TGeosphera& record, int32_t object, int32_t k, bool compressed,
                            int32_t cornerWidth = -1, bool redo = false) const;

  // The bounded ring: writes the next snapshot of the current object, or, when the ring is full,
  // drops the oldest, slides the others down and writes the newest. Meshes of kSnapshotIndexLimit
  // or more corners are skipped unless `ignoreSizeLimit`. True when a snapshot was written.
  // When the write fails, every snapshot file in the folder is deleted, `scene.UndoCounter`
  // restarts at kUndoFirst and the error is kept for takeSnapshotError().
  bool takeSnapshot(Scene& scene, bool ignoreSizeLimit = false);

  // The text of the file error that cut the history (for example "Cannot write file
  // "/run/user/1000/kerovan-Ab12Cd/0temp_5.dat". No space left on device"), returned once: the
  // first call after the first failure of a run of failed snapshots gets it, every later call
  // nullopt, until a snapshot is written again and another one fails. Failures of a stroke's
  // press and of its release are one run, and are told once.
  std::optional<std::string> takeSnapshotError();

  // Restores the newest snapshot into the current object and steps the counter back. Does
  // nothing without a snapshot, while painting, or on a mesh above the size limit. Returns what
  // the read did: nullopt when nothing was attempted (no snapshot left, painting, too large),
  // Unavailable (and nothing changes) when there is no snapshot because a failed write cut the
  // history and none was written since.
  std::optional<SnapshotRead> undo(Scene& scene, bool painting = false);

  // Brings back the state the last Undo left and steps the counter up. Nothing (nullopt) while
  // painting, on a mesh above the size limit, without a redo entry, or when the entry does not
  // belong to the current object and counter or the mesh changed since the Undo (the list is
  // then dropped).
  std::optional<SnapshotRead> redo(Scene& scene, bool painting = false);
  size_t redoCount() const { return redo_.size(); }
  // Drops the redo list and its files.
  void clearRedo();

  // A new scene starts a new history: undo no longer speaks of a snapshot that could not be
  // written for the scene before it.
  void sceneReplaced() {
    historyCut_ = false;
    clearRedo();
  }

  // A scene read from a file, a base mesh or an import starts a history of its own: every
  // snapshot and redo file of the scene before goes, and the counter starts again at kUndoFirst.
  // (Left in place, a later Undo would read an old scene's mesh into an object of the new one.)
  void newHistory(Scene& scene);
  // Object `index` left the scene and the later objects moved down by one index: its snapshots
  // go and theirs are renamed with them, so that a snapshot is only ever read back into the
  // object it was taken of. The redo list goes too.
  void objectDeleted(int32_t index);
  // Every object from `first` on left the scene: their snapshots and the redo list go.
  void objectsDropped(int32_t first);

  // "Max Undo" spin value (0..100) becomes the ring size.
  void setLimit(int32_t maxUndo);

  // Stroke bookkeeping: the press that hit `vertex` snapshots at once when it can (in a full ring
  // only for a vertex below VertexCount); otherwise the snapshot stays owed until the release.
  // With a stroke record, the press only starts it: nothing is written until the release.
  // With `topology` the stroke may remesh (a triangle mesh only): its record keeps faces and counts
  // too, written through remeshRecorder().
  void strokePressed(Scene& scene, int32_t vertex, bool topology = false);
  void strokeReleased(Scene& scene);
  // The press turned out to change nothing: a stroke record is dropped unwritten (a whole
  // snapshot already written stays).
  void strokeCancelled() {
    recorder_.cancel();
    PendingStrokeVertex = -1;
  }
  // The stroke is about to write to these vertices of the current object: their bytes before the
  // stroke are kept for its record (each vertex once). Nothing happens without a stroke record.
  void strokeWillChange(const TGeosphera& mesh, std::span<const int32_t> vertices) {
    recorder_.keep(mesh, vertices);
  }
  bool recordingStroke() const { return recorder_.active(); }
  // The record of a stroke begun with `topology`, for the remeshing to keep every vertex and face
  // slot before it writes to it; nullptr otherwise.
  StrokeRecorder* remeshRecorder() { return recorder_.topology() ? &recorder_ : nullptr; }
  // Waits for the stroke record being written; a write that failed cuts the history now.
  void settle(Scene& scene);
  // Waits for it without a scene to cut (its failure waits for settle()): before the folder goes.
  void joinWriter();
  // The encoded record of the stroke just released, or of what the last Undo or Redo of a stroke
  // record did, once (for the crash-recovery journal); nullopt when that step was a whole
  // snapshot or it was taken already.
  std::optional<std::vector<uint8_t>> takeStrokeRecord() {
    if (lastRecord_.empty()) return std::nullopt;
    return std::exchange(lastRecord_, {});
  }
  // The vertices the last Undo or Redo wrote when it applied a stroke record (nothing else of the
  // mesh changed); nullopt after a whole snapshot or a step that changed nothing.
  const std::optional<std::vector<int32_t>>& lastRecordVertices() const {
    return lastRecordVertices_;
  }

private:
  void cutHistory(Scene& scene, std::string error);
  // The place in the ring for the next step: the slot to write and whether the counter steps up
  // once it is written (a full ring has already slid down to make room).
  std::pair<int32_t, bool> ringSlot(Scene& scene);
  void writeRecordInBackground(Scene& scene, std::vector<uint8_t> encoded);
  // The stroke record in a geometry file's bytes (either form), or nullopt for a whole snapshot.
  std::optional<std::vector<uint8_t>> recordContent(const std::vector<uint8_t>& file) const;
  std::optional<SnapshotRead> undoRecord(Scene& scene, const std::vector<uint8_t>& record);
  void topologyRestored(Scene& scene);
  // writeSnapshot without the memory guard: std::bad_alloc passes; `path` names the file being
  // written.
  std::optional<std::string> writePair(const TGeosphera& record, int32_t object, int32_t k,
                                       bool compressed, bool redo,
                                       std::filesystem::path& path) const;
  void removeSnapshotFiles() const;
  // The snapshot files of the folder whose object index is `first` or above.
  struct SnapshotName {
    std::filesystem::path path;
    int32_t object = 0;
    std::string rest; // the name after the object index: "temp_5.dat", "temp5.dat"
  };
  std::vector<SnapshotName> snapshotFiles(int32_t first = 0) const;

  struct RedoEntry {
    int32_t object = 0;  // the object the Undo restored
    int32_t counter = 0; // UndoCounter after that Undo
    uint64_t state = 0;  // fingerprint of the mesh the Undo left
  };

  std::filesystem::path folder_;
  std::vector<RedoEntry> redo_; // entry k in the redo files numbered k
  bool historyCut_ = false;     // a write failed and no snapshot was written since
  bool failing_ = false;        // the last attempted write failed
  std::optional<std::string> untoldError_;
  StrokeRecorder recorder_;
  std::vector<uint8_t> lastRecord_;
  std::optional<std::vector<int32_t>> lastRecordVertices_;
  std::thread writer_;                     // the stroke record being written, if any
  std::optional<std::string> writerError_; // set by the writer; read after joining it
  bool writerPending_ = false;             // a record was handed to the writer and not settled yet
  bool writerFailed_ = false;
};

} // namespace kerovan
