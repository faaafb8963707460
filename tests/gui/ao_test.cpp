// The ambient-occlusion bake from the window: the button, the question, the darker sphere.
#include <QSlider>

#include "app/ao_panel.h"
#include "gui_support.h"

using namespace kerovan;
using namespace kerovan::gui;

// Follows one bake from the click to the screen, checking the stored vertex colours first and the
// drawn pixels second.
TEST(AmbientOcclusion, TheButtonBakesAndThePanelGoesAfterwards) {
  Window w;
  Editor& e = w.editor();
  clickIn(w.form->startPanel(), "Man Head"); // hollows to darken
  w.settle();
  // Both snapshots are copies taken before the bake, as the later checks compare against them.
  const QImage before = w.frame();
  const TCores colours = e.scene.current().Colors;
  auto* level = w.form->findChild<QSlider*>("ScrollBarLevelAO");
  ASSERT_TRUE(level);
  EXPECT_EQ(level->value(), 4);
  level->setValue(30);
  EXPECT_EQ(e.tablet.PressureDivisor, 30) << "the level and the pen sensitivity are one value";
  // Set before the click, because the question comes up while the click is handled.
  w.dialogs.answers[kMsgAmbientOcclusionQuestion] = Answer::Yes;
  clickIn(w.form->menuPanel(), "Ambient Occlusion");
  EXPECT_FALSE(w.form->aoPanel()->isVisible());
  EXPECT_FALSE(e.busy());
  int darker = 0;
  // Adds one per vertex whose red fell.
  for (size_t i = 0; i < colours.size(); ++i)
    darker += e.scene.current().Colors[i].r < colours[i].r;
  EXPECT_GT(darker, 0);
  w.settle();
  const QImage after = w.frame();
  int changed = 0;
  // Sampling every 16th pixel each way is enough to find one that darkened.
  for (int y = 0; y < after.height(); y += 16)
    for (int x = 0; x < after.width(); x += 16)
      changed += grey(after.pixel(x, y)) < grey(before.pixel(x, y));
  EXPECT_GT(changed, 0) << "the viewport shows the darker colours";
}
