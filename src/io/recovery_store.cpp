/*
 * Keeps a session's scene on disk so that it can be brought back after the program was killed. A
 * folder holds a state file, the object files it names and a journal of strokes;
 * readRecoveryState() loads the state and its files, then replays the journal over them.
 * RecoveryWriter writes states on its own thread while appendJournal() adds entries on the
 * caller's, with mutex_ guarding what they share. RecoveryFolder holds the folder's lock, which
 * tells a live session from an orphan. Object files are written before the state that names them,
 * and old ones go only after it.
 */
#include "io/recovery_store.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "io/snapshot.h"
#include "io/stroke_record.h"
#include "scene/geometry.h"
#include "scene/scene.h"

namespace kerovan {

namespace {

// Fields carry no tags or types, so these bytes are the only mark of the layout: a change in the
// order or type of a field needs a new value here.
constexpr char kMagic[8] = {'K', 'R', 'V', 'S', 'T', 'A', 'T', '2'};
constexpr char kEntryTag[4] = {'K', 'J', 'N', '1'};
constexpr const char* kJournalPrefix = "journal-";
constexpr const char* kStateFile = "state";
constexpr const char* kLockFile = "lock";

// Appends values as their raw bytes, in the machine's own order and width. T must be trivially
// copyable, and In has to read the same types in the same sequence.
class Out {
public:
  template <typename T> void put(const T& value) {
    const auto* p = reinterpret_cast<const char*>(&value);
    bytes.append(p, sizeof(T));
  }
  // A 32-bit length and then the characters, with no terminator.
  void text(const std::string& s) {
    put(static_cast<uint32_t>(s.size()));
    bytes += s;
  }
  std::string bytes;
};

// Reads what Out wrote. A failed get() takes nothing, but a failed text() may have taken the
// length, so a parse has to stop at the first failure.
class In {
public:
  explicit In(std::string_view bytes) : rest_(bytes) {}
  template <typename T> bool get(T& value) {
    if (rest_.size() < sizeof(T)) return false;
    std::memcpy(&value, rest_.data(), sizeof(T));
    rest_.remove_prefix(sizeof(T));
    return true;
  }
  bool text(std::string& s) {
    uint32_t n;
    // The length is tested before the string is assigned, so a damaged one allocates nothing.
    if (!get(n) || n > rest_.size()) return false;
    s.assign(rest_.data(), n);
    rest_.remove_prefix(n);
    return true;
  }
  size_t left() const { return rest_.size(); }

private:
  std::string_view rest_;
};

// A file of the folder is named by the folder's own scheme: no separators, no dots alone.
bool plainName(const std::string& name) {
  // Names read from a state are joined to the folder's path, so none may lead out of it: "../x"
  // fails on its slash and ".." by name. Refusing the empty name makes a required file name really
  // required.
  if (name.empty() || name.size() > 64 || name == "." || name == "..") return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
  });
}

// Takes the folder's lock without waiting; -1 when another process holds it or it cannot be
// opened. Only a new folder's lock file is created: a folder without one is not a session's.
int tryLock(const std::filesystem::path& folder, bool create = false) {
  const int fd = ::open((folder / kLockFile).c_str(),
                        O_RDWR | O_CLOEXEC | O_NOFOLLOW | (create ? O_CREAT : 0), 0600);
  if (fd < 0) return -1;
  // The lock belongs to the open descriptor and lasts until that is closed, which the system also
  // does when the program dies. O_CLOEXEC above keeps a program started from this one from holding
  // the lock on.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Writes a file of the folder under a temporary name and renames it into place: a kill at any
// moment leaves either the old file or the new one whole (never a file written over in place).
bool writeWhole(const std::filesystem::path& folder, const std::string& name,
                std::string_view bytes) {
  // In the same folder, so the rename stays within one file system. The name is fixed: a ".part"
  // left by a killed program is truncated and used again.
  const std::filesystem::path temporary = folder / (name + ".part");
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // write() may take only part of the bytes, and the loop then goes on from `done`. A zero or
    // another error ends it, and the short total counts as failure below.
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  // The order matters: close() can still report a write error, and only a complete file may
  // replace the old one. After a failure the old file is as it was.
  const bool ok = ::close(fd) == 0 && done == bytes.size() &&
                  ::rename(temporary.c_str(), (folder / name).c_str()) == 0;
  if (!ok) ::unlink(temporary.c_str());
  return ok;
}

} // namespace

