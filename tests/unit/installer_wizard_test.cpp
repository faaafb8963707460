// The wizard's pages and texts, without a window.
#include <gtest/gtest.h>

#include "installer/wizard.h"

using namespace kerovan::installer;

namespace {

// Presses "Next" (N, with the licence accepted), "Next" refused (n) or "Back" (B) and returns
// the pages shown, with the next button's caption.
std::string walk(TInstallWizard& w, std::string_view keys) {
  const auto name = [](WizardPage p) {
    switch (p) {
    case WizardPage::Welcome:
      return "welcome";
    case WizardPage::Destination:
      return "destination";
    case WizardPage::Licence:
      return "licence";
    case WizardPage::Ready:
      return "ready";
    case WizardPage::Progress:
      return "progress";
    case WizardPage::Finish:
      return "finish";
    case WizardPage::Uninstall:
      return "uninstall";
    }
    return "?";
  };
  // The first page is written without a caption, since no button has been pressed yet.
  std::string out = name(w.page());
  for (char k : keys) {
    if (k == 'B') {
      w.back();
    } else {
      // Any key other than B presses the next button, and only N passes the licence as accepted.
      const WizardStep step = w.next(k == 'N');
      if (step == WizardStep::AskToExit) out += " ask";
      // The installation is reported as done at once, so the walk goes from the ready page
      // straight to the finish page and never lists the progress page.
      if (step == WizardStep::Install) w.installFinished();
      if (step == WizardStep::Close) out += " close";
      if (step == WizardStep::Uninstall) out += " uninstall";
    }
    // The page is written after the step's own word, so a refused licence reads "ask licence[Next
    // >]": the question comes up and the page stays.
    out += std::string(" ") + name(w.page()) + "[" + w.nextCaption() + "]";
  }
  return out;
}

} // namespace

// The cases cover a full installation, one without a licence page, a refused licence, Back on the
// first page, which stays there, and the uninstaller. In the last, the three words are the opening
// page, the Uninstall step and the page after it.
TEST(InstallerWizard, PagesFollowTheButtons) {
  const struct {
    bool uninstaller, licence;
    const char* keys;
    const char* pages;
  } cases[] = {
      {false, true, "NNNNN",
       "welcome destination[Next >] licence[Next >] ready[Install] finish[Finish] close "
       "finish[Finish]"},
      {false, false, "NNBB",
       "welcome destination[Next >] ready[Install] destination[Next >] welcome[Next >]"},
      {false, true, "NNnBNNB",
       "welcome destination[Next >] licence[Next >] ask licence[Next >] destination[Next >] "
       "licence[Next >] ready[Install] licence[Next >]"},
      {false, false, "B", "welcome welcome[Next >]"},
      {true, true, "N", "uninstall uninstall uninstall[Ok]"},
  };
  for (const auto& c : cases) {
    // Each case gets a new wizard, because walk leaves the page changed.
    TInstallWizard w(c.uninstaller, c.licence);
    EXPECT_EQ(walk(w, c.keys), c.pages);
  }
  // Here installFinished is called without any page having been walked; Back and Cancel must be
  // hidden after it all the same.
  TInstallWizard finished(false, false);
  finished.installFinished();
  EXPECT_FALSE(finished.backVisible());
  EXPECT_FALSE(finished.cancelVisible());
  EXPECT_FALSE(TInstallWizard(true, false).backVisible());
}

