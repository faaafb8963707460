// What crash recovery keeps between checkpoints: the locked folder, its writer, and what was last
// handed over for each object.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "io/recovery_store.h"

namespace kerovan {

// Buffers handed to the writer come back here once it is done with them, so the next checkpoint
// fills memory that is already mapped: faulting in fresh pages for a copy of a large mesh costs far
// more than the copy itself. Only up to `keptBytes` of them stay, though: a full state of a large
// model is rare once strokes go to the journal, and its copies would otherwise stay resident for
// good (three quarters of a gigabyte at 20 million triangles). The limit keeps the copies of a
// model of a few million triangles; larger ones are freed as they come back, on the writer's
// thread.
class BufferPool : public std::enable_shared_from_this<BufferPool> {
public:
  static constexpr size_t kKeptBytes = size_t(128) << 20;
  explicit BufferPool(size_t keptBytes = kKeptBytes) : keptLimit_(keptBytes) {
    free_.reserve(kKept); // giving a buffer back never allocates
  }
  // A buffer whose storage holds `size` bytes without growing, when one is free.
  std::shared_ptr<RecoveryBytes> take(size_t size) {
    std::unique_ptr<RecoveryBytes> buffer;
    {
      std::lock_guard lock(mutex_);
      auto best = free_.end();
      for (auto it = free_.begin(); it != free_.end(); ++it)
        if ((*it)->capacity() >= size &&
            (best == free_.end() || (*it)->capacity() < (*best)->capacity()))
          best = it;
      if (best != free_.end()) {
        buffer = std::move(*best);
        free_.erase(best);
        keptBytes_ -= buffer->capacity();
      }
    }
    if (!buffer) buffer = std::make_unique<RecoveryBytes>();
    std::weak_ptr<BufferPool> home = weak_from_this();
    return {buffer.release(), [home](RecoveryBytes* b) {
              if (auto pool = home.lock())
                pool->give(b);
              else
                delete b;
            }};
  }

  // Bytes held by the free buffers.
  size_t keptBytes() {
    std::lock_guard lock(mutex_);
    return keptBytes_;
  }

private:
  static constexpr size_t kKept = 8;
  void give(RecoveryBytes* buffer) {
    std::unique_ptr<RecoveryBytes> owned(buffer);
    {
      std::lock_guard lock(mutex_);
      if (free_.size() < kKept && keptBytes_ + owned->capacity() <= keptLimit_) {
        keptBytes_ += owned->capacity();
        free_.push_back(std::move(owned));
      }
    }
    // `owned`, when not kept, is freed here, outside the lock.
  }
  std::mutex mutex_;
  std::vector<std::unique_ptr<RecoveryBytes>> free_;
  size_t keptLimit_;
  size_t keptBytes_ = 0;
};

// What was last handed to the writer for one object.
struct KeptObject {
  std::string fields;                        // the object's fields as last handed over
  std::string geometry, attributes, texture; // file names; empty: none yet
  std::weak_ptr<const RecoveryBytes> geometryBytes, attributeBytes, textureBytes;
  std::vector<uint8_t> textureCopy; // the texture as written, to see whether it changed
};

struct RecoveryKeeper {
  RecoveryKeeper(RecoveryFolder f, std::function<void(uint64_t)> recorded)
      : folder(std::move(f)),
        writer(std::make_unique<RecoveryWriter>(folder.path(), std::move(recorded))) {}
  ~RecoveryKeeper() {
    writer.reset(); // finishes the file in hand, drops what waits: the folder goes anyway
    folder.remove();
  }

  RecoveryFolder folder;
  std::unique_ptr<RecoveryWriter> writer;
  std::shared_ptr<BufferPool> buffers = std::make_shared<BufferPool>();
  std::vector<KeptObject> kept;
  std::string sceneFields; // the scene's own fields as last handed over
  uint64_t texturesVersion = ~uint64_t(0);
  uint64_t generation = 0;
  uint64_t sequence = 0;
  // Strokes go to the journal of the last full state handed over; empty: the next change writes
  // a full state, which begins a journal.
  std::string journal;
  uint64_t journalBytes = 0;           // appended to it so far
  uint64_t journalSinceState = 0;      // appended since the last state handed over
  std::vector<uint8_t> journalObjects; // per object: has entries since the last state
};

} // namespace kerovan