namespace {

// The fields an object record and its recovery entry share, copied either way.
template <typename From, typename To> void copyFields(const From& from, To& to) {
  // A field added here also needs its place in putObject() and parseManifest(), or it is lost
  // between writing and reading.
  to.Name = from.Name;
  to.FileName = from.FileName;
  to.FaceKind = from.FaceKind;
  to.SketchBase = from.SketchBase;
  to.HasTexture = from.HasTexture;
  to.EditMode = from.EditMode;
  to.Visible = from.Visible;
  to.Level = from.Level;
  to.LevelVertexCounts.assign(from.LevelVertexCounts.begin(), from.LevelVertexCounts.end());
  to.TextureId = from.TextureId;
  to.Center = from.Center;
  std::copy_n(from.Rotation, 3, to.Rotation);
  std::copy_n(from.Offset, 3, to.Offset);
  std::copy_n(from.Scale, 3, to.Scale);
  to.MaxCoord = from.MaxCoord;
  to.Size = from.Size;
  to.ObjectColor = from.ObjectColor;
}

} // namespace

// The three file names are not part of the record and are left for the caller to fill in.
RecoveryObject recoveryFields(const TGeosphera& r) {
  RecoveryObject o;
  copyFields(r, o);
  return o;
}

namespace {

// The order of these calls is the file format; parseManifest() reads the fields back in exactly
// this order.
void putObject(Out& out, const RecoveryObject& o) {
  out.text(o.Name);
  out.text(o.FileName);
  out.put(o.FaceKind);
  out.put(o.SketchBase);
  out.put(o.HasTexture);
  out.put(o.EditMode);
  out.put(o.Visible);
  out.put(o.Level);
  out.put(static_cast<uint32_t>(o.LevelVertexCounts.size()));
  for (uint32_t c : o.LevelVertexCounts) out.put(c);
  out.put(o.TextureId);
  out.put(o.Center);
  for (float v : o.Rotation) out.put(v);
  for (float v : o.Offset) out.put(v);
  for (float v : o.Scale) out.put(v);
  out.put(o.MaxCoord);
  out.put(o.Size);
  out.put(o.ObjectColor);
  out.text(o.geometryFile);
  out.text(o.attributeFile);
  out.text(o.textureFile);
}

} // namespace

// The same bytes the object takes up inside manifestBytes(), file names included.
std::string objectFieldBytes(const RecoveryObject& object) {
  Out out;
  putObject(out, object);
  // A member of a local is not moved on return by itself; without std::move the bytes would be
  // copied.
  return std::move(out.bytes);
}

std::string manifestBytes(const RecoveryManifest& m) {
  Out out;
  out.bytes.append(kMagic, sizeof kMagic);
  out.put(m.generation);
  out.put(m.CurrentObject);
  out.put(m.CornerWidth);
  out.put(m.LoadScale);
  out.put(m.DecimalSeparator);
  out.put(static_cast<uint32_t>(m.objects.size()));
  for (const RecoveryObject& o : m.objects) putObject(out, o);
  out.text(m.journalFile);
  // Where replay starts in the journal: entries before this offset are not replayed.
  out.put(m.journalOffset);
  return std::move(out.bytes);
}

