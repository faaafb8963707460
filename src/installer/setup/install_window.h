// The wizard window of a package ('A': welcome, destination, licence, ready, progress and finish
// pages) and of an uninstaller ('U': one confirmation page, then progress). Page order and texts
// come from TInstallWizard; installing and removing from the headless install steps.
#pragma once

#include <QDialog>
#include <QImage>

#include "installer/install.h"
#include "installer/wizard.h"
#include "toolkit/dialogs.h"

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class QTextEdit;

namespace kerovan::installer {

class TFormInstall : public QDialog {
public:
  // `self` is the package (or uninstaller) file the image was loaded from.
  TFormInstall(const SelfImage& image, TPackageInfo package, bool uninstaller, std::string self,
               TXdgDirs dirs, Dialogs& dialogs);

  void ButNextClick();
  void ButBackClick();
  void ButCancelClick();
  void ButBrowserClick();

  WizardPage page() const { return wizard_.page(); }
  const std::string& destination() const { return destination_; }
  // Where the next browse would land, for tests: the folder the dialog answers.
  void setDestination(const std::string& folder);

private:
  QWidget* bigPage(const char* name, const std::string& html);
  QWidget* smallPage(const char* name, const std::string& headerHtml, const std::string& bodyHtml,
                     int bodyHeight);
  QImage entryPicture(const std::string& kind, int n) const;
  void showPage();
  void refreshSummary();
  void install();
  void uninstall();

  const SelfImage& image_;
  TPackageInfo package_;
  bool uninstaller_;
  std::string self_;
  TXdgDirs dirs_;
  Dialogs& dialogs_;
  TInstallWizard wizard_;
  TWizardTexts texts_;
  std::string destination_;
  QImage big_, small_;

  QStackedWidget* pages_ = nullptr;
  QWidget *welcome_ = nullptr, *destinationPage_ = nullptr, *licence_ = nullptr, *ready_ = nullptr,
          *progress_ = nullptr, *finish_ = nullptr, *uninstallPage_ = nullptr;
  QLineEdit* editFolder_ = nullptr;
  QRadioButton* accept_ = nullptr;
  QTextEdit* summary_ = nullptr;
  QLabel *status_ = nullptr, *fileLine_ = nullptr;
  QProgressBar* progressBar_ = nullptr;
  QPushButton *back_ = nullptr, *next_ = nullptr, *cancel_ = nullptr;
};

} // namespace kerovan::installer
