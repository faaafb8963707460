// Install scripts, size texts and GUIDs.
#include <gtest/gtest.h>

#include "installer/format_size.h"
#include "installer/script.h"

using namespace kerovan::installer;

// The value is divided by 1024 per unit, rounded to two decimals, and trailing zeros are dropped.
// 32977715 / 1048576 is 31.4499998, so it shows as 31,45 where plain cutting would give 31,44;
// 1025 / 1024 is 1.00098 and shows as 1.
TEST(InstallerText, FormatSize) {
  const struct {
    int64_t bytes;
    // The decimal separator placed in the text; it does not affect the number or the choice of
    // unit.
    char separator;
    const char* text;
  } cases[] = {
      {0, '.', "0 bytes"},
      {1024, '.', "1024 bytes"}, // boundaries belong to the smaller unit
      {1025, '.', "1 KB"},
      {1536, '.', "1.5 KB"},
      {1500, '.', "1.46 KB"},
      {1048576, '.', "1024 KB"},
      {3145728, '.', "3 MB"},
      {32977715, ',', "31,45 MB"},
      {1073741824, '.', "1024 MB"},
      {1073741824 + 268435456, '.', "1.25 GB"},
      {int64_t(5) << 30, '.', "5 GB"}, // past the 32-bit range
  };
  for (const auto& c : cases) EXPECT_EQ(FormatSize(c.bytes, c.separator), c.text) << c.bytes;
}

TEST(InstallerText, NewGuidTextIsARandomVersion4GuidInRegistryForm) {
  const std::string a = NewGuidText(), b = NewGuidText();
  EXPECT_TRUE(isGuidText(a)) << a;
  EXPECT_NE(a, b);
  // Index 15 is the first digit of the third group: the brace is at 0, eight digits at 1 to 8, a
  // dash at 9, four digits at 10 to 13 and a dash at 14. That digit holds the GUID's version.
  EXPECT_EQ(a[15], '4');
  // The text must equal its own upper-case copy, so no hex digit may be in lower case. The cast
  // matters because std::toupper is undefined for negative char values.
  EXPECT_EQ(a, [&] {
    std::string upper = a;
    for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
    return upper;
  }());
  // In turn: empty, without braces, last group one digit short, a path in braces, and a G that is
  // no hex digit.
  for (const char* bad :
       {"", "0F8FAD5B-D9CB-469F-A165-70867728950E", "{0F8FAD5B-D9CB-469F-A165-70867728950}",
        "{../../../../etc/passwd-xxxxxx}", "{0F8FAD5B-D9CB-469F-A165-70867728950G}"})
    EXPECT_FALSE(isGuidText(bad)) << bad;
}

namespace {

// Desktop keeps its default, so the written script has a line for an unset flag too. The third
// file has "License=" inside its path, which must not be taken for the licence key.
TInstallScript sample() {
  TInstallScript s;
  s.Project = "My Project";
  s.Folder = "/home/a/out";
  s.Product = "My Product";
  s.Version = "1.05";
  s.Manuf = "My Company";
  s.Files = {"/home/a/bin/prog", "/home/a/data/ball.met", "/home/a/data/License=odd.txt"};
  s.ShortCut = "/home/a/bin/prog";
  s.Start = true;
  s.Startup = true;
  s.Icon = "/home/a/icon.png";
  s.ImageSetup = "/home/a/big.jpg";
  s.ImageSmall = "/home/a/small.jpg";
  s.License = "/home/a/license.rtf";
  s.Destination = "~/.local/opt/My Product/";
  s.Size = "3 MB";
  s.GUID = "{0F8FAD5B-D9CB-469F-A165-70867728950E}";
  s.Format = "*.met";
  return s;
}

} // namespace