// Returns nothing at the first field that is short or out of range, so a caller never sees a state
// read in part. Each count is held against the bytes left before memory is taken for it.
std::optional<RecoveryManifest> parseManifest(std::string_view bytes) {
  if (bytes.size() < sizeof kMagic || std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0)
    return std::nullopt;
  In in(bytes.substr(sizeof kMagic));
  RecoveryManifest m;
  uint32_t count;
  if (!in.get(m.generation) || !in.get(m.CurrentObject) || !in.get(m.CornerWidth) ||
      !in.get(m.LoadScale) || !in.get(m.DecimalSeparator) || !in.get(count))
    return std::nullopt;
  // Every object takes far more than 64 bytes: a count the rest cannot hold is refused before
  // anything is allocated for it.
  if (count == 0 || count > in.left() / 64) return std::nullopt;
  m.objects.resize(count);
  for (RecoveryObject& o : m.objects) {
    // Each level count takes 4 bytes: with 40 bytes left, more than 10 levels are refused before
    // the resize.
    uint32_t levels;
    if (!in.text(o.Name) || !in.text(o.FileName) || !in.get(o.FaceKind) || !in.get(o.SketchBase) ||
        !in.get(o.HasTexture) || !in.get(o.EditMode) || !in.get(o.Visible) || !in.get(o.Level) ||
        !in.get(levels) || levels > in.left() / 4)
      return std::nullopt;
    o.LevelVertexCounts.resize(levels);
    for (uint32_t& c : o.LevelVertexCounts)
      if (!in.get(c)) return std::nullopt;
    // `ok` carries on through the loops: once one read fails, the && stops all later ones.
    bool ok = in.get(o.TextureId) && in.get(o.Center);
    for (float& v : o.Rotation) ok = ok && in.get(v);
    for (float& v : o.Offset) ok = ok && in.get(v);
    for (float& v : o.Scale) ok = ok && in.get(v);
    ok = ok && in.get(o.MaxCoord) && in.get(o.Size) && in.get(o.ObjectColor) &&
         in.text(o.geometryFile) && in.text(o.attributeFile) && in.text(o.textureFile);
    // Geometry and attribute files are required, while an empty texture name stands for no
    // texture.
    if (!ok || !plainName(o.geometryFile) || !plainName(o.attributeFile) ||
        (!o.textureFile.empty() && !plainName(o.textureFile)))
      return std::nullopt;
    if (o.FaceKind != kTriangleMesh && o.FaceKind != kQuadMesh) return std::nullopt;
  }
  if (!in.text(m.journalFile) || !in.get(m.journalOffset) ||
      (!m.journalFile.empty() && !plainName(m.journalFile)))
    return std::nullopt;
  // Exactly the bytes of one state: a state file written over an older, longer one is refused.
  if (in.left() != 0 || m.CurrentObject < 0 || static_cast<uint32_t>(m.CurrentObject) >= count ||
      m.CornerWidth < 0 || m.CornerWidth > 1 << 16)
    return std::nullopt;
  return m;
}

std::vector<uint8_t> journalEntry(uint64_t generation, uint32_t object,
                                  std::span<const uint8_t> record) {
  // Tag at 0, generation at 4, object at 12, length at 16, record at 24, fingerprint in the last 8
  // bytes. A record of 100 bytes makes an entry of 132 with its fingerprint at 124.
  std::vector<uint8_t> out(4 + 8 + 4 + 8 + record.size() + 8);
  uint8_t* p = out.data();
  const uint64_t length = record.size();
  std::memcpy(p, kEntryTag, 4);
  std::memcpy(p + 4, &generation, 8);
  std::memcpy(p + 12, &object, 4);
  std::memcpy(p + 16, &length, 8);
  // An empty span may hold a null pointer, which memcpy must not be given even for zero bytes.
  if (!record.empty()) std::memcpy(p + 24, record.data(), record.size());
  // Covers the 24 header bytes as well, so a damaged generation, object or length is noticed and
  // not only a damaged record.
  const uint64_t check = bytesFingerprint(out.data(), 24 + record.size());
  std::memcpy(p + 24 + record.size(), &check, 8);
  return out;
}

