// setup: the package builder, the installer and the uninstaller in one program. Its role is the
// byte at offset 9 of its own file: 'A' installs the payload appended to it, 'U' removes an
// installation, anything else ('P' as built) is the builder.
//
//   setup                                         the builder's window
//   setup --compile PROJECT.txt [--output FILE]   compile a project into a package
//   PACKAGE, Uninstall0                           the wizard's window
//   PACKAGE --silent [--dir FOLDER]               install without a window
//   Uninstall0 --silent                           remove the installation without a window
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

#ifdef KEROVAN_SETUP_GUI
#include <QApplication>
#include <QStyleFactory>

#include "installer/setup/builder_window.h"
#include "installer/setup/install_window.h"
#include "toolkit/qt_dialogs.h"
#endif

#include "installer/builder.h"
#include "installer/install.h"
#include "installer/self_copy.h"

using namespace kerovan::installer;

namespace {

// The three optional values keep "not given" apart from a given value. The field error holds one
// message, so with several bad arguments the last one wins.
struct Arguments {
  bool silent = false;
  std::optional<std::string> dir, compile, output;
  std::string error;
};

// Parsing goes on after an error; main() looks at error before it acts on anything else.
Arguments parseArguments(int argc, char** argv) {
  Arguments a;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Captures i by reference and moves it on, so the loop does not read the value as an option of
    // its own. The next word is taken whatever it looks like: "--dir --silent" sets dir to
    // "--silent" and leaves silent false.
    const auto value = [&](std::optional<std::string>& into) {
      if (i + 1 < argc)
        into = argv[++i];
      else
        a.error = arg + " needs a value.";
    };
    if (arg == "--silent")
      a.silent = true;
    else if (arg == "--dir")
      value(a.dir);
    else if (arg == "--compile")
      value(a.compile);
    else if (arg == "--output")
      value(a.output);
    else
      a.error = "Unknown argument \"" + arg + "\".";
  }
  return a;
}

// readlink() writes no terminating zero, so the string is built from the returned length. If the
// link can't be read, its own name is returned, which still opens the running program.
std::string selfPath() {
  std::vector<char> buffer(4096);
  const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  return n > 0 ? std::string(buffer.data(), size_t(n)) : std::string("/proc/self/exe");
}

// getcwd() fails when, for instance, the current folder has been deleted; "/" then keeps the
// result absolute.
std::string currentFolder() {
  std::vector<char> buffer(4096);
  return getcwd(buffer.data(), buffer.size()) ? std::string(buffer.data()) : std::string("/");
}

// Returns the code so that callers can report and leave in one statement. 1 stands for work that
// failed, 2 for a call that must be made differently.
int fail(const std::string& message, int code = 1) {
  std::fprintf(stderr, "%s\n", message.c_str());
  return code;
}

#ifdef KEROVAN_SETUP_GUI
// Looks only at whether a variable is set; no connection to a display is tried.
bool haveDisplay() {
  return std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY");
}

// The windows of the three roles, in the program's dark Fusion style.
int runWindow(int argc, char** argv, SelfImage& image, const std::optional<TPackageInfo>& package) {
  // Options of Qt's own never get this far, because parseArguments() refuses every word it doesn't
  // know.
  QApplication app(argc, argv);
  QApplication::setStyle(QStyleFactory::create("Fusion"));
  QApplication::setApplicationName("Varrek Installer");
  kerovan::QtDialogs dialogs;
  // Declared after app and dialogs and therefore destroyed before them: widgets must be gone
  // before the QApplication is.
  std::unique_ptr<QDialog> window;
  if (package) {
    window = std::make_unique<TFormInstall>(image, *package, image.ModeByte() == kModeUninstaller,
                                            selfPath(), TXdgDirs::fromEnvironment(), dialogs);
  } else {
    // The folder of the program file: "/opt/tools/setup" gives "/opt/tools".
    const std::string self = selfPath();
    window = std::make_unique<TFormCreating>(self.substr(0, self.rfind('/')), image, dialogs);
  }
  // Has to wait until here, as the window's constructor needs dialogs first and dialogs then needs
  // the window.
  dialogs.setParent(window.get());
  window->show();
  return app.exec();
}
#endif

// A package that cannot start its wizard tells so in a message box as well when it runs on a
// desktop: started from a file manager, it has no terminal to print to.
int failOnDesktop(int argc, char** argv, const Arguments& args, const std::string& message) {
#ifdef KEROVAN_SETUP_GUI
  if (!args.silent && !args.compile && haveDisplay()) {
    std::fprintf(stderr, "%s\n", message.c_str());
    QApplication app(argc, argv);
    QApplication::setStyle(QStyleFactory::create("Fusion"));
    QApplication::setApplicationName("Varrek Installer");
    kerovan::QtDialogs dialogs;
    dialogs.message(kerovan::MessageKind::Error, message, kerovan::ButtonSet::Ok);
    return 1;
  }
#endif
  (void)argc, (void)argv, (void)args;
  return fail(message);
}

