// The installer's windows on a desktop: the builder's fields and Compile, the wizard's pages in
// order through an installation, and the uninstaller's page.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTest>
#include <QTextEdit>
#include <filesystem>
#include <fstream>
#include <map>

#include "installer/builder.h"
#include "installer/format_size.h"
#include "installer/setup/builder_window.h"
#include "installer/setup/install_window.h"
#include "toolkit/qt_dialogs.h"

using namespace kerovan;
using namespace kerovan::installer;
namespace fs = std::filesystem;

namespace {

// Message boxes answered from a table; any other message fails the test.
class ScriptedDialogs : public QtDialogs {
public:
  // Keyed by the whole text of a message, so one changed character makes it unexpected. An entry
  // stays after use and answers repeats too; how often a box came up is checked through the list
  // of shown texts.
  std::map<std::string, Answer> answers;
  // Texts in the order they came, unexpected ones included. A test clears it before a step whose
  // messages it compares on their own.
  std::vector<std::string> shown;
  std::optional<std::string> folder;
  Answer message(MessageKind, const std::string& text, ButtonSet) override {
    shown.push_back(text);
    if (auto it = answers.find(text); it != answers.end()) return it->second;
    // Records a failure without leaving the function, so the caller still gets an answer and the
    // test runs on.
    ADD_FAILURE() << "unexpected message box: " << text;
    return Answer::Cancel;
  }
  std::optional<std::string> chooseFolder(const std::string&) override { return folder; }
  std::optional<std::string> opened;
  std::optional<std::string> openFile(const std::string&) override { return opened; }
};

// A temporary folder for one test, with the user's directories placed inside it, so an
// installation writes there and not into the real home. Each test declares it first: it is
// destroyed last, after the windows, and also when an ASSERT returns early.
struct Scratch {
  fs::path root;
  TXdgDirs dirs;
  Scratch() {
    // A writable array, because mkdtemp puts the chosen name over the X's.
    char pattern[] = "/tmp/kerovan-setup-gui-XXXXXX";
    root = mkdtemp(pattern);
    dirs.home = (root / "home").string();
    dirs.dataHome = dirs.home + "/.local/share";
    dirs.configHome = dirs.home + "/.config";
    dirs.cacheHome = dirs.home + "/.cache";
    dirs.desktop = dirs.home + "/Desktop";
  }
  ~Scratch() { fs::remove_all(root); }
  // Writes a file below the root and returns its full path. The folders come first, since a stream
  // does not create them; the temporary stream closes at the end of its statement, so the bytes
  // are written before the path is handed out.
  std::string file(const std::string& name, const std::string& bytes) {
    fs::create_directories((root / name).parent_path());
    std::ofstream(root / name, std::ios::binary) << bytes;
    return (root / name).string();
  }
};

SelfImage builderImage() {
  std::string error;
  std::optional<SelfImage> image = SelfImage::LoadSelfImage(KEROVAN_SETUP_PATH, error);
  EXPECT_TRUE(image) << error;
  return *image;
}

// Looks through all descendants for both type and object name: a widget of that name but another
// type counts as not found.
template <class T> T* child(QWidget& w, const char* name) {
  T* found = w.findChild<T*>(name);
  EXPECT_TRUE(found) << name;
  return found;
}

// Pages are told apart by the object name of the stack's current widget, not by their index.
QString currentPage(QWidget& w) {
  return w.findChild<QStackedWidget*>()->currentWidget()->objectName();
}

// The events are delivered directly, so the button's handler has finished when this returns and
// the next line can check its effect.
void click(QWidget& w, const char* button) {
  QTest::mouseClick(child<QPushButton>(w, button), Qt::LeftButton);
}

} // namespace

