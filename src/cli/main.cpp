// kerovan-cli: the core operations of Kerovan for batch use and scripted checks.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <new>
#include <stdexcept>

#include "cli/commands.h"

namespace {

int run(int argc, char** argv) {
  CLI::App app{"Kerovan command-line companion: model files, compression and mesh operations"};
  app.require_subcommand(1);
  kerovan::cli::registerInfoCommand(app);
  kerovan::cli::registerConvertCommand(app);
  kerovan::cli::registerSnapshotCommand(app);
  kerovan::cli::registerSynlzCommand(app);
  kerovan::cli::registerTopologyCommands(app);
  kerovan::cli::registerStrokeCommand(app);
  kerovan::cli::registerHeightmapCommand(app);
  kerovan::cli::registerSketchCommand(app);
  kerovan::cli::registerAoCommand(app);
  kerovan::cli::registerRenderCommand(app);
  kerovan::cli::registerMaskCommand(app);
  kerovan::cli::registerRemeshCommand(app);
  CLI11_PARSE(app, argc, argv);
  return 0;
}

} // namespace

// Any command can meet a model, a picture or a size too large for the memory it may take; that is
// a failure to report like any other, not a crash.
int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "Out of memory.\n");
  } catch (const std::length_error&) {
    std::fprintf(stderr, "Out of memory.\n");
  } catch (const std::exception& e) {
    // Resources other than memory run out alike (threads under an address-space limit).
    std::fprintf(stderr, "%s\n", e.what());
  }
  return 1;
}
