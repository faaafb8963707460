// State of the "Voxel Remesh" panel and of the one Undo step its operations keep.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "scene/types.h"

namespace kerovan {

struct TVoxelPanel {
  bool Visible = false;
  // The slider runs over kVoxelSliderSteps steps between minSize and maxSize on a log scale.
  static constexpr int kVoxelSliderSteps = 1000;
  int ScrollVoxel = 0;
  float minSize = 0, maxSize = 0;
  float voxelSize = 0;
  double area = 0; // of the object the sizes were chosen for
  bool KeepColours = true;
  std::string LabVoxel;  // the size and the triangle count it gives
  std::string LabStatus; // the message line: what the last operation did
  int progress = -1;     // percent while an operation runs
  bool cancelRequested = false;
};

// What a voxel operation changed or removed, to be put back by the next Undo while nothing has
// changed the rebuilt object since.
struct TVoxelUndo {
  std::vector<std::pair<int32_t, TGeosphera>> records; // index before the operation, ascending
  std::vector<std::pair<int32_t, std::vector<uint8_t>>> textures; // removed objects' pictures
  int32_t target = 0;
  int32_t current = 0;
  int32_t cornerWidth = 6;
  int32_t undoCounter = 0;
  uint64_t fingerprint = 0; // of the rebuilt object right after the operation
  size_t objectsAfter = 0;  // the scene's object count right after it
};

// What the Undo of a voxel operation took back, to be put in place again by Redo while the scene
// is still as that Undo left it.
struct TVoxelRedo {
  TGeosphera rebuilt; // the target as the operation left it
  int32_t target = 0;
  std::vector<int32_t> removed; // objects the operation removed, ascending (indices before it)
  int32_t cornerWidth = 6;      // the scene's corner width right after the operation
  int32_t undoCounter = 0;
  size_t objectsBefore = 0;           // the scene's object count right after the Undo
  std::vector<uint64_t> fingerprints; // of the target and the removed objects the Undo restored
};

} // namespace kerovan
