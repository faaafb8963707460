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

TEST(Panels, FreePlaceTakesTheNearestClearCorner) {
  const QSize area(1000, 800), size(200, 300);
  struct Case {
    const char* what;
    QPoint wanted;
    QList<QRect> obstacles;
    QPoint expected;
  };
  const Case cases[] = {
      {"clear where wanted", {700, 60}, {QRect(100, 60, 200, 300)}, {700, 60}},
      {"beside the one there, on its nearer side",
       {780, 60},
       {QRect(760, 60, 232, 300)},
       {760 - 4 - 200, 60}},
      {"below when the row is full", {400, 60}, {QRect(0, 60, 1000, 300)}, {400, 60 + 300 + 4}},
      {"pulled inside first", {950, 60}, {}, {800, 60}},
      {"nowhere free: where wanted", {100, 100}, {QRect(0, 0, 1000, 800)}, {100, 100}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(freePlace(c.wanted, size, c.obstacles, area), c.expected) << c.what;
  }
}

// Panels opened one after another each take a free place: none covers another, all stay inside,
// also after the window changes size and back; the stencil's help lines stay clear too.
TEST(Panels, PanelsOpenedTogetherDoNotCoverEachOther) {
  Window w;
  w.dialogs.answers[kMsgPaintDisabled] = Answer::Ok;
  TFormMain& f = *w.form;
  clickIn(f.startPanel(), "Cancel");
  f.brushGroup()->button(13)->click(); // "Set Stamp"
  menuItem(w, "Render", "Projection Texture");
  clickIn(f.menuPanel(), "Texture Edit");
  clickIn(f.paintPanels()->toolsPanel(), "Texture Viewer");
  const auto overlaps = [&] {
    std::vector<FloatingPanel*> open;
    for (QObject* child : w.viewport()->children())
      if (auto* panel = dynamic_cast<FloatingPanel*>(child); panel && panel->isVisible())
        open.push_back(panel);
    EXPECT_GE(open.size(), 6u);
    std::string found;
    for (size_t i = 0; i < open.size(); ++i) {
      EXPECT_TRUE(w.viewportRect().contains(open[i]->geometry()))
          << open[i]->objectName().toStdString();
      for (size_t j = i + 1; j < open.size(); ++j)
        if (open[i]->geometry().intersects(open[j]->geometry()))
          found += open[i]->objectName().toStdString() + " covers " +
                   open[j]->objectName().toStdString() + "; ";
    }
    return found;
  };
  EXPECT_EQ(overlaps(), "");
  // Those opened with the stencil shown leave its help lines readable.
  const QRect help(w.viewport()->width() - 180, 0, 180, 170);
  for (FloatingPanel* panel : {f.stampPanels()->stencilPanel(), f.paintPanels()->toolsPanel(),
                               f.paintPanels()->texturePanel()})
    EXPECT_FALSE(panel->geometry().intersects(help)) << panel->objectName().toStdString();
  // Smaller, where they cannot all be clear of each other, and back: clear again.
  const QSize maximised = w.viewport()->size();
  f.showNormal();
  f.resize(1000, 760);
  QTRY_COMPARE(f.size(), QSize(1000, 760));
  w.form->showMaximized();
  QTRY_COMPARE(w.viewport()->size(), maximised);
  w.settle();
  EXPECT_EQ(overlaps(), "");
}
