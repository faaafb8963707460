// Crash recovery: every running program keeps the scene as it was after its last completed edit in
// a folder of its own under $XDG_STATE_HOME/kerovan/sessions (~/.local/state when unset), locked
// (flock) for as long as the program lives. A folder whose lock can be taken belongs to a program
// that ended without cleaning up: a crash or a kill. Two running programs never take each other's
// folders, because the lock of a living one is held. Files are not flushed to the disk: a power
// cut may lose the last states, a crash of the program never does.
//
// Folder contents:
//   lock                 the lock file (holds the owner's process id, for people)
//   state                the manifest: scene fields, each object's fields and the names of its
//                        files; replaced atomically, so it always names complete files
//   o<k>-<seq>.geo/.att  an object's mesh, in the undo snapshots' raw geometry/attribute layout
//   o<k>-<seq>.tex       an object's painted texture (RGB bytes of the canvas's size)
//   journal-<g>          the strokes since a full state: entries appended after each release,
//                        each a stroke record (io/stroke_record.h) of one object
// Object files are written under new names and the manifest is committed after them; files the
// new manifest no longer names are removed after it. The manifest names a journal and how many of
// its bytes the state already holds; the scene to recover is the state with the journal's later
// entries replayed on it. A journal is begun by the full state written for a change a journal
// does not describe (its number is that state's generation); states written only because the
// journal grew go on naming it, so its entries stay good however far the writer is behind.
// Journals older than the one the committed manifest names are removed after it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "scene/types.h"

namespace kerovan {

using RecoveryBytes = MeshArray<uint8_t>;
using SharedBytes = std::shared_ptr<const RecoveryBytes>;

// One object of a recovery state: every field that is not derived from the mesh, and the names
// of its files.
struct RecoveryObject {
  std::string Name, FileName;
  int32_t FaceKind = kTriangleMesh;
  uint8_t SketchBase = 0, HasTexture = 0, EditMode = 2, Visible = 1;
  int32_t Level = 0;
  std::vector<uint32_t> LevelVertexCounts;
  int32_t TextureId = 7;
  TGLCoord Center;
  float Rotation[3] = {0, 0, 0}, Offset[3] = {0, 0, 0}, Scale[3] = {1, 1, 1};
  float MaxCoord = 0, Size = 0;
  TObjectColor ObjectColor;
  std::string geometryFile, attributeFile, textureFile; // textureFile empty: none kept
};

struct RecoveryManifest {
  uint64_t generation = 0;
  int32_t CurrentObject = 0;
  int32_t CornerWidth = 6;
  float LoadScale = 1.0f;
  char DecimalSeparator = '.';
  std::vector<RecoveryObject> objects;
  std::string journalFile;    // empty: none
  uint64_t journalOffset = 0; // bytes of the journal the state already holds
};

// One journal entry: the stroke record `record` of object `object`, which makes the scene of
// `generation`.
std::vector<uint8_t> journalEntry(uint64_t generation, uint32_t object,
                                  std::span<const uint8_t> record);

// The fields of `record` (file names left empty).
RecoveryObject recoveryFields(const TGeosphera& record);
std::string manifestBytes(const RecoveryManifest& manifest);
// The bytes one object takes in a manifest (its fields and file names).
std::string objectFieldBytes(const RecoveryObject& object);
// Bounded: any length or count that does not fit the bytes, an unknown version or a file name
// that is not a plain name of this folder gives nullopt.
std::optional<RecoveryManifest> parseManifest(std::string_view bytes);

// A scene read back from a recovery folder, with each object's texture (empty: none kept).
struct RecoveredScene {
  Scene scene;
  std::vector<std::vector<uint8_t>> textures;
  uint64_t generation = 0;
};
// Reads the folder's state; nullopt (with `error`) when it has none or it is damaged. Every
// object is checked for consistency before it is accepted.
std::optional<RecoveredScene> readRecoveryState(const std::filesystem::path& folder,
                                                std::string* error = nullptr);

// $XDG_STATE_HOME/kerovan/sessions, or ~/.local/state/kerovan/sessions; empty when neither is set.
std::filesystem::path defaultRecoveryBase();

// A locked folder: this program's own, or a dead program's one claimed for recovery. The lock is
// held until the object is destroyed; remove() deletes the folder first.
class RecoveryFolder {
public:
  // Creates a new folder under `base` (made with mode 0700 as needed) and locks it.
  static std::optional<RecoveryFolder> create(const std::filesystem::path& base,
                                              std::string* error = nullptr);
  // The folders under `base` whose owners are gone, newest state first, each locked by this
  // process (a second program starting at the same moment sees them as alive).
  static std::vector<RecoveryFolder> claimOrphans(const std::filesystem::path& base);

  RecoveryFolder(RecoveryFolder&& other) noexcept;
  RecoveryFolder& operator=(RecoveryFolder&& other) noexcept;
  RecoveryFolder(const RecoveryFolder&) = delete;
  RecoveryFolder& operator=(const RecoveryFolder&) = delete;
  ~RecoveryFolder();

  const std::filesystem::path& path() const { return path_; }
  void remove();

private:
  RecoveryFolder(std::filesystem::path path, int fd) : path_(std::move(path)), fd_(fd) {}
  std::filesystem::path path_;
  int fd_ = -1;
};

// One state to record: the manifest and the bytes of every file it names. A file whose bytes are
// null was handed over before and is already written (or pending in an earlier job).
struct RecoveryJob {
  bool clean = false; // nothing worth recovering: the state and its files are removed
  RecoveryManifest manifest;
  std::vector<std::pair<std::string, SharedBytes>> files;
};

// Writes recovery states on a thread of its own. Only the newest state waiting is written: an
// older one still waiting when a newer one arrives is dropped (the newer one holds every file
// the older one would have written and is still needed).
class RecoveryWriter {
public:
  // `recorded` is called on the writer's thread with each generation once it is on disk.
  explicit RecoveryWriter(std::filesystem::path folder,
                          std::function<void(uint64_t generation)> recorded = {});
  ~RecoveryWriter(); // finishes the job in hand, drops any waiting one
  RecoveryWriter(const RecoveryWriter&) = delete;
  RecoveryWriter& operator=(const RecoveryWriter&) = delete;

  void submit(RecoveryJob job);
  // Appends a journal entry of `generation` on the calling thread, at once (a stroke is kept
  // within the time of one small write). It counts as recorded once a committed state names the
  // journal. False when the write failed: the next state must then be a full one.
  bool appendJournal(const std::string& journal, std::span<const uint8_t> entry,
                     uint64_t generation);
  // Waits until every submitted job has been written or dropped (for tests and shutdown).
  void waitIdle();
  // A write failed, or a job named a file that is neither on disk nor given: the next job must
  // carry every file. Reading clears it.
  bool takeNeedsFullState() { return needsFull_.exchange(false); }
  uint64_t lastRecorded() const { return lastRecorded_.load(); }

private:
  void run();
  bool write(const RecoveryJob& job);
  void recordedUpTo(uint64_t generation); // mutex_ held

  std::filesystem::path folder_;
  std::function<void(uint64_t)> recorded_;
  std::mutex mutex_;
  std::condition_variable wake_, idle_;
  std::optional<RecoveryJob> pending_;
  bool working_ = false, stop_ = false;
  std::set<std::string> onDisk_;             // object files written (writer thread only)
  std::string committedJournal_;             // the journal the state on disk names
  std::map<std::string, uint64_t> appended_; // per journal: the newest generation appended
  std::atomic<bool> needsFull_{false};
  std::atomic<uint64_t> lastRecorded_{0};
  std::thread thread_;
};

} // namespace kerovan