TEST(SetupWindows, BuilderFieldsAndCompile) {
  Scratch s;
  SelfImage image = builderImage();
  ScriptedDialogs dialogs;
  TFormCreating form(s.root.string(), image, dialogs);
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  QTest::qWait(100); // the window manager's turn: a fixed window keeps its size
  EXPECT_EQ(form.size(), QSize(649, 622));
  EXPECT_EQ(form.windowTitle(), "Varrek Installer version Beta 2.0");
  // Nothing has been saved by the test: starting in an empty folder already leaves a project file
  // under the default name.
  EXPECT_TRUE(fs::exists(s.root / "My Project.txt"));
  EXPECT_EQ(child<QLineEdit>(form, "EditProduct")->text(), "My Product");
  EXPECT_EQ(child<QLineEdit>(form, "EditVersion")->text(), "1.05");
  EXPECT_EQ(child<QLineEdit>(form, "EditFormat")->text(), "*.*");
  EXPECT_EQ(child<QLineEdit>(form, "EditFolder")->text().toStdString(), s.root.string());
  EXPECT_TRUE(child<QCheckBox>(form, "CheckStart")->isChecked());
  EXPECT_TRUE(child<QCheckBox>(form, "CheckDesktop")->isChecked());
  EXPECT_FALSE(child<QCheckBox>(form, "CheckQuick")->isChecked());

  // Typing a project name renames the project file at each change.
  child<QLineEdit>(form, "EditProject")->setText("Demo");
  EXPECT_TRUE(fs::exists(s.root / "Demo.txt"));
  EXPECT_FALSE(fs::exists(s.root / "My Project.txt"));
  s.file("Taken.txt", "another project");
  child<QLineEdit>(form, "EditProject")->setText("Taken"); // never overwritten
  // The size shows that the existing file kept its content; the project itself stays in Demo.txt
  // although the box now reads "Taken".
  EXPECT_EQ(fs::file_size(s.root / "Taken.txt"), std::string("another project").size());
  EXPECT_TRUE(fs::exists(s.root / "Demo.txt"));
  // Brings the box back in line with the file, as the checks below expect Demo.txt and Demo.run.
  child<QLineEdit>(form, "EditProject")->setText("Demo");

  const std::string viewer = s.file("in/viewer", "#!/bin/sh\n");
  // Names are compared without their folders, so the second data.txt is the one passed over. The
  // total leaves out its byte: 10 for the script and 5 for "12345" make 15.
  form.insertFiles({viewer, s.file("in/data.txt", "12345"), s.file("other/data.txt", "x")});
  EXPECT_EQ(child<QListWidget>(form, "ListView1")->count(), 2); // a listed name is passed over
  EXPECT_EQ(child<QLabel>(form, "LabTamanho")->text(), "Total: 15 bytes");
  child<QLineEdit>(form, "EditShortCut")->setText(QString::fromStdString(viewer));
  child<QLineEdit>(form, "EditProduct")->setText("Demo");

  // The format is still the initial "*.*", which Compile refuses with this one message before any
  // package is written.
  dialogs.answers[kWrongFormatMessage] = Answer::Ok;
  click(form, "ButCompile");
  EXPECT_EQ(dialogs.shown, std::vector<std::string>{kWrongFormatMessage});
  EXPECT_FALSE(fs::exists(s.root / "Demo.run"));

  dialogs.shown.clear();
  child<QLineEdit>(form, "EditFormat")->setText("*.demo");
  // A failed icon does not stop the compilation: its message comes first, then the one for
  // success.
  dialogs.answers["Error creating icon."] = Answer::Ok; // "My Icon" names no icon file
  dialogs.answers[kCompiledMessage] = Answer::Ok;
  click(form, "ButCompile");
  EXPECT_EQ(dialogs.shown, (std::vector<std::string>{"Error creating icon.", kCompiledMessage}));
  ASSERT_TRUE(fs::exists(s.root / "Demo.run"));
  std::string error;
  const std::optional<SelfImage> package = SelfImage::LoadSelfImage(s.root / "Demo.run", error);
  ASSERT_TRUE(package) << error;
  EXPECT_EQ(package->ModeByte(), kModeInstaller);
  // data.txt is second in the list, after viewer, so the entries count from 0; the name is stored
  // without its folder.
  EXPECT_EQ(package->ReadEntry("YourFileName1"), "data.txt");
  EXPECT_TRUE(isGuidText(child<QLineEdit>(form, "EditGUID")->text().toStdString()));

  // A project opened by "Browser" is the one the box names and renames, whatever name its
  // script line gives: here "Demo", another project's.
  std::string demo;
  {
    std::ifstream in(s.root / "Demo.txt");
    demo.assign(std::istreambuf_iterator<char>(in), {});
  }
  // A byte for byte copy, so the script inside still says "Demo" while the file is called
  // Other.txt.
  s.file("Other.txt", demo);
  dialogs.opened = (s.root / "Other.txt").string();
  click(form, "ButProject");
  EXPECT_EQ(child<QLineEdit>(form, "EditProject")->text(), "Other");
  child<QLineEdit>(form, "EditProject")->setText("Renamed");
  EXPECT_TRUE(fs::exists(s.root / "Renamed.txt"));
  EXPECT_FALSE(fs::exists(s.root / "Other.txt"));
  EXPECT_EQ(demo.size(), fs::file_size(s.root / "Demo.txt")) << "the other project is untouched";
}

