// What crash recovery keeps between checkpoints: the locked folder, its writer, and what was last
// handed over for each object.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "io/recovery_store.h"

namespace kerovan {

// What was last handed to the writer for one object.
struct KeptObject {
  std::string geometry, attributes, texture; // file names; empty: none yet
  std::weak_ptr<const std::vector<uint8_t>> geometryBytes, attributeBytes, textureBytes;
  std::vector<uint8_t> textureCopy; // the texture as written, to see whether it changed
};

struct RecoveryKeeper {
  RecoveryKeeper(RecoveryFolder f, std::function<void(uint64_t)> recorded)
      : folder(std::move(f)), writer(folder.path(), std::move(recorded)) {}
  ~RecoveryKeeper() {
    writer.waitIdle();
    folder.remove();
  }

  RecoveryFolder folder;
  RecoveryWriter writer;
  std::vector<KeptObject> kept;
  std::string lastFields; // the scene's and objects' fields as last handed over
  uint64_t texturesVersion = ~uint64_t(0);
  uint64_t generation = 0;
  uint64_t sequence = 0;
};

} // namespace kerovan
