#include "installer/setup/builder_window.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <utility>

#include "installer/files.h"
#include "installer/format_size.h"

namespace kerovan::installer {

namespace {

// The link label's page; the address is the project's to fill in.
constexpr const char* kMakerPage = "https://kerovan.example/setup";

// The parent widget owns the new box and deletes it, so the pointers kept by the form need no
// cleanup. The object name lets the box be found with findChild.
QLineEdit* edit(QWidget* parent, const char* name, const char* text, const QRect& where) {
  auto* e = new QLineEdit(text, parent);
  e->setObjectName(name);
  e->setGeometry(where);
  return e;
}

QPushButton* button(QWidget* parent, const char* name, const char* text, const QRect& where) {
  auto* b = new QPushButton(text, parent);
  b->setObjectName(name);
  b->setGeometry(where);
  return b;
}

void label(QWidget* parent, const char* text, int x, int y, int w = 150) {
  auto* l = new QLabel(text, parent);
  l->setGeometry(x, y, w, 22);
}

// toStdString gives UTF-8, which is the form used for names, paths and script values throughout
// this window.
std::string text(const QLineEdit* e) {
  return e->text().toStdString();
}

} // namespace

// Places the widgets at fixed coordinates, which works because the window cannot be resized. The
// starting texts are set before any signal is connected, so building the form does not set off a
// rename.
TFormCreating::TFormCreating(std::string builderFolder, SelfImage& image, Dialogs& dialogs)
    : folder_(std::move(builderFolder)), image_(image), dialogs_(dialogs) {
  setWindowTitle("Varrek Installer version Beta 2.0");
  setFixedSize(649, 622);

  auto* setupGroup = new QGroupBox("Setup Configuration", this);
  setupGroup->setGeometry(8, 4, 633, 360);
  int y = 24;
  QWidget* group = setupGroup;
  int labelWidth = 185;
  // Captures group, y and labelWidth by reference, so changing them later redirects the rows that
  // follow. It returns the top of the row just made and moves y down by 28: the first call returns
  // 24 and leaves y at 52.
  const auto row = [&](const char* caption) {
    label(group, caption, 12, y, labelWidth);
    const int top = y;
    y += 28;
    return top;
  };
  int top = row("Project Name:");
  editProject_ = edit(setupGroup, "EditProject", "My Project", {200, top, 325, 24});
  auto* butProject = button(setupGroup, "ButProject", "Browser", {535, top - 1, 85, 26});
  top = row("Project Folder:");
  editFolder_ = edit(setupGroup, "EditFolder", "", {200, top, 325, 24});
  auto* butFolder = button(setupGroup, "ButFolder", "Browser", {535, top - 1, 85, 26});
  top = row("Product Name:");
  editProduct_ = edit(setupGroup, "EditProduct", "My Product", {200, top, 325, 24});
  top = row("Product Version:");
  editVersion_ = edit(setupGroup, "EditVersion", "1.05", {200, top, 325, 24});
  top = row("Manufacturing Organization::");
  editManuf_ = edit(setupGroup, "EditManuf", "My Company", {200, top, 325, 24});
  top = row("Files Project:");
  list_ = new QListWidget(setupGroup);
  list_->setObjectName("ListView1");
  list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  list_->setGeometry(200, top, 325, 80);
  auto* butInsert = button(setupGroup, "ButInsert", "Insert", {535, top - 1, 85, 26});
  auto* butDelete = button(setupGroup, "ButDelete", "Delete", {535, top + 29, 85, 26});
  total_ = new QLabel(setupGroup);
  total_->setObjectName("LabTamanho");
  total_->setGeometry(200, top + 82, 325, 22);
  // Makes up for the tall list row, where row() moved on by just 28. The list fills 80 from top
  // and the total line ends at top + 104; with top at 164, the next row starts at 270.
  y = top + 106;
  top = row("Application ShortCuts:");
  editShortCut_ = edit(setupGroup, "EditShortCut", "", {200, top, 325, 24});
  auto* butShortCut = button(setupGroup, "ButShortCut", "Browser", {535, top - 1, 85, 26});
  checkStart_ = new QCheckBox("Start Menu", setupGroup);
  checkStart_->setObjectName("CheckStart");
  checkStart_->setGeometry(200, y, 110, 22);
  checkStart_->setChecked(true);
  checkDesktop_ = new QCheckBox("Desktop", setupGroup);
  checkDesktop_->setObjectName("CheckDesktop");
  checkDesktop_->setGeometry(310, y, 100, 22);
  checkDesktop_->setChecked(true);
  checkQuick_ = new QCheckBox("Quick Launch Bar", setupGroup);
  checkQuick_->setObjectName("CheckQuick");
  checkQuick_->setGeometry(410, y, 150, 22);
  y += 26;
  top = row("Formato de Arquivos:");
  editFormat_ = edit(setupGroup, "EditFormat", "*.*", {200, top, 120, 24});

  auto* designGroup = new QGroupBox("Design Form", this);
  designGroup->setGeometry(8, 368, 633, 206);
  // From here row() puts its captions into the second group, counting from a fresh y. Without this
  // switch the captions would land in the first group, away from their boxes.
  group = designGroup;
  labelWidth = 205; // "Globally Unique Identifiers (GUID)" in full
  y = 22;
  // Makes a row with a box, a button and a small preview. The box and the preview are returned
  // through references to the members, and the button is returned for the connect calls below, as
  // it is not kept in a member.
  const auto withPreview = [&](const char* caption, const char* name, const char* butName,
                               QLineEdit*& box, QLabel*& preview) {
    top = row(caption);
    box = edit(designGroup, name, "", {220, top, 275, 24});
    auto* b = button(designGroup, butName, "Browser", {500, top - 1, 85, 26});
    preview = new QLabel(designGroup);
    preview->setGeometry(592, top - 1, 26, 26);
    // Stretches any picture to the 26 by 26 label, so setPreview needs no scaling of its own.
    preview->setScaledContents(true);
    return b;
  };
  auto* butImageBig =
      withPreview("Big Image:", "EditImage", "ButImageBig", editImage_, previewBig_);
  auto* butImageSmall =
      withPreview("Small Image:", "EditSmall", "ButImageSmall", editSmall_, previewSmall_);
  top = row("License File:");
  editLicense_ = edit(designGroup, "EditLicense", "", {220, top, 275, 24});
  auto* button3 = button(designGroup, "Button3", "Browser", {500, top - 1, 85, 26});
  top = row("Destination Installation:");
  editDestination_ = edit(designGroup, "EditDestination", "~/.local/opt/", {220, top, 275, 24});
  top = row("Globally Unique Identifiers (GUID)");
  editGuid_ = edit(designGroup, "EditGUID", "", {220, top, 275, 24});
  auto* button4 = button(designGroup, "Button4", "Generate", {500, top - 1, 85, 26});
  auto* butIcon = withPreview("Icon Setup:", "EditIcon", "ButIcon", editIcon_, previewIcon_);
  // Set afterwards because withPreview starts its box empty.
  editIcon_->setText("My Icon");

  auto* compile = button(this, "ButCompile", "Compile", {456, 584, 85, 28});
  auto* closeButton = button(this, "ButClose", "Close", {550, 584, 85, 28});
  auto* link = new QPushButton("Varrek Installer on the web", this);
  link->setObjectName("Label5");
  link->setFlat(true);
  link->setGeometry(8, 586, 220, 24);

  connect(editProject_, &QLineEdit::textChanged, this, [this] { EditProjectChange(); });
  connect(butProject, &QPushButton::clicked, this, [this] { ButProjectClick(); });
  connect(butFolder, &QPushButton::clicked, this, [this] { ButFolderClick(); });
  connect(butInsert, &QPushButton::clicked, this, [this] { ButInsertClick(); });
  connect(butDelete, &QPushButton::clicked, this, [this] { ButDeleteClick(); });
  connect(butShortCut, &QPushButton::clicked, this, [this] { ButShortCutClick(); });
  connect(butImageBig, &QPushButton::clicked, this, [this] { ButImageBigClick(); });
  connect(butImageSmall, &QPushButton::clicked, this, [this] { ButImageSmallClick(); });
  connect(button3, &QPushButton::clicked, this, [this] { Button3Click(); });
  connect(button4, &QPushButton::clicked, this, [this] { Button4Click(); });
  connect(butIcon, &QPushButton::clicked, this, [this] { ButIconClick(); });
  connect(compile, &QPushButton::clicked, this, [this] { ButCompileClick(); });
  connect(closeButton, &QPushButton::clicked, this, [this] { close(); });
  connect(link, &QPushButton::clicked, this, [this] { Label5Click(); });

  // Must come after the widgets exist, as it fills the boxes, the list and the total.
  FormCreate();
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());
}

