#include "installer/setup/install_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStackedWidget>
#include <QTextEdit>
#include <QThread>
#include <utility>

#include "installer/format_size.h"

namespace kerovan::installer {

namespace {

// The pages end at kStripTop; the 50 pixels below it hold the dividing line and the buttons.
constexpr int kWidth = 528, kHeight = 376, kStripTop = 326;

QTextEdit* richText(QWidget* parent, const std::string& html, const QRect& where) {
  auto* text = new QTextEdit(parent);
  text->setReadOnly(true);
  text->setFrameShape(QFrame::NoFrame);
  text->setHtml(QString::fromStdString(html));
  text->setGeometry(where);
  return text;
}

// A null image leaves an empty label in place, so a package without pictures keeps the same page
// layout. Other images are stretched to the rectangle without regard to their proportions.
QLabel* picture(QWidget* parent, const QImage& image, const QRect& where) {
  auto* label = new QLabel(parent);
  label->setGeometry(where);
  if (!image.isNull())
    label->setPixmap(QPixmap::fromImage(
        image.scaled(where.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)));
  return label;
}

// The picture kind a script path names, by its extension (case-sensitive, as the builder stores
// it): "jpg", "bmp", "wmf", "ico" or empty.
std::string kindOf(const std::string& path) {
  // Looks for the last dot in the whole path. With "/a.b/logo" the extension becomes ".b/logo",
  // which matches no kind, so the result is empty.
  const size_t dot = path.rfind('.');
  const std::string ext = dot == std::string::npos ? "" : path.substr(dot);
  if (ext == ".jpg" || ext == ".jpeg") return "jpg";
  if (ext == ".bmp") return "bmp";
  if (ext == ".wmf" || ext == ".emf") return "wmf";
  if (ext == ".ico") return "ico";
  return {};
}

} // namespace

TFormInstall::TFormInstall(const SelfImage& image, TPackageInfo package, bool uninstaller,
                           std::string self, TXdgDirs dirs, Dialogs& dialogs)
    : image_(image), package_(std::move(package)), uninstaller_(uninstaller),
      self_(std::move(self)), dirs_(std::move(dirs)), dialogs_(dialogs),
      wizard_(uninstaller, !package_.licence.empty()) {
  const TInstallScript& s = package_.script;
  texts_ = wizardTexts(s, uninstaller, FormatSize(int64_t(requiredSpace(image_))));
  destination_ = uninstaller ? self_.substr(0, self_.rfind('/') + 1)
                             : resolveDestination(s.Destination, dirs_.home, dirs_.home);
  big_ = entryPicture(kindOf(s.ImageSetup), 0);
  small_ = entryPicture(kindOf(s.ImageSmall), 1);

  setWindowTitle(QString::fromStdString(texts_.title));
  setFixedSize(kWidth, kHeight);
  pages_ = new QStackedWidget(this);
  pages_->setGeometry(0, 0, kWidth, kStripTop);
  pages_->setAutoFillBackground(true);
  QPalette white = pages_->palette();
  white.setColor(QPalette::Window, Qt::white);
  pages_->setPalette(white);

  welcome_ = bigPage("Panel1", texts_.welcome);

  destinationPage_ = smallPage("Panel2", texts_.destinationHeader, texts_.destinationBody, 190);
  editFolder_ = new QLineEdit(destinationPage_);
  editFolder_->setObjectName("EditFolder");
  editFolder_->setReadOnly(true); // only "Browser" changes the destination
  editFolder_->setGeometry(20, 270, 400, 24);
  auto* browse = new QPushButton("Browser", destinationPage_);
  browse->setObjectName("ButBrowser");
  browse->setGeometry(430, 269, 80, 26);
  connect(browse, &QPushButton::clicked, this, [this] { ButBrowserClick(); });

  licence_ = smallPage("Panel3", texts_.licenceHeader, texts_.licenceBody, 24);
  auto* licenceText = richText(licence_, licenceHtml(package_.licence), {20, 95, 488, 170});
  licenceText->setFrameShape(QFrame::StyledPanel);
  accept_ = new QRadioButton("I accept the agreement.", licence_);
  accept_->setObjectName("RadioButton1");
  accept_->setGeometry(20, 270, 300, 22);
  auto* refuse = new QRadioButton("I do not accept the agreement.", licence_);
  refuse->setObjectName("RadioButton2");
  refuse->setGeometry(20, 294, 300, 22);
  refuse->setChecked(true);

  ready_ = smallPage("Panel4", texts_.readyHeader, texts_.readyBody, 40);
  summary_ = richText(ready_, "", {20, 115, 488, 200});
  summary_->setFrameShape(QFrame::StyledPanel);

  progress_ = smallPage("Panel5", texts_.progressHeader, texts_.progressBody, 40);
  status_ =
      new QLabel(uninstaller ? "         Deleting files..." : "Extracting files...", progress_);
  status_->setGeometry(20, 120, 488, 22);
  fileLine_ = new QLabel(progress_);
  fileLine_->setGeometry(20, 145, 488, 22);
  progressBar_ = new QProgressBar(progress_);
  progressBar_->setObjectName("ProgressBar1");
  progressBar_->setGeometry(20, 180, 488, 20);
  progressBar_->setMaximum(int(std::min<size_t>(s.Files.size(), kMaxPackageFiles)));
  progressBar_->setValue(0);

  finish_ = bigPage("Panel6", texts_.finish);
  auto* execute = new QCheckBox("Execute application.", finish_);
  execute->setObjectName("CheckExecute");
  execute->setGeometry(175, 290, 300, 22);
  execute->setEnabled(false);

  uninstallPage_ = bigPage("PanelUninstall", texts_.uninstall);

  auto* line = new QFrame(this);
  line->setFrameShape(QFrame::HLine);
  line->setGeometry(0, kStripTop, kWidth, 2);
  back_ = new QPushButton("< Back", this);
  back_->setObjectName("ButBack");
  back_->setGeometry(270, 338, 75, 26);
  next_ = new QPushButton("Next >", this);
  next_->setObjectName("ButNext");
  next_->setGeometry(350, 338, 75, 26);
  next_->setDefault(true);
  cancel_ = new QPushButton("Cancel", this);
  cancel_->setObjectName("ButCancel");
  cancel_->setGeometry(440, 338, 75, 26);
  connect(back_, &QPushButton::clicked, this, [this] { ButBackClick(); });
  connect(next_, &QPushButton::clicked, this, [this] { ButNextClick(); });
  connect(cancel_, &QPushButton::clicked, this, [this] { ButCancelClick(); });

  refreshSummary();
  showPage();
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());
}

