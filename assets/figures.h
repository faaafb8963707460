// The base meshes of the Start Mesh and Add Object panels, built as implicit solids: y up, the
// face towards -x, symmetric across z = 0, about ten units in size.
#pragma once

#include "remesh.h"
#include "shapes.h"

namespace kerovan::assets {

Mesh manBody();
Mesh womanHead();
Mesh manHead();
Mesh alienHead();
Mesh tyrannosaurus();
Mesh upperDentalArch();
Mesh lowerDentalArch();

} // namespace kerovan::assets
