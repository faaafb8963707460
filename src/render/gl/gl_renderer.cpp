#include "render/gl/gl_renderer.h"

#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "render/image_render.h"
#include "render/vertex_upload.h"
#include "topology/scene_objects.h"

namespace kerovan {

namespace {

constexpr float kAmbient[4] = {0, 0, 0, 1};
constexpr float kDiffuse[4] = {1, 1, 1, 1};
constexpr float kLightSpecular[4] = {1, 1, 1, 0.2f};
constexpr float kCameraLight[4] = {0, 3, 7, 0};
constexpr float kMaterial[4] = {0.1f, 0.5f, 0.8f, 1};
constexpr float kGridHalf = 5.2f;
// The shadow map's side in texels, and the brightness a shadowed surface keeps.
constexpr int kShadowSize = 2048;
constexpr float kShadowBrightness = 0.2f;

template <typename T> void fill(GLenum target, uint32_t& name, const T* data, size_t count) {
  if (!name) glGenBuffers(1, &name);
  glBindBuffer(target, name);
  glBufferData(target, static_cast<GLsizeiptr>(count * sizeof(T)), data, GL_DYNAMIC_DRAW);
}

void setupMaterial(const DisplaySwitches& d) {
  glColorMaterial(GL_FRONT, GL_AMBIENT_AND_DIFFUSE);
  glEnable(GL_COLOR_MATERIAL);
  glMaterialfv(GL_FRONT, GL_AMBIENT_AND_DIFFUSE, kMaterial);
  const float on[4] = {0.45f, 0.45f, 0.45f, 1}, off[4] = {0, 0, 0, 1};
  glMaterialfv(GL_FRONT, GL_SPECULAR, d.specular ? on : off);
  glMaterialf(GL_FRONT, GL_SHININESS, d.specular ? d.shininess : 0.0f);
}

// Window pixels, origin bottom left, looking from (0, 0, 1) at the origin with y up.
void pixelSpace(int width, int height) {
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(0, width, 0, height, -100, 1000);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glTranslated(0, 0, -1);
}

void loadMatrix(GLenum mode, const Matrix4& m) {
  glMatrixMode(mode);
  glLoadMatrixd(m.data());
}

// How a bound texture is sampled: its filters and, for s and t, its wrap mode (0 leaves it).
void sampling(GLenum target, GLint minFilter, GLint magFilter, GLint wrap = 0) {
  glTexParameteri(target, GL_TEXTURE_MIN_FILTER, minFilter);
  glTexParameteri(target, GL_TEXTURE_MAG_FILTER, magFilter);
  if (wrap) {
    glTexParameteri(target, GL_TEXTURE_WRAP_S, wrap);
    glTexParameteri(target, GL_TEXTURE_WRAP_T, wrap);
  }
}

// Texture coordinates generated for s, t, r and q, in `mode`, each on or off.
void textureGeneration(bool on) {
  for (GLenum g : {GL_TEXTURE_GEN_S, GL_TEXTURE_GEN_T, GL_TEXTURE_GEN_R, GL_TEXTURE_GEN_Q})
    on ? glEnable(g) : glDisable(g);
}

// The camera of a frame: the image render's depth-map mode narrows the depth range, so the
// map spends its precision on the scene.
TViewCamera frameCamera(const TViewCamera& camera, const DisplaySwitches& d) {
  TViewCamera c = camera;
  c.NearDepth = d.depthMap ? -1.0f : -100.0f;
  c.FarDepth = d.depthMap ? 24.0f : 500.0f;
  return c;
}

// The shadow map's view: from the world light's position towards the origin.
Matrix4 lightView(const DisplaySwitches& d) {
  return lookAtMatrix({d.lightPosition[0], d.lightPosition[1], d.lightPosition[2]}, {0, 0, 0},
                      {0, 1, 0});
}

} // namespace

void GlRenderer::initialize() {
  // Opaque: the frame is composed into the window, and a clear alpha of 0 would let the window
  // shine through.
  glClearColor(0.15f, 0.15f, 0.15f, 1);
  glClearDepth(1);
  glDisable(GL_DITHER);
  glEnable(GL_DEPTH_TEST);
  glEnable(GL_LIGHTING);
  glEnable(GL_LIGHT0);
  glEnable(GL_CULL_FACE);
  glCullFace(GL_BACK);
  glShadeModel(GL_SMOOTH);
  setupMaterial(DisplaySwitches{});
  GLint units = 0;
  glGetIntegerv(GL_MAX_TEXTURE_UNITS, &units);
  matcapUnit_ = units > 3 ? 3 : static_cast<uint32_t>(std::max(units - 1, 0));
}

bool GlRenderer::createResources() {
  GLint previous = 0;
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
  if (!shadowTexture_) glGenTextures(1, &shadowTexture_);
  glBindTexture(GL_TEXTURE_2D, shadowTexture_);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, kShadowSize, kShadowSize, 0,
               GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, nullptr);
  sampling(GL_TEXTURE_2D, GL_LINEAR, GL_LINEAR, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_DEPTH_TEXTURE_MODE, GL_LUMINANCE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_R_TO_TEXTURE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
  // The depth pass renders straight into the map: a framebuffer of its own, depth only.
  if (!shadowFramebuffer_) glGenFramebuffers(1, &shadowFramebuffer_);
  glBindFramebuffer(GL_FRAMEBUFFER, shadowFramebuffer_);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, shadowTexture_, 0);
  glDrawBuffer(GL_NONE);
  glReadBuffer(GL_NONE);
  shadowsReady_ = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
  glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previous));
  // A white texel for the unit that lifts shadowed surfaces to their shadow brightness.
  if (!whiteTexture_) glGenTextures(1, &whiteTexture_);
  glBindTexture(GL_TEXTURE_2D, whiteTexture_);
  const uint8_t white[4] = {255, 255, 255, 255};
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, white);
  sampling(GL_TEXTURE_2D, GL_NEAREST, GL_NEAREST);
  if (!depthMapTexture_) glGenTextures(1, &depthMapTexture_);
  glBindTexture(GL_TEXTURE_2D, 0);
  return shadowsReady_;
}

