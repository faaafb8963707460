// A scripted sculpting session with crash recovery on, for the test that kills it at random
// moments. Usage: recovery_session DATA_FOLDER RECOVERY_BASE STEPS
//
// After every step it prints "step <step> <fingerprint>" and, after the checkpoint, "done <step>
// <generation>" (what the checkpoint handed to the writer, 0 when nothing changed; generations
// count up by one from the one "start" names); the writer prints "recorded
// <generation>" once a state is on disk; now and then the session waits for the writer and
// prints "settled <step>", as a user pausing between strokes would give it time. After the last
// step it prints "finished" and waits to be killed.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "editor/editor.h"
#include "editor/software_viewport.h"
#include "recovery_fingerprint.h"

namespace {

using namespace kerovan;

class Yes : public Dialogs {
public:
  Answer message(MessageKind, const std::string&, ButtonSet buttons) override {
    return buttons == ButtonSet::YesNo || buttons == ButtonSet::YesNoCancel ? Answer::Yes
                                                                            : Answer::Ok;
  }
  std::optional<std::string> openFile(const std::string&) override { return std::nullopt; }
  std::optional<SaveChoice> saveFile(const std::string&) override { return std::nullopt; }
  void openUrl(const std::string&) override {}
};

void line(const std::string& text) {
  // One write per line: lines from the writer's thread never interleave with these.
  const std::string out = text + "\n";
  if (::write(1, out.data(), out.size()) < 0) std::_Exit(3);
}

} // namespace

int main(int argc, char** argv) {
  if (argc != 4 && argc != 5) return 2;
  const bool strokesOnly = argc == 5 && std::string(argv[4]) == "strokes";
  Yes dialogs;
  auto scratch = SessionFolder::create();
  if (!scratch) return 2;
  Editor editor(argv[1], std::move(*scratch), dialogs);
  HeadlessViewport viewport(640, 480);
  editor.attachViewport(&viewport);
  editor.startUp();
  viewport.draw(editor);
  editor.BuildScreenGrid();
  if (!editor.enableRecovery(
          argv[2], [](uint64_t generation) { line("recorded " + std::to_string(generation)); }))
    return 2;
  line("start " + std::to_string(editor.checkpoint())); // the start-up model: nothing to keep

  auto stroke = [&](int x0, int y0, int x1, int y1) {
    editor.PanelCentroMouseMove(x0, y0);
    viewport.draw(editor);
    editor.PanelCentroMouseDown(MouseButton::Left, x0, y0);
    for (int i = 0; i <= 12; ++i) {
      editor.PanelCentroMouseMove(x0 + (x1 - x0) * i / 12, y0 + (y1 - y0) * i / 12);
      viewport.draw(editor);
    }
    editor.PanelCentroMouseUp(MouseButton::Left, x1, y1);
    viewport.draw(editor);
  };

  srand(7);
  const int steps = std::atoi(argv[3]);
  for (int step = 0; step < steps; ++step) {
    const int x = 260 + rand() % 120, y = 180 + rand() % 120;
    switch (strokesOnly ? 9 : step % 10) {
    case 0:
    case 1:
    case 2:
      editor.RadioModelClick(step % 7);
      stroke(x, y, x + 40, y + 25);
      break;
    case 3:
      if (editor.scene.current().VertexCount < 30000)
        editor.SpeedSubdivideClick();
      else
        editor.SpeedUnsubdivideClick();
      break;
    case 4:
      editor.UndoClick();
      break;
    case 5:
      editor.RedoClick();
      break;
    case 6:
      editor.CheckBox1Click(); // invert the frozen mask
      stroke(x, y, x - 30, y + 30);
      editor.SpeedUnfreezeAllClick();
      break;
    case 7:
      editor.TextureEditClick();
      editor.canvasMouseDown(MouseButton::Left, 30 + step % 600, 40);
      editor.canvasMouseMove(80 + step % 500, 120, true);
      editor.canvasMouseUp();
      editor.PaintExitClick();
      break;
    case 8:
      editor.SpeedButton6Click("step " + std::to_string(step));
      break;
    default:
      editor.RadioModelClick(0);
      stroke(x, y, x + 10, y - 35);
    }
    viewport.draw(editor);
    // The state first: the writer may have it on disk before "done" is out.
    line("step " + std::to_string(step) + " " +
         std::to_string(test::recoveryFingerprint(editor.scene, editor.TextureImage)));
    line("done " + std::to_string(step) + " " + std::to_string(editor.checkpoint()));
    if (rand() % 4 == 0) {
      editor.waitForRecoveryWrites();
      line("settled " + std::to_string(step));
    }
  }
  // Done: the session waits, as a program left open would, until it is killed.
  editor.waitForRecoveryWrites();
  line("finished");
  pause();
  return 0;
}