// The required size arrives as finished text and must appear unchanged. The summary names the
// shortcut by the last part of its path, so /build/bin/kerovan becomes kerovan, and it has no
// desktop line because Desktop is not set.
TEST(InstallerWizard, TextsAndSummary) {
  TInstallScript s;
  s.Product = "Kerovan";
  s.Version = "Beta 3.0";
  s.ShortCut = "/build/bin/kerovan";
  s.Start = true;
  s.Startup = true;
  const TWizardTexts t = wizardTexts(s, false, "21.76 MB");
  EXPECT_EQ(t.title, "Setup - Kerovan Beta 3.0");
  EXPECT_NE(t.welcome.find("This will install Kerovan version Beta 3.0 on your computer."),
            std::string::npos);
  EXPECT_NE(t.destinationBody.find("Free disk space required: 21.76 MB"), std::string::npos);
  EXPECT_EQ(wizardTexts(s, true, "").title, "Uninstall - Kerovan Beta 3.0");
  EXPECT_EQ(readySummary(s, "/opt/K/"), "Destination Location = /opt/K/\n\n"
                                        "Start Menu Folder = kerovan\n\nQuick Lauch Bar = kerovan");
  // Product names end up in rich text, so markup characters in them must not reach the welcome
  // text as they are.
  s.Product = "<b>A&B</b>";
  EXPECT_EQ(wizardTexts(s, false, "").welcome.find("<b>A&B"), std::string::npos);
}

TEST(InstallerWizard, LicencesBecomeRichText) {
  EXPECT_EQ(licenceHtml("{\\rtf1\\ansi{\\fonttbl{\\f0\\fswiss Arial;}}{\\colortbl;\\red0;}"
                        "\\f0\\fs20{\\b Title}\\par\\par\r\nText \\{x\\} caf\\'e9\\par}"),
            "<b>Title</b><br><br>Text {x} caf\u00e9<br>");
  EXPECT_EQ(licenceHtml("{\\rtf1 a\\b bold\\b0  plain{\\*\\generator x;}\\'zz}"),
            "a<b>bold</b> plainzz"); // a broken \' escape is dropped, its text kept
  EXPECT_EQ(licenceHtml("Plain <licence>\n"), "<pre>Plain &lt;licence&gt;<br></pre>");
}

// What Windows word processors write for the characters beyond ASCII comes out as those
// characters in UTF-8, whatever escape carried them.
TEST(InstallerWizard, LicenceCharactersAreDecodedToUtf8) {
  const struct {
    const char* rtf;
    const char* text;
  } cases[] = {
      {"{\\rtf1\\ansi caf\\'e9 na\\'EFve}", "caf\u00e9 na\u00efve"},
      {"{\\rtf1 \\'80 \\'93q\\'94 \\'96}",
       "\u20ac \u201cq\u201d \u2013"}, // the code page's 0x80..0x9F
      {"{\\rtf1 \\u8220?quoted\\u8221?}", "\u201cquoted\u201d"},
      {"{\\rtf1 \\u233\\'e9 x}", "\u00e9 x"},         // the fallback is a \' escape
      {"{\\rtf1\\uc2 \\u8364 EUx}", "\u20acx"},       // \uc2: two fallback characters
      {"{\\rtf1\\uc0 \\u8364 x}", "\u20acx"},         // none
      {"{\\rtf1 \\u-3913?}", "\uf0b7"},               // negative: above 0x7FFF
      {"{\\rtf1 \\u-10179?\\u-8704?}", "\U0001f600"}, // a surrogate pair
      {"{\\rtf1 \\ldblquote a\\rdblquote  \\lquote b\\rquote}", "\u201ca\u201d \u2018b\u2019"},
      {"{\\rtf1 a\\emdash b\\endash c\\bullet d}", "a\u2014b\u2013c\u2022d"},
      {"{\\rtf1 a\\~b\\_c\\-d}", "a\u00a0b\u2011cd"},
      {"{\\rtf1 raw \xe9}", "raw \u00e9"}, // an unescaped 8-bit byte
  };
  for (const auto& c : cases) EXPECT_EQ(licenceHtml(c.rtf), c.text) << c.rtf;
  // A plain licence in 8 bits is shown in UTF-8 too; one in UTF-8 is kept.
  EXPECT_EQ(licenceHtml("Copyright \xa9 caf\xe9"), "<pre>Copyright \u00a9 caf\u00e9</pre>");
  EXPECT_EQ(licenceHtml("Copyright \u00a9"), "<pre>Copyright \u00a9</pre>");
}
