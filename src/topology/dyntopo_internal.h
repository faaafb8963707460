// Pieces of the dynamic topology shared by its source files.
#pragma once

#include "scene/types.h"

namespace kerovan {

// Midpoint of the cubic PN-triangle edge between (pa, na) and (pb, nb).
TGLCoord dynTopoCurvedMidpoint(const TGLCoord& pa, const TGLCoord& na, const TGLCoord& pb,
                               const TGLCoord& nb);

} // namespace kerovan