// For the folder "/home/u/setup" and the name "My Project" this gives "/home/u/setup/My
// Project.txt". The name is not checked here; EditProjectChange does that before it renames.
std::string TFormCreating::projectFile(const std::string& name) const {
  return folder_ + "/" + name + ".txt";
}

void TFormCreating::FormCreate() {
  const QString folder = QString::fromStdString(folder_);
  editFolder_->setText(folder);
  editImage_->setText(folder);
  editSmall_->setText(folder);
  const std::string file = projectFile(text(editProject_));
  if (pathExists(file)) {
    loadProject(file); // refreshes the total, telling once of each file it cannot open
    return;
  }
  std::ofstream(file, std::ios::binary); // an unwritable folder just leaves no file
  refreshTotal();
}

// Runs at each change of the text, so typing a name renames the file step by step. previousName_
// advances just when a rename succeeds, and so keeps naming the file on disk while the box passes
// through refused names.
void TFormCreating::EditProjectChange() {
  // While a project is loading, the new text names a file that is there already; renaming the
  // former project to it would be wrong.
  if (loading_) return;
  const std::string name = text(editProject_);
  // Refuses a name that is not a plain file name, so that the rename cannot leave the builder's
  // folder.
  if (!isPlainFileName(name + ".txt")) return;
  // A project of the new name is never overwritten: the rename fails and nothing else happens.
  if (renameat2(AT_FDCWD, projectFile(previousName_).c_str(), AT_FDCWD, projectFile(name).c_str(),
                RENAME_NOREPLACE) == 0)
    previousName_ = name;
}