void GlRenderer::setEnvironment(const std::array<TTexturePixels, 6>& faces) {
  if (!environment_) glGenTextures(1, &environment_);
  glBindTexture(GL_TEXTURE_CUBE_MAP, environment_);
  sampling(GL_TEXTURE_CUBE_MAP, GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_GENERATE_MIPMAP, GL_TRUE);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  for (size_t f = 0; f < faces.size(); ++f) {
    const TTexturePixels& p = faces[f];
    if (p.width <= 0 || p.height <= 0 || (p.channels != 3 && p.channels != 4) ||
        p.pixels.size() != static_cast<size_t>(p.width) * static_cast<size_t>(p.height) *
                               static_cast<size_t>(p.channels))
      continue;
    // Rows from the bottom: the bottom row is t = 0, as the faces are made.
    glTexImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X + static_cast<GLenum>(f), 0, GL_RGBA, p.width,
                 p.height, 0, p.channels == 4 ? GL_RGBA : GL_RGB, GL_UNSIGNED_BYTE,
                 p.pixels.data());
  }
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glBindTexture(GL_TEXTURE_CUBE_MAP, 0);
}

TPicture GlRenderer::readCapture(int width, int height) {
  const CaptureRect r = captureRect(width, height);
  if (r.empty()) return {};
  glFinish();
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glPixelStorei(GL_PACK_ROW_LENGTH, 0);
  glPixelStorei(GL_PACK_SKIP_ROWS, 0);
  glPixelStorei(GL_PACK_SKIP_PIXELS, 0);
  std::vector<uint8_t> rows(size_t(4) * static_cast<size_t>(r.width) *
                            static_cast<size_t>(r.height));
  glReadPixels(r.x, r.y, r.width, r.height, GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
  return pictureFromFrameRows(rows.data(), r.width, r.height);
}

// A light position is taken through the model-view matrix current when it is set: the caller
// places the light before the orbit turns to keep it with the camera, after them to fix it in the
// world.
void GlRenderer::placeLight(const DisplaySwitches& d) {
  const float world[4] = {d.lightPosition[0], d.lightPosition[1], d.lightPosition[2], 0};
  glLightModelfv(GL_LIGHT_MODEL_AMBIENT, kAmbient);
  glLightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, GL_FALSE);
  glEnable(GL_LIGHTING);
  glEnable(GL_LIGHT0);
  glLightfv(GL_LIGHT0, GL_POSITION, d.lightWorldFixed ? world : kCameraLight);
  glLightfv(GL_LIGHT0, GL_AMBIENT, kAmbient);
  glLightfv(GL_LIGHT0, GL_DIFFUSE, kDiffuse);
  glLightfv(GL_LIGHT0, GL_SPECULAR, kLightSpecular);
}

// Positions, colours and indices are 4-byte entries and come first; the 2-byte normals after
// them, and the texture coordinates (floats) at the next multiple of 4.
GlRenderer::ClientLayout GlRenderer::clientLayout(size_t vertices, size_t indices, bool uvs) {
  ClientLayout l;
  l.colours = vertices * sizeof(TGLCoord);
  l.indices = l.colours + vertices * sizeof(PackedColour);
  l.normals = l.indices + indices * sizeof(uint32_t);
  l.uvs = (l.normals + vertices * sizeof(PackedNormal) + 3) / 4 * 4;
  l.size = uvs ? l.uvs + vertices * sizeof(TGLUV) : l.normals + vertices * sizeof(PackedNormal);
  return l;
}

size_t GlRenderer::arrayOffset(const ObjectBuffers& b, Array a) {
  const ClientLayout l = clientLayout(static_cast<size_t>(b.vertexCount),
                                      static_cast<size_t>(b.indexCount), b.clientUVs);
  switch (a) {
  case Array::Positions:
    return l.positions;
  case Array::Normals:
    return l.normals;
  case Array::Colours:
    return l.colours;
  case Array::UVs:
    return l.uvs;
  case Array::Indices:
    return l.indices;
  }
  return 0;
}

const void* GlRenderer::bindArray(const ObjectBuffers& b, Array a) {
  const GLenum target = a == Array::Indices ? GL_ELEMENT_ARRAY_BUFFER : GL_ARRAY_BUFFER;
  if (b.client) {
    glBindBuffer(target, 0);
    return b.client.get() + arrayOffset(b, a);
  }
  switch (a) {
  case Array::Positions:
    glBindBuffer(target, b.positions);
    break;
  case Array::Normals:
    glBindBuffer(target, b.normals);
    break;
  case Array::Colours:
    glBindBuffer(target, b.colors);
    break;
  case Array::UVs:
    glBindBuffer(target, b.uvs);
    break;
  case Array::Indices:
    glBindBuffer(target, b.indices);
    break;
  }
  return nullptr;
}

void GlRenderer::writeArray(ObjectBuffers& b, Array a, size_t offset, size_t bytes,
                            const void* data) {
  if (bytes == 0) return;
  if (b.client) {
    std::memcpy(b.client.get() + arrayOffset(b, a) + offset, data, bytes);
    return;
  }
  bindArray(b, a);
  glBufferSubData(a == Array::Indices ? GL_ELEMENT_ARRAY_BUFFER : GL_ARRAY_BUFFER,
                  static_cast<GLintptr>(offset), static_cast<GLsizeiptr>(bytes), data);
}

void GlRenderer::deleteBuffers(ObjectBuffers& b) {
  uint32_t names[5] = {b.positions, b.normals, b.uvs, b.colors, b.indices};
  if (!b.client) glDeleteBuffers(5, names);
  b = ObjectBuffers{};
}

bool GlRenderer::drawnFromClientMemory(int index) const {
  return index >= 0 && static_cast<size_t>(index) < buffers_.size() &&
         buffers_[static_cast<size_t>(index)].client != nullptr;
}

void GlRenderer::createObjectBuffers(const Scene& scene, int index) {
  createBuffers(scene, index, 0, 0);
}

