// kerovan-cli synlz compress|decompress IN OUT [--framed]
//
// Raw SynLZ blocks by default; --framed reads and writes the snapshot files' framing (a 4-byte
// block size before the block). The output file is written only once the whole result is known,
// so a refused input never leaves a half-written OUT behind.
#include "cli/commands.h"
#include "io/synlz.h"

#include <CLI/CLI.hpp>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace kerovan;

// Filled by the parser; mode can only be "compress" or "decompress" by the time run sees it.
struct SynlzOptions {
  std::string mode;
  std::string input;
  std::string output;
  bool framed = false;
};

// Being noreturn, it lets the callers carry on after a failed check without a return of their own.
[[noreturn]] void fail(const std::string& message) {
  std::fprintf(stderr, "synlz: %s\n", message.c_str());
  throw CLI::RuntimeError(1);
}

std::vector<uint8_t> readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) fail("cannot open " + path);
  // The extra parentheses round the first iterator keep this from being parsed as a function
  // declaration. An empty file gives an empty vector, which is passed on like other input.
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
  if (in.bad()) fail("cannot read " + path);
  return bytes;
}

void writeAll(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) fail("cannot create " + path);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  // Closing flushes the stream's buffer, so a write that fails only at that point, as on a full
  // disk, is still caught by the test below.
  out.close();
  if (!out) fail("cannot write " + path);
}

// The length is tested before either form is tried, so both work within the block limit.
std::vector<uint8_t> compress(const std::vector<uint8_t>& src, bool framed) {
  if (src.size() > synlzMaxLength) fail("input is larger than a SynLZ block can hold (2 GiB)");
  if (framed) {
    std::vector<uint8_t> out = synlzCompressFramed(src);
    // The framed call returns its bytes alone, with no status, so an empty result is taken as a
    // refusal.
    if (out.empty()) fail("input does not fit a framed SynLZ block");
    return out;
  }
  // The buffer starts at the worst-case size, then shrinks to the length the compressor returns.
  // That call finishes before resize begins, so the pointer it writes through stays valid.
  std::vector<uint8_t> out(synlzCompressBound(src.size()));
  out.resize(synlzCompress(src.data(), src.size(), out.data()));
  return out;
}

std::vector<uint8_t> decompress(const std::vector<uint8_t>& src, bool framed,
                                const std::string& path) {
  SynlzDecoded decoded = framed ? synlzDecompressFramed(src) : synlzDecompress(src);
  if (!decoded.ok()) fail(path + ": " + synlzStatusText(decoded.status));
  // A member of a local is not moved implicitly on return, so without the move the bytes would be
  // copied.
  return std::move(decoded.bytes);
}

void run(const SynlzOptions& opts) {
  const std::vector<uint8_t> src = readAll(opts.input);
  const bool compressing = opts.mode == "compress";
  // The result is computed as an argument, before writeAll opens and truncates OUT. A failure in
  // there leaves an existing OUT as it was, and IN and OUT may name the same file.
  writeAll(opts.output,
           compressing ? compress(src, opts.framed) : decompress(src, opts.framed, opts.input));
}

} // namespace

namespace kerovan::cli {

void registerSynlzCommand(CLI::App& app) {
  auto opts = std::make_shared<SynlzOptions>();
  CLI::App* cmd = app.add_subcommand("synlz", "Compress or decompress a SynLZ block");
  cmd->add_option("mode", opts->mode, "compress or decompress")
      ->required()
      ->check(CLI::IsMember({"compress", "decompress"}));
  cmd->add_option("IN", opts->input, "File to read")->required();
  cmd->add_option("OUT", opts->output, "File to write")->required();
  cmd->add_flag("--framed", opts->framed,
                "Use the undo snapshot framing: a 4-byte block size before the block");
  cmd->callback([opts] { run(*opts); });
}

} // namespace kerovan::cli