TEST(SetupWindows, WizardPagesInOrderThenTheUninstaller) {
  Scratch s;
  TInstallScript project;
  project.Project = "Demo";
  project.Folder = s.root.string();
  project.Product = "Demo";
  project.Version = "1.0";
  project.Files = {s.file("in/viewer", "#!/bin/sh\n"), s.file("in/data.txt", "data")};
  project.ShortCut = project.Files[0];
  project.Start = true;
  project.License = s.file("in/licence.txt", "Be nice.");
  project.Destination = (s.root / "dest").string();
  project.Format = "*.demo";
  const std::string projectFile = s.file("Demo.txt", "");
  SelfImage builder = builderImage();
  const CompileResult compiled = compileProject(builder, project, projectFile);
  ASSERT_TRUE(compiled.ok) << compiled.message;

  std::string error;
  const std::optional<SelfImage> package = SelfImage::LoadSelfImage(compiled.package, error);
  ASSERT_TRUE(package) << error;
  const std::optional<TPackageInfo> info = readPackage(*package, error);
  ASSERT_TRUE(info) << error;
  ScriptedDialogs dialogs;
  // The flag is false for installing and true for the uninstaller further down, which uses the
  // same window class.
  TFormInstall wizard(*package, *info, false, compiled.package, s.dirs, dialogs);
  wizard.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&wizard));
  QTest::qWait(100);
  EXPECT_EQ(wizard.size(), QSize(528, 376));
  EXPECT_EQ(wizard.windowTitle(), "Setup - Demo 1.0");
  EXPECT_EQ(currentPage(wizard), "Panel1");
  click(wizard, "ButNext");
  EXPECT_EQ(currentPage(wizard), "Panel2");
  // The wizard shows the destination with a closing slash, though the project gave none.
  const std::string dest = (s.root / "dest").string() + "/";
  EXPECT_EQ(child<QLineEdit>(wizard, "EditFolder")->text().toStdString(), dest);
  // The space asked for is the whole package file's.
  const std::string space =
      "Free disk space required: " + FormatSize(int64_t(fs::file_size(compiled.package)));
  bool spaceShown = false;
  // Searches each text box on the page, so the check does not depend on which one holds the line.
  for (const QTextEdit* text : child<QWidget>(wizard, "Panel2")->findChildren<QTextEdit*>())
    spaceShown |= text->toPlainText().contains(QString::fromStdString(space));
  EXPECT_TRUE(spaceShown) << space;
  click(wizard, "ButNext");
  EXPECT_EQ(currentPage(wizard), "Panel3");
  dialogs.answers[kExitQuestion] = Answer::No; // not accepted: asked, and the page stays
  click(wizard, "ButNext");
  EXPECT_EQ(dialogs.shown, std::vector<std::string>{kExitQuestion});
  EXPECT_EQ(currentPage(wizard), "Panel3");
  child<QRadioButton>(wizard, "RadioButton1")->setChecked(true);
  click(wizard, "ButNext");
  EXPECT_EQ(currentPage(wizard), "Panel4");
  EXPECT_EQ(child<QPushButton>(wizard, "ButNext")->text(), "Install");
  // The installation runs within this click, and the wizard is already on its last page when it
  // returns.
  click(wizard, "ButNext");
  EXPECT_EQ(currentPage(wizard), "Panel6");
  EXPECT_EQ(child<QPushButton>(wizard, "ButNext")->text(), "Finish");
  EXPECT_FALSE(child<QPushButton>(wizard, "ButBack")->isVisible());
  EXPECT_TRUE(fs::exists(dest + "data.txt"));
  EXPECT_TRUE(fs::exists(dest + "Uninstall0"));
  click(wizard, "ButNext");
  EXPECT_FALSE(wizard.isVisible());

  // The installed uninstaller is itself an image with package information, read by the same two
  // calls as the package.
  const std::optional<SelfImage> uninstaller = SelfImage::LoadSelfImage(dest + "Uninstall0", error);
  ASSERT_TRUE(uninstaller) << error;
  const std::optional<TPackageInfo> uinfo = readPackage(*uninstaller, error);
  ASSERT_TRUE(uinfo);
  TFormInstall remover(*uninstaller, *uinfo, true, dest + "Uninstall0", s.dirs, dialogs);
  remover.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&remover));
  EXPECT_EQ(remover.windowTitle(), "Uninstall - Demo 1.0");
  EXPECT_EQ(currentPage(remover), "PanelUninstall");
  EXPECT_EQ(child<QPushButton>(remover, "ButNext")->text(), "Ok");
  EXPECT_FALSE(child<QPushButton>(remover, "ButBack")->isVisible());
  const std::string question =
      "This program will uninstall Setup Demo from your hard drive.\nClick OK to continue.";
  dialogs.answers[question] = Answer::Ok;
  dialogs.answers["Uninstall Successful."] = Answer::Ok;
  click(remover, "ButNext");
  EXPECT_FALSE(remover.isVisible());
  // The whole folder goes, including the Uninstall0 file that this window was opened from.
  EXPECT_FALSE(fs::exists(dest));
}

// A project whose listed file is gone tells of it once when the builder starts with it.
TEST(SetupWindows, BuilderTellsOfAMissingProjectFileOnce) {
  Scratch s;
  TInstallScript project;
  project.Project = "My Project";
  project.Product = "Demo";
  const std::string gone = (s.root / "in/gone.dat").string();
  project.Files = {s.file("in/here.dat", "123"), gone};
  // Written under the default project name before the form exists, so the builder finds it on
  // starting.
  s.file("My Project.txt", writeScript(project));
  SelfImage image = builderImage();
  ScriptedDialogs dialogs;
  const std::string error = "Cannot open \"" + gone + "\": No such file or directory";
  // Must be set before the form is constructed, because the message comes from the constructor;
  // the window is never shown here.
  dialogs.answers[error] = Answer::Ok;
  TFormCreating form(s.root.string(), image, dialogs);
  EXPECT_EQ(dialogs.shown, std::vector<std::string>{error});
  // The missing file keeps its row but adds nothing to the total: 3 bytes come from here.dat
  // alone.
  EXPECT_EQ(child<QListWidget>(form, "ListView1")->count(), 2);
  EXPECT_EQ(child<QLabel>(form, "LabTamanho")->text(), "Total: 3 bytes");
}