void GlRenderer::createBuffers(const Scene& scene, int index, size_t vertexRoom, size_t indexRoom) {
  if (index < 0 || index >= static_cast<int>(scene.objects.size())) return;
  if (buffers_.size() < static_cast<size_t>(index) + 1)
    buffers_.resize(static_cast<size_t>(index) + 1);
  ObjectBuffers& b = buffers_[static_cast<size_t>(index)];
  deleteBuffers(b);
  const TGeosphera& o = scene.objects[static_cast<size_t>(index)];
  const size_t n = std::min<size_t>(std::max(o.VertexCount, 0), o.Vertices.size());
  // The triangle list is kept with the arrays (an index buffer for a large object): the same
  // picture as client-memory indices, with no per-frame transfer.
  const size_t m = std::min<size_t>(std::max(o.IndexCount, 0), o.Faces.size());
  b.vertexCount = static_cast<int32_t>(n);
  b.indexCount = static_cast<int32_t>(m);
  if (static_cast<int64_t>(n) < smallObjectVertices_) {
    // Zeroed: entries past a short normal or colour array read as a fresh buffer's would.
    const ClientLayout l = clientLayout(n, m, false);
    b.client = std::make_unique<std::byte[]>(std::max<size_t>(l.size, 1));
    writeArray(b, Array::Positions, 0, n * sizeof(TGLCoord), o.Vertices.data());
    writeArray(b, Array::Indices, 0, m * sizeof(uint32_t), o.Faces.data());
    b.vertexCapacity = n;
    b.indexCapacity = m;
  } else {
    b.vertexCapacity = std::max(n, vertexRoom);
    b.indexCapacity = std::max(m, indexRoom);
    if (b.vertexCapacity == n) {
      fill(GL_ARRAY_BUFFER, b.positions, o.Vertices.data(), n);
    } else {
      fill(GL_ARRAY_BUFFER, b.positions, static_cast<const TGLCoord*>(nullptr), b.vertexCapacity);
      writeArray(b, Array::Positions, 0, n * sizeof(TGLCoord), o.Vertices.data());
    }
    // Normals and colours are sized for every vertex and sent packed; entries past a short array
    // stay as the buffer was made.
    fill(GL_ARRAY_BUFFER, b.normals, static_cast<const PackedNormal*>(nullptr), b.vertexCapacity);
    fill(GL_ARRAY_BUFFER, b.colors, static_cast<const PackedColour*>(nullptr), b.vertexCapacity);
    if (b.indexCapacity == m) {
      fill(GL_ELEMENT_ARRAY_BUFFER, b.indices, o.Faces.data(), m);
    } else {
      fill(GL_ELEMENT_ARRAY_BUFFER, b.indices, static_cast<const uint32_t*>(nullptr),
           b.indexCapacity);
      writeArray(b, Array::Indices, 0, m * sizeof(uint32_t), o.Faces.data());
    }
  }
  sendNormals(b, o, 0, std::min(n, o.Normals.size()));
  sendColours(b, o, 0, std::min(n, o.Colors.size()));
  // Texture coordinates are only drawn in the texture view: sent the first time they are.
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
}

bool GlRenderer::textureCoordinates(size_t k, const TGeosphera& o) {
  ObjectBuffers& b = buffers_[k];
  if (b.uvs || b.clientUVs) return true;
  const size_t n = static_cast<size_t>(b.vertexCount);
  if (o.UV.size() < n) return false;
  if (b.client) {
    // The block grows by the coordinates at its end; what it holds keeps its place.
    const ClientLayout before = clientLayout(n, static_cast<size_t>(b.indexCount), false);
    const ClientLayout after = clientLayout(n, static_cast<size_t>(b.indexCount), true);
    auto grown = std::make_unique<std::byte[]>(std::max<size_t>(after.size, 1));
    std::memcpy(grown.get(), b.client.get(), before.size);
    b.client = std::move(grown);
    b.clientUVs = true;
    writeArray(b, Array::UVs, 0, n * sizeof(TGLUV), o.UV.data());
    return true;
  }
  if (b.vertexCapacity == n) {
    fill(GL_ARRAY_BUFFER, b.uvs, o.UV.data(), n);
  } else {
    fill(GL_ARRAY_BUFFER, b.uvs, static_cast<const TGLUV*>(nullptr), b.vertexCapacity);
    writeArray(b, Array::UVs, 0, n * sizeof(TGLUV), o.UV.data());
  }
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  return true;
}

// Entries [first, first + count) of the object's normals (colours) into its array, packed
// through a small staging array.
void GlRenderer::sendNormals(ObjectBuffers& b, const TGeosphera& o, size_t first, size_t count) {
  for (size_t done = 0; done < count;) {
    const size_t n = std::min(count - done, kStageEntries);
    normalStage_.resize(n);
    packNormals(o.Normals.data() + first + done, n, normalStage_.data());
    writeArray(b, Array::Normals, (first + done) * sizeof(PackedNormal), n * sizeof(PackedNormal),
               normalStage_.data());
    done += n;
  }
}

void GlRenderer::sendColours(ObjectBuffers& b, const TGeosphera& o, size_t first, size_t count) {
  for (size_t done = 0; done < count;) {
    const size_t n = std::min(count - done, kStageEntries);
    colourStage_.resize(n);
    packColours(o.Colors.data() + first + done, n, colourStage_.data());
    writeArray(b, Array::Colours, (first + done) * sizeof(PackedColour), n * sizeof(PackedColour),
               colourStage_.data());
    done += n;
  }
}

void GlRenderer::recreateAll(const Scene& scene) {
  for (size_t i = scene.objects.size(); i < buffers_.size(); ++i) deleteBuffers(buffers_[i]);
  buffers_.resize(scene.objects.size());
  for (size_t i = 0; i < scene.objects.size(); ++i) createObjectBuffers(scene, static_cast<int>(i));
}

size_t GlRenderer::uploadVertices(const Scene& scene, int index,
                                  const std::vector<int32_t>& vertices) {
  if (index < 0 || static_cast<size_t>(index) >= buffers_.size()) return 0;
  ObjectBuffers& b = buffers_[static_cast<size_t>(index)];
  const TGeosphera& o = scene.objects[static_cast<size_t>(index)];
  const int32_t n = std::min({b.vertexCount, static_cast<int32_t>(o.Vertices.size()),
                              static_cast<int32_t>(o.Normals.size())});
  const std::vector<VertexRange> ranges = vertexRanges(vertices, n);
  for (const VertexRange& r : ranges)
    writeArray(b, Array::Positions, size_t(r.first) * sizeof(TGLCoord),
               size_t(r.count) * sizeof(TGLCoord), &o.Vertices[static_cast<size_t>(r.first)]);
  for (const VertexRange& r : ranges)
    sendNormals(b, o, static_cast<size_t>(r.first), static_cast<size_t>(r.count));
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  return ranges.size();
}

