#include "topology/mesh_reduction.h"

#include <algorithm>
#include <utility>

#include "io/snapshot.h"
#include "scene/geometry.h"

namespace kerovan {

namespace {

std::string counts(int64_t vertices, int64_t faces) {
  return std::to_string(vertices) + " vertices, " + std::to_string(faces) + " faces";
}

// The record's faces replaced by `triangles` (a plain triangle mesh now, whatever pairs the faces
// formed before), with the quad list, valences, corner table and StateSpare that follow, built in
// the scratch record `out` (only those fields). Returns the corner width.
int32_t stageTriangles(const TGeosphera& r, const TTriangles& triangles, TGeosphera& out) {
  out.Faces.resize(triangles.size() * 3);
  for (size_t t = 0; t < triangles.size(); ++t)
    for (int i = 0; i < 3; ++i) out.Faces[3 * t + i] = static_cast<uint32_t>(triangles[t].v[i]);
  out.IndexCount = static_cast<int32_t>(out.Faces.size());
  out.FaceKind = kTriangleMesh;
  out.VertexCount = r.VertexCount;
  buildQuadList(out);
  const int32_t width = cornerWidth(out);
  buildCornerTable(out, width);
  out.StateSpare = resizedCopy(r.StateSpare, static_cast<size_t>(std::max(r.VertexCount, 0)) + 1);
  return width;
}

// Swaps the staged faces into the current object; cannot fail. The vertex arrays stay.
void commitTriangles(Scene& scene, TGeosphera& staged, int32_t width) noexcept {
  TGeosphera& r = scene.current();
  std::swap(r.Faces, staged.Faces);
  std::swap(r.Quads, staged.Quads);
  std::swap(r.Valence, staged.Valence);
  std::swap(r.VertexCorners, staged.VertexCorners);
  std::swap(r.StateSpare, staged.StateSpare);
  r.IndexCount = staged.IndexCount;
  r.FaceKind = staged.FaceKind;
  scene.TouchedList.clear();
  scene.CornerWidth = width;
}

} // namespace

std::vector<Message> TMeshReductionPanel::ButMeshReductionClick(Scene& scene, UndoStore* store) {
  Visible = true;
  cancelled_ = false;
  const TGeosphera& r = scene.current();
  const size_t n = static_cast<size_t>(std::max(r.VertexCount, 0));
  const bool usable =
      r.IndexCount >= 0 && r.IndexCount % 3 == 0 &&
      r.Faces.size() == static_cast<size_t>(r.IndexCount) && r.Vertices.size() >= n &&
      std::all_of(r.Faces.begin(), r.Faces.end(), [&](uint32_t v) { return v < n; });
  if (!usable) {
    vertices_.clear(), triangles_.clear();
    vertexCount_ = faceCount_ = 0;
    return {{MessageKind::Warning, kMsgUnknownFileFormat}};
  }
  vertices_.resize(n);
  for (size_t i = 0; i < n; ++i) vertices_[i] = {r.Vertices[i].x, r.Vertices[i].y, r.Vertices[i].z};
  triangles_.resize(r.Faces.size() / 3);
  for (size_t t = 0; t < triangles_.size(); ++t)
    for (int i = 0; i < 3; ++i) triangles_[t].v[i] = static_cast<int32_t>(r.Faces[3 * t + i]);
  vertexCount_ = static_cast<int32_t>(n);
  faceCount_ = static_cast<int32_t>(triangles_.size());
  faceKind_ = r.FaceKind;
  openingLevel_ = r.Level;
  openingLevelCounts_ = r.LevelVertexCounts;
  processed_ = false;

  LabRed.clear();
  LabPosition = std::to_string(vertexCount_);
  ProgressPosition = 0;
  LabReduction = counts(vertexCount_, faceCount_);
  ScrollReductionMax = std::max(vertexCount_ - 1, 0);
  ScrollReduction = std::min(ScrollReduction, ScrollReductionMax);
  snapshotTaken_ = store && store->takeSnapshot(scene, true);
  return {};
}

void TMeshReductionPanel::ScrollReductionChange(int32_t position) {
  ScrollReduction = std::clamp(position, 0, ScrollReductionMax);
  LabPosition = std::to_string(vertexCount_ - ScrollReduction);
}

std::vector<Message>
TMeshReductionPanel::SpeedProcessRedClick(Scene& scene,
                                          const std::function<bool(const Message&)>& confirm,
                                          const std::function<void()>& pump) {
  if (!confirm || !confirm({MessageKind::Confirmation, kMsgReductionConfirm})) return {};
  ProgressPosition = 0;
  const int64_t f = faceCount_;
  // One bar over the phases: neighbours (F), borders (1), costs (V), output (F), the last step;
  // a completed run fills it.
  ProgressMax = f + 1 + int64_t(vertexCount_) + f + 1;
  const ReductionProgress progress = [&](ReductionPhase phase, int64_t done, int64_t) {
    LabRed = reductionPhaseText(phase);
    switch (phase) {
    case ReductionPhase::ComputingNeighbors:
      ProgressPosition = done;
      break;
    case ReductionPhase::ProcessingBorders:
      ProgressPosition = f + 1;
      break;
    case ReductionPhase::ComputingCosts:
      ProgressPosition = f + 1 + done;
      break;
    case ReductionPhase::Collapsing:
      break;
    case ReductionPhase::Output:
      ProgressPosition = std::max<int64_t>(ProgressPosition, 0) + done;
      break;
    }
    if (pump) pump();
    return !cancelled_;
  };
  const int32_t collapses = ScrollReduction;
  ProgMeshResult result = progMeshReduce(vertices_, triangles_, collapses, progress);
  if (result.status == ProgMeshResult::Status::Cancelled) return {};
  if (result.status == ProgMeshResult::Status::Failed) return {{MessageKind::Error, result.error}};

  // Everything is made ready before the object changes, so that running out of memory leaves it
  // as it was.
  TGeosphera staged;
  const int32_t width = stageTriangles(scene.current(), result.triangles, staged);
  std::string reduction =
      counts(vertexCount_, faceCount_) + " --> " +
      counts(vertexCount_ - collapses, static_cast<int64_t>(result.triangles.size()));
  std::string complete = kMsgProcessComplete;
  std::string level = "0";

  commitTriangles(scene, staged, width);
  TGeosphera& r = scene.current();
  r.Level = 0;
  r.LevelVertexCounts.clear();
  processed_ = true;
  LabSubd = std::move(level);
  ++ProgressPosition;
  LabRed = std::move(complete);
  LabReduction = std::move(reduction);
  return {};
}

std::vector<Message> TMeshReductionPanel::SpeedCancelRedClick(Scene& scene, UndoStore& store) {
  cancelled_ = true;
  Visible = false;
  std::vector<Message> messages{{MessageKind::Information, kMsgProcessCanceled}};
  const bool processed = processed_;
  processed_ = false;
  TGeosphera& r = scene.current();
  bool restored = false;
  if (snapshotTaken_) {
    restored = store.undo(scene) == SnapshotRead::Restored;
    snapshotTaken_ = false;
  }
  // Without the snapshot the copy made at opening still holds the faces, the only thing a run
  // changes.
  if (!restored && faceCount_ == static_cast<int32_t>(triangles_.size()) &&
      vertexCount_ == r.VertexCount) {
    TGeosphera staged;
    const int32_t width = stageTriangles(r, triangles_, staged);
    commitTriangles(scene, staged, width);
    restored = true;
  }
  if (restored) {
    r.FaceKind = faceKind_;
    buildQuadList(r);
    // A completed run made the object a new base level; the mesh it had at opening comes back
    // with the level it had then. Without a run the level was never changed and stays.
    if (processed) {
      r.Level = openingLevel_;
      r.LevelVertexCounts = openingLevelCounts_;
    }
  }
  scene.CornerWidth = cornerWidth(r);
  buildCornerTable(r, scene.CornerWidth);
  LabSubd = std::to_string(r.Level);
  return messages;
}

} // namespace kerovan
