#include "installer/wizard.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "installer/files.h"

namespace kerovan::installer {

const char* const kExitQuestion =
    "Setup is not complete. If you exit now, the program will not be installed.\n\n"
    "You may run Setup again at another time to complete the installation.\n\nExit Setup?";

// Both flags are fixed here, so next() and back() agree on whether the licence page is part of the
// path.
TInstallWizard::TInstallWizard(bool uninstaller, bool hasLicence)
    : uninstaller_(uninstaller), hasLicence_(hasLicence),
      page_(uninstaller ? WizardPage::Uninstall : WizardPage::Welcome) {}

// licenceAccepted is read on the licence page only; on other pages its value doesn't matter.
WizardStep TInstallWizard::next(bool licenceAccepted) {
  switch (page_) {
  case WizardPage::Welcome:
    page_ = WizardPage::Destination;
    return WizardStep::Show;
  case WizardPage::Destination:
    page_ = hasLicence_ ? WizardPage::Licence : WizardPage::Ready;
    return WizardStep::Show;
  case WizardPage::Licence:
    // The page stays as it is, so a user who decides not to exit is still at the licence.
    if (!licenceAccepted) return WizardStep::AskToExit;
    page_ = WizardPage::Ready;
    return WizardStep::Show;
  case WizardPage::Ready:
    // Moves on before the work starts, so the caller can show the progress page while it installs.
    // Only installFinished() leads on from there.
    page_ = WizardPage::Progress;
    return WizardStep::Install;
  case WizardPage::Progress:
    return WizardStep::Show; // takes no input
  case WizardPage::Finish:
    return WizardStep::Close;
  case WizardPage::Uninstall:
    // The page doesn't change yet because the user may still decline; uninstallStarted() makes the
    // move.
    return WizardStep::Uninstall;
  }
  // Reached only by a value outside the enumeration.
  return WizardStep::Show;
}

// Mirrors next(): from Ready it returns to the licence page only if there is one, otherwise
// straight to the destination.
void TInstallWizard::back() {
  switch (page_) {
  case WizardPage::Destination:
    page_ = WizardPage::Welcome;
    break;
  case WizardPage::Licence:
    page_ = WizardPage::Destination;
    break;
  case WizardPage::Ready:
    page_ = hasLicence_ ? WizardPage::Licence : WizardPage::Destination;
    break;
  // Welcome has no page before it, and Progress, Finish and Uninstall allow no return, so the call
  // changes nothing there.
  default:
    break;
  }
}

// The uninstaller is tested first, so its button reads "Ok" on the progress page as well.
std::string TInstallWizard::nextCaption() const {
  if (uninstaller_) return "Ok";
  if (page_ == WizardPage::Ready) return "Install";
  if (page_ == WizardPage::Finish) return "Finish";
  return "Next >";
}

bool TInstallWizard::backVisible() const {
  return !uninstaller_ && page_ != WizardPage::Finish && page_ != WizardPage::Progress;
}

// Unlike Back, Cancel is also offered on the uninstaller's confirmation page. It goes away once
// work has started.
bool TInstallWizard::cancelVisible() const {
  return page_ != WizardPage::Finish && page_ != WizardPage::Progress;
}

// Works through the input once, so the "&" of an entity it has just written is not escaped again.
// "a<b" gives "a&lt;b", and a line feed becomes a break. The apostrophe is left alone, so
// attribute values built from the result need double quotes.
std::string htmlEscaped(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
    case '&':
      out += "&amp;";
      break;
    case '<':
      out += "&lt;";
      break;
    case '>':
      out += "&gt;";
      break;
    case '"':
      out += "&quot;";
      break;
    case '\n':
      out += "<br>";
      break;
    default:
      out += c;
    }
  }
  return out;
}

namespace {

// This and the next three helpers put their text into the markup unchanged; callers escape plain
// values beforehand and may pass tags such as <br>.
std::string heading(const std::string& text) {
  return "<p align=\"center\" style=\"font-size:13pt; font-weight:bold\">" + text + "</p>";
}
std::string paragraph(const std::string& text, int indentPt = 10) {
  return "<p style=\"margin-left:" + std::to_string(indentPt) + "pt\">" + text + "</p>";
}
std::string header(const std::string& bold, const std::string& line) {
  return "<p><b>" + bold + "</b></p>" + paragraph(line, 15);
}
std::string emptyLines(int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += "<br>";
  return out;
}

} // namespace