namespace {

// Replays the entries from `offset` on, in order, up to the first that is torn (the program was
// killed while appending it), damaged, or does not fit the scene; returns the generation of the
// last one replayed (0: none).
uint64_t replayJournal(Scene& scene, const std::vector<uint8_t>& journal, uint64_t offset) {
  uint64_t last = 0;
  size_t at = offset;
  // An entry with an empty record takes 32 bytes, so fewer cannot be one. An offset past the end
  // of the journal fails the first test, before the subtraction could wrap.
  while (at <= journal.size() && journal.size() - at >= 32) {
    const uint8_t* p = journal.data() + at;
    uint64_t generation, length, check;
    uint32_t object;
    if (std::memcmp(p, kEntryTag, 4) != 0) break;
    std::memcpy(&generation, p + 4, 8);
    std::memcpy(&object, p + 12, 4);
    std::memcpy(&length, p + 16, 8);
    // At least 32 bytes are left here, so the right side cannot wrap, and the length is compared
    // without being added to anything. It must pass before the fingerprint is fetched from behind
    // the record.
    if (length > journal.size() - at - 32) break;
    std::memcpy(&check, p + 24 + length, 8);
    if (check != bytesFingerprint(p, 24 + length) || object >= scene.objects.size()) break;
    const std::optional<StrokeRecord> record =
        decodeStrokeRecord({p + 24, static_cast<size_t>(length)});
    TGeosphera& o = scene.objects[object];
    // Each record builds on the mesh the ones before it left, so replay ends here: later strokes
    // would meet a mesh they were not made on.
    if (!record || applyStrokeRecord(o, *record, true) != RecordApply::Applied) break;
    // Touched markers only last until the next frame: kept as untouched, as in a full state.
    for (int32_t v : record->vertices) {
      if (v >= o.VertexCount) continue; // a slot the remeshing cut off
      uint8_t& state = o.VertexState[static_cast<size_t>(v)];
      if (state == kVertexTouched) state = kVertexFree;
    }
    last = generation;
    at += 32 + length;
  }
  return last;
}

// Journals are compared by number because text order fails: "journal-10" sorts before "journal-9".
// A name no longer than the prefix gives 0.
uint64_t journalNumber(const std::string& name) {
  if (name.size() <= std::strlen(kJournalPrefix)) return 0;
  return std::strtoull(name.c_str() + std::strlen(kJournalPrefix), nullptr, 10);
}

} // namespace

// Files are loaded first, then the journal is replayed, then the derived tables are built and
// checked. A failure in the state or an object returns no scene at all, while a journal that
// breaks off only ends the replay.
std::optional<RecoveredScene> readRecoveryState(const std::filesystem::path& folder,
                                                std::string* error) {
  auto fail = [&](std::string text) -> std::optional<RecoveredScene> {
    if (error) *error = std::move(text);
    return std::nullopt;
  };
  const auto stateBytes = readFileBytes(folder / kStateFile);
  if (!stateBytes) return fail("no recovery state");
  const auto manifest =
      parseManifest({reinterpret_cast<const char*>(stateBytes->data()), stateBytes->size()});
  if (!manifest) return fail("damaged recovery state");

  RecoveredScene out;
  out.generation = manifest->generation;
  Scene& scene = out.scene;
  scene.objects.clear();
  scene.objects.resize(manifest->objects.size());
  // Runs parallel to scene.objects; an object without a texture keeps an empty entry.
  out.textures.resize(manifest->objects.size());
  int32_t width = manifest->CornerWidth;
  for (size_t k = 0; k < manifest->objects.size(); ++k) {
    const RecoveryObject& o = manifest->objects[k];
    TGeosphera& r = scene.objects[k];
    copyFields(o, r);
    const auto geometry = readFileBytes(folder / o.geometryFile);
    const auto attributes = readFileBytes(folder / o.attributeFile);
    if (!geometry || !attributes) return fail("missing object file");
    if (restoreSnapshotBytes(r, *geometry, *attributes, false) != SnapshotRead::Restored)
      return fail("damaged object file");
    // The vertex count is not among the copied fields, so this test has to wait until the snapshot
    // is restored.
    for (uint32_t c : r.LevelVertexCounts)
      if (c > static_cast<uint32_t>(r.VertexCount)) return fail("damaged level counts");
    if (!o.textureFile.empty()) {
      auto texture = readFileBytes(folder / o.textureFile);
      if (!texture) return fail("missing texture file");
      out.textures[k] = std::move(*texture);
    }
  }
  // A journal that cannot be read is no failure: appendJournal() creates the file with its first
  // entry, so a state may name one that does not exist yet. The scene is then the state alone.
  if (!manifest->journalFile.empty())
    if (const auto journal = readFileBytes(folder / manifest->journalFile))
      out.generation =
          std::max(out.generation, replayJournal(scene, *journal, manifest->journalOffset));
  // After the replay, since the strokes change the vertices these copies and sizes are taken from.
  for (TGeosphera& r : scene.objects) {
    r.RestVertices = r.Vertices;
    r.StateSpare.assign(static_cast<size_t>(r.VertexCount) + 1, 0);
    // All corner tables share one width, the largest needed. With 8 in the state and objects that
    // need 6 and 11, every table is built with 11.
    width = std::max(width, cornerWidth(r)); // also counts the valences
  }
  // A second loop, because the common width is known only when every object has been measured.
  for (TGeosphera& r : scene.objects) {
    buildCornerTable(r, width);
    if (std::string broken = checkConsistency(r); !broken.empty()) return fail(broken);
  }
  scene.CurrentObject = manifest->CurrentObject;
  scene.ObjectCount = static_cast<int32_t>(scene.objects.size());
  scene.CornerWidth = width;
  scene.LoadScale = manifest->LoadScale;
  scene.DecimalSeparator = manifest->DecimalSeparator;
  return out;
}