// Reads the whole file before touching the form, so a file that cannot be loaded gives a message
// and leaves the boxes as they were. Inside, the free function needs its namespace spelled out,
// because the member of the same name hides it.
void TFormCreating::loadProject(const std::string& file) {
  std::string error;
  const std::optional<TInstallScript> project = installer::loadProject(file, error);
  if (!project) {
    dialogs_.message(MessageKind::Error, error, ButtonSet::Ok);
    return;
  }
  const auto set = [](QLineEdit* e, const std::string& v) {
    e->setText(QString::fromStdString(v));
  };
  // The project box names the file just loaded (whatever its "Project=" line says), so that
  // Compile and the next rename act on that file and never on another project's.
  loading_ = true;
  set(editProject_, std::filesystem::path(file).stem().string());
  loading_ = false;
  // Moved along by hand, since the guarded EditProjectChange did not do it. Otherwise the next
  // edit would rename the project that was open before.
  previousName_ = text(editProject_);
  set(editFolder_, project->Folder);
  set(editProduct_, project->Product);
  set(editVersion_, project->Version);
  set(editManuf_, project->Manuf);
  // The list and paths_ must be emptied together and before the insertion, which appends and would
  // skip names left over from the former project.
  list_->clear();
  paths_.clear();
  insertFiles(project->Files);
  set(editShortCut_, project->ShortCut);
  checkStart_->setChecked(project->Start);
  checkDesktop_->setChecked(project->Desktop);
  checkQuick_->setChecked(project->Startup);
  set(editIcon_, project->Icon);
  setPreview(previewIcon_, project->Icon);
  set(editImage_, project->ImageSetup);
  setPreview(previewBig_, project->ImageSetup);
  set(editSmall_, project->ImageSmall);
  setPreview(previewSmall_, project->ImageSmall);
  set(editLicense_, project->License);
  set(editDestination_, project->Destination);
  set(editGuid_, project->GUID);
  set(editFormat_, project->Format);
}

