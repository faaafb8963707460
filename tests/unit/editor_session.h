// The editor on the start-up sphere, drawn by the software depth buffer, with scripted answers to
// every question: the fixture of the editor's tests.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "editor/editor.h"
#include "render/camera.h"
#include "scripted_dialogs.h"
#include "sculpt/screen_grid.h"
#include "test_support.h"

namespace kerovan::test {

using Path = std::vector<std::pair<int, int>>;

// One frame of the software viewport, handed to the editor as the program's frames are.
inline void drawFrame(Editor& editor, SoftwareViewport& viewport) {
  editor.frameDrawn(viewport.draw(editor.scene, editor.camera));
}

// Hover to the first point, press there, move along the path, release at the last point; a
// frame is drawn after every event as the program does.
inline void scriptedStroke(Editor& editor, SoftwareViewport& viewport, const Path& path,
                           bool shift = false) {
  editor.PanelCentroMouseMove(path.front().first, path.front().second);
  drawFrame(editor, viewport);
  editor.PanelCentroMouseDown(MouseButton::Left, path.front().first, path.front().second, shift);
  for (auto [x, y] : path) {
    editor.PanelCentroMouseMove(x, y);
    drawFrame(editor, viewport);
  }
  editor.PanelCentroMouseUp(MouseButton::Left, path.back().first, path.back().second);
  drawFrame(editor, viewport);
}

// The program's data files (the start-up sphere) are there only when the program is built.
#ifdef KEROVAN_DATA_DIR
struct EditorSession : ::testing::Test {
  ScriptedDialogs dialogs;
  SoftwareViewport viewport{640, 480};
  std::unique_ptr<Editor> editor;
  TempDir dir;

  void SetUp() override {
    auto scratch = SessionFolder::create();
    ASSERT_TRUE(scratch);
    editor = std::make_unique<Editor>(KEROVAN_DATA_DIR, std::move(*scratch), dialogs);
    editor->attachViewport(&viewport);
    editor->startUp();
    draw();
    editor->BuildScreenGrid();
  }
  TGeosphera& mesh() { return editor->scene.current(); }
  TGeosphera& current() { return mesh(); }
  void draw() { drawFrame(*editor, viewport); }
  void stroke(const Path& path, bool shift = false) {
    scriptedStroke(*editor, viewport, path, shift);
  }
  // Every cell of the editor's screen grid against a grid built afresh for the same view (a
  // removed vertex projects off the screen); empty when they agree.
  std::string gridDifference() {
    ScreenGrid full;
    full.build(mesh(), cameraFrame(editor->camera, viewport.width(), viewport.height()),
               viewport.width(), viewport.height());
    const ScreenGrid& grid = editor->screenGrid;
    if (grid.width() != full.width() || grid.height() != full.height()) return "size";
    for (int y = 0; y < full.height(); ++y)
      for (int x = 0; x < full.width(); ++x) {
        const auto a = grid.cell(x, y), b = full.cell(x, y);
        if (!std::equal(a.begin(), a.end(), b.begin(), b.end()))
          return "cell " + std::to_string(x) + "," + std::to_string(y);
      }
    return {};
  }
};
#endif

} // namespace kerovan::test
