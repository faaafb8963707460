/*
 * Converts between the scene and glTF 2.0 through tiny_gltf's in-memory Model. Writing puts a mesh
 * and a node for each object with vertices into one shared buffer, serialises the model to memory
 * and hands the bytes to AtomicFile. Reading loads the document with file access held to one
 * folder, walks the node tree while multiplying matrices, and turns meshes into groups in world
 * coordinates for the shared model conversion. The reading helpers throw Refused, which parseGltf
 * turns into an error text, while bad_alloc passes through it to the scene readers.
 */
#include "io/gltf.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <new>
#include <sstream>
#include <stdexcept>

#include <tiny_gltf.h>

#include "io/atomic_file.h"
#include "io/image_png.h"
#include "io/text_file.h"

namespace kerovan {

namespace {

// ---------------------------------------------------------------------------------------------
// Writing

// Appends `bytes` to the buffer at a 4-byte boundary (every accessor's components need it) and
// returns the index of a view of them.
int addView(tinygltf::Model& m, const void* bytes, size_t size, int target) {
  std::vector<unsigned char>& data = m.buffers[0].data;
  // A buffer of 13 bytes grows with zeros to (13 + 3) & ~3 = 16, and one of 16 stays as it is. The
  // padding matters after a PNG, whose length can be anything.
  data.resize((data.size() + 3) & ~size_t(3), 0);
  tinygltf::BufferView view;
  view.buffer = 0;
  view.byteOffset = data.size();
  view.byteLength = size;
  view.target = target;
  const auto* p = static_cast<const unsigned char*>(bytes);
  data.insert(data.end(), p, p + size);
  m.bufferViews.push_back(std::move(view));
  return static_cast<int>(m.bufferViews.size() - 1);
}

// The accessor starts at the first byte of its view, so each one needs a view of its own. `count`
// is in elements, not numbers: three VEC3 positions are nine floats with a count of 3.
int addAccessor(tinygltf::Model& m, int view, int componentType, int type, size_t count) {
  tinygltf::Accessor a;
  a.bufferView = view;
  a.componentType = componentType;
  a.type = type;
  a.count = count;
  m.accessors.push_back(std::move(a));
  return static_cast<int>(m.accessors.size() - 1);
}

// T must be float, because the component type is fixed below. `values` holds `count` times the
// components of `type`: 5 VEC4 colours are 20 floats.
template <typename T>
int addFloats(tinygltf::Model& m, const std::vector<T>& values, int type, size_t count) {
  return addAccessor(
      m, addView(m, values.data(), values.size() * sizeof(T), TINYGLTF_TARGET_ARRAY_BUFFER),
      TINYGLTF_COMPONENT_TYPE_FLOAT, type, count);
}

float clamp01(float v) {
  return std::clamp(v, 0.0f, 1.0f);
}

// The texture as a material of its own; returns the material's index.
int addTexture(tinygltf::Model& m, const Picture& picture, const std::string& name) {
  const std::string png = encodePng(picture);
  tinygltf::Image image;
  image.name = name;
  image.mimeType = "image/png";
  // The picture shares the buffer with the vertex data. Target 0 leaves the view marked as neither
  // vertex nor index data.
  image.bufferView = addView(m, png.data(), png.size(), 0);
  m.images.push_back(std::move(image));
  // One sampler serves every texture, so index 0 below is valid from the first texture on.
  if (m.samplers.empty()) {
    tinygltf::Sampler s;
    s.magFilter = TINYGLTF_TEXTURE_FILTER_LINEAR;
    s.minFilter = TINYGLTF_TEXTURE_FILTER_LINEAR;
    m.samplers.push_back(s);
  }
  tinygltf::Texture texture;
  texture.source = static_cast<int>(m.images.size() - 1);
  texture.sampler = 0;
  m.textures.push_back(texture);
  tinygltf::Material material;
  material.name = name;
  material.pbrMetallicRoughness.baseColorTexture.index = static_cast<int>(m.textures.size() - 1);
  // glTF's default metallic factor is 1, which would show the picture as metal. 0 with full
  // roughness gives a matte surface.
  material.pbrMetallicRoughness.metallicFactor = 0;
  material.pbrMetallicRoughness.roughnessFactor = 1;
  m.materials.push_back(std::move(material));
  return static_cast<int>(m.materials.size() - 1);
}

bool finite3(const TGLCoord& v) {
  return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// Adds the object's mesh and node; false when it holds a value that is not finite.
bool addObject(tinygltf::Model& m, const TGeosphera& r, const Picture* texture) {
  // VertexCount must be positive, which gltfBytes sees to, and Vertices must hold that many
  // entries. Normals, Colors and UV may be shorter: missing entries take the defaults below.
  const size_t n = static_cast<size_t>(r.VertexCount);
  // A trailing part of a triangle is dropped: an IndexCount of 8 gives 8 / 3 * 3 = 6 corners. A
  // negative count becomes 0 before the cast could make it a huge size.
  const size_t corners = static_cast<size_t>(std::max(r.IndexCount, 0)) / 3 * 3;
  std::vector<float> positions(n * 3), normals(n * 3), colours(n * 4), uv(n * 2);
  // Starting from opposite infinities, the first vertex sets both bounds. As there is at least one
  // vertex, no infinity is left to reach the JSON, which cannot hold one.
  std::vector<double> lo(3, std::numeric_limits<double>::infinity()),
      hi(3, -std::numeric_limits<double>::infinity());
  for (size_t i = 0; i < n; ++i) {
    const TGLCoord& p = r.Vertices[i];
    if (!finite3(p)) return false;
    const float q[3] = {p.x, p.y, p.z};
    for (int k = 0; k < 3; ++k) {
      positions[3 * i + k] = q[k];
      lo[k] = std::min(lo[k], double(q[k]));
      hi[k] = std::max(hi[k], double(q[k]));
    }
    TGLCoord nm = i < r.Normals.size() ? r.Normals[i] : TGLCoord{};
    if (!finite3(nm)) return false;
    // The squares are summed in double, where those of large floats do not overflow. A normal of
    // (3, 0, 4) has length 5 and becomes (0.6, 0, 0.8), since glTF wants unit normals.
    const double len = std::sqrt(double(nm.x) * nm.x + double(nm.y) * nm.y + double(nm.z) * nm.z);
    if (len > 1e-12) {
      nm = {float(nm.x / len), float(nm.y / len), float(nm.z / len)};
    } else {
      nm = {0, 0, 1}; // an isolated or degenerate vertex: any unit vector will do
    }
    normals[3 * i] = nm.x, normals[3 * i + 1] = nm.y, normals[3 * i + 2] = nm.z;
    const TRGBA c = i < r.Colors.size() ? r.Colors[i] : TRGBA{};
    // Tested before clamping, because clamp01 would let a NaN through and would quietly turn an
    // infinity into 0 or 1.
    if (!std::isfinite(c.r) || !std::isfinite(c.g) || !std::isfinite(c.b) || !std::isfinite(c.a))
      return false;
    colours[4 * i] = clamp01(c.r), colours[4 * i + 1] = clamp01(c.g);
    colours[4 * i + 2] = clamp01(c.b), colours[4 * i + 3] = clamp01(c.a);
    const TGLUV t = i < r.UV.size() ? r.UV[i] : TGLUV{};
    if (!std::isfinite(t.u) || !std::isfinite(t.v)) return false;
    // glTF counts v from the top of the picture, so 0.25 is written as 0.75. addPrimitive turns it
    // back in the same way, and both must change together.
    uv[2 * i] = t.u, uv[2 * i + 1] = 1.0f - t.v;
  }

  tinygltf::Primitive primitive;
  primitive.mode = TINYGLTF_MODE_TRIANGLES;
  const int position = addFloats(m, positions, TINYGLTF_TYPE_VEC3, n);
  // glTF requires the bounds on the POSITION accessor, and they are those of the untranslated
  // vertices, as the offset goes into the node.
  m.accessors[static_cast<size_t>(position)].minValues = lo;
  m.accessors[static_cast<size_t>(position)].maxValues = hi;
  primitive.attributes["POSITION"] = position;
  primitive.attributes["NORMAL"] = addFloats(m, normals, TINYGLTF_TYPE_VEC3, n);
  primitive.attributes["COLOR_0"] = addFloats(m, colours, TINYGLTF_TYPE_VEC4, n);
  primitive.attributes["TEXCOORD_0"] = addFloats(m, uv, TINYGLTF_TYPE_VEC2, n);
  if (corners > 0) {
    // Only the first `corners` entries are taken, however long Faces is. The copy gives them the
    // 32-bit unsigned form that the accessor declares.
    std::vector<uint32_t> indices(r.Faces.begin(),
                                  r.Faces.begin() + static_cast<ptrdiff_t>(corners));
    primitive.indices =
        addAccessor(m,
                    addView(m, indices.data(), indices.size() * sizeof(uint32_t),
                            TINYGLTF_TARGET_ELEMENT_ARRAY_BUFFER),
                    TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT, TINYGLTF_TYPE_SCALAR, corners);
  } else {
    primitive.mode = TINYGLTF_MODE_POINTS; // vertices without faces are still the object's
  }
  if (texture && texture->width > 0 && texture->height > 0)
    primitive.material = addTexture(m, *texture, r.Name);

  tinygltf::Mesh mesh;
  mesh.name = r.Name;
  mesh.primitives.push_back(std::move(primitive));
  m.meshes.push_back(std::move(mesh));
  tinygltf::Node node;
  node.name = r.Name;
  node.mesh = static_cast<int>(m.meshes.size() - 1);
  // A NaN offset compares unequal to 0, so it enters this block and is refused. The mesh is
  // already in the model by then, but gltfBytes drops the whole model when this returns false.
  if (r.Offset[0] != 0 || r.Offset[1] != 0 || r.Offset[2] != 0) {
    if (!std::isfinite(r.Offset[0]) || !std::isfinite(r.Offset[1]) || !std::isfinite(r.Offset[2]))
      return false;
    node.translation = {r.Offset[0], r.Offset[1], r.Offset[2]};
  }
  m.nodes.push_back(std::move(node));
  // A node is shown only when the scene's list reaches it, so it is entered there as well.
  m.scenes[0].nodes.push_back(static_cast<int>(m.nodes.size() - 1));
  return true;
}

// ---------------------------------------------------------------------------------------------
// Reading

// Nothing outside `baseDir` is opened; without one, nothing at all.
struct FileAccess {
  std::filesystem::path baseDir;
};

// The loader calls this to expand such things as "~" in a path. Names in a document are taken
// literally instead.
std::string noExpansion(const std::string& path, void*) {
  return path;
}

// True when `file` names something inside the access's folder (no "..", no absolute path).
bool insideBase(const std::string& file, const FileAccess& access) {
  if (access.baseDir.empty()) return false;
  std::error_code ec;
  // Both paths are resolved, links and ".." included, before they are compared. With base /m,
  // "/m/sub/../a.bin" becomes /m/a.bin and passes, while "/m/../a.bin" becomes /a.bin and fails.
  const std::filesystem::path base = std::filesystem::weakly_canonical(access.baseDir, ec);
  if (ec) return false;
  const std::filesystem::path target = std::filesystem::weakly_canonical(file, ec);
  if (ec) return false;
  auto b = base.begin(), t = target.begin();
  // Whole components are compared, so /m2/a.bin does not count as inside /m, as it would with a
  // plain text prefix.
  for (; b != base.end(); ++b, ++t)
    if (t == target.end() || *b != *t) return false;
  // Something must remain after the base: the folder itself is not a file inside it.
  return t != target.end();
}

bool fileExists(const std::string& file, void* user) {
  std::error_code ec;
  return insideBase(file, *static_cast<FileAccess*>(user)) &&
         std::filesystem::is_regular_file(file, ec);
}

bool readWhole(std::vector<unsigned char>* out, std::string* err, const std::string& file,
               void* user) {
  if (!insideBase(file, *static_cast<FileAccess*>(user))) {
    // The loader's messages gather in one string, a line each. parseGltf strips the last line end
    // before showing them.
    if (err) *err += "refused to read \"" + file + "\"\n";
    return false;
  }
  std::optional<TextFile> text = TextFile::open(file);
  if (!text) {
    if (err) *err += "cannot read \"" + file + "\"\n";
    return false;
  }
  const std::string_view bytes = text->bytes();
  out->assign(bytes.begin(), bytes.end());
  return true;
}

bool writeNothing(std::string*, const std::string&, const std::vector<unsigned char>&, void*) {
  return false;
}

// The model needs no pictures: an embedded image is neither decoded nor checked.
bool skipImage(tinygltf::Image*, const int, std::string*, std::string*, int, int,
               const unsigned char*, int, void*) {
  // Returning true lets the load go on, so a picture in an unknown or broken format does not cost
  // the user the mesh.
  return true;
}

using Matrix = std::array<double, 16>; // column-major, as glTF stores it

Matrix identity() {
  return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
}

// The product applies b first and then a, so a parent's matrix goes on the left. Row r of column c
// is at c * 4 + r, which puts a translation at 12, 13 and 14.
Matrix multiply(const Matrix& a, const Matrix& b) {
  Matrix c{};
  for (int col = 0; col < 4; ++col)
    for (int row = 0; row < 4; ++row) {
      double s = 0;
      for (int k = 0; k < 4; ++k) s += a[k * 4 + row] * b[col * 4 + k];
      c[col * 4 + row] = s;
    }
  return c;
}

// A full matrix on the node takes precedence; otherwise missing parts count as identity. Scale is
// applied first, then rotation, then translation: with scale 2 and translation 5, x = 1 becomes 7,
// where the reverse order would give 12.
Matrix localMatrix(const tinygltf::Node& node) {
  if (node.matrix.size() == 16) {
    Matrix m;
    std::copy(node.matrix.begin(), node.matrix.end(), m.begin());
    return m;
  }
  Matrix t = identity(), r = identity(), s = identity();
  if (node.translation.size() == 3)
    t[12] = node.translation[0], t[13] = node.translation[1], t[14] = node.translation[2];
  if (node.rotation.size() == 4) {
    const double x = node.rotation[0], y = node.rotation[1], z = node.rotation[2],
                 w = node.rotation[3];
    // Written column by column, for a quaternion of unit length; it is not normalised here. A
    // quarter turn about z has z = w = 0.7071, so the first column comes to (0, 1, 0) and the x
    // axis turns onto y.
    r = {1 - 2 * (y * y + z * z),
         2 * (x * y + z * w),
         2 * (x * z - y * w),
         0,
         2 * (x * y - z * w),
         1 - 2 * (x * x + z * z),
         2 * (y * z + x * w),
         0,
         2 * (x * z + y * w),
         2 * (y * z - x * w),
         1 - 2 * (x * x + y * y),
         0,
         0,
         0,
         0,
         1};
  }
  if (node.scale.size() == 3) s[0] = node.scale[0], s[5] = node.scale[1], s[10] = node.scale[2];
  return multiply(t, multiply(r, s));
}

// Thrown from any depth of the walk to give up on the whole document. Its text becomes the reason
// in GltfParse::error, so it should read well after "Failed to load model.".
struct Refused : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The elements of an accessor as doubles, `components` of each, after every bound is checked.
struct AccessorView {
  // Points into a buffer of the loaded Model, so the view must not outlive the model or a change
  // to that buffer.
  const unsigned char* base = nullptr;
  size_t count = 0, stride = 0, components = 0;
  int componentType = 0;
  bool normalized = false;

  // Makes no bounds check of its own: viewOf has proved the range, and callers keep `element`
  // below count and `component` below components. Values are copied out with memcpy because a
  // file's offsets and strides need not be aligned. A normalized byte of 255 reads as 1.0 and one
  // of 51 as 0.2; without the flag they stay 255 and 51.
  double get(size_t element, size_t component) const {
    const unsigned char* p = base + element * stride;
    switch (componentType) {
    case TINYGLTF_COMPONENT_TYPE_FLOAT: {
      float f;
      std::memcpy(&f, p + component * 4, 4);
      return f;
    }
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: {
      const double v = p[component];
      return normalized ? v / 255.0 : v;
    }
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: {
      uint16_t s;
      std::memcpy(&s, p + component * 2, 2);
      return normalized ? s / 65535.0 : s;
    }
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT: {
      uint32_t u;
      std::memcpy(&u, p + component * 4, 4);
      // A double holds every 32-bit integer exactly, so large indices survive the trip.
      return u;
    }
    default:
      return 0;
    }
  }
};

size_t componentSize(int type) {
  switch (type) {
  case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
    return 1;
  case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT:
    return 2;
  case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT:
  case TINYGLTF_COMPONENT_TYPE_FLOAT:
    return 4;
  default:
    return 0; // signed and double components are not used by any attribute read here
  }
}

size_t componentsOf(int type) {
  switch (type) {
  case TINYGLTF_TYPE_SCALAR:
    return 1;
  case TINYGLTF_TYPE_VEC2:
    return 2;
  case TINYGLTF_TYPE_VEC3:
    return 3;
  case TINYGLTF_TYPE_VEC4:
    return 4;
  default:
    // Matrix types end here, and viewOf refuses a component count of 0.
    return 0;
  }
}

// Follows accessor, buffer view and buffer, checking each index on the way, and throws Refused at
// the first that does not hold. `what` names the attribute in the message.
AccessorView viewOf(const tinygltf::Model& m, int index, const char* what) {
  const std::string name = what;
  if (index < 0 || static_cast<size_t>(index) >= m.accessors.size())
    throw Refused("the " + name + " accessor does not exist");
  const tinygltf::Accessor& a = m.accessors[static_cast<size_t>(index)];
  if (a.sparse.isSparse) throw Refused("sparse " + name + " accessors are not read");
  AccessorView v;
  v.componentType = a.componentType;
  v.normalized = a.normalized;
  v.components = componentsOf(a.type);
  const size_t size = componentSize(a.componentType);
  if (v.components == 0 || size == 0) throw Refused("the " + name + " accessor's type is unknown");
  if (a.bufferView < 0 || static_cast<size_t>(a.bufferView) >= m.bufferViews.size())
    throw Refused("the " + name + " accessor has no data");
  const tinygltf::BufferView& bv = m.bufferViews[static_cast<size_t>(a.bufferView)];
  if (bv.buffer < 0 || static_cast<size_t>(bv.buffer) >= m.buffers.size())
    throw Refused("a buffer view refers to a buffer that does not exist");
  const std::vector<unsigned char>& data = m.buffers[static_cast<size_t>(bv.buffer)].data;
  const size_t element = v.components * size;
  // A stride of 0 means tightly packed elements: 12 bytes for a VEC3 of floats. Interleaved data
  // gives its own stride, such as 32.
  v.stride = bv.byteStride ? bv.byteStride : element;
  v.count = a.count;
  // The length is compared with what is left after the offset, because a sum of two huge values
  // from the file could wrap round and pass.
  if (bv.byteOffset > data.size() || bv.byteLength > data.size() - bv.byteOffset)
    throw Refused("a buffer view reaches past its buffer");
  if (v.stride < element) throw Refused("the " + name + " accessor's elements overlap");
  // For 10 VEC3 floats at stride 12 the last element ends at 9 * 12 + 12 = 120, so a view of 120
  // bytes holds them at accessor offset 0 but not at 4.
  if (v.count > 0) {
    // Every element, the last included, lies inside the view (no product may overflow: the
    // count is bounded by the view's bytes first).
    if (a.byteOffset > bv.byteLength || v.count > bv.byteLength / v.stride + 1 ||
        (v.count - 1) * v.stride + element > bv.byteLength - a.byteOffset)
      throw Refused("the " + name + " accessor reaches past its buffer view");
  }
  v.base = data.data() + bv.byteOffset + a.byteOffset;
  return v;
}

// Four times this many vertices, 4 * 536870911 = 2147483644, still fits a signed 32-bit integer.
constexpr size_t kMaxVertices = size_t(INT32_MAX) / 4;
// The depth limit alone would not bound the work: if each node lists the same child twice, the
// visits double at every level.
constexpr size_t kMaxNodeVisits = 1 << 16;
constexpr int kMaxNodeDepth = 64;

// Appends one primitive to the group. After each call the group's colours are either empty or as
// many as its positions, and so are its texture coordinates; `anyColour` and `anyUv` carry that
// state from one primitive to the next.
void addPrimitive(const tinygltf::Model& m, const tinygltf::Primitive& p, const Matrix& world,
                  TOBJGroup& g, bool& anyColour, bool& anyUv) {
  // A mode of -1 means that the file gave none, which glTF defines as triangles. Strips, fans,
  // lines and points are passed over without an error, and so are the point meshes that addObject
  // writes for objects without faces.
  if (p.mode != -1 && p.mode != TINYGLTF_MODE_TRIANGLES) return;
  const auto position = p.attributes.find("POSITION");
  if (position == p.attributes.end()) return;
  const AccessorView pos = viewOf(m, position->second, "POSITION");
  if (pos.components != 3) throw Refused("positions are not three-component vectors");
  // The primitive's own vertex 0 lands at this position in the group, so its indices are shifted
  // by it below.
  const size_t base = g.positions.size();
  if (pos.count > kMaxVertices - base) throw Refused("the model has too many vertices");

  AccessorView colour, uv;
  bool hasColour = false, hasUv = false;
  if (auto c = p.attributes.find("COLOR_0"); c != p.attributes.end()) {
    colour = viewOf(m, c->second, "COLOR_0");
    if ((colour.components != 3 && colour.components != 4) || colour.count != pos.count)
      throw Refused("the colours do not match the vertices");
    hasColour = true;
  }
  if (auto t = p.attributes.find("TEXCOORD_0"); t != p.attributes.end()) {
    uv = viewOf(m, t->second, "TEXCOORD_0");
    if (uv.components != 2 || uv.count != pos.count)
      throw Refused("the texture coordinates do not match the vertices");
    hasUv = true;
  }

  // Indices first: a primitive refused on them adds nothing.
  std::vector<uint32_t> faces;
  if (p.indices >= 0) {
    const AccessorView idx = viewOf(m, p.indices, "index");
    if (idx.components != 1 || idx.componentType == TINYGLTF_COMPONENT_TYPE_FLOAT)
      throw Refused("the indices are not integers");
    // As in writing, an incomplete last triangle is dropped: 10 indices give 9 corners.
    const size_t corners = idx.count / 3 * 3;
    if (corners > size_t(INT32_MAX) - g.faces.size()) throw Refused("the model has too many faces");
    faces.resize(corners);
    for (size_t i = 0; i < corners; ++i) {
      const double v = idx.get(i, 0);
      // Checked before the shift, against this primitive's vertices alone: with 4 of them the
      // highest index allowed is 3. After the shift a bad index could land on another primitive's
      // vertex unnoticed.
      if (v >= double(pos.count)) throw Refused("a face refers past the vertices");
      // With 100 vertices already in the group, index 2 becomes 102.
      faces[i] = static_cast<uint32_t>(base + static_cast<size_t>(v));
    }
  } else {
    // Without indices every three vertices in a row make a triangle. Of 7 vertices 6 become
    // corners, and the seventh is kept without a face.
    const size_t corners = pos.count / 3 * 3;
    if (corners > size_t(INT32_MAX) - g.faces.size()) throw Refused("the model has too many faces");
    faces.resize(corners);
    for (size_t i = 0; i < corners; ++i) faces[i] = static_cast<uint32_t>(base + i);
  }

  g.positions.reserve(base + pos.count);
  for (size_t i = 0; i < pos.count; ++i) {
    const double x = pos.get(i, 0), y = pos.get(i, 1), z = pos.get(i, 2);
    // The node's placement is worked into the vertices, since a group carries no transform from
    // here. The finite test comes after it because the matrix can bring in an infinity or a NaN
    // too.
    const double tx = world[0] * x + world[4] * y + world[8] * z + world[12];
    const double ty = world[1] * x + world[5] * y + world[9] * z + world[13];
    const double tz = world[2] * x + world[6] * y + world[10] * z + world[14];
    const TGLCoord q{float(tx), float(ty), float(tz)};
    if (!finite3(q)) throw Refused("a position is not a finite number");
    g.positions.push_back(q);
  }
  if (hasColour) {
    // If 8 plain vertices came first and this primitive has 4 coloured ones, 8 whites are put in
    // front and the list ends at 12, level with the positions.
    if (!anyColour) g.colors.assign(base, TRGBA{1, 1, 1, 1}); // earlier primitives had none
    anyColour = true;
    for (size_t i = 0; i < colour.count; ++i) {
      TRGBA c{float(colour.get(i, 0)), float(colour.get(i, 1)), float(colour.get(i, 2)), 1.0f};
      // Three-component colours keep the alpha of 1 set above.
      if (colour.components == 4) c.a = float(colour.get(i, 3));
      if (!std::isfinite(c.r) || !std::isfinite(c.g) || !std::isfinite(c.b) || !std::isfinite(c.a))
        throw Refused("a colour is not a finite number");
      g.colors.push_back(c);
    }
  } else if (anyColour) {
    // A plain primitive after a coloured one is filled up with white, so the colours stay level
    // with the positions.
    g.colors.resize(base + pos.count, TRGBA{1, 1, 1, 1});
  }
  if (hasUv) {
    // The same catching up as for colours, with default coordinates for the earlier vertices.
    if (!anyUv) g.texCoords.assign(base, TGLUV{});
    anyUv = true;
    for (size_t i = 0; i < uv.count; ++i) {
      const TGLUV t{float(uv.get(i, 0)), float(1.0 - uv.get(i, 1))};
      if (!std::isfinite(t.u) || !std::isfinite(t.v))
        throw Refused("a texture coordinate is not a finite number");
      g.texCoords.push_back(t);
    }
  } else if (anyUv) {
    g.texCoords.resize(base + pos.count, TGLUV{});
  }
  g.faces.insert(g.faces.end(), faces.begin(), faces.end());
}

// Merges the mesh's primitives into one group with the node's transform applied. A mesh that two
// nodes use is added twice, once in each place.
void addMesh(const tinygltf::Model& m, int meshIndex, const Matrix& world,
             const std::string& nodeName, TOBJModel& model) {
  // A negative index marks a node without a mesh, such as one that only groups or moves its
  // children.
  if (meshIndex < 0) return;
  if (static_cast<size_t>(meshIndex) >= m.meshes.size())
    throw Refused("a node refers to a mesh that does not exist");
  const tinygltf::Mesh& mesh = m.meshes[static_cast<size_t>(meshIndex)];
  TOBJGroup g;
  // The mesh's name comes first, then the node's; with neither, mesh 3 is called "Mesh 3".
  g.name = !mesh.name.empty()  ? mesh.name
           : !nodeName.empty() ? nodeName
                               : "Mesh " + std::to_string(meshIndex);
  bool anyColour = false, anyUv = false;
  size_t total = 0;
  // Earlier groups are counted so that the limit holds for the whole model. They passed the same
  // test, so kMaxVertices - total cannot wrap below zero.
  for (const TOBJGroup& earlier : model.groups) total += earlier.positions.size();
  for (const tinygltf::Primitive& p : mesh.primitives) {
    addPrimitive(m, p, world, g, anyColour, anyUv);
    if (g.positions.size() > kMaxVertices - total) throw Refused("the model has too many vertices");
  }
  if (g.positions.empty() || g.faces.empty()) return; // nothing to sculpt
  model.groups.push_back(std::move(g));
}

// Goes depth first, handing each child its parent's world matrix. `visits` is shared by all roots
// of the scene. A node that refers back to itself descends until the depth passes 64 and is then
// refused, rather than using up the stack.
void visit(const tinygltf::Model& m, int nodeIndex, const Matrix& parent, int depth, size_t& visits,
           TOBJModel& model) {
  if (nodeIndex < 0 || static_cast<size_t>(nodeIndex) >= m.nodes.size())
    throw Refused("a node does not exist");
  if (depth > kMaxNodeDepth || ++visits > kMaxNodeVisits)
    throw Refused("the node hierarchy is too deep or refers back to itself");
  const tinygltf::Node& node = m.nodes[static_cast<size_t>(nodeIndex)];
  const Matrix world = multiply(parent, localMatrix(node));
  addMesh(m, node.mesh, world, node.name, model);
  for (int child : node.children) visit(m, child, world, depth + 1, visits, model);
}

GltfParse parseModel(const tinygltf::Model& m) {
  GltfParse out;
  out.model.everyFaceQuad = false;
  int sceneIndex = m.defaultScene;
  // An absent or impossible default scene falls back to the first one. In a file without scenes
  // each mesh is taken once, untransformed, as no root is named to start from.
  if (sceneIndex < 0 || static_cast<size_t>(sceneIndex) >= m.scenes.size())
    sceneIndex = m.scenes.empty() ? -1 : 0;
  if (sceneIndex < 0) {
    for (size_t i = 0; i < m.meshes.size(); ++i)
      addMesh(m, static_cast<int>(i), identity(), {}, out.model);
  } else {
    size_t visits = 0;
    for (int node : m.scenes[static_cast<size_t>(sceneIndex)].nodes)
      visit(m, node, identity(), 0, visits, out.model);
  }
  if (out.model.groups.empty()) out.error = "the file holds no triangles";
  return out;
}

ReadResult failed(std::string text) {
  return {false, {{MessageKind::Error, std::move(text)}}};
}

} // namespace

// Goes by the name alone, ignoring case. parseGltf does not use it and tells the two containers
// apart by their first bytes.
std::optional<GltfContainer> gltfContainerOf(const std::filesystem::path& file) {
  std::string ext = file.extension().string();
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (ext == ".glb") return GltfContainer::Binary;
  if (ext == ".gltf") return GltfContainer::Text;
  return std::nullopt;
}

GltfBytes gltfBytes(const Scene& scene, GltfContainer container, const GltfTextures& textures) {
  GltfBytes out;
  tinygltf::Model m;
  m.asset.version = "2.0";
  m.asset.generator = "Kerovan";
  // addView and addObject write to buffers[0] and scenes[0] directly, so both must exist before
  // the first object is added.
  m.buffers.resize(1);
  m.scenes.resize(1);
  m.defaultScene = 0;
  for (size_t i = 0; i < scene.objects.size(); ++i) {
    const TGeosphera& r = scene.objects[i];
    if (r.VertexCount <= 0) continue;
    // Pictures are matched by the object's place in the scene, skipped empty objects included. A
    // shorter list leaves the remaining objects without a texture.
    const Picture* texture = i < textures.size() ? &textures[i] : nullptr;
    if (!addObject(m, r, texture)) {
      out.error = kNonFiniteReason;
      return out;
    }
  }
  std::ostringstream stream;
  tinygltf::TinyGLTF writer;
  // The text form is indented for reading, the binary one is not. Going to a stream, the text form
  // carries its buffer inside the JSON, so there is no second file to write.
  if (!writer.WriteGltfSceneToStream(&m, stream, container == GltfContainer::Text,
                                     container == GltfContainer::Binary)) {
    out.error = "The glTF text could not be made.";
    return out;
  }
  out.bytes = std::move(stream).str();
  return out;
}

WriteResult writeGltf(Scene& scene, const std::filesystem::path& path, GltfContainer container,
                      const GltfTextures& textures) {
  WriteResult result;
  if (scene.objects.empty() || scene.objects[0].VertexCount <= 0) {
    result.messages.push_back({MessageKind::Information, kMsgNothingToSave});
    return result;
  }
  try {
    // The whole document is made in memory before AtomicFile is created, so a refused value or a
    // failed serialisation leaves an existing target as it was.
    const GltfBytes made = gltfBytes(scene, container, textures);
    if (!made.error.empty()) {
      // The fixed reason doubles as a marker: it is swapped for a text that takes the path, which
      // gltfBytes does not know.
      result.messages.push_back(
          {MessageKind::Error, made.error == kNonFiniteReason ? nonFiniteText(path) : made.error});
      return result;
    }
    AtomicFile file(path);
    // Success needs all three steps. Without commit() the destructor would remove the temporary
    // file and the target would keep its old contents.
    if (!file.error() && file.write(made.bytes) && file.commit()) {
      result.ok = true;
      return result;
    }
    result.messages.push_back({MessageKind::Error, file.error().value_or("Cannot write file.")});
  } catch (const std::bad_alloc&) {
    result.messages.push_back(
        {MessageKind::Error, fileErrorText("Cannot write file", path, ENOMEM)});
  } catch (const std::length_error&) {
    result.messages.push_back(
        {MessageKind::Error, fileErrorText("Cannot write file", path, ENOMEM)});
  }
  return result;
}

GltfParse parseGltf(std::string_view bytes, const std::filesystem::path& baseDir) {
  GltfParse out;
  // The loader takes the length as an unsigned int, and the cast below would cut a size of
  // 4294967296 to 0.
  if (bytes.size() > UINT_MAX) {
    out.error = "the file is too large";
    return out;
  }
  // The loader keeps only this object's address for its callbacks, so it must live until loading
  // is done.
  FileAccess access{baseDir};
  tinygltf::TinyGLTF loader;
  loader.SetImageLoader(skipImage, nullptr);
  loader.SetFsCallbacks({fileExists, noExpansion, readWhole, writeNothing, &access});
  tinygltf::Model m;
  std::string err, warn;
  const std::string dir = baseDir.empty() ? std::string() : baseDir.string();
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  const unsigned length = static_cast<unsigned>(bytes.size());
  // A binary container starts with these four bytes. Going by them rather than by the name, a
  // .gltf file that holds binary data still loads.
  const bool binary = bytes.size() >= 4 && std::memcmp(bytes.data(), "glTF", 4) == 0;
  bool ok = false;
  try {
    ok = binary ? loader.LoadBinaryFromMemory(&m, &err, &warn, data, length, dir)
                : loader.LoadASCIIFromString(&m, &err, &warn, bytes.data(), length, dir);
  } catch (const std::bad_alloc&) {
    // bad_alloc is a std::exception as well, so it has to be caught first; the handler below would
    // report it as a file that is not glTF.
    throw;
  } catch (const std::exception& e) {
    ok = false, err = e.what();
  }
  if (!ok) {
    while (!err.empty() && std::isspace(static_cast<unsigned char>(err.back()))) err.pop_back();
    out.error = err.empty() ? "the file is not glTF" : "the file is not glTF (" + err + ")";
    return out;
  }
  try {
    return parseModel(m);
  } catch (const Refused& refused) {
    out.error = refused.what();
    return out;
  }
}

ReadResult readGltfBytesIntoScene(Scene& scene, std::string_view bytes, const std::string& fileName,
                                  float scale, const std::filesystem::path& baseDir) {
  try {
    GltfParse parse = parseGltf(bytes, baseDir);
    if (!parse.error.empty()) return failed(std::string(kMsgFailedToLoadModel) + " " + parse.error);
    // The conversion keeps texture coordinates only for groups without colours; they are put back
    // afterwards, from copies made now (their moves into the scene allocate nothing).
    std::vector<Tuv> uvs;
    uvs.reserve(parse.model.groups.size());
    for (const TOBJGroup& g : parse.model.groups) uvs.push_back(g.texCoords);
    ReadResult result =
        readParsedModelIntoScene(scene, parse.model, ReadMode::Obj, fileName, scale);
    if (!result.ok) return result;
    // The objects made from the groups are taken to be the scene's last ones, in group order: with
    // 2 groups and 5 objects, group 0 belongs to object 3.
    const size_t first = scene.objects.size() - uvs.size();
    for (size_t k = 0; k < uvs.size(); ++k) {
      TGeosphera& o = scene.objects[first + k];
      // The counts differ when the group had no coordinates or the object did not keep its
      // vertices one for one, and then the object's UV is left alone.
      if (uvs[k].size() == static_cast<size_t>(o.VertexCount)) o.UV = std::move(uvs[k]);
    }
    return result;
  } catch (const std::bad_alloc&) {
    return failed(kMsgFailedToLoadModel);
  } catch (const std::length_error&) {
    return failed(kMsgFailedToLoadModel);
  }
}

ReadResult readGltfIntoScene(Scene& scene, const std::filesystem::path& path, float scale) {
  try {
    std::optional<TextFile> file = TextFile::open(path);
    if (!file) return failed(kMsgFailedToLoadModel);
    std::filesystem::path dir = path.parent_path();
    // A bare name such as "a.gltf" has no parent path, and insideBase refuses everything for an
    // empty folder, so the data file beside it could not be read.
    if (dir.empty()) dir = ".";
    return readGltfBytesIntoScene(scene, file->bytes(), path.string(), scale, dir);
  } catch (const std::bad_alloc&) {
    return failed(kMsgFailedToLoadModel);
  }
}

} // namespace kerovan