// A variable that is unset, empty or a relative path is passed over. The result is empty when
// neither gives an absolute path, and the caller has to expect that.
std::filesystem::path defaultRecoveryBase() {
  if (const char* state = std::getenv("XDG_STATE_HOME"); state && *state == '/')
    return std::filesystem::path(state) / "kerovan" / "sessions";
  if (const char* home = std::getenv("HOME"); home && *home == '/')
    return std::filesystem::path(home) / ".local" / "state" / "kerovan" / "sessions";
  return {};
}

std::optional<RecoveryFolder> RecoveryFolder::create(const std::filesystem::path& base,
                                                     std::string* error) {
  std::error_code ec;
  std::filesystem::create_directories(base, ec);
  // Scenes are private: the sessions folder is the user's alone.
  if (!ec) std::filesystem::permissions(base, std::filesystem::perms::owner_all, ec);
  // Made and locked under a name no scan looks at, then renamed: a program starting at the same
  // moment never finds it unlocked.
  std::string pattern = (base / ".new-XXXXXX").string();
  // mkdtemp() writes the chosen letters into `pattern` itself. If the base folder could not be
  // made, the failure shows up here.
  if (!mkdtemp(pattern.data())) {
    if (error)
      *error = "cannot create a recovery folder in " + base.string() + ": " + std::strerror(errno);
    return std::nullopt;
  }
  const int fd = tryLock(pattern, true);
  // Dropping the five characters of ".new-" turns ".new-a1B2c3" into "session-a1B2c3". The lock is
  // on the open file, so it survives the rename.
  const std::filesystem::path folder =
      base / ("session-" + std::filesystem::path(pattern).filename().string().substr(5));
  if (fd < 0 || ::rename(pattern.c_str(), folder.c_str()) != 0) {
    if (error) *error = "cannot set up the recovery folder " + folder.string();
    if (fd >= 0) ::close(fd);
    std::filesystem::remove_all(pattern, ec);
    return std::nullopt;
  }
  const std::string pid = std::to_string(::getpid()) + "\n";
  if (::write(fd, pid.data(), pid.size()) < 0) {
    // Only a note for people looking into the folder.
  }
  return RecoveryFolder(folder, fd);
}

