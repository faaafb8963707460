// Objects and sketch spheres in the real window: the panels' buttons, the pointer and the wheel.
#include <QListWidget>
#include <QToolButton>
#include <QWheelEvent>

#include "app/object_panels.h"
#include "gui_support.h"
#include "scene/geometry.h"
#include "scene/scene.h"

using namespace kerovan;
using namespace kerovan::gui;

// Works on objects through the panels' buttons and scripted pointer and wheel events, then reads
// the outcome from the editor's scene and, in places, from the drawn frame. The tests open a panel
// or pick a tool first, because what a drag or a wheel notch does depends on the active tool. For
// the rotate handle, the hover comes before the press: a move over a ring sets NearestVertex to
// zero or more, and a drag from there turns the object. Vertices are copied before an action so
// that the change can be compared.
TEST(Objects, AddPlaceScaleAndDeleteWithTheMouse) {
  Window w;
  Editor& e = w.editor();
  clickIn(w.form->startPanel(), "Cancel");
  clickIn(w.form->menuPanel(), "Add Object");
  FloatingPanel* add = w.form->objectPanels()->addPanel();
  ASSERT_TRUE(add->isVisible());
  EXPECT_TRUE(w.viewportRect().contains(add->geometry()));
  clickIn(add, "Geosphere");
  EXPECT_FALSE(add->isVisible());
  ASSERT_EQ(e.scene.objects.size(), 2u);
  ASSERT_TRUE(e.placing());

  // The object follows the pointer over the sphere, then two clicks put it down.
  const QPoint over(w.viewport()->width() / 2 + 60, w.viewport()->height() / 2 - 40);
  w.move(over);
  w.waitForFrames(3);
  EXPECT_NE(e.scene.current().Offset[1], 0) << "the object did not follow the pointer";
  const QImage following = w.frame();
  QTest::mouseClick(w.viewport(), Qt::LeftButton, {}, over);
  w.waitForFrames(2);
  // EditMode follows the clicks, 1 after the first and 2 after the second, and placing is over
  // once it reaches 2.
  EXPECT_EQ(e.scene.current().EditMode, 1);
  QTest::mouseClick(w.viewport(), Qt::LeftButton, {}, over);
  w.waitForFrames(2);
  EXPECT_EQ(e.scene.current().EditMode, 2);
  EXPECT_FALSE(e.placing());
  EXPECT_TRUE(isConsistent(e.scene.current()));

  // "Edit Object" -> "Dimension", one wheel notch: 0.9 times about the centre.
  clickIn(w.form->menuPanel(), "Edit Object");
  FloatingPanel* edit = w.form->objectPanels()->editPanel();
  ASSERT_TRUE(edit->isVisible());
  EXPECT_EQ(w.form->objectPanels()->objectList()->count(), 2);
  // clickIn searches push buttons only, and the tools are QToolButtons, so they are found by their
  // text here.
  for (QToolButton* b : edit->findChildren<QToolButton*>())
    if (b->text() == "Dimension") b->click();
  ASSERT_TRUE(e.objects.ScaleTool);
  TGeosphera& o = e.scene.current();
  // These are copies, while o is a reference, so after the notch o.Vertices[3] holds the scaled
  // position and v the old one. With c.y = 1 and v.y = 2 the expected result is 1.9.
  const TGLCoord c = o.Center, v = o.Vertices[3];
  const QPointF at(over);
  QWheelEvent notch(at, w.viewport()->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  // sendEvent returns after the event has been handled, so the vertex can be read without waiting
  // for a frame.
  QApplication::sendEvent(w.viewport(), &notch);
  EXPECT_NEAR(o.Vertices[3].y, c.y + 0.9f * (v.y - c.y), 1e-3);

  clickIn(edit, "Delete");
  EXPECT_EQ(e.scene.objects.size(), 1u);
  EXPECT_EQ(w.form->objectPanels()->objectList()->count(), 1);
}

TEST(Objects, SketchSpheresMeltIntoOneMesh) {
  Window w;
  Editor& e = w.editor();
  // Captions are matched letter for letter, so the spelling has to be the button's own.
  clickIn(w.form->startPanel(), "Skech Sphere");
  w.settle();
  EXPECT_FALSE(w.form->startPanel()->isVisible());
  FloatingPanel* sketch = w.form->objectPanels()->sketchPanel();
  ASSERT_TRUE(sketch->isVisible());
  ASSERT_EQ(e.scene.objects.size(), 1u);
  const QImage blob = w.frame();

  const QPoint centre(w.viewport()->width() / 2, w.viewport()->height() / 2);
  w.move(centre);
  QTest::mousePress(w.viewport(), Qt::LeftButton, {}, centre);
  QPoint p = centre;
  // Six steps of (6, -6) end 36 pixels to the right of the centre and 36 above it.
  for (int k = 0; k < 6; ++k) w.move(p += QPoint(6, -6), Qt::LeftButton);
  QTest::mouseRelease(w.viewport(), Qt::LeftButton, {}, p);
  EXPECT_GE(e.scene.objects.size(), 3u); // mirrored pairs
  // Without the one object that was there at the start, the count must be even: 5 objects are two
  // pairs, while 4 would mean a sphere without its mirror image.
  EXPECT_EQ((e.scene.objects.size() - 1) % 2, 0u);

  clickIn(sketch, "Convert Skech");
  w.waitForFrames(2);
  ASSERT_EQ(e.scene.objects.size(), 1u);
  EXPECT_TRUE(isConsistent(e.scene.current()));
  EXPECT_NE(w.frame(), blob) << "the spheres did not change the blob";
  clickIn(sketch, "Close");
  EXPECT_FALSE(sketch->isVisible());
  EXPECT_FALSE(e.sketch.SketchMode);
}

TEST(Objects, TheRotateHandleTurnsTheObject) {
  Window w;
  Editor& e = w.editor();
  clickIn(w.form->startPanel(), "Cancel");
  clickIn(w.form->menuPanel(), "Edit Object");
  FloatingPanel* edit = w.form->objectPanels()->editPanel();
  for (QToolButton* b : edit->findChildren<QToolButton*>())
    if (b->text() == "Rotate") b->click();
  ASSERT_TRUE(e.objects.RotateTool);
  w.waitForFrames(2);
  // Down the middle of the viewport until the pointer is over a ring of the handle.
  const int x = w.viewport()->width() / 2 + 3;
  // Stays at -1 when the scan finds nothing, which the assertion after the loop turns into a
  // failure.
  QPoint ring(-1, -1);
  // Covers the middle half of the height in steps of 3 pixels: 200 up to 599 in a viewport 800
  // high. Each step is a real move, since the hover is what updates NearestVertex.
  for (int y = w.viewport()->height() / 4; y < 3 * w.viewport()->height() / 4; y += 3) {
    w.move(QPoint(x, y));
    if (e.stroke.NearestVertex >= 0) {
      ring = QPoint(x, y);
      break;
    }
  }
  ASSERT_GE(ring.y(), 0) << "no ring of the handle under the pointer";
  EXPECT_EQ(w.viewport()->cursor().shape(), Qt::BitmapCursor); // the ROTATE cursor
  const Tvertices before = e.scene.current().Vertices;
  QTest::mousePress(w.viewport(), Qt::LeftButton, {}, ring);
  w.move(ring + QPoint(-10, -10), Qt::LeftButton);
  QTest::mouseRelease(w.viewport(), Qt::LeftButton, {}, ring + QPoint(-10, -10));
  EXPECT_NE(e.scene.current().Vertices, before);
  EXPECT_TRUE(isConsistent(e.scene.current()));
  EXPECT_EQ(e.scene.UndoCounter, 3); // a turn of the handle takes no stroke snapshot
}

// The rings are thin: the pointer takes one a few pixels off it, the ring it would turn lights up,
// and a drag from there turns the object. Farther off, nothing is taken.
TEST(Objects, ARingIsTakenNearItAndLightsUp) {
  Window w;
  Editor& e = w.editor();
  clickIn(w.form->startPanel(), "Cancel");
  clickIn(w.form->menuPanel(), "Edit Object");
  for (QToolButton* b : w.form->objectPanels()->editPanel()->findChildren<QToolButton*>())
    if (b->text() == "Rotate") b->click();
  ASSERT_TRUE(e.objects.RotateTool);
  w.waitForFrames(2);
  // Pixels are compared for equality, so both values must match the drawn colours exactly.
  const QRgb ringColour = qRgb(210, 170, 60), lit = qRgb(255, 96, 32);
  const auto count = [](const QImage& frame, QRgb colour) {
    int n = 0;
    // Looks at every second pixel both ways, about a quarter of the frame, so the limit of 50 used
    // below stands for roughly 200 real pixels.
    for (int y = 0; y < frame.height(); y += 2)
      for (int x = 0; x < frame.width(); x += 2) n += frame.pixel(x, y) == colour;
    return n;
  };
  // The top edge of a ring, down the middle of the viewport.
  QImage frame = w.frame();
  ASSERT_EQ(count(frame, lit), 0);
  const int x = w.viewport()->width() / 2 + 3;
  int edge = -1;
  for (int y = frame.height() / 8; y < frame.height() / 2 && edge < 0; ++y)
    if (frame.pixel(x, y) == ringColour) edge = y;
  // Fails for -1 as well, and leaves room above the edge for the farthest case, 14 pixels off plus
  // the one-pixel approach.
  ASSERT_GT(edge, 20) << "no ring down the middle";
  // Had the scan started inside a ring, edge would be its first row and not the ring's border;
  // ring colour just above it gives that away.
  for (int y = edge - 12; y < edge; ++y) ASSERT_NE(frame.pixel(x, y), ringColour);

  struct Case {
    int off;
    bool taken;
  };
  // The misses come first because they must leave the object as it is, so the edge found above
  // still holds for the next case. A taken ring turns the object and ends the loop.
  for (const Case c : {Case{14, false}, Case{9, false}, Case{4, true}}) {
    SCOPED_TRACE(c.off);
    const QPoint at(x, edge - c.off);
    w.move(at + QPoint(0, -1));
    w.move(at);
    w.waitForFrames(2);
    EXPECT_EQ(e.stroke.NearestVertex >= 0, c.taken);
    EXPECT_EQ(count(w.frame(), lit) > 50, c.taken) << "the ring under the pointer lights up";
    const Tvertices before = e.scene.current().Vertices;
    // The drag is made for the misses too, to show that it leaves the vertices alone when no ring
    // was taken.
    QTest::mousePress(w.viewport(), Qt::LeftButton, {}, at);
    w.move(at + QPoint(-12, -12), Qt::LeftButton);
    w.move(at + QPoint(-24, -24), Qt::LeftButton);
    QTest::mouseRelease(w.viewport(), Qt::LeftButton, {}, at + QPoint(-24, -24));
    EXPECT_EQ(e.scene.current().Vertices != before, c.taken) << "the drag turns the object";
    if (c.taken) return; // turned: the rings stand elsewhere now
  }
}
