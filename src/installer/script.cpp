#include "installer/script.h"

#include <charconv>
#include <utility>

namespace kerovan::installer {

namespace {

// Each key ends in its sole "=", so no key is the beginning of another and a line can match at
// most one of them. The three flags have no key here, because they are written and compared as
// whole lines.
constexpr std::string_view kProject = "Project=", kFolder = "Folder=", kProduct = "Product=",
                           kVersion = "Version=", kManuf = "Manuf=", kCount = "CountFiles=",
                           kShortCut = "ShortCut=", kIcon = "Icon=", kImageSetup = "ImageSetup=",
                           kImageSmall = "ImageSmall=", kLicense = "License=",
                           kDestination = "Destination=", kSize = "Size=", kGuid = "GUID=",
                           kFormat = "Format=";

// Reads the leading digits and ignores what follows: "12abc" gives 12. A text that starts with a
// space, a sign or a letter gives 0, and so does a number too large for size_t.
size_t parseCount(std::string_view text) {
  size_t n = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  return ec == std::errc() ? n : 0;
}

// Drops as many characters as the key has without comparing them: "Version=1.05" less the 8 of
// kVersion leaves "1.05". The length test keeps substr from throwing on a line shorter than the
// key.
std::string cut(std::string_view line, std::string_view key) {
  return std::string(line.size() > key.size() ? line.substr(key.size()) : std::string_view{});
}

} // namespace

bool isValidUtf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    const auto byte = [&](size_t at) { return static_cast<unsigned char>(text[at]); };
    const unsigned char c = byte(i);
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t length = 0;
    uint32_t code = 0, least = 0;
    if (c >= 0xC2 && c <= 0xDF)
      length = 2, code = c & 0x1F, least = 0x80;
    else if (c >= 0xE0 && c <= 0xEF)
      length = 3, code = c & 0x0F, least = 0x800;
    else if (c >= 0xF0 && c <= 0xF4)
      length = 4, code = c & 0x07, least = 0x10000;
    else
      return false;
    if (i + length > text.size()) return false;
    for (size_t k = 1; k < length; ++k) {
      if ((byte(i + k) & 0xC0) != 0x80) return false;
      code = code << 6 | (byte(i + k) & 0x3F);
    }
    // Overlong forms, UTF-16 surrogates and values past U+10FFFF are not UTF-8.
    if (code < least || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) return false;
    i += length;
  }
  return true;
}

std::string utf8Char(uint32_t code) {
  if ((code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) code = 0xFFFD;
  std::string out;
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | code >> 6);
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | code >> 12);
    out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | code >> 18);
    out += static_cast<char>(0x80 | (code >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
  return out;
}

std::string windows1252Char(unsigned char byte) {
  // 0x80..0x9F; 0 marks the five bytes the code page leaves unassigned.
  static constexpr uint16_t kHigh[32] = {
      0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
      0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
  if (byte < 0x80 || byte >= 0xA0) return utf8Char(byte);
  const uint16_t code = kHigh[byte - 0x80];
  return utf8Char(code ? code : 0xFFFD);
}

std::string eightBitToUtf8(std::string_view text) {
  if (isValidUtf8(text)) return std::string(text);
  std::string out;
  out.reserve(text.size() + text.size() / 4);
  for (char c : text) out += windows1252Char(static_cast<unsigned char>(c));
  return out;
}

std::vector<std::string_view> scriptLines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const size_t lf = text.find('\n');
    // For a last line without LF, lf is npos and substr takes the whole rest. A text that ends in
    // LF leaves nothing behind it, so "a\r\n" gives one line, not two.
    std::string_view line = text.substr(0, lf);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (lf == std::string_view::npos) break;
    text.remove_prefix(lf + 1);
  }
  return lines;
}

