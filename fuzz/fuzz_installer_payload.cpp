// Package files and install scripts from anywhere: loading must refuse damaged packages with a
// message or index entries that tile the file exactly; every script reads without fault, and a
// script read by position writes back to the same items; licences of any bytes become rich text.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <sys/mman.h>
#include <unistd.h>

#include "installer/install.h"
#include "installer/payload.h"
#include "installer/script.h"
#include "installer/wizard.h"

using namespace kerovan::installer;

static void check(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "fuzz_installer_payload: %s\n", what);
  std::abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  // (a) The bytes as a package file.
  const int fd = memfd_create("package", MFD_CLOEXEC);
  if (fd < 0) return 0;
  for (size_t done = 0; done < size;) {
    const ssize_t n = write(fd, data + done, size - done);
    if (n <= 0) {
      close(fd);
      return 0;
    }
    done += size_t(n);
  }
  std::string error;
  const std::optional<SelfImage> image =
      SelfImage::LoadSelfImage("/proc/self/fd/" + std::to_string(fd), error);
  close(fd);
  if (!image) {
    check(!error.empty(), "refused without a message");
  } else {
    // Program bytes, then each entry's markers around its content, to the last byte.
    uint64_t at = image->programLength();
    for (const PayloadEntry& e : image->entries()) {
      check(isEntryName(e.tag) && e.tag == entryTag(e.tag), "tag is no upper-case name");
      check(e.offset == at + startMarker(e.tag).size(), "entry does not follow the last");
      check(bytes.substr(size_t(at), size_t(e.offset - at)) == startMarker(e.tag), "start marker");
      const std::optional<std::string> content = image->ReadEntry(e.tag);
      if (e.length > entryReadLimit(e.tag)) {
        check((!content || image->findEntry(e.tag) != &e) && image->oversizedEntry(),
              "an oversized entry was read");
        at = e.offset + e.length + endMarker(e.tag).size();
        continue;
      }
      check(content.has_value(), "indexed entry unreadable");
      if (image->findEntry(e.tag) == &e)
        check(*content == bytes.substr(size_t(e.offset), size_t(e.length)), "content differs");
      check(content->find(endMarker(e.tag)) == std::string::npos || image->findEntry(e.tag) != &e,
            "content holds its end marker");
      at = e.offset + e.length + endMarker(e.tag).size();
    }
    check(at == size, "entries do not reach the end of the file");
    std::string ignored;
    if (const std::optional<TPackageInfo> info = readPackage(*image, ignored))
      (void)resolveDestination(info->script.Destination, "/home/u", "/home/u");
  }

  // (b) The bytes as an install script.
  (void)readScriptByKey(bytes);
  (void)licenceHtml(bytes);
  const TInstallScript byPosition = readScriptByPosition(bytes);
  check(readScriptByPosition(writeScript(byPosition)) == byPosition, "script round trip differs");
  return 0;
}