// Without --compile this opens the window if it can and otherwise ends with a usage line and code
// 2. The options --silent and --dir have no effect in this role.
int runBuilder(int argc, char** argv, SelfImage& image, const Arguments& args) {
  if (!args.compile) {
#ifdef KEROVAN_SETUP_GUI
    if (haveDisplay()) return runWindow(argc, argv, image, std::nullopt);
#endif
    (void)argc, (void)argv;
    return fail("This is the package builder: setup --compile PROJECT.txt [--output FILE]", 2);
  }
  std::string error;
  std::optional<TInstallScript> project = loadProject(*args.compile, error);
  if (!project) return fail(error);
  const CompileResult result =
      compileProject(image, *project, *args.compile, args.output.value_or(""));
  // Printed before the result is tested, so warnings also appear when compiling failed. They go to
  // stderr and leave stdout to the message and the package path.
  for (const std::string& w : result.warnings) std::fprintf(stderr, "%s\n", w.c_str());
  if (!result.ok) return fail(result.message);
  std::printf("%s\n%s\n", result.message.c_str(), result.package.c_str());
  return 0;
}

int runInstaller(int argc, char** argv, SelfImage& image, const Arguments& args) {
  std::string error;
  const std::optional<TPackageInfo> package = readPackage(image, error);
  if (!package) return failOnDesktop(argc, argv, args, error);
  const TInstallScript& s = package->script;
#ifdef KEROVAN_SETUP_GUI
  if (!args.silent && haveDisplay()) return runWindow(argc, argv, image, package);
#endif
  (void)argc, (void)argv;
  if (!args.silent)
    return fail("Setup - " + s.Product + " " + s.Version +
                    ": run with --silent [--dir FOLDER] to install without a window.",
                2);
  const TXdgDirs dirs = TXdgDirs::fromEnvironment();
  const std::string destination = args.dir
                                      ? resolveDestination(*args.dir, dirs.home, currentFolder())
                                      : resolveDestination(s.Destination, dirs.home, dirs.home);
  if (destination.empty())
    return fail("The destination folder \"" + args.dir.value_or(s.Destination) +
                "\" cannot be used.");
  // Silent mode accepts the licence and replaces files of the same names, as a reinstallation or
  // an upgrade over an earlier version needs.
  const InstallResult result = installPackage(image, *package, destination, dirs);
  for (const std::string& note : result.notes) std::fprintf(stderr, "%s\n", note.c_str());
  if (!result.ok) return fail(result.message);
  std::printf("%s %s installed in %s\n", s.Product.c_str(), s.Version.c_str(),
              result.folder.c_str());
  return 0;
}

int runUninstaller(int argc, char** argv, SelfImage& image, const Arguments& args) {
  std::string error;
  const std::optional<TPackageInfo> package = readPackage(image, error);
  if (!package) return failOnDesktop(argc, argv, args, error);
#ifdef KEROVAN_SETUP_GUI
  if (!args.silent && haveDisplay()) return runWindow(argc, argv, image, package);
#endif
  (void)argc, (void)argv;
  if (!args.silent)
    return fail("Uninstall - " + package->script.Product + " " + package->script.Version +
                    ": run with --silent to remove it without a window.",
                2);
  const UninstallResult result =
      uninstallPackage(*package, selfPath(), TXdgDirs::fromEnvironment());
  for (const std::string& line : result.notDeleted) std::fprintf(stderr, "%s\n", line.c_str());
  if (!result.ok) return fail(result.message);
  std::printf("%s\n", result.message.c_str());
  return 0;
}

} // namespace

int main(int argc, char** argv) {
  const Arguments args = parseArguments(argc, argv);
  if (!args.error.empty()) return fail(args.error, 2);

  // From a read-only medium the program runs again from a copy in the cache folder.
  const std::string self = selfPath();
  if (onReadOnlyMedium(self)) {
    std::string error;
    if (const std::optional<std::string> copy =
            cacheCopy(self, TXdgDirs::fromEnvironment().cacheHome, error);
        copy && !onReadOnlyMedium(*copy)) {
      execv(copy->c_str(), argv);
      error = std::strerror(errno);
    }
    std::fprintf(stderr, "Running from the read-only medium: %s\n", error.c_str());
  }

  std::string error;
  std::optional<SelfImage> image = SelfImage::LoadSelfImage("/proc/self/exe", error, self);
  if (!image) return failOnDesktop(argc, argv, args, error);
  switch (image->ModeByte()) {
  case kModeInstaller:
    return runInstaller(argc, argv, *image, args);
  case kModeUninstaller:
    return runUninstaller(argc, argv, *image, args);
  default:
    return runBuilder(argc, argv, *image, args);
  }
}