// Takes over the folders of sessions that ended without removing them, newest state first. The
// returned objects hold the locks, so of two programs scanning at once only one gets each folder.
// The caller's own session is passed over too, since its lock file is already locked through
// another descriptor.
std::vector<RecoveryFolder> RecoveryFolder::claimOrphans(const std::filesystem::path& base) {
  std::vector<std::pair<std::filesystem::file_time_type, RecoveryFolder>> found;
  std::error_code ec;
  std::filesystem::directory_iterator it(base, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    const std::filesystem::directory_entry& entry = *it;
    const std::filesystem::path folder = entry.path();
    // is_directory() follows links, so a link to a folder needs a test of its own. The prefix
    // leaves out folders that create() has not renamed yet.
    if (!entry.is_directory(ec) || entry.is_symlink(ec) ||
        folder.filename().string().rfind("session-", 0) != 0)
      continue;
    const int fd = tryLock(folder);
    if (fd < 0) continue; // alive, or not ours to open
    auto time = std::filesystem::last_write_time(folder / kStateFile, ec);
    // A folder without a state sorts last but is still claimed, so that the caller can remove it.
    // The increment sets `ec` anew, so the missing file does not end the scan.
    if (ec) time = std::filesystem::file_time_type::min();
    found.emplace_back(time, RecoveryFolder(folder, fd));
  }
  std::stable_sort(found.begin(), found.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<RecoveryFolder> out;
  for (auto& f : found) out.push_back(std::move(f.second));
  return out;
}

RecoveryFolder::RecoveryFolder(RecoveryFolder&& other) noexcept
    : path_(std::move(other.path_)), fd_(other.fd_) {
  // The source must give up the descriptor, or its destructor would close it and release the lock
  // under the new owner.
  other.path_.clear();
  other.fd_ = -1;
}

RecoveryFolder& RecoveryFolder::operator=(RecoveryFolder&& other) noexcept {
  if (this != &other) {
    // The folder held so far stays on disk and is merely unlocked, so a later claimOrphans() can
    // find it.
    if (fd_ >= 0) ::close(fd_);
    path_ = std::move(other.path_);
    fd_ = other.fd_;
    other.path_.clear();
    other.fd_ = -1;
  }
  return *this;
}

// Only unlocks. Deleting the folder takes a call to remove(); otherwise its content stays for a
// later start.
RecoveryFolder::~RecoveryFolder() {
  if (fd_ >= 0) ::close(fd_);
}

void RecoveryFolder::remove() {
  std::error_code ec;
  // The lock file goes last, while still held: a program scanning meanwhile cannot take a folder
  // half removed.
  std::vector<std::filesystem::path> entries;
  std::filesystem::directory_iterator it(path_, ec), end;
  // The names are gathered first, as deleting from a directory while iterating over it may upset
  // the iteration.
  for (; !ec && it != end; it.increment(ec))
    if (it->path().filename() != kLockFile) entries.push_back(it->path());
  for (const std::filesystem::path& entry : entries) std::filesystem::remove_all(entry, ec);
  std::filesystem::remove_all(path_, ec);
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

RecoveryWriter::RecoveryWriter(std::filesystem::path folder,
                               std::function<void(uint64_t generation)> recorded)
    : folder_(std::move(folder)), recorded_(std::move(recorded)) {
  // Started in the body, not in the initialiser list, so run() finds every member constructed.
  thread_ = std::thread([this] { run(); });
}

RecoveryWriter::~RecoveryWriter() {
  {
    // Drops a job that is still waiting, but join() lets one being written finish. stop_ is set
    // under the mutex, so run() cannot miss it between its test and its wait.
    std::lock_guard lock(mutex_);
    stop_ = true;
    pending_.reset();
  }
  wake_.notify_all();
  thread_.join();
}

void RecoveryWriter::submit(RecoveryJob job) {
  {
    std::lock_guard lock(mutex_);
    // Replaces a job that has not been started. Nothing is lost by that: a job names every file of
    // its state, so the newest one stands for those before it.
    pending_ = std::move(job);
  }
  wake_.notify_all();
}

void RecoveryWriter::waitIdle() {
  std::unique_lock lock(mutex_);
  // run() clears pending_ and sets working_ under one lock, so there is no moment in between at
  // which a job taken but not yet written looks like idleness.
  idle_.wait(lock, [this] { return !pending_ && !working_; });
}

void RecoveryWriter::run() {
  for (;;) {
    std::optional<RecoveryJob> job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stop_ || pending_; });
      if (stop_) break;
      job = std::move(pending_);
      // Moving from an optional leaves it engaged with an emptied value; without the reset the
      // loop would take that as another job.
      pending_.reset();
      working_ = true;
    }
    bool written = false;
    try {
      // Called without the mutex, so submit() and appendJournal() need not wait for whole object
      // files to reach the disk.
      written = write(*job);
    } catch (...) { // no memory for a name or a list: the next job carries everything
    }
    if (written) {
      std::lock_guard lock(mutex_);
      committedJournal_ = job->clean ? std::string() : job->manifest.journalFile;
      // Entries may have gone into this journal before the state naming it was on disk, and they
      // count only from now on. With state 7 written and entries up to 9 appended, 9 is reported.
      uint64_t newest = job->manifest.generation;
      if (auto it = appended_.find(committedJournal_); it != appended_.end())
        newest = std::max(newest, it->second);
      recordedUpTo(newest);
    } else {
      needsFull_ = true;
    }
    job.reset(); // the bytes are released before the keeper looks for buffers to drop
    {
      std::lock_guard lock(mutex_);
      working_ = false;
    }
    idle_.notify_all();
  }
  {
    std::lock_guard lock(mutex_);
    working_ = false;
  }
  idle_.notify_all();
}