// Fills all the texts for either role; the flag only alters the title and the progress header.
TWizardTexts wizardTexts(const TInstallScript& s, bool uninstaller,
                         const std::string& requiredSpace) {
  // Escaped once here for use in every page below. The title takes the raw fields because it is
  // not markup: "A&B" stays "A&B" there but is "A&amp;B" in the pages.
  const std::string product = htmlEscaped(s.Product), version = htmlEscaped(s.Version);
  TWizardTexts t;
  t.title = (uninstaller ? "Uninstall - " : "Setup - ") + s.Product + " " + s.Version;
  t.welcome =
      emptyLines(2) + heading("Welcome to " + product + "<br>Setup Wizard") +
      paragraph("This will install " + product + " version " + version + " on your computer.") +
      paragraph("It is recommended that you close all other applications before<br>"
                "continuing.") +
      paragraph("Click Next to continue, or Cancel to exit Setup.");
  t.destinationHeader =
      header("Select Destination Location", "Where should " + product + " be installed?");
  t.destinationBody =
      emptyLines(1) + paragraph("Setup will install " + product + " into the following folder.") +
      paragraph("To continue, click Next. If you would like to select a different folder, click "
                "Browser.") +
      emptyLines(3) + paragraph("Free disk space required: " + htmlEscaped(requiredSpace));
  t.licenceHeader =
      header("License Agreement",
             "Please read the following License Agreement. before continuing installation.");
  t.licenceBody = paragraph("License Agreement");
  t.readyHeader = header("Ready to Install", "Setup is now ready to begin installing " + product +
                                                 " on your computer.");
  t.readyBody = paragraph("Click Install to continue with the installation, or click Back if you "
                          "want change any settings.");
  t.progressHeader = uninstaller ? header("Uninstalling", "Please wait while Setup uninstalls " +
                                                              product + " from your computer.")
                                 : header("Installing", "Please wait while Setup installs " +
                                                            product + " on your computer.");
  t.progressBody = emptyLines(1);
  t.finish = emptyLines(2) + heading("Completing the " + product + " Installer") +
             paragraph("Setup has finished installing " + product + " version " + version +
                       " on your computer.<br>The aplication may be lauched by selecting the "
                       "installed icons.") +
             paragraph("Click Finish to exit Setup.") + emptyLines(4) +
             "<p align=\"center\">Installer created with Varrek Installer Version Beta 2.0</p>";
  t.uninstall =
      emptyLines(2) + heading("Welcome to " + product + "<br>Uninstall Setup") +
      paragraph("This will uninstall " + product + " version " + version + " from your computer.") +
      paragraph("It is recommended that you close all other applications before "
                "continuing.") +
      paragraph("Click Ok to continue, or Cancel to exit Setup.");
  return t;
}

// Each shortcut keeps its own line even when off. For "/opt/x" with only Desktop set, the
// destination line is followed by two empty lines and then the desktop line.
std::string readySummary(const TInstallScript& s, const std::string& folder) {
  const std::string program = baseName(s.ShortCut);
  std::string out = "Destination Location = " + folder + "\n\n";
  out += (s.Start ? "Start Menu Folder = " + program : std::string()) + "\n";
  out += (s.Desktop ? "Desktop ShortCut = " + program : std::string()) + "\n";
  out += s.Startup ? "Quick Lauch Bar = " + program : std::string();
  return out;
}