// Row i of the list shows the base name of paths_[i], so both grow in the same step. Names are
// compared without their folders: after "/a/readme.txt", the path "/b/readme.txt" is skipped, even
// within one call. The comparison is case-sensitive.
void TFormCreating::insertFiles(const std::vector<std::string>& paths) {
  QFileIconProvider icons;
  for (const std::string& path : paths) {
    const std::string name = baseName(path);
    bool listed = false;
    for (const std::string& p : paths_) listed |= baseName(p) == name;
    if (listed) continue;
    const QFileInfo info(QString::fromStdString(path));
    list_->addItem(new QListWidgetItem(icons.icon(info), QString::fromStdString(name)));
    paths_.push_back(path);
  }
  refreshTotal();
}

// Opens each file to learn its size, so the total follows what is on disk now and not what was
// there at insertion. A file that cannot be opened is reported and adds nothing, but stays in the
// list.
void TFormCreating::refreshTotal() {
  int64_t total = 0;
  for (const std::string& path : paths_) {
    uint64_t size = 0;
    std::string error;
    if (!openForReading(path, size, error)) {
      dialogs_.message(MessageKind::Error, error, ButtonSet::Ok);
      continue;
    }
    total += int64_t(size);
  }
  total_->setText(QString::fromStdString("Total: " + FormatSize(total)));
}

// A file that is missing or is no picture gives a null pixmap, which empties the preview instead
// of leaving the former picture there.
void TFormCreating::setPreview(QLabel* preview, const std::string& file) {
  const QPixmap pixmap(QString::fromStdString(file));
  preview->setPixmap(pixmap);
}

// Cancelling changes nothing. Otherwise the old file list goes first, so a failed load does not
// leave it standing under the new name. Setting the name box runs EditProjectChange at once, and a
// project file that already has that name makes its rename fail, so it is loaded untouched. The
// name loses just its last extension: "my.app.txt" gives "my.app".
void TFormCreating::ButProjectClick() {
  const std::optional<std::string> chosen = dialogs_.openFile("Text|*.txt");
  if (!chosen) return;
  list_->clear();
  paths_.clear();
  refreshTotal();
  // Only the chosen file's name counts: projects live in the builder's folder.
  editProject_->setText(QFileInfo(QString::fromStdString(*chosen)).completeBaseName());
  loadProject(projectFile(text(editProject_)));
  // The loaded project is the one later names rename, also when the rename above found its file.
  previousName_ = text(editProject_);
}

void TFormCreating::ButFolderClick() {
  if (const auto chosen = dialogs_.chooseFolder("Choose Project Folder"))
    editFolder_->setText(QString::fromStdString(*chosen));
}

void TFormCreating::ButInsertClick() {
  // A cancelled dialog gives an empty list, and the insertion then just refreshes the total.
  const QStringList chosen = QFileDialog::getOpenFileNames(this, {}, {}, "All (*)");
  std::vector<std::string> paths;
  for (const QString& f : chosen) paths.push_back(f.toStdString());
  insertFiles(paths);
}

