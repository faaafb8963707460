// A hash of everything crash recovery keeps of a scene: the fields of the scene and of each
// object, each object's mesh (touched markers counted as untouched, as they only last a frame) and
// each painted texture (a blank canvas counts as none). Equal for a scene and its recovered copy.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "io/recovery_store.h"
#include "io/snapshot.h"

namespace kerovan::test {

inline uint64_t hashBytes(uint64_t h, const void* data, size_t n) {
  const auto* p = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 0x100000001b3ull; // FNV-1a
  return h;
}

inline uint64_t recoveryFingerprint(const Scene& scene,
                                    const std::vector<std::vector<uint8_t>>& textures) {
  RecoveryManifest fields;
  fields.CurrentObject = scene.CurrentObject;
  fields.LoadScale = scene.LoadScale;
  fields.DecimalSeparator = scene.DecimalSeparator;
  for (const TGeosphera& o : scene.objects) fields.objects.push_back(recoveryFields(o));
  const std::string head = manifestBytes(fields);
  uint64_t h = hashBytes(0xcbf29ce484222325ull, head.data(), head.size());
  for (size_t k = 0; k < scene.objects.size(); ++k) {
    const TGeosphera& o = scene.objects[k];
    const std::vector<uint8_t> geometry = geometryContent(o);
    std::vector<uint8_t> attributes = attributeContent(o);
    const size_t n = static_cast<size_t>(o.VertexCount), m = static_cast<size_t>(o.IndexCount);
    for (size_t v = 0; v < n; ++v)
      if (attributes[8 * n + 4 * m + v] == kVertexTouched) attributes[8 * n + 4 * m + v] = 0;
    h = hashBytes(h, geometry.data(), geometry.size());
    h = hashBytes(h, attributes.data(), attributes.size());
    const std::vector<uint8_t> none;
    const std::vector<uint8_t>& texture = k < textures.size() ? textures[k] : none;
    const bool blank =
        std::all_of(texture.begin(), texture.end(), [](uint8_t b) { return b == 255; });
    if (!blank) h = hashBytes(h, texture.data(), texture.size());
    h = hashBytes(h, "|", 1);
  }
  return h;
}

} // namespace kerovan::test
