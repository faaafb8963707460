// Subcommands of kerovan-cli. Each registers itself on the application; a failing command prints
// its message to stderr and throws CLI::RuntimeError with a non-zero code.
#pragma once

#include <CLI/CLI.hpp>

namespace kerovan::cli {

void registerInfoCommand(CLI::App& app);
void registerConvertCommand(CLI::App& app);
void registerSnapshotCommand(CLI::App& app);
void registerSynlzCommand(CLI::App& app);
void registerTopologyCommands(CLI::App& app);
void registerStrokeCommand(CLI::App& app);
void registerHeightmapCommand(CLI::App& app);
void registerSketchCommand(CLI::App& app);
void registerAoCommand(CLI::App& app);
void registerRenderCommand(CLI::App& app);
void registerMaskCommand(CLI::App& app);
void registerRemeshCommand(CLI::App& app);

} // namespace kerovan::cli