void TFormCreating::ButDeleteClick() {
  if (list_->count() == 0) return;
  // Goes from the last row to the first, because removing a row shifts the ones below it. With
  // rows 1 and 2 selected, taking 2 first leaves row 1 where it was.
  for (int row = list_->count() - 1; row >= 0; --row) {
    if (!list_->item(row)->isSelected()) continue;
    // takeItem gives up the list's ownership of the item, so it must be deleted here; the path at
    // the same index goes with it to keep both in step.
    delete list_->takeItem(row);
    paths_.erase(paths_.begin() + row);
  }
  refreshTotal();
}

void TFormCreating::ButShortCutClick() {
  if (const auto chosen = dialogs_.openFile("Programs|*"))
    editShortCut_->setText(QString::fromStdString(*chosen));
}

void TFormCreating::ButImageBigClick() {
  if (const auto chosen = dialogs_.openPicture("")) {
    editImage_->setText(QString::fromStdString(*chosen));
    setPreview(previewBig_, *chosen);
  }
}

void TFormCreating::ButImageSmallClick() {
  if (const auto chosen = dialogs_.openPicture("")) {
    editSmall_->setText(QString::fromStdString(*chosen));
    setPreview(previewSmall_, *chosen);
  }
}

void TFormCreating::Button3Click() {
  // Just the path is stored in the box; the licence text is not read at this point.
  if (const auto chosen = dialogs_.openFile("Texto|*.txt|Rich Text File|*.rtf"))
    editLicense_->setText(QString::fromStdString(*chosen));
}

void TFormCreating::Button4Click() {
  editGuid_->setText(QString::fromStdString(NewGuidText()));
}

void TFormCreating::ButIconClick() {
  if (const auto chosen = dialogs_.openFile("Icons (*.png *.svg *.xpm)|*.png;*.svg;*.xpm")) {
    editIcon_->setText(QString::fromStdString(*chosen));
    setPreview(previewIcon_, *chosen);
  }
}

// Takes the values from the boxes as they stand, without checking them. Size has no box, so it
// stays empty here. The files come from paths_, since the list shows base names alone.
TInstallScript TFormCreating::script() const {
  TInstallScript s;
  s.Project = text(editProject_);
  s.Folder = text(editFolder_);
  s.Product = text(editProduct_);
  s.Version = text(editVersion_);
  s.Manuf = text(editManuf_);
  s.Files = paths_;
  s.ShortCut = text(editShortCut_);
  s.Start = checkStart_->isChecked();
  s.Desktop = checkDesktop_->isChecked();
  s.Startup = checkQuick_->isChecked();
  s.Icon = text(editIcon_);
  s.ImageSetup = text(editImage_);
  s.ImageSmall = text(editSmall_);
  s.License = text(editLicense_);
  s.Destination = text(editDestination_);
  s.GUID = text(editGuid_);
  s.Format = text(editFormat_);
  return s;
}

void TFormCreating::ButCompileClick() {
  TInstallScript project = script();
  // The project is passed as a local variable because its GUID is read back afterwards. The box
  // takes that value even when compiling failed, so the next attempt starts from the same GUID.
  const CompileResult result = compileProject(image_, project, projectFile(project.Project));
  editGuid_->setText(QString::fromStdString(project.GUID));
  if (!result.ok) {
    // The kind of failure is told by the message text, so this test depends on compileProject
    // returning this very constant. A wrong format is shown as an error and sends the user to the
    // box to correct; other failures are warnings.
    const bool format = result.message == kWrongFormatMessage;
    dialogs_.message(format ? MessageKind::Error : MessageKind::Warning, result.message,
                     ButtonSet::Ok);
    if (format) editFormat_->setFocus();
    return;
  }
  // Warnings do not stop a successful compile; they are shown one by one before the closing
  // message.
  for (const std::string& w : result.warnings)
    dialogs_.message(MessageKind::Warning, w, ButtonSet::Ok);
  dialogs_.message(MessageKind::Information, result.message, ButtonSet::Ok);
}

void TFormCreating::Label5Click() {
  dialogs_.openUrl(kMakerPage);
}

} // namespace kerovan::installer