// Call with mutex_ held. The callback therefore runs under the lock and must not call back into
// this writer. Generations are reported in rising order; one that is equal or older is dropped.
void RecoveryWriter::recordedUpTo(uint64_t generation) {
  if (generation <= lastRecorded_) return;
  lastRecorded_ = generation;
  if (recorded_) recorded_(generation);
}

bool RecoveryWriter::appendJournal(const std::string& journal, std::span<const uint8_t> entry,
                                   uint64_t generation) {
  // Held over the whole append, so that entries are not mixed and run() either finds this one in
  // appended_ or has already set committedJournal_ for the test below. Either way its generation
  // gets reported.
  std::lock_guard lock(mutex_);
  const int fd =
      ::open((folder_ / journal).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  size_t done = 0;
  while (done < entry.size()) {
    const ssize_t n = ::write(fd, entry.data() + done, entry.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  const bool ok = ::close(fd) == 0 && done == entry.size();
  if (!ok) return false; // a torn entry ends the replay there; the next state is a full one
  appended_[journal] = generation;
  // An entry can be recovered only through a state that names its journal. For a journal no
  // written state names yet, the report waits for run().
  if (journal == committedJournal_) recordedUpTo(generation);
  return true;
}

bool RecoveryWriter::write(const RecoveryJob& job) {
  // Runs on the writer's thread and takes mutex_ only around appended_. The order is what keeps a
  // state usable: new files, then the state, then the deletion of what it no longer names.
  std::error_code ec;
  std::set<std::string> named;
  if (!job.clean) {
    for (const auto& [name, bytes] : job.files) {
      named.insert(name);
      // A name stands for fixed content: once written it is not written again, so changed data
      // must come under a new name.
      if (onDisk_.count(name)) continue;
      if (!bytes) return false; // dropped before it was written: the keeper sends it again
      const std::string_view view(reinterpret_cast<const char*>(bytes->data()), bytes->size());
      if (!writeWhole(folder_, name, view)) return false;
      onDisk_.insert(name);
    }
    // Until this rename the old state is in force with all its files still present, so a failure
    // up to here costs only the new state.
    if (!writeWhole(folder_, kStateFile, manifestBytes(job.manifest))) return false;
  } else {
    // The state goes first, so a kill during the deletions below leaves a folder without a state,
    // not a state with files missing.
    std::filesystem::remove(folder_ / kStateFile, ec);
  }
  // For a clean job `named` is empty and every file in onDisk_ goes.
  for (auto it = onDisk_.begin(); it != onDisk_.end();) {
    if (named.count(*it)) {
      ++it;
      continue;
    }
    std::filesystem::remove(folder_ / *it, ec);
    it = onDisk_.erase(it);
  }
  // Journals before the one now named are held by this state; a clean state needs none.
  std::vector<std::string> journals;
  {
    // The names are copied so that the mutex is not held while files are deleted.
    std::lock_guard lock(mutex_);
    for (const auto& entry : appended_) journals.push_back(entry.first);
  }
  // With "journal-5" named, 3 and 4 go while 5 and 6 stay, as 6 may already be taking entries for
  // the next state. An empty name gives 0 and keeps them all.
  const uint64_t keepFrom = job.clean ? ~uint64_t(0) : journalNumber(job.manifest.journalFile);
  for (const std::string& name : journals) {
    if (name != job.manifest.journalFile && journalNumber(name) < keepFrom) {
      std::filesystem::remove(folder_ / name, ec);
      std::lock_guard lock(mutex_);
      appended_.erase(name);
    }
  }
  return true;
}

} // namespace kerovan
