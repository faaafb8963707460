// Smooth: blends each vertex within the radius towards the mean of its fan neighbours (a neighbour
// shared by two triangles counts twice), in place and in ascending order, so later vertices see
// the already smoothed ones. No falloff.
#include "scene/corner_table.h"
#include "sculpt/stroke.h"

namespace kerovan {

void smoothBrushStep(TGeosphera& mesh, const std::vector<int32_t>& footprint, const TBrushInput& in,
                     std::vector<int32_t>& touched) {
  const float s = in.Strength;
  auto& V = mesh.Vertices;
  const size_t faceCount = mesh.Faces.size();
  const int32_t rows = mesh.VertexCorners.rowCount();
  runBrushFrame(mesh, footprint, in, touched, false, [&](int32_t v, const THalf&, float, float) {
    double sum[3] = {0, 0, 0};
    int32_t count = 0;
    if (v < rows) {
      for (const uint32_t corner : mesh.VertexCorners.row(v)) {
        const size_t b = corner - corner % 3;
        for (size_t k = b; k < b + 3 && k < faceCount; ++k) {
          const uint32_t u = mesh.Faces[k];
          if (u == static_cast<uint32_t>(v) || u >= V.size()) continue;
          sum[0] += V[u].x, sum[1] += V[u].y, sum[2] += V[u].z;
          ++count;
        }
      }
    }
    if (count > 0) {
      TGLCoord& p = V[static_cast<size_t>(v)];
      const float keep = 1 - s;
      p = {keep * p.x + s * static_cast<float>(sum[0] / count),
           keep * p.y + s * static_cast<float>(sum[1] / count),
           keep * p.z + s * static_cast<float>(sum[2] / count)};
    }
    return RuleResult::Moved;
  });
}

} // namespace kerovan
