// The crash-recovery manifest on arbitrary bytes: never a crash, an overrun or an allocation the
// bytes cannot back; whatever is accepted names only plain files of its own folder and is written
// back to the same bytes.
#include <cstdint>
#include <string_view>

#include "fuzz_check.h"
#include "io/recovery_store.h"

using namespace kerovan;
using kerovan::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto manifest = parseManifest(bytes);
  if (!manifest) return 0;
  check(!manifest->objects.empty(), "fuzz_recovery_manifest", "a state without objects");
  for (const RecoveryObject& o : manifest->objects)
    for (const std::string& name : {o.geometryFile, o.attributeFile, o.textureFile})
      check(name.find('/') == std::string::npos && name != "..", "fuzz_recovery_manifest",
            "a file name outside the folder");
  const std::string again = manifestBytes(*manifest);
  check(bytes.substr(0, again.size()) == again, "fuzz_recovery_manifest",
        "an accepted state is not written back to its own bytes");
  return 0;
}