// No kind, no such entry and bytes that cannot be decoded all end in a null image, which picture()
// turns into an empty label. A broken picture therefore does not stop the installation.
QImage TFormInstall::entryPicture(const std::string& kind, int n) const {
  if (kind.empty()) return {};
  const std::optional<std::string> bytes = image_.ReadEntry(kind + std::to_string(n));
  if (!bytes) return {};
  return QImage::fromData(reinterpret_cast<const uchar*>(bytes->data()), int(bytes->size()));
}

QWidget* TFormInstall::bigPage(const char* name, const std::string& html) {
  auto* page = new QWidget;
  page->setObjectName(name);
  picture(page, big_, {0, 0, 160, kStripTop});
  richText(page, html, {165, 0, kWidth - 165, kStripTop});
  // The page is made without a parent; addWidget hands it to the stack, which then owns it.
  pages_->addWidget(page);
  return page;
}

// bodyHeight leaves room for the page's own controls. The body starts at 68, so the destination
// page's 190 ends at 258, above the folder box at 270, and the licence page's 24 ends at 92, above
// the text at 95.
QWidget* TFormInstall::smallPage(const char* name, const std::string& headerHtml,
                                 const std::string& bodyHtml, int bodyHeight) {
  auto* page = new QWidget;
  page->setObjectName(name);
  picture(page, small_, {0, 0, 64, 63});
  richText(page, headerHtml, {70, 0, kWidth - 70, 63});
  auto* rule = new QFrame(page);
  rule->setFrameShape(QFrame::HLine);
  rule->setGeometry(0, 64, kWidth, 2);
  richText(page, bodyHtml, {10, 68, kWidth - 20, bodyHeight});
  pages_->addWidget(page);
  return page;
}

void TFormInstall::setDestination(const std::string& folder) {
  destination_ = folder;
  refreshSummary();
}

// Both displays are refreshed from destination_ together, so the folder the user reads on either
// page is the one that will be used.
void TFormInstall::refreshSummary() {
  editFolder_->setText(QString::fromStdString(destination_));
  summary_->setPlainText(QString::fromStdString(readySummary(package_.script, destination_)));
}

// Takes everything from wizard_ and changes nothing in it, so it can be called again after any
// step.
void TFormInstall::showPage() {
  QWidget* page = nullptr;
  switch (wizard_.page()) {
  case WizardPage::Welcome:
    page = welcome_;
    break;
  case WizardPage::Destination:
    page = destinationPage_;
    break;
  case WizardPage::Licence:
    page = licence_;
    break;
  case WizardPage::Ready:
    page = ready_;
    break;
  case WizardPage::Progress:
    page = progress_;
    break;
  case WizardPage::Finish:
    page = finish_;
    break;
  case WizardPage::Uninstall:
    page = uninstallPage_;
    break;
  }
  pages_->setCurrentWidget(page);
  next_->setText(QString::fromStdString(wizard_.nextCaption()));
  back_->setVisible(wizard_.backVisible());
  cancel_->setVisible(wizard_.cancelVisible());
  // Keeps a second installation from being started while one is running; showing any other page
  // enables the button again.
  next_->setEnabled(wizard_.page() != WizardPage::Progress);
}

