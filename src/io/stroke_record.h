// What one stroke did to a mesh, vertex by vertex: for every vertex the stroke may have changed,
// its bytes before the stroke and after it (position, normal, colour, state). A stroke never
// changes the faces, the UVs or the counts, so these bytes are the whole difference between the
// mesh at the press and at the release: applying one side brings back exactly that mesh.
//
// Encoded form (little-endian): int32 -1 (a whole snapshot starts with its corner count, never
// negative), "KSTR", uint32 version, int32 IndexCount, int32 VertexCount, uint32 count, int32
// vertices[count], the "before" bytes of every vertex, then the "after" bytes (kRecordVertexBytes
// each, in the order of `vertices`).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "scene/types.h"

namespace kerovan {

constexpr size_t kRecordVertexBytes = 12 + 12 + 16 + 1; // position, normal, colour, state

struct StrokeRecord {
  int32_t IndexCount = 0, VertexCount = 0;
  std::vector<int32_t> vertices;
  std::vector<uint8_t> before, after; // kRecordVertexBytes per vertex

  size_t size() const { return vertices.size(); }
};

// Collects a stroke's record while the stroke runs: every vertex is kept the first time the
// stroke is about to change it, with its bytes as they were at the press.
class StrokeRecorder {
public:
  void begin(const TGeosphera& mesh);
  bool active() const { return active_; }
  // Keeps the current bytes of the listed vertices that are not kept yet. Must be called before
  // anything of the stroke writes to them; indices out of range are skipped.
  void keep(const TGeosphera& mesh, std::span<const int32_t> list);
  // Ends the stroke: the record with the bytes the kept vertices have now as its "after" side.
  StrokeRecord finish(const TGeosphera& mesh);
  void cancel();

private:
  bool active_ = false;
  StrokeRecord record_;
  std::vector<uint64_t> kept_; // one bit per vertex
};

std::vector<uint8_t> encodeStrokeRecord(const StrokeRecord& record);
// True when `bytes` start like an encoded record (as opposed to a whole snapshot).
bool isStrokeRecord(std::span<const uint8_t> bytes);
// nullopt when the bytes are not a complete, consistent record.
std::optional<StrokeRecord> decodeStrokeRecord(std::span<const uint8_t> bytes);

enum class RecordApply { Applied, Mismatch };
// Writes one side of the record into `mesh`: the "before" bytes (`forward` false, an undo) or the
// "after" bytes (a redo). Only when the mesh has the record's counts and its recorded vertices
// hold the other side's bytes (a touched marker counts as free: markers are reset once drawn);
// otherwise Mismatch and the mesh is untouched.
// With `replaced`, that receives the record with the other side as the bytes it replaced exactly
// (markers included): applying that one the other way brings back exactly the mesh left.
RecordApply applyStrokeRecord(TGeosphera& mesh, const StrokeRecord& record, bool forward,
                              StrokeRecord* replaced = nullptr);

} // namespace kerovan