TEST(InstallerScript, WrittenScriptsReadBackByPositionAndByKey) {
  const TInstallScript s = sample();
  const std::string text = writeScript(s);
  EXPECT_TRUE(text.starts_with("Project=My Project\r\nFolder=/home/a/out\r\n")) << text;
  // Paths follow the count bare, one a line, so only the number tells a reader where they end.
  EXPECT_NE(text.find("CountFiles=3\r\n/home/a/bin/prog\r\n"), std::string::npos);
  EXPECT_NE(text.find("start=1\r\ndesktop=0\r\nstartup=1\r\n"), std::string::npos);
  EXPECT_TRUE(text.ends_with("Format=*.met\r\n"));
  EXPECT_EQ(readScriptByPosition(text), s);
  EXPECT_EQ(readScriptByKey(text), s);
}

TEST(InstallerScript, ReadingByKey) {
  // Path lines never count as keys, keys are case-sensitive, the shortcut lines are whole lines.
  const std::string text = "Product=Real\r\nCountFiles=2\r\nProduct=Evil\r\nGUID={x}\r\n"
                           "product=lower\r\nstart=1 \r\ndesktop=1\r\nGUID=g\r\nFormat=*.met";
  const TInstallScript s = readScriptByKey(text);
  EXPECT_EQ(s.Product, "Real");
  // CountFiles=2 claims the next two lines as paths, so neither replaces the product or the GUID.
  EXPECT_EQ(s.Files, (std::vector<std::string>{"Product=Evil", "GUID={x}"}));
  // The space after "start=1 " makes the line differ from the exact text, so the flag stays off.
  EXPECT_FALSE(s.Start);
  EXPECT_TRUE(s.Desktop);
  EXPECT_EQ(s.GUID, "g");
  // The last line has no line break and must still be read.
  EXPECT_EQ(s.Format, "*.met");
}

TEST(InstallerScript, ReadingByPositionCutsKeysUnseenAndToleratesShortScripts) {
  TInstallScript s = sample();
  s.Desktop = true;
  std::string text = writeScript(s);
  text.replace(text.find("Version="), 8, "Vxxxxxx="); // the key of a position is not checked
  const TInstallScript back = readScriptByPosition(text);
  EXPECT_EQ(back.Version, "1.05");
  EXPECT_TRUE(back.Desktop);

  // The empty lines hold the positions between Folder and CountFiles. The count promises nine
  // paths but the text ends after one, so reading must stop there.
  const TInstallScript shortOne = readScriptByPosition("Project=P\r\nFolder=F\r\n\r\n\r\n\r\n"
                                                       "CountFiles=9\r\n/a\r\n");
  EXPECT_EQ(shortOne.Project, "P");
  EXPECT_EQ(shortOne.Files, std::vector<std::string>{"/a"});
  EXPECT_TRUE(shortOne.GUID.empty());
  EXPECT_FALSE(shortOne.Start); // a saved "start=0" (or none) loads unchecked
}

TEST(InstallerScript, EightBitTextBecomesUtf8) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"plain ASCII", "plain ASCII"},
      {"caf\xc3\xa9", "caf\xc3\xa9"},                         // already UTF-8: kept
      {"caf\xe9", "caf\xc3\xa9"},                             // Latin-1
      {"\x80 \x93q\x94 \x99", "\u20ac \u201cq\u201d \u2122"}, // the code page's 0x80..0x9F
      {"\x81", "\ufffd"},                                     // unassigned in the code page
      {"\xc3\xa9 and \xe9", "\u00c3\u00a9 and \u00e9"},       // one 8-bit byte makes it all 8-bit
      {"\xc0\xaf", "\u00c0\u00af"},                           // an overlong form is no UTF-8
      {"\xed\xa0\x80", "\u00ed\u00a0\u20ac"},                 // nor is a surrogate
      {"\xf4\x90\x80\x80", "\u00f4\ufffd\u20ac\u20ac"},       // nor a value past U+10FFFF
  };
  for (const auto& c : cases) {
    // One invalid sequence makes every byte a character of its own: ED A0 80 becomes U+00ED,
    // U+00A0 and U+20AC.
    EXPECT_EQ(eightBitToUtf8(c.in), c.out) << c.in;
    EXPECT_TRUE(isValidUtf8(eightBitToUtf8(c.in))) << c.in;
  }
}
