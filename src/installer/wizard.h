// The install wizard without its window: which page follows which, what the buttons read, and the
// rich texts of the pages (HTML of the kind every rich-text view shows).
#pragma once

#include <string>
#include <string_view>

#include "installer/script.h"

namespace kerovan::installer {

enum class WizardPage { Welcome, Destination, Licence, Ready, Progress, Finish, Uninstall };

// What a press of "Next" asks of the window.
enum class WizardStep {
  Show,      // show page()
  Install,   // run the install step on the progress page, then installFinished()
  AskToExit, // the licence was not accepted: ask the exit question
  Uninstall, // ask, then run the uninstall step on the progress page
  Close,     // end the program
};

class TInstallWizard {
public:
  TInstallWizard(bool uninstaller, bool hasLicence);

  WizardPage page() const { return page_; }
  WizardStep next(bool licenceAccepted);
  void back();
  void installFinished() { page_ = WizardPage::Finish; }
  void uninstallStarted() { page_ = WizardPage::Progress; }

  std::string nextCaption() const; // "Next >", "Install", "Finish" or "Ok"
  bool backVisible() const;
  bool cancelVisible() const;

private:
  bool uninstaller_, hasLicence_;
  WizardPage page_;
};

// The texts of the pages for the product and version of a script.
struct TWizardTexts {
  std::string welcome, destinationHeader, destinationBody, licenceHeader, licenceBody, readyHeader,
      readyBody, progressHeader, progressBody, finish, uninstall;
  std::string title; // "Setup - " or "Uninstall - " + product + " " + version
};
// `requiredSpace`: the FormatSize text the destination page shows.
TWizardTexts wizardTexts(const TInstallScript& script, bool uninstaller,
                         const std::string& requiredSpace);

// The ready page's summary: the destination, then the three shortcut lines (empty when off).
std::string readySummary(const TInstallScript& script, const std::string& folder);

// The exit question of the installer's Cancel.
extern const char* const kExitQuestion;

// A licence as rich text: RTF is turned into HTML (paragraphs, bold, escaped characters; font and
// colour tables and other destinations dropped), anything else is shown as plain text.
std::string licenceHtml(std::string_view licence);
std::string htmlEscaped(std::string_view text);

} // namespace kerovan::installer