size_t GlRenderer::uploadMesh(const Scene& scene, int index, const std::vector<int32_t>& vertices,
                              const std::vector<int32_t>& faces) {
  if (index < 0 || static_cast<size_t>(index) >= buffers_.size() ||
      static_cast<size_t>(index) >= scene.objects.size())
    return 0;
  ObjectBuffers& b = buffers_[static_cast<size_t>(index)];
  const TGeosphera& o = scene.objects[static_cast<size_t>(index)];
  const size_t n = std::min<size_t>(std::max(o.VertexCount, 0), o.Vertices.size());
  const size_t m = std::min<size_t>(std::max(o.IndexCount, 0), o.Faces.size());
  if (b.client || !b.positions || n > b.vertexCapacity || m > b.indexCapacity ||
      o.Normals.size() < n || o.Colors.size() < n || (b.uvs && o.UV.size() < n)) {
    const bool grows = n > b.vertexCapacity || m > b.indexCapacity;
    createBuffers(scene, index, grows ? 2 * b.vertexCapacity : 0, grows ? 2 * b.indexCapacity : 0);
    return 0;
  }
  b.vertexCount = static_cast<int32_t>(n);
  b.indexCount = static_cast<int32_t>(m);
  const std::vector<VertexRange> ranges = vertexRanges(vertices, static_cast<int32_t>(n));
  for (const VertexRange& r : ranges) {
    const size_t first = static_cast<size_t>(r.first), count = static_cast<size_t>(r.count);
    writeArray(b, Array::Positions, first * sizeof(TGLCoord), count * sizeof(TGLCoord),
               &o.Vertices[first]);
    sendNormals(b, o, first, count);
    sendColours(b, o, first, count);
    if (b.uvs)
      writeArray(b, Array::UVs, first * sizeof(TGLUV), count * sizeof(TGLUV), &o.UV[first]);
  }
  const std::vector<VertexRange> faceRanges = vertexRanges(faces, static_cast<int32_t>(m / 3));
  for (const VertexRange& r : faceRanges)
    writeArray(b, Array::Indices, 3 * size_t(r.first) * sizeof(uint32_t),
               3 * size_t(r.count) * sizeof(uint32_t), &o.Faces[3 * size_t(r.first)]);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
  return ranges.size() + faceRanges.size();
}

void GlRenderer::uploadPositions(const Scene& scene, int index) {
  if (index < 0 || static_cast<size_t>(index) >= buffers_.size()) return;
  ObjectBuffers& b = buffers_[static_cast<size_t>(index)];
  const TGeosphera& o = scene.objects[static_cast<size_t>(index)];
  const size_t n = static_cast<size_t>(b.vertexCount);
  if (o.Vertices.size() < n || o.Normals.size() < n) return createObjectBuffers(scene, index);
  writeArray(b, Array::Positions, 0, n * sizeof(TGLCoord), o.Vertices.data());
  sendNormals(b, o, 0, n);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
}

size_t GlRenderer::uploadColours(const Scene& scene, int index,
                                 const std::vector<int32_t>& vertices) {
  if (index < 0 || static_cast<size_t>(index) >= buffers_.size()) return 0;
  ObjectBuffers& b = buffers_[static_cast<size_t>(index)];
  const TGeosphera& o = scene.objects[static_cast<size_t>(index)];
  const int32_t n = std::min(b.vertexCount, static_cast<int32_t>(o.Colors.size()));
  const std::vector<VertexRange> ranges = vertexRanges(vertices, n);
  for (const VertexRange& r : ranges)
    sendColours(b, o, static_cast<size_t>(r.first), static_cast<size_t>(r.count));
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  return ranges.size();
}

GlRenderer::BufferContents GlRenderer::readBuffers(int index) const {
  BufferContents out;
  if (index < 0 || static_cast<size_t>(index) >= buffers_.size()) return out;
  const ObjectBuffers& b = buffers_[static_cast<size_t>(index)];
  const size_t n = static_cast<size_t>(b.vertexCount);
  const auto read = [&b, n](Array a, bool made, auto& into) {
    into.resize(made ? n : 0);
    if (!made || n == 0) return;
    const size_t bytes = n * sizeof(into[0]);
    if (b.client) {
      std::memcpy(into.data(), b.client.get() + arrayOffset(b, a), bytes);
      return;
    }
    bindArray(b, a);
    glGetBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(bytes), into.data());
  };
  const bool client = b.client != nullptr;
  read(Array::Positions, client || b.positions, out.positions);
  read(Array::Normals, client || b.normals, out.normals);
  read(Array::Colours, client || b.colors, out.colours);
  read(Array::UVs, b.clientUVs || b.uvs, out.uvs);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  return out;
}

void GlRenderer::release() {
  for (ObjectBuffers& b : buffers_) deleteBuffers(b);
  buffers_.clear();
  if (!textures_.empty())
    glDeleteTextures(static_cast<GLsizei>(textures_.size()), textures_.data());
  textures_.clear();
  textureVersions_.clear();
  if (stencilTexture_) glDeleteTextures(1, &stencilTexture_);
  stencilTexture_ = 0;
  stencilVersion_ = ~uint64_t(0);
  for (uint32_t* t :
       {&shadowTexture_, &whiteTexture_, &depthMapTexture_, &environment_, &matcapTexture_})
    if (*t) glDeleteTextures(1, t), *t = 0;
  matcapVersion_ = ~uint64_t(0);
  if (shadowFramebuffer_) glDeleteFramebuffers(1, &shadowFramebuffer_);
  shadowFramebuffer_ = 0;
  shadowsReady_ = false;
}

// The stencil picture through its transform, seen through at its visibility, over everything.
void GlRenderer::drawStencil(const DisplaySwitches& d, int width, int height) {
  if (!d.stencil || !d.stencilPicture || d.stencilPicture->width <= 0) return;
  const TTexturePixels& p = *d.stencilPicture;
  if (p.pixels.size() != static_cast<size_t>(p.width) * static_cast<size_t>(p.height) *
                             static_cast<size_t>(p.channels))
    return;
  if (!stencilTexture_) glGenTextures(1, &stencilTexture_);
  glBindTexture(GL_TEXTURE_2D, stencilTexture_);
  if (stencilVersion_ != d.stencilPictureVersion) {
    sampling(GL_TEXTURE_2D, GL_LINEAR, GL_LINEAR, GL_CLAMP_TO_EDGE);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    const GLenum format = p.channels == 4 ? GL_RGBA : GL_RGB;
    glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(format), p.width, p.height, 0, format,
                 GL_UNSIGNED_BYTE, p.pixels.data());
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    stencilVersion_ = d.stencilPictureVersion;
  }
  pixelSpace(width, height);
  glScaled(d.pixelRatio, d.pixelRatio, 1);
  glMultMatrixd(stencilTransform(*d.stencil).data());
  glDisable(GL_LIGHTING);
  glDisable(GL_DEPTH_TEST);
  glEnable(GL_TEXTURE_2D);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glColor4f(1, 1, 1, d.stencil->Visibility);
  const float* r = d.stencil->Rect;
  glBegin(GL_QUADS);
  glTexCoord2f(0, 0), glVertex2f(r[0], r[1]);
  glTexCoord2f(1, 0), glVertex2f(r[0] + r[2], r[1]);
  glTexCoord2f(1, 1), glVertex2f(r[0] + r[2], r[1] + r[3]);
  glTexCoord2f(0, 1), glVertex2f(r[0], r[1] + r[3]);
  glEnd();
  glDisable(GL_BLEND);
  glDisable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, 0);
  glEnable(GL_DEPTH_TEST);
  glEnable(GL_LIGHTING);
}

