// kerovan-cli: the core operations of Kerovan for batch use and scripted checks.
#include <CLI/CLI.hpp>

#include "cli/commands.h"

// Registers the subcommands on one parser, then parses once; registration has to come first, since
// the parse matches only subcommands it already knows.
int main(int argc, char** argv) {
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
  // The macro catches CLI::ParseError and returns app.exit() from main, so a CLI::RuntimeError(1)
  // thrown during the parse gives exit code 1.
  CLI11_PARSE(app, argc, argv);
  return 0;
}