std::string licenceHtml(std::string_view text) {
  if (!text.starts_with("{\\rtf")) return "<pre>" + htmlEscaped(eightBitToUtf8(text)) + "</pre>";
  // One state per open group: bold, whether the group is a destination to skip, and how many
  // characters stand in for a \u character for readers that do not know it (\uc).
  struct Group {
    bool bold = false, skip = false;
    int uc = 1;
  };
  std::vector<Group> groups{Group{}};
  std::string out, run;
  bool bold = false;
  int fallback = 0;           // characters still to drop after a \u character
  uint32_t highSurrogate = 0; // the first half of a \u pair beyond U+FFFF
  const auto flush = [&] {
    if (run.empty()) return;
    out += bold ? "<b>" + htmlEscaped(run) + "</b>" : htmlEscaped(run);
    run.clear();
  };
  // `utf8` is one character; a fallback character of a \u before it is dropped instead.
  const auto emit = [&](std::string_view utf8, bool isFallback = true) {
    if (groups.back().skip) return;
    if (isFallback && fallback > 0) {
      --fallback;
      return;
    }
    if (groups.back().bold != bold) flush(), bold = groups.back().bold;
    run += utf8;
  };
  const auto emitByte = [&](unsigned char byte) { emit(windows1252Char(byte)); };
  const auto emitCode = [&](uint32_t code) {
    fallback = 0;
    emit(utf8Char(code), false);
    fallback = groups.back().uc;
  };
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '{') {
      groups.push_back(groups.back());
      fallback = 0;
      continue;
    }
    if (c == '}') {
      if (groups.size() > 1) groups.pop_back();
      fallback = 0;
      continue;
    }
    if (c == '\r' || c == '\n') continue;
    if (c != '\\') {
      emitByte(static_cast<unsigned char>(c));
      continue;
    }
    if (++i >= text.size()) break;
    const char d = text[i];
    if (d == '\\' || d == '{' || d == '}') {
      emit(std::string_view(&text[i], 1));
      continue;
    }
    if (d == '~') {
      emit("\u00A0"); // no-break space
      continue;
    }
    if (d == '_') {
      emit("\u2011"); // non-breaking hyphen
      continue;
    }
    if (d == '\'') {
      const auto hex = [&](size_t at) {
        if (at >= text.size()) return -1;
        const char h = static_cast<char>(std::tolower(static_cast<unsigned char>(text[at])));
        return h >= '0' && h <= '9' ? h - '0' : h >= 'a' && h <= 'f' ? h - 'a' + 10 : -1;
      };
      if (hex(i + 1) >= 0 && hex(i + 2) >= 0) {
        emitByte(static_cast<unsigned char>(hex(i + 1) * 16 + hex(i + 2)));
        i += 2;
      }
      continue;
    }
    if (d == '*') {
      groups.back().skip = true;
      continue;
    }
    if (!std::isalpha(static_cast<unsigned char>(d))) continue; // \- and other symbols
    size_t end = i;
    while (end < text.size() && std::isalpha(static_cast<unsigned char>(text[end]))) ++end;
    const std::string word(text.substr(i, end - i));
    std::string param;
    if (end < text.size() &&
        (text[end] == '-' || std::isdigit(static_cast<unsigned char>(text[end]))))
      param += text[end++];
    while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end])) &&
           param.size() < 12)
      param += text[end++];
    if (end < text.size() && text[end] == ' ') ++end; // the delimiting space belongs to the word
    i = end - 1;
    const long value = param.empty() || param == "-" ? 0 : std::stol(param);
    static const struct {
      const char* word;
      const char* utf8;
    } kSymbols[] = {{"lquote", "\u2018"},    {"rquote", "\u2019"},  {"ldblquote", "\u201C"},
                    {"rdblquote", "\u201D"}, {"emdash", "\u2014"},  {"endash", "\u2013"},
                    {"bullet", "\u2022"},    {"emspace", "\u2003"}, {"enspace", "\u2002"},
                    {"qmspace", "\u2005"}};
    bool symbol = false;
    for (const auto& s : kSymbols)
      if (word == s.word) {
        emit(s.utf8);
        symbol = true;
      }
    if (symbol) continue;
    if (word == "u" && !param.empty()) {
      // A signed 16-bit value: negative numbers stand for the code units above 0x7FFF.
      const uint32_t unit = uint32_t(value < 0 ? value + 65536 : value) & 0xFFFF;
      if (unit >= 0xD800 && unit <= 0xDBFF) {
        highSurrogate = unit;
        fallback = groups.back().uc;
      } else if (unit >= 0xDC00 && unit <= 0xDFFF && highSurrogate) {
        emitCode(0x10000 + ((highSurrogate - 0xD800) << 10) + (unit - 0xDC00));
        highSurrogate = 0;
      } else {
        highSurrogate = 0;
        emitCode(unit);
      }
    } else if (word == "uc") {
      groups.back().uc = int(std::clamp(value, 0L, 8L));
    } else if (word == "par" || word == "line") {
      if (!groups.back().skip) flush(), out += "<br>";
    } else if (word == "tab") {
      emit("\t");
    } else if (word == "b") {
      groups.back().bold = param != "0";
    } else if (word == "fonttbl" || word == "colortbl" || word == "stylesheet" || word == "info" ||
               word == "pict") {
      groups.back().skip = true;
    }
  }
  flush();
  return out;
}

} // namespace kerovan::installer
