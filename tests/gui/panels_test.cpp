// Every floating panel reached by its command, hidden by its "Close", and kept whole on screen
// when the window shrinks with all of them open.
#include <QMenuBar>

#include "app/object_panels.h"
#include "app/paint_panels.h"
#include "app/screen_image_panel.h"
#include "app/stamp_panels.h"
#include "gui_support.h"

using namespace kerovan;
using namespace kerovan::gui;

TEST(Panels, EachCommandShowsItsPanelAndCloseHidesIt) {
  Window w;
  w.dialogs.answers[kMsgPaintDisabled] = Answer::Ok;
  TFormMain& f = *w.form;
  clickIn(f.startPanel(), "Cancel");
  QWidget* column = f.menuPanel();
  struct Row {
    const char* command;
    std::function<void()> run;
    FloatingPanel* panel;
    const char* close; // the caption of the button that hides it
  };
  const std::vector<Row> rows = {
      {"Add Object", [&] { clickIn(column, "Add Object"); }, f.objectPanels()->addPanel(),
       "Cancel"},
      {"Edit Object", [&] { menuItem(w, "Edit", "Edit Object"); }, f.objectPanels()->editPanel(),
       "Close"},
      {"Paint Tool", [&] { menuItem(w, "Render", "Paint Tool"); },
       f.paintPanels()->paintColorPanel(), "Close"},
      {"Texture Edit", [&] { clickIn(column, "Texture Edit"); }, f.paintPanels()->toolsPanel(),
       "Exit"},
      {"Projection Edit", [&] { menuItem(w, "Render", "Projection Texture"); },
       f.stampPanels()->stencilPanel(), "Close"},
      {"Stamp", [&] { f.brushGroup()->button(13)->click(); }, f.stampPanels()->stampPanel(),
       "Close"},
      {"Preferences", [&] { menuItem(w, "Edit", "Preferences"); }, f.configPanel(), "Close"},
      {"Image Render", [&] { menuItem(w, "Render", "Image Render"); }, f.screenImagePanel(),
       "Close"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.command);
    row.run();
    EXPECT_TRUE(row.panel->isVisible());
    EXPECT_TRUE(w.viewportRect().contains(row.panel->geometry()));
  }
  // The toggles of the texture tools.
  FloatingPanel* tools = f.paintPanels()->toolsPanel();
  clickIn(tools, "Texture Viewer");
  EXPECT_TRUE(f.paintPanels()->texturePanel()->isVisible());
  clickIn(tools, "HeightMap");
  EXPECT_TRUE(f.stampPanels()->heightmapPanel()->isVisible());

  // All of them open, the window as small as it goes: every panel stays whole inside.
  f.showNormal();
  f.resize(800, 700);
  QTRY_COMPARE(f.size(), QSize(800, 700));
  w.settle();
  for (QObject* child : w.viewport()->children()) {
    auto* panel = dynamic_cast<FloatingPanel*>(child);
    if (panel && panel->isVisible()) {
      EXPECT_TRUE(w.viewportRect().contains(panel->geometry()))
          << panel->objectName().toStdString();
    }
  }

  clickIn(tools, "HeightMap");
  EXPECT_FALSE(f.stampPanels()->heightmapPanel()->isVisible());
  clickIn(tools, "Texture Viewer");
  EXPECT_FALSE(f.paintPanels()->texturePanel()->isVisible());
  // "Edit Object" hid "Add Object"; "Texture Edit" closed "Set Paint Tools".
  EXPECT_FALSE(f.objectPanels()->addPanel()->isVisible());
  EXPECT_FALSE(f.paintPanels()->paintColorPanel()->isVisible());
  for (const Row& row : rows) {
    SCOPED_TRACE(row.command);
    if (!row.panel->isVisible()) continue;
    clickIn(row.panel, row.close);
    EXPECT_FALSE(row.panel->isVisible());
  }
}