std::string writeScript(const TInstallScript& s) {
  std::string out;
  const auto line = [&](std::string_view key, std::string_view value) {
    out += key;
    out += value;
    out += "\r\n";
  };
  // The order of these calls is the format itself: readScriptByPosition takes the lines in the
  // same order, so a line added or moved here must be added or moved there too.
  line(kProject, s.Project);
  line(kFolder, s.Folder);
  line(kProduct, s.Product);
  line(kVersion, s.Version);
  line(kManuf, s.Manuf);
  line(kCount, std::to_string(s.Files.size()));
  // The paths have no key of their own; the count just above is what tells a reader where they
  // end.
  for (const std::string& f : s.Files) line({}, f);
  line(kShortCut, s.ShortCut);
  line(s.Start ? "start=1" : "start=0", {});
  line(s.Desktop ? "desktop=1" : "desktop=0", {});
  line(s.Startup ? "startup=1" : "startup=0", {});
  line(kIcon, s.Icon);
  line(kImageSetup, s.ImageSetup);
  line(kImageSmall, s.ImageSmall);
  line(kLicense, s.License);
  line(kDestination, s.Destination);
  line(kSize, s.Size);
  line(kGuid, s.GUID);
  line(kFormat, s.Format);
  return out;
}

TInstallScript readScriptByPosition(std::string_view text) {
  const std::vector<std::string_view> lines = scriptLines(text);
  size_t i = 0;
  const auto next = [&](std::string_view key) {
    return i < lines.size() ? cut(lines[i++], key) : std::string();
  };
  TInstallScript s;
  s.Project = next(kProject);
  s.Folder = next(kFolder);
  s.Product = next(kProduct);
  s.Version = next(kVersion);
  s.Manuf = next(kManuf);
  const size_t count = parseCount(next(kCount));
  // Stops at the end of the text as well, so a count far above the number of lines neither loops
  // on nor reads past the vector.
  for (size_t n = 0; n < count && i < lines.size(); ++n) s.Files.emplace_back(lines[i++]);
  s.ShortCut = next(kShortCut);
  // The empty key cuts nothing, so the whole line is compared; any other text, or a missing line,
  // gives false.
  s.Start = next({}) == "start=1";
  s.Desktop = next({}) == "desktop=1";
  s.Startup = next({}) == "startup=1";
  s.Icon = next(kIcon);
  s.ImageSetup = next(kImageSetup);
  s.ImageSmall = next(kImageSmall);
  s.License = next(kLicense);
  s.Destination = next(kDestination);
  s.Size = next(kSize);
  s.GUID = next(kGuid);
  s.Format = next(kFormat);
  return s;
}

TInstallScript readScriptByKey(std::string_view text) {
  const std::vector<std::string_view> lines = scriptLines(text);
  TInstallScript s;
  // The pointers lead into s, so an assignment through the table fills the result directly. The
  // count and the flags are handled apart, as they are not plain strings.
  const std::pair<std::string_view, std::string*> keys[] = {{kProject, &s.Project},
                                                            {kFolder, &s.Folder},
                                                            {kProduct, &s.Product},
                                                            {kVersion, &s.Version},
                                                            {kManuf, &s.Manuf},
                                                            {kShortCut, &s.ShortCut},
                                                            {kIcon, &s.Icon},
                                                            {kImageSetup, &s.ImageSetup},
                                                            {kImageSmall, &s.ImageSmall},
                                                            {kLicense, &s.License},
                                                            {kDestination, &s.Destination},
                                                            {kSize, &s.Size},
                                                            {kGuid, &s.GUID},
                                                            {kFormat, &s.Format}};
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    if (line.starts_with(kCount)) {
      const size_t count = parseCount(line.substr(kCount.size()));
      // A second count line replaces the earlier file list instead of adding to it.
      s.Files.clear();
      // Moving i itself past the paths is what hides them from the key search; the i + 1 test
      // keeps a too large count inside the text.
      for (size_t n = 0; n < count && i + 1 < lines.size(); ++n) s.Files.emplace_back(lines[++i]);
      continue;
    }
    if (line == "start=1") s.Start = true;
    if (line == "desktop=1") s.Desktop = true;
    if (line == "startup=1") s.Startup = true;
    for (const auto& [key, value] : keys)
      if (line.starts_with(key)) *value = std::string(line.substr(key.size()));
  }
  return s;
}

} // namespace kerovan::installer
