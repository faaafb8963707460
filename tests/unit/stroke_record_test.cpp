// Records of strokes that change faces and counts: both sides apply exactly, through their
// encoded form, and a record that does not fit the mesh, or whose bytes do not describe every
// slot one side lacks, is refused without a change.
#include <gtest/gtest.h>

#include "io/stroke_record.h"

namespace kerovan {
namespace {

// A tetrahedron; `split` makes its edge 0-1 two edges through a fifth vertex (two faces more).
TGeosphera tetrahedron(bool split) {
  TGeosphera m;
  m.Vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  m.Faces = {0, 2, 1, 0, 1, 3, 0, 3, 2, 1, 2, 3};
  if (split) {
    m.Vertices.push_back({0.5f, 0, 0});
    m.Faces = {0, 2, 4, 0, 4, 3, 0, 3, 2, 1, 2, 3, 4, 2, 1, 4, 1, 3};
  }
  const size_t n = m.Vertices.size();
  m.VertexCount = static_cast<int32_t>(n);
  m.IndexCount = static_cast<int32_t>(m.Faces.size());
  m.Normals.assign(n, TGLCoord{0, 0, 1});
  m.Colors.assign(n, TRGBA{1, 1, 1, 1});
  m.VertexState.assign(n, kVertexFree);
  m.Valence.assign(n, 3);
  m.RestVertices = m.Vertices;
  m.UV.resize(n);
  for (size_t v = 0; v < n; ++v) m.UV[v] = {0.1f * v, 0.2f * v};
  return m;
}

struct Arrays {
  std::vector<TGLCoord> vertices;
  std::vector<TGLUV> uv;
  std::vector<uint32_t> faces;
  int32_t vertexCount, indexCount;
  explicit Arrays(const TGeosphera& m)
      : vertices(m.Vertices.begin(), m.Vertices.end()), uv(m.UV.begin(), m.UV.end()),
        faces(m.Faces.begin(), m.Faces.end()), vertexCount(m.VertexCount),
        indexCount(m.IndexCount) {}
  friend bool operator==(const Arrays&, const Arrays&) = default;
};

// The record of the split, made as a stroke makes it: every slot kept before it is written.
StrokeRecord splitRecord() {
  TGeosphera m = tetrahedron(false);
  StrokeRecorder recorder;
  recorder.begin(m, true);
  const TGeosphera after = tetrahedron(true);
  for (uint32_t f = 0; f < 4; ++f) recorder.keepFace(m, f);
  recorder.keepVertex(m, 1);
  m.UV[1] = {9, 9}; // a blended attribute of a kept vertex
  m.Vertices.push_back(after.Vertices[4]);
  for (auto* a : {&m.Normals}) a->push_back({0, 0, 1});
  m.Colors.push_back({1, 1, 1, 1});
  m.VertexState.push_back(kVertexFree);
  m.UV.push_back(after.UV[4]);
  m.VertexCount = 5;
  m.Faces = after.Faces;
  m.IndexCount = after.IndexCount;
  return recorder.finish(m);
}

TEST(TopologyRecord, BothSidesApplyExactlyThroughTheirEncodedForm) {
  const StrokeRecord made = splitRecord();
  const std::optional<StrokeRecord> record = decodeStrokeRecord(encodeStrokeRecord(made));
  ASSERT_TRUE(record);
  EXPECT_EQ(record->VertexCountAfter, 5);
  TGeosphera m = tetrahedron(false);
  const Arrays before(m);
  ASSERT_EQ(applyStrokeRecord(m, *record, true), RecordApply::Applied);
  TGeosphera expected = tetrahedron(true);
  expected.UV[1] = {9, 9};
  EXPECT_TRUE(Arrays(m) == Arrays(expected));
  EXPECT_EQ(m.Valence.size(), 5u);
  EXPECT_EQ(applyStrokeRecord(m, *record, true), RecordApply::Mismatch) << "applied twice";
  ASSERT_EQ(applyStrokeRecord(m, *record, false), RecordApply::Applied);
  EXPECT_TRUE(Arrays(m) == before);
  // The reversed record undoes by applying forward.
  ASSERT_EQ(applyStrokeRecord(m, record->reversed(), false), RecordApply::Applied);
  EXPECT_TRUE(Arrays(m) == Arrays(expected));
}

TEST(TopologyRecord, WhatDoesNotFitIsRefused) {
  const std::vector<uint8_t> good = encodeStrokeRecord(splitRecord());
  const struct Case {
    const char* name;
    void (*spoil)(StrokeRecord&);
  } cases[] = {
      {"an appended vertex unlisted",
       [](StrokeRecord& r) {
         const size_t k = r.vertices.size() - 1;
         r.vertices.pop_back();
         r.before.resize(k * r.vertexBytes());
         r.after.resize(k * r.vertexBytes());
       }},
      {"an appended face unlisted",
       [](StrokeRecord& r) {
         const size_t k = r.faces.size() - 1;
         r.faces.pop_back();
         r.facesBefore.resize(k * kRecordFaceBytes);
         r.facesAfter.resize(k * kRecordFaceBytes);
       }},
      {"a corner past the vertices", [](StrokeRecord& r) { r.facesAfter[0] = 7; }},
      {"a face listed twice", [](StrokeRecord& r) { r.faces[1] = r.faces[0]; }},
      {"a count that is not whole faces", [](StrokeRecord& r) { r.IndexCountAfter += 1; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StrokeRecord r = *decodeStrokeRecord(good);
    c.spoil(r);
    EXPECT_FALSE(decodeStrokeRecord(encodeStrokeRecord(r)));
  }
  std::vector<uint8_t> cut = good;
  cut.pop_back();
  EXPECT_FALSE(decodeStrokeRecord(cut)) << "cut short";

  // A mesh that is not the record's "before" side is left as it is.
  const StrokeRecord record = *decodeStrokeRecord(good);
  TGeosphera moved = tetrahedron(false);
  moved.Faces[0] = 1, moved.Faces[2] = 0;
  const Arrays before(moved);
  EXPECT_EQ(applyStrokeRecord(moved, record, true), RecordApply::Mismatch);
  EXPECT_TRUE(Arrays(moved) == before);
  TGeosphera other = tetrahedron(false);
  other.UV[1] = {5, 5};
  EXPECT_EQ(applyStrokeRecord(other, record, true), RecordApply::Mismatch) << "its UV differs";

  // Undoing the split cuts vertex 4: a record that leaves out a face still naming it (as a
  // damaged file could) is refused, the mesh untouched.
  StrokeRecord merge = record.reversed();
  ASSERT_EQ(merge.faces[0], 0); // {0, 2, 4} after the split
  merge.faces.erase(merge.faces.begin());
  merge.facesBefore.erase(merge.facesBefore.begin(), merge.facesBefore.begin() + 12);
  merge.facesAfter.erase(merge.facesAfter.begin(), merge.facesAfter.begin() + 12);
  const std::optional<StrokeRecord> decoded = decodeStrokeRecord(encodeStrokeRecord(merge));
  ASSERT_TRUE(decoded) << "well formed";
  TGeosphera split = tetrahedron(true);
  split.UV[1] = {9, 9};
  const Arrays splitBefore(split);
  EXPECT_EQ(applyStrokeRecord(split, *decoded, true), RecordApply::Mismatch);
  EXPECT_TRUE(Arrays(split) == splitBefore);
  EXPECT_EQ(applyStrokeRecord(split, record.reversed(), true), RecordApply::Applied);
}

// A mesh whose arrays fall short of its counts gives a record no remeshing may write through.
TEST(TopologyRecord, AMeshWithArraysShortOfItsCountsRecordsNoTopology) {
  TGeosphera m = tetrahedron(false);
  m.UV.resize(2);
  StrokeRecorder recorder;
  recorder.begin(m, true);
  EXPECT_TRUE(recorder.active());
  EXPECT_FALSE(recorder.topology());
  TGeosphera whole = tetrahedron(false);
  recorder.begin(whole, true);
  EXPECT_TRUE(recorder.topology());
}

} // namespace
} // namespace kerovan
