// Freeze mask and selection painting: both paint VertexState 2, which every shaping brush skips.
#pragma once

#include <cstdint>
#include <vector>

#include "scene/types.h"
#include "sculpt/stroke.h"

namespace kerovan {

// Marks every footprint vertex within the radius of the centre's (or the mirror centre's) rest
// position as frozen, whatever its state, and lists it in `touched` once per half that took it.
void paintFrozenStep(TGeosphera& mesh, const std::vector<int32_t>& footprint, const TBrushInput& in,
                     std::vector<int32_t>& touched);

// Every vertex's state to 0.
void clearVertexStates(TGeosphera& mesh);

// Free and touched vertices become frozen, frozen ones free.
void invertFreeze(TGeosphera& mesh);

} // namespace kerovan