// The painted image is specified again only when some image changed since this texture took it.
bool GlRenderer::bindObjectTexture(size_t k, const DisplaySwitches& d) {
  if (!d.textureImages || k >= d.textureImages->size()) return false;
  const std::vector<uint8_t>& image = (*d.textureImages)[k];
  if (d.textureWidth <= 0 || d.textureHeight <= 0 ||
      image.size() !=
          size_t(3) * static_cast<size_t>(d.textureWidth) * static_cast<size_t>(d.textureHeight))
    return false;
  if (textures_.size() <= k) {
    const size_t old = textures_.size();
    textures_.resize(k + 1, 0);
    textureVersions_.resize(k + 1, 0);
    glGenTextures(static_cast<GLsizei>(k + 1 - old), textures_.data() + old);
    for (size_t i = old; i <= k; ++i) textureVersions_[i] = ~uint64_t(0);
  }
  glBindTexture(GL_TEXTURE_2D, textures_[k]);
  if (textureVersions_[k] != d.textureImagesVersion) {
    sampling(GL_TEXTURE_2D, GL_LINEAR, GL_LINEAR);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, d.textureWidth, d.textureHeight, 0, GL_RGB,
                 GL_UNSIGNED_BYTE, image.data());
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    textureVersions_[k] = d.textureImagesVersion;
  }
  return true;
}

bool GlRenderer::prepareMatcap(const DisplaySwitches& d) {
  if (!d.matcap) return false;
  const TTexturePixels& p = *d.matcap;
  if (p.width <= 0 || p.height <= 0 || (p.channels != 3 && p.channels != 4) ||
      p.pixels.size() != static_cast<size_t>(p.width) * static_cast<size_t>(p.height) *
                             static_cast<size_t>(p.channels))
    return false;
  if (matcapTexture_ && matcapVersion_ == d.matcapVersion) return true;
  if (!matcapTexture_) glGenTextures(1, &matcapTexture_);
  glActiveTexture(GL_TEXTURE0 + matcapUnit_);
  glBindTexture(GL_TEXTURE_2D, matcapTexture_);
  // Edge clamping: a normal interpolated a little past the silhouette keeps the rim's colour.
  sampling(GL_TEXTURE_2D, GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_GENERATE_MIPMAP, GL_TRUE);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  const GLenum format = p.channels == 4 ? GL_RGBA : GL_RGB;
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, p.width, p.height, 0, format, GL_UNSIGNED_BYTE,
               p.pixels.data());
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glBindTexture(GL_TEXTURE_2D, 0);
  glActiveTexture(GL_TEXTURE0);
  matcapVersion_ = d.matcapVersion;
  return true;
}

// The matcap is looked up by the view-space normal itself: normal-map generation gives the
// eye-space normal as (s, t, r), and the unit's texture matrix takes x and y from -1..1 to the
// picture's 0..1. (Sphere-map generation would look up the reflected eye ray instead, which
// leans with the point's place in the view and so bends the picture away from the centre.)
// Lighting is off: the picture holds the light, and the vertex colour multiplies it.
void GlRenderer::beginMatcap() {
  glActiveTexture(GL_TEXTURE0 + matcapUnit_);
  glBindTexture(GL_TEXTURE_2D, matcapTexture_);
  glEnable(GL_TEXTURE_2D);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  for (GLenum c : {GL_S, GL_T}) glTexGeni(c, GL_TEXTURE_GEN_MODE, GL_NORMAL_MAP);
  glEnable(GL_TEXTURE_GEN_S);
  glEnable(GL_TEXTURE_GEN_T);
  glMatrixMode(GL_TEXTURE);
  glLoadIdentity();
  glTranslated(0.5, 0.5, 0);
  glScaled(0.5, 0.5, 1);
  glMatrixMode(GL_MODELVIEW);
  glActiveTexture(GL_TEXTURE0);
  // An object's transform may scale: the looked-up normal must stay of unit length.
  glEnable(GL_NORMALIZE);
  glDisable(GL_LIGHTING);
}

void GlRenderer::endMatcap() {
  glActiveTexture(GL_TEXTURE0 + matcapUnit_);
  glDisable(GL_TEXTURE_GEN_S);
  glDisable(GL_TEXTURE_GEN_T);
  for (GLenum c : {GL_S, GL_T}) glTexGeni(c, GL_TEXTURE_GEN_MODE, GL_EYE_LINEAR);
  glMatrixMode(GL_TEXTURE);
  glLoadIdentity();
  glMatrixMode(GL_MODELVIEW);
  glDisable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, 0);
  glActiveTexture(GL_TEXTURE0);
  glDisable(GL_NORMALIZE);
  glEnable(GL_LIGHTING);
}

// The vertex markers and the wireframe overlay follow the object's offset and its turns about x
// and y only (the object itself also turns about z).
void GlRenderer::overlayTransform(const TGeosphera& o) {
  glTranslated(o.Offset[0], o.Offset[1], o.Offset[2]);
  glRotated(o.Rotation[0], 1, 0, 0);
  glRotated(-o.Rotation[2], 0, 1, 0);
}

void GlRenderer::drawMarkers(const TGeosphera& o) {
  glPushMatrix();
  overlayTransform(o);
  glDisable(GL_LIGHTING);
  glPointSize(3);
  glHint(GL_POINT_SMOOTH_HINT, GL_FASTEST);
  glBegin(GL_POINTS);
  const size_t n = std::min<size_t>(o.Vertices.size(), o.VertexState.size());
  for (size_t i = 0; i < n; ++i) {
    const uint8_t s = o.VertexState[i];
    if (s == kVertexTouched)
      glColor3f(1, 0, 0);
    else if (s == kVertexFrozen)
      glColor3f(1, 0, 1);
    else
      glColor3f(0, 0.5f, 0);
    glVertex3fv(&o.Vertices[i].x);
  }
  glEnd();
  glEnable(GL_LIGHTING);
  glPopMatrix();
}

