// What one stroke did to a mesh, vertex by vertex: for every vertex the stroke may have changed,
// its bytes before the stroke and after it (position, normal, colour, state). A plain stroke
// never changes the faces, the UVs or the counts, so these bytes are the whole difference between
// the mesh at the press and at the release: applying one side brings back exactly that mesh.
//
// A stroke that remeshes (dynamic topology) also changes faces, UVs and both counts: its record
// keeps the UV with each vertex, the three corners of every face slot it wrote, and the counts
// after it. A slot that exists on one side only (appended, or cut off by the compaction) is
// listed with zero bytes on the side that lacks it; applying a side sets the counts first, so
// every slot past the other side's count is written from the list.
//
// Encoded form (little-endian): int32 -1 (a whole snapshot starts with its corner count, never
// negative), "KSTR", uint32 version, int32 IndexCount, int32 VertexCount, uint32 count, int32
// vertices[count], the "before" bytes of every vertex, then the "after" bytes (kRecordVertexBytes
// each, in the order of `vertices`). Version 2 (topology) has int32 IndexCountAfter and int32
// VertexCountAfter after VertexCount, kTopologyVertexBytes per vertex (UV last), and after the
// vertices uint32 faceCount, int32 faces[faceCount], the "before" corners (12 bytes a face), then
// the "after" corners.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "scene/types.h"

namespace kerovan {

constexpr size_t kRecordVertexBytes = 12 + 12 + 16 + 1;         // position, normal, colour, state
constexpr size_t kTopologyVertexBytes = kRecordVertexBytes + 8; // ... and UV
constexpr size_t kRecordFaceBytes = 12;

struct StrokeRecord {
  int32_t IndexCount = 0, VertexCount = 0; // before the stroke
  // After it; for a plain stroke the same as before.
  int32_t IndexCountAfter = 0, VertexCountAfter = 0;
  bool topology = false; // faces, UVs and counts recorded too
  std::vector<int32_t> vertices;
  std::vector<uint8_t> before, after;           // vertexBytes() per vertex
  std::vector<int32_t> faces;                   // face slots (corner index / 3); topology only
  std::vector<uint8_t> facesBefore, facesAfter; // kRecordFaceBytes per face

  size_t size() const { return vertices.size() + faces.size(); }
  size_t vertexBytes() const { return topology ? kTopologyVertexBytes : kRecordVertexBytes; }
  // The same change the other way round (its "after" side is this one's "before").
  StrokeRecord reversed() const;
};

// Collects a stroke's record while the stroke runs: every vertex is kept the first time the
// stroke is about to change it, with its bytes as they were at the press.
class StrokeRecorder {
public:
  // With `topology`, the stroke may also rewrite faces and UVs and change the counts (a triangle
  // mesh only): keepFace() is then called before a face slot is written.
  void begin(const TGeosphera& mesh, bool topology = false);
  bool active() const { return active_; }
  bool topology() const { return active_ && record_.topology; }
  // Keeps the current bytes of the listed vertices that are not kept yet. Must be called before
  // anything of the stroke writes to them; indices past the counts at the press are skipped (a
  // slot made by the stroke has no bytes before it).
  void keep(const TGeosphera& mesh, std::span<const int32_t> list);
  void keepVertex(const TGeosphera& mesh, uint32_t v) {
    if (v < keptCount_ && !(kept_[v / 64] & (uint64_t(1) << (v % 64)))) keepOne(mesh, v);
  }
  void keepFace(const TGeosphera& mesh, uint32_t f) {
    if (f < keptFaceCount_ && !(keptFaces_[f / 64] & (uint64_t(1) << (f % 64))))
      keepOneFace(mesh, f);
  }
  // Ends the stroke: the record with the bytes the kept vertices have now as its "after" side
  // (and, with topology, every slot the stroke appended).
  StrokeRecord finish(const TGeosphera& mesh);
  void cancel();

private:
  void keepOne(const TGeosphera& mesh, uint32_t v);
  void keepOneFace(const TGeosphera& mesh, uint32_t f);
  bool active_ = false;
  StrokeRecord record_;
  uint32_t keptCount_ = 0, keptFaceCount_ = 0; // 0 while not recording
  std::vector<uint64_t> kept_, keptFaces_;     // one bit per vertex / face slot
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
// otherwise Mismatch and the mesh is untouched. A topology record also sets the counts (every
// per-vertex array follows) and writes its faces; the corner table and the valences are the
// caller's to rebuild.
// With `replaced`, that receives the record with the other side as the bytes it replaced exactly
// (markers included): applying that one the other way brings back exactly the mesh left.
RecordApply applyStrokeRecord(TGeosphera& mesh, const StrokeRecord& record, bool forward,
                              StrokeRecord* replaced = nullptr);

} // namespace kerovan
