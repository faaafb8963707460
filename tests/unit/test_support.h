// Helpers shared by the unit tests.
#pragma once

#include <csignal>
#include <filesystem>
#include <fstream>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <sys/resource.h>
#include <unistd.h>

#include "io/model_reader.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KEROVAN_TEST_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define KEROVAN_TEST_ASAN 1
#endif

namespace kerovan::test {

// AddressSanitizer reserves terabytes of address space and owns operator new: tests that cap the
// address space or fail allocations on purpose do not run under it.
#ifdef KEROVAN_TEST_ASAN
inline constexpr bool kUnderAddressSanitizer = true;
#else
inline constexpr bool kUnderAddressSanitizer = false;
#endif

inline std::filesystem::path testdata(std::string_view relative) {
  return std::filesystem::path(KEROVAN_TESTDATA_DIR) / relative;
}

// While it lives, no file of this process can grow past 16 bytes: a full disk for every write.
class FullDisk {
public:
  FullDisk() {
    previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &previous_);
    rlimit tiny = previous_;
    tiny.rlim_cur = 16;
    setrlimit(RLIMIT_FSIZE, &tiny);
  }
  ~FullDisk() {
    setrlimit(RLIMIT_FSIZE, &previous_);
    std::signal(SIGXFSZ, previousHandler_);
  }
  FullDisk(const FullDisk&) = delete;
  FullDisk& operator=(const FullDisk&) = delete;

private:
  rlimit previous_{};
  void (*previousHandler_)(int) = nullptr;
};

// The volume a closed mesh encloses; positive when its triangles are counter-clockwise seen from
// outside.
inline double signedVolume(std::span<const TGLCoord> vertices, std::span<const uint32_t> faces) {
  double v = 0;
  for (size_t t = 0; t + 2 < faces.size(); t += 3) {
    const TGLCoord &a = vertices[faces[t]], &b = vertices[faces[t + 1]],
                   &c = vertices[faces[t + 2]];
    v += (double(a.x) * (double(b.y) * c.z - double(b.z) * c.y) -
          double(a.y) * (double(b.x) * c.z - double(b.z) * c.x) +
          double(a.z) * (double(b.x) * c.y - double(b.y) * c.x)) /
         6;
  }
  return v;
}
inline double signedVolume(const TGeosphera& r) {
  return signedVolume(r.Vertices, r.Faces);
}

// A scratch folder removed at the end of the test.
class TempDir {
public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kerovan-test-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

private:
  std::filesystem::path path_;
};

inline std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Reads model text into a fresh scene.
struct TextRead {
  Scene scene;
  ReadResult result;
};
inline TextRead readText(std::string_view text, ReadMode mode = ReadMode::Met, float scale = 1.0f) {
  TextRead r;
  r.result = readModelTextIntoScene(r.scene, text, "inline", static_cast<int32_t>(mode), scale);
  return r;
}

inline std::vector<std::string> messageTexts(const ReadResult& r) {
  std::vector<std::string> out;
  for (const auto& m : r.messages) out.push_back(m.text);
  return out;
}

} // namespace kerovan::test