void GlRenderer::drawObjects(const Scene& scene, const DisplaySwitches& display, int width,
                             int height, bool lightPass) {
  const bool placing = display.placing && !lightPass;
  const bool depthMap = display.depthMap && !lightPass && depthMapTexture_;
  const bool reflection = display.reflection && !lightPass && environment_;
  const bool mask = display.mask && !lightPass;
  // The depth and mask maps draw unlit colours of their own: no matcap there.
  const bool matcap = !lightPass && !depthMap && !mask && prepareMatcap(display);
  const CaptureRect rect = captureRect(width, height);
  glPolygonMode(GL_FRONT, GL_FILL);
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_NORMAL_ARRAY);
  glEnableClientState(GL_COLOR_ARRAY);
  glDisable(GL_BLEND);
  // Depth-map mode: a depth texture of the capture rectangle's size, filled from the frame's depth
  // once the objects are drawn; they are drawn unlit.
  if (depthMap && !rect.empty()) {
    glBindTexture(GL_TEXTURE_2D, depthMapTexture_);
    sampling(GL_TEXTURE_2D, GL_NEAREST, GL_NEAREST, GL_CLAMP);
    glTexParameteri(GL_TEXTURE_2D, GL_DEPTH_TEXTURE_MODE, GL_LUMINANCE);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT, rect.width, rect.height, 0,
                 GL_DEPTH_COMPONENT, GL_FLOAT, nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);
  }
  const size_t current = static_cast<size_t>(scene.CurrentObject);
  // While an object is placed it is drawn first and whole; the others after it, see-through and
  // without a depth of their own, so that it shows wherever it is inside them.
  const auto draw = [&](size_t k, bool seeThrough) {
    const TGeosphera& o = scene.objects[k];
    if (o.Visible != 1 || k >= buffers_.size()) return;
    const ObjectBuffers& b = buffers_[k];
    if (b.vertexCount == 0 || b.indexCount == 0) return;
    // Texture view: the painted image modulates the lit vertex colours. Decided before any array
    // pointer is taken: a small object's block grows when its coordinates are first needed.
    const bool textured = display.textureView && !seeThrough && !lightPass && o.TextureId > 6 &&
                          textureCoordinates(k, o) && bindObjectTexture(k, display);
    glPushMatrix();
    glColor4ub(o.ObjectColor.r, o.ObjectColor.g, o.ObjectColor.b, o.ObjectColor.a);
    glNormalPointer(GL_SHORT, sizeof(PackedNormal), bindArray(b, Array::Normals));
    glVertexPointer(3, GL_FLOAT, 12, bindArray(b, Array::Positions));
    if (seeThrough) {
      glDisableClientState(GL_COLOR_ARRAY);
      glColor4f(0.6f, 0.6f, 0.6f, 0.3f);
    } else {
      glColorPointer(4, GL_UNSIGNED_BYTE, sizeof(PackedColour), bindArray(b, Array::Colours));
    }
    if (textured) {
      glEnable(GL_TEXTURE_2D);
      glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
      glTexCoordPointer(2, GL_FLOAT, 8, bindArray(b, Array::UVs));
      glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    }
    if (depthMap) glDisable(GL_LIGHTING);
    // Reflection: the environment seen in the mirror direction multiplies the lit colour.
    if (reflection) {
      glActiveTexture(GL_TEXTURE0 + reflectionUnit_);
      for (GLenum c : {GL_S, GL_T, GL_R}) glTexGeni(c, GL_TEXTURE_GEN_MODE, GL_REFLECTION_MAP);
      glBindTexture(GL_TEXTURE_CUBE_MAP, environment_);
      glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
      glEnable(GL_TEXTURE_CUBE_MAP);
      for (GLenum g : {GL_TEXTURE_GEN_S, GL_TEXTURE_GEN_T, GL_TEXTURE_GEN_R}) glEnable(g);
      glActiveTexture(GL_TEXTURE0);
    }
    if (matcap) beginMatcap();
    // Mask: every covered pixel set to white.
    if (mask) {
      glDisable(GL_LIGHTING);
      glEnable(GL_COLOR_LOGIC_OP);
      glLogicOp(GL_SET);
    }
    glMultMatrixd(objectTransform(o).data());
    glDrawElements(GL_TRIANGLES, b.indexCount, GL_UNSIGNED_INT, bindArray(b, Array::Indices));
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    if (mask) {
      glEnable(GL_LIGHTING);
      glDisable(GL_COLOR_LOGIC_OP);
    }
    if (matcap) endMatcap();
    if (reflection) {
      glActiveTexture(GL_TEXTURE0 + reflectionUnit_);
      for (GLenum c : {GL_S, GL_T, GL_R}) glTexGeni(c, GL_TEXTURE_GEN_MODE, GL_EYE_LINEAR);
      for (GLenum g : {GL_TEXTURE_GEN_S, GL_TEXTURE_GEN_T, GL_TEXTURE_GEN_R}) glDisable(g);
      glDisable(GL_TEXTURE_CUBE_MAP);
      glBindTexture(GL_TEXTURE_CUBE_MAP, 0);
      glActiveTexture(GL_TEXTURE0);
    }
    if (textured) {
      glDisableClientState(GL_TEXTURE_COORD_ARRAY);
      glDisable(GL_TEXTURE_2D);
      glBindTexture(GL_TEXTURE_2D, 0);
    }
    glPopMatrix();
    if (seeThrough) glEnableClientState(GL_COLOR_ARRAY);
  };
  if (placing && current < scene.objects.size()) {
    draw(current, false);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDepthMask(GL_FALSE);
    for (size_t k = scene.objects.size(); k-- > 0;)
      if (k != current) draw(k, true);
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
  } else {
    for (size_t k = scene.objects.size(); k-- > 0;) draw(k, false);
  }
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  // The depth of every object drawn, as the frame holds it inside the capture rectangle.
  if (depthMap && !rect.empty()) {
    glBindTexture(GL_TEXTURE_2D, depthMapTexture_);
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, rect.x, rect.y, rect.width, rect.height);
    glBindTexture(GL_TEXTURE_2D, 0);
  }
  if (depthMap) glEnable(GL_LIGHTING);
}

// The area the image render captures, outlined in red just outside it: the captured pixels are
// columns 200 .. W - 201 and rows 40 .. H - 41, so the line runs through the centres of the pixels
// around them (a line on a pixel boundary would land on either side, and inside shows in the maps).
void GlRenderer::drawCaptureOutline(int width, int height) {
  const CaptureRect r = captureRect(width, height);
  if (r.empty()) return;
  pixelSpace(width, height);
  glDisable(GL_LIGHTING);
  glDisable(GL_TEXTURE_2D);
  glColor3ub(255, 0, 0);
  const float left = static_cast<float>(r.x) - 0.5f, bottom = static_cast<float>(r.y) - 0.5f;
  const float right = static_cast<float>(r.x + r.width) + 0.5f;
  const float top = static_cast<float>(r.y + r.height) + 0.5f;
  glBegin(GL_LINE_LOOP);
  glVertex2f(left, bottom), glVertex2f(right, bottom);
  glVertex2f(right, top), glVertex2f(left, top);
  glEnd();
  glEnable(GL_LIGHTING);
}