// The state of the licence button is passed on each page, and wizard_ decides whether it matters.
// Answering No to the question about leaving keeps the current page.
void TFormInstall::ButNextClick() {
  switch (wizard_.next(accept_->isChecked())) {
  case WizardStep::Show:
    showPage();
    break;
  case WizardStep::AskToExit:
    if (dialogs_.message(MessageKind::Information, kExitQuestion, ButtonSet::YesNo) == Answer::Yes)
      close();
    break;
  case WizardStep::Install:
    install();
    break;
  case WizardStep::Uninstall:
    uninstall();
    break;
  case WizardStep::Close:
    close();
    break;
  }
}

void TFormInstall::ButBackClick() {
  wizard_.back();
  showPage();
}

void TFormInstall::ButCancelClick() {
  // The uninstaller closes without asking; the test comes first, so the question is not shown in
  // that mode.
  if (uninstaller_ ||
      dialogs_.message(MessageKind::Information, kExitQuestion, ButtonSet::YesNo) == Answer::Yes)
    close();
}

void TFormInstall::ButBrowserClick() {
  const std::optional<std::string> chosen = dialogs_.chooseFolder("Choose Project Folder");
  if (!chosen) return;
  // The package's project name becomes a folder inside the chosen one, never a way out of it.
  const std::string& project = package_.script.Project;
  // With "/home/u/apps" chosen and the project "Editor", "/home/u/apps/Editor" is resolved. An
  // empty result leaves the former destination standing.
  const std::string folder = resolveDestination(
      isPlainFileName(project) ? *chosen + "/" + project : *chosen, dirs_.home, dirs_.home);
  if (!folder.empty()) setDestination(folder);
}

// Works through the package while the window waits. User input is left out of the repainting, so a
// click cannot start a second step in the middle of this one.
void TFormInstall::install() {
  showPage();
  const auto repaint = [] { QApplication::processEvents(QEventLoop::ExcludeUserInputEvents); };
  repaint();
  InstallEvents events;
  events.mayReplace = [this](const std::vector<std::string>& existing) {
    std::string text = "These files are already in the destination folder:\n";
    // Names at most ten files to keep the dialog small: with 12 existing files it lists ten and
    // then "...".
    for (size_t i = 0; i < existing.size() && i < 10; ++i) text += existing[i] + "\n";
    if (existing.size() > 10) text += "...\n";
    text += "\nReplace them?";
    return dialogs_.message(MessageKind::Confirmation, text, ButtonSet::YesNo) == Answer::Yes;
  };
  // Captures local variables by reference, which holds because events does not outlive this
  // function. The repaint is needed for each file, as the event loop does not run in between.
  events.fileWritten = [&](int done, int, const std::string& path) {
    progressBar_->setValue(done);
    fileLine_->setText(QString::fromStdString(path));
    repaint();
  };
  const InstallResult result = installPackage(image_, package_, destination_, dirs_, events);
  if (!result.ok) {
    dialogs_.message(MessageKind::Error, result.message, ButtonSet::Ok);
    // Nothing of a refused package was written: the user may choose another folder and retry.
    wizard_ = TInstallWizard(false, !package_.licence.empty());
    while (wizard_.page() != WizardPage::Ready) wizard_.next(true);
    // The fresh wizard was stepped forward as if the licence had been accepted, because the user
    // had already passed that page. Showing the page also enables Next again.
    showPage();
    return;
  }
  for (const std::string& note : result.notes)
    dialogs_.message(MessageKind::Information, note, ButtonSet::Ok);
  status_->setText("         Installation completed.");
  // The pause below blocks drawing, so the closing text has to be painted before it.
  repaint();
  QThread::msleep(60);
  wizard_.installFinished();
  showPage();
}

// Asks first and tells wizard_ afterwards, so a refusal leaves the uninstall page as it was and
// the user can try again or cancel.
void TFormInstall::uninstall() {
  const std::string question = "This program will uninstall Setup " + package_.script.Product +
                               " from your hard drive.\nClick OK to continue.";
  if (dialogs_.message(MessageKind::Information, question, ButtonSet::OkCancel) != Answer::Ok)
    return;
  wizard_.uninstallStarted();
  showPage();
  QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  const UninstallResult result = uninstallPackage(package_, self_, dirs_);
  // Files that could not be deleted are reported one at a time and do not keep the window from
  // finishing.
  for (const std::string& line : result.notDeleted)
    dialogs_.message(MessageKind::Warning, line, ButtonSet::Ok);
  // The removal reports no progress to this window, so the bar goes to its end in one step.
  progressBar_->setValue(progressBar_->maximum());
  QThread::msleep(75);
  dialogs_.message(result.ok ? MessageKind::Information : MessageKind::Warning, result.message,
                   ButtonSet::Ok);
  // Closes after a failure too; the result has been shown by then and there is no further page to
  // go to.
  close();
}

} // namespace kerovan::installer
