// What the commands that drive the editor headless share: message boxes on stderr, a failure
// that ends the command, and pixel points given on the command line.
#pragma once

#include <CLI/CLI.hpp>

#include <cstdio>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "toolkit/dialogs.h"

namespace kerovan::cli {

// Message boxes go to stderr and are answered "Ok"; nothing asks for files.
class StderrDialogs : public Dialogs {
public:
  Answer message(MessageKind kind, const std::string& text, ButtonSet) override {
    std::fprintf(stderr, "%s\n", text.c_str());
    errors += kind == MessageKind::Error;
    return Answer::Ok;
  }
  int errors = 0; // error messages shown so far
  std::optional<std::string> openFile(const std::string&) override { return std::nullopt; }
  std::optional<SaveChoice> saveFile(const std::string&) override { return std::nullopt; }
  void openUrl(const std::string&) override {}
};

[[noreturn]] inline void fail(const std::string& text) {
  std::fprintf(stderr, "%s\n", text.c_str());
  throw CLI::RuntimeError(1);
}

// "x,y x,y ..." in viewport pixels; a point that does not read whole fails with "bad `what`
// point".
inline std::vector<std::pair<int, int>> parsePoints(const std::string& text, const char* what) {
  std::vector<std::pair<int, int>> points;
  std::istringstream in(text);
  std::string item;
  while (in >> item) {
    int x = 0, y = 0;
    char comma = 0;
    std::istringstream p(item);
    if (!(p >> x >> comma >> y) || comma != ',' || !(p >> std::ws).eof())
      fail(std::string("bad ") + what + " point \"" + item + "\"");
    points.emplace_back(x, y);
  }
  return points;
}

// The viewport of a scripted session: "WxH" (1..16384 each) and the view's name.
struct ScriptedView {
  int width = 0, height = 0;
  int view = 0; // the view selector's entry: front, left, right, back
};

inline ScriptedView parseScriptedView(const std::string& size, const std::string& view) {
  ScriptedView out;
  char x = 0;
  std::istringstream sizeText(size);
  if (!(sizeText >> out.width >> x >> out.height) || x != 'x' || out.width < 1 || out.height < 1 ||
      out.width > 16384 || out.height > 16384)
    fail("bad --size \"" + size + "\" (expected WxH)");
  const char* const views[] = {"front", "left", "right", "back"};
  out.view = -1;
  for (int i = 0; i < 4; ++i)
    if (view == views[i]) out.view = i;
  if (out.view < 0) fail("bad --view \"" + view + "\"");
  return out;
}

} // namespace kerovan::cli