// The depth map over the capture rectangle, inverted: near surfaces light, far ones and the
// background dark.
void GlRenderer::drawDepthMap(int width, int height) {
  const CaptureRect r = captureRect(width, height);
  if (r.empty() || !depthMapTexture_) return;
  pixelSpace(width, height);
  glDisable(GL_LIGHTING);
  glEnable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, depthMapTexture_);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  glEnable(GL_COLOR_LOGIC_OP);
  glLogicOp(GL_COPY_INVERTED);
  // The inverting operation works on alpha too and would leave the map transparent.
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_FALSE);
  glColor4f(1, 1, 1, 1);
  glBegin(GL_QUADS);
  glNormal3f(0, 0, 1);
  glTexCoord2f(0, 0), glVertex2i(200, 40);
  glTexCoord2f(1, 0), glVertex2i(width - 200, 40);
  glTexCoord2f(1, 1), glVertex2i(width - 200, height - 40);
  glTexCoord2f(0, 1), glVertex2i(200, height - 40);
  glEnd();
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glDisable(GL_COLOR_LOGIC_OP);
  glBindTexture(GL_TEXTURE_2D, 0);
  glDisable(GL_TEXTURE_2D);
  glEnable(GL_LIGHTING);
}

// Shadow mapping: the scene's depth seen from the world light into the shadow map, then the frame
// drawn anew with each fragment compared against it. A shadowed fragment keeps a fifth of its lit
// colour: unit 0 multiplies by the comparison (0 or 1), unit 1 mixes that with the unshadowed
// colour, 0.8 to 0.2.
void GlRenderer::drawShadows(const Scene& scene, const TViewCamera& camera,
                             const DisplaySwitches& d, int width, int height) {
  if (!shadowsReady_) return;
  const Matrix4 lightProjection = orthoMatrix(-10, 50, -10, 50, camera.NearDepth, camera.FarDepth);
  const Matrix4 view = lightView(d);

  glBindFramebuffer(GL_FRAMEBUFFER, shadowFramebuffer_);
  glViewport(0, 0, kShadowSize, kShadowSize);
  glClear(GL_DEPTH_BUFFER_BIT);
  loadMatrix(GL_PROJECTION, lightProjection);
  loadMatrix(GL_MODELVIEW, view);
  glDisable(GL_LIGHTING);
  glDisable(GL_TEXTURE_2D);
  textureGeneration(false);
  glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
  glEnable(GL_POLYGON_OFFSET_FILL);
  glPolygonOffset(2, 2);
  glEnable(GL_CULL_FACE);
  drawObjects(scene, d, width, height, true);
  glDisable(GL_POLYGON_OFFSET_FILL);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);

  glBindFramebuffer(GL_FRAMEBUFFER, d.framebuffer);
  glViewport(0, 0, width, height);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  const FrameMatrices frame = cameraFrame(camera, width, height);
  loadMatrix(GL_PROJECTION, frame.projection);
  loadMatrix(GL_MODELVIEW, frame.modelView);
  // Eye planes given under the camera view: the generated coordinates are world coordinates.
  const float planes[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
  const GLenum coords[4] = {GL_S, GL_T, GL_R, GL_Q};
  for (int i = 0; i < 4; ++i) {
    glTexGeni(coords[i], GL_TEXTURE_GEN_MODE, GL_EYE_LINEAR);
    glTexGenfv(coords[i], GL_EYE_PLANE, planes[i]);
  }
  textureGeneration(true);
  glActiveTexture(GL_TEXTURE0);
  glEnable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, shadowTexture_);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  const Matrix4 bias = multiply(translationMatrix(0.5, 0.5, 0.5), [] {
    Matrix4 m = identityMatrix();
    m[0] = m[5] = m[10] = 0.5;
    return m;
  }());
  loadMatrix(GL_TEXTURE, multiply(multiply(bias, lightProjection), view));
  glActiveTexture(GL_TEXTURE1);
  glEnable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, whiteTexture_);
  const float keep[4] = {1 - kShadowBrightness, 1 - kShadowBrightness, 1 - kShadowBrightness,
                         1 - kShadowBrightness};
  glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, keep);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE);
  glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB, GL_INTERPOLATE);
  glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_RGB, GL_PREVIOUS);
  glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE1_RGB, GL_PRIMARY_COLOR);
  glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE2_RGB, GL_CONSTANT);
  glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND0_RGB, GL_SRC_COLOR);
  glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND1_RGB, GL_SRC_COLOR);
  glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND2_RGB, GL_SRC_COLOR);
  glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_ALPHA, GL_REPLACE);
  glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_ALPHA, GL_PRIMARY_COLOR);
  glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND0_ALPHA, GL_SRC_ALPHA);
  glActiveTexture(GL_TEXTURE0);
  glMatrixMode(GL_MODELVIEW);
  glEnable(GL_LIGHTING);
  // Painted textures would take unit 0 from the shadow map: objects show their colours here.
  DisplaySwitches scenePass = d;
  scenePass.textureView = false;
  // The reflection goes on a unit of its own after the two shadow units, so the shadowed colour
  // is what the environment multiplies; on unit 0 the cube map would replace the comparison and
  // be looked up through the shadow's texture matrix.
  glActiveTexture(GL_TEXTURE2);
  glMatrixMode(GL_TEXTURE);
  glLoadIdentity();
  glMatrixMode(GL_MODELVIEW);
  glActiveTexture(GL_TEXTURE0);
  reflectionUnit_ = 2;
  drawObjects(scene, scenePass, width, height);
  reflectionUnit_ = 0;

  glActiveTexture(GL_TEXTURE1);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  glBindTexture(GL_TEXTURE_2D, 0);
  glDisable(GL_TEXTURE_2D);
  glActiveTexture(GL_TEXTURE0);
  glMatrixMode(GL_TEXTURE);
  glLoadIdentity();
  glMatrixMode(GL_MODELVIEW);
  textureGeneration(false);
  glBindTexture(GL_TEXTURE_2D, 0);
  glDisable(GL_TEXTURE_2D);
  glDisable(GL_LIGHTING);
}

