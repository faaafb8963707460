// The "Mesh Reduction" panel without its widgets: what opening it copies and snapshots, what
// "Process", "Cancel" and "Close" do to the current object, and the texts of its labels. The
// window shows the labels, asks the confirmation and pumps its events in the progress callback;
// "Cancel" pressed during a run sets the flag that the next progress call reports, so the run stops
// and leaves the object alone.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "scene/types.h"
#include "topology/prog_mesh.h"

namespace kerovan {

class UndoStore;

inline constexpr const char* kMsgReductionConfirm =
    "It is a very slow process. Do you want to continue?";
inline constexpr const char* kMsgProcessCanceled = "Process canceled.";
inline constexpr const char* kMsgUnknownFileFormat = "Unknown file format.";

class TMeshReductionPanel {
public:
  // Panel state as the widgets show it.
  bool Visible = false;
  int32_t ScrollReduction = 40; // vertices to remove
  int32_t ScrollReductionMax = 500;
  std::string LabPosition;  // beside "Vertex Total: "
  std::string LabReduction; // beside "Mesh Reduction: "
  std::string LabRed;       // phase text
  std::string LabSubd;      // the "Level:" label when an action set it, else empty
  int64_t ProgressPosition = 0;
  int64_t ProgressMax = 0;

  // Opens the panel on the current object: copies its positions and triangles, shows the counts,
  // sets the scroll maximum to V - 1 and takes the snapshot that "Cancel" returns to (whatever the
  // mesh size). A record whose faces are not whole triangles inside the vertex range fails with
  // kMsgUnknownFileFormat.
  std::vector<Message> ButMeshReductionClick(Scene& scene, UndoStore& store) {
    return ButMeshReductionClick(scene, &store);
  }
  // The same without a snapshot when `store` is null (a batch run that never cancels): "Cancel"
  // would put back the faces from the copy made here.
  std::vector<Message> ButMeshReductionClick(Scene& scene, UndoStore* store);

  // The scroll bar moved: LabPosition shows the vertices that will remain.
  void ScrollReductionChange(int32_t position);

  // Asks kMsgReductionConfirm; on Yes reduces the copy made at opening by ScrollReduction
  // collapses. A completed run replaces the object's faces (vertex arrays keep their length, the
  // collapsed vertices used by no face), makes it a triangle mesh at level 0 and rebuilds its
  // corner table. `pump` is called between steps (the window processes its events there); a run
  // stops when it returns false or "Cancel" was pressed. Errors come back as messages and change
  // nothing; running out of memory (the exception reaches the caller) changes nothing either.
  std::vector<Message> SpeedProcessRedClick(Scene& scene,
                                            const std::function<bool(const Message&)>& confirm,
                                            const std::function<void()>& pump = {});

  // Stops a running reduction, hides the panel and restores the mesh as it was at opening. When a
  // completed run had replaced it, the level and LevelVertexCounts of the opening come back too;
  // otherwise (never processed, refused, cancelled during the run) they stay as they are. LabSubd
  // then shows the object's level.
  std::vector<Message> SpeedCancelRedClick(Scene& scene, UndoStore& store);

  // Hides the panel; the result stays.
  void SpeedCloseReductionClick() { Visible = false; }

  bool cancelRequested() const { return cancelled_; }

private:
  TVertice vertices_;
  TTriangles triangles_;
  int32_t vertexCount_ = 0;
  int32_t faceCount_ = 0;
  int32_t faceKind_ = kTriangleMesh;
  int32_t openingLevel_ = 0;
  Tfaces openingLevelCounts_;
  bool processed_ = false; // a completed run replaced the object's faces since opening
  bool snapshotTaken_ = false;
  bool cancelled_ = false;
};

} // namespace kerovan