void GlRenderer::drawGrid() {
  glDisable(GL_LIGHTING);
  glDisable(GL_TEXTURE_2D);
  glColor3ub(75, 75, 75);
  const float g = kGridHalf;
  glBegin(GL_LINE_LOOP);
  glVertex3f(-g, g, 0), glVertex3f(g, g, 0), glVertex3f(g, 0, 0), glVertex3f(-g, 0, 0);
  glEnd();
  glBegin(GL_LINE_LOOP);
  glVertex3f(-g, 0, 0), glVertex3f(g, 0, 0), glVertex3f(g, -g, 0), glVertex3f(-g, -g, 0);
  glEnd();
  glEnable(GL_LIGHTING);
}

void GlRenderer::drawWireframe(const Scene& scene) {
  const size_t k = static_cast<size_t>(scene.CurrentObject);
  if (k >= buffers_.size() || k >= scene.objects.size()) return;
  const ObjectBuffers& b = buffers_[k];
  const TGeosphera& o = scene.objects[k];
  glPushMatrix();
  glDisable(GL_BLEND);
  glDisable(GL_LIGHTING);
  glDisable(GL_TEXTURE_2D);
  glDisableClientState(GL_COLOR_ARRAY);
  glColor3ub(75, 75, 75);
  glPolygonMode(GL_FRONT, GL_LINE);
  glVertexPointer(3, GL_FLOAT, 12, bindArray(b, Array::Positions));
  overlayTransform(o);
  glDrawElements(GL_TRIANGLES, b.indexCount, GL_UNSIGNED_INT, bindArray(b, Array::Indices));
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glPolygonMode(GL_FRONT, GL_FILL);
  glEnableClientState(GL_COLOR_ARRAY);
  glEnable(GL_LIGHTING);
  glPopMatrix();
}

// The three rings on top of everything: depth always passes and is written, so a pick under the
// pointer lands on a ring where one is drawn.
void GlRenderer::drawHandle(const TGeosphera& h, int highlight) {
  glPushMatrix();
  glDepthFunc(GL_ALWAYS);
  glDisable(GL_TEXTURE_2D);
  glDisableClientState(GL_COLOR_ARRAY);
  glDisableClientState(GL_NORMAL_ARRAY);
  glDisable(GL_LIGHTING);
  glBegin(GL_TRIANGLES);
  const size_t n = h.Vertices.size();
  int shown = -2; // the ring whose colour is set
  for (int32_t i = 0; i + 2 < h.IndexCount && static_cast<size_t>(i + 2) < h.Faces.size(); i += 3) {
    const int ring = handleRing(static_cast<int32_t>(h.Faces[static_cast<size_t>(i)]));
    if (ring != shown) {
      shown = ring;
      if (ring >= 0 && ring == highlight)
        glColor4ub(255, 96, 32, 255);
      else
        glColor4ub(210, 170, 60, 255);
    }
    for (int k = 0; k < 3; ++k) {
      const uint32_t v = h.Faces[static_cast<size_t>(i + k)];
      if (v < n) glVertex3fv(&h.Vertices[v].x);
    }
  }
  glEnd();
  glEnable(GL_LIGHTING);
  glDepthFunc(GL_LESS);
  glPopMatrix();
}

void GlRenderer::drawCursor(const BrushCursor& c, int width, int height) {
  if (!c.show) return;
  pixelSpace(width, height);
  glDisable(GL_LIGHTING);
  glDisable(GL_TEXTURE_2D);
  glDisable(GL_DEPTH_TEST);
  glDepthMask(GL_FALSE);
  auto circle = [height](float cx, float cy, float r) {
    constexpr int kPoints = 40;
    glBegin(GL_LINE_LOOP);
    for (int k = 0; k < kPoints; ++k) {
      const double a = 2 * std::numbers::pi * k / kPoints;
      glVertex3d(cx + r * std::cos(a), height - cy + r * std::sin(a), 0);
    }
    glEnd();
  };
  if (c.blue)
    glColor3ub(0, 0, 255);
  else if (c.yellow)
    glColor3ub(255, 255, 0);
  else
    glColor3ub(255, 0, 0);
  circle(c.x, c.y, c.radius);
  if (c.mirror) circle(c.mirrorX, c.mirrorY, 2);
  glDepthMask(GL_TRUE);
  glEnable(GL_DEPTH_TEST);
  glEnable(GL_LIGHTING);
}

FrameMatrices GlRenderer::drawFrame(const Scene& scene, const TViewCamera& viewCamera,
                                    const DisplaySwitches& display, int width, int height) {
  // Every frame sets the state it relies on: others may share the context between frames.
  initialize();
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glViewport(0, 0, width, height);
  setupMaterial(display);

  // Camera pass. A light that follows the camera is placed after the look-at and before the orbit
  // turns; a light fixed in the world after them.
  const TViewCamera camera = frameCamera(viewCamera, display);
  const FrameMatrices frame = cameraFrame(camera, width, height);
  loadMatrix(GL_PROJECTION, frame.projection);
  if (display.lightWorldFixed) {
    loadMatrix(GL_MODELVIEW, frame.modelView);
    placeLight(display);
  } else {
    loadMatrix(GL_MODELVIEW, lookAtMatrix(camera.Eye, camera.Target, camera.Up));
    placeLight(display);
    glLoadMatrixd(frame.modelView.data());
  }
  glMatrixMode(GL_TEXTURE);
  glLoadIdentity();
  glMatrixMode(GL_MODELVIEW);
  glDisable(GL_TEXTURE_2D);

  if (display.points && scene.CurrentObject < static_cast<int>(scene.objects.size()))
    drawMarkers(scene.current());
  if (display.wireframe) {
    glEnable(GL_POLYGON_OFFSET_FILL);
    glPolygonOffset(0.5f, 0.8f);
  }
  drawObjects(scene, display, width, height);
  glDisable(GL_POLYGON_OFFSET_FILL);
  if (display.grid) drawGrid();
  if (display.wireframe) drawWireframe(scene);
  if (display.handle) drawHandle(*display.handle, display.handleHighlight);
  if (display.captureOutline) drawCaptureOutline(width, height);
  if (display.depthMap) drawDepthMap(width, height);
  // The shadowed scene replaces the frame drawn so far (its overlays included).
  if (display.shadows) drawShadows(scene, camera, display, width, height);
  // Last, over everything and without a depth of their own: picking reads the depth buffer, and a
  // circle written there would hide the surface under it from the next hover.
  drawCursor(display.cursor, width, height);
  drawStencil(display, width, height);
  return frame;
}

} // namespace kerovan
