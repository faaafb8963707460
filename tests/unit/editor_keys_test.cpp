// Keys and the pen through the editor: control actions before brush keys, the stencil actions
// tied to their mouse button, rebinding in the "Configuration" panel, the radius mode of the wheel
// and the arrows, and the pen's pressure as intensity.
#ifdef KEROVAN_DATA_DIR
#include <initializer_list>
#include <set>

#include "editor_session.h"

using namespace kerovan;
using namespace kerovan::test;

namespace {

// Sends key presses, mouse buttons and pen packets to the editor and checks which action answers
// them. A press is a single key-down event with a predicate telling which keys are held, so a
// chord is just a larger set. The editor tries control actions first, then brush keys, and keeps
// modes such as the radius mode between presses. Tests therefore depend on the order of their
// presses, and many start from a brush other than the expected one so that a press with no effect
// would show.
constexpr int32_t kCtrl = 17, kSpace = 32, kF5 = 116;

// Finds a key's position in the list, which is what the configuration selectors hold. An unknown
// name records a failure and returns 0, so the test carries on with the first entry.
int32_t entry(const char* name) {
  for (int i = 0; i < kKeyListSize; ++i)
    if (std::string(kKeyList[static_cast<size_t>(i)]) == name) return i;
  ADD_FAILURE() << name;
  return 0;
}

struct KeyFixture : EditorSession {
  void press(std::initializer_list<int32_t> keys) {
    const std::set<int32_t> down(keys);
    editor->FormKeyDown([&](int32_t code) { return down.count(code) > 0; });
  }
};

} // namespace

TEST_F(KeyFixture, RedoChordsRedoAndDoNotUndo) {
  // Goes through mesh() on every call, so it reads the vertex as it stands after each undo or
  // redo.
  const auto z = [&] { return mesh().Vertices[0].z; };
  const float start = z();
  const int32_t at = 0;
  for (float lift : {1.0f, 2.0f}) { // two edits, each with its snapshot
    // The snapshot must come before the edit, as it holds the state that Undo returns to. The loop
    // leaves three states to step through: start, start + 1 and start + 2.
    editor->undo.takeSnapshot(editor->scene);
    mesh().Vertices[static_cast<size_t>(at)].z = start + lift;
  }
  press({kCtrl, 'Z'});
  EXPECT_EQ(z(), start + 1);
  press({kCtrl, 'Z'});
  EXPECT_EQ(z(), start);
  press({kCtrl, kKeyShift, 'Z'}); // holds Undo's keys too, and only redoes
  EXPECT_EQ(z(), start + 1);
  EXPECT_EQ(editor->brush.brushItem, 0);
  press({kCtrl, 'Y'});
  EXPECT_EQ(z(), start + 2);
  press({kCtrl, 'Y'}); // nothing left to redo
  EXPECT_EQ(z(), start + 2);
  editor->UndoClick();
  editor->RedoClick(); // the menu item
  EXPECT_EQ(z(), start + 2);
}

TEST_F(KeyFixture, ControlActionsComeBeforeBrushKeys) {
  press({kCtrl, 'S'});
  EXPECT_EQ(editor->scene.current().Level, 1) << "Ctrl+S subdivides";
  EXPECT_EQ(editor->brush.brushItem, 0) << "and does not select Subtract";
  press({kCtrl, 'D'});
  EXPECT_EQ(editor->scene.current().Level, 0);

  // Brush keys, the defaults of a table.
  const struct {
    int32_t key;
    int item;
  } brushes[] = {{'S', 1}, {'G', 2}, {'N', 3}, {'Q', 6}, {'F', 9}, {'D', 12}, {'A', 0}};
  // 'A' stands last because item 0 is also the starting brush: after item 12, only a working key
  // can bring it back.
  for (const auto& b : brushes) {
    press({b.key});
    EXPECT_EQ(editor->brush.brushItem, b.item) << char(b.key);
  }
}

TEST_F(KeyFixture, StencilActionsBelongToTheirButton) {
  // Brush 1 is chosen so that 'A' falling through to its brush key would visibly change the item
  // to 0.
  editor->RadioModelClick(1);
  editor->PanelCentroMouseDown(MouseButton::Middle, 100, 100);
  press({'A'});
  EXPECT_TRUE(editor->stencil.MoveKey);
  EXPECT_EQ(editor->brush.brushItem, 1) << "the action fired, not the brush key";
  editor->PanelCentroMouseUp(MouseButton::Middle, 100, 100);
  editor->PanelCentroMouseDown(MouseButton::Right, 100, 100);
  press({'A'});
  EXPECT_TRUE(editor->stencil.RotateKey);
  editor->PanelCentroMouseUp(MouseButton::Right, 100, 100);
  press({'A'}); // no button held: the brush key
  EXPECT_EQ(editor->brush.brushItem, 0);
  EXPECT_FALSE(editor->stencil.MoveKey);
  EXPECT_FALSE(editor->stencil.RotateKey);

  press({'X'});
  EXPECT_TRUE(editor->stencil.Shown);
  press({'X'});
  EXPECT_FALSE(editor->stencil.Shown);
}

TEST_F(KeyFixture, RebindingInThePreferences) {
  editor->Configurao1Click();
  EXPECT_TRUE(editor->panels.configPanelVisible);
  // "Hide Stencil" on "None" + "F5" fires with F5 alone.
  editor->ComboBox1Click(4);
  EXPECT_EQ(editor->shortcuts.firstKeySelector, entry("X"));
  editor->shortcuts.firstKeySelector = entry("None");
  editor->shortcuts.secondKeySelector = entry("F5");
  editor->SpeedButton13Click();
  press({kF5});
  EXPECT_TRUE(editor->stencil.Shown);
  press({'X'});
  EXPECT_TRUE(editor->stencil.Shown) << "X is no longer bound";

  // "PgUp" stands for the up arrow: the action fires and the arrow zooms in the same press.
  editor->ComboBox1Click(4);
  editor->shortcuts.firstKeySelector = entry("PgUp");
  editor->shortcuts.secondKeySelector = entry("None");
  editor->SpeedButton13Click();
  const float zoom = editor->camera.Zoom;
  press({kKeyUp});
  EXPECT_FALSE(editor->stencil.Shown);
  EXPECT_FLOAT_EQ(editor->camera.Zoom, zoom * 0.92f);

  // A key on "Stamp" has no effect; a brush rebound to another key follows it.
  editor->ListBoxPreferenceClick(13);
  editor->shortcuts.brushKeySelector = entry("B");
  editor->SpeedOkKeyClick();
  press({'B'});
  EXPECT_EQ(editor->brush.brushItem, 0);
  editor->ListBoxPreferenceClick(1);
  EXPECT_EQ(editor->shortcuts.brushKeySelector, entry("S"));
  editor->shortcuts.brushKeySelector = entry("B");
  editor->SpeedOkKeyClick();
  // 'B' is now on both item 13 and item 1, and item 1 is the one that takes effect.
  press({'B'});
  EXPECT_EQ(editor->brush.brushItem, 1);
}

TEST_F(KeyFixture, SpaceTurnsTheWheelAndArrowsToTheBrushSize) {
  const float zoom = editor->camera.Zoom;
  press({kSpace});
  ASSERT_TRUE(editor->shortcuts.RadiusMode);
  editor->wheel(true);
  editor->wheel(true);
  EXPECT_EQ(editor->brush.radiusSlider, 44);
  EXPECT_EQ(editor->brush.radiusLabel, "0.440");
  // In radius mode the arrow takes 2 off the slider, 44 to 42, and leaves the zoom alone.
  press({kKeyDown});
  EXPECT_EQ(editor->brush.radiusSlider, 42);
  EXPECT_FLOAT_EQ(editor->camera.Zoom, zoom);
  press({kSpace});
  editor->wheel(true);
  EXPECT_FLOAT_EQ(editor->camera.Zoom, zoom * 0.92f);
  // The radius in pixels depends on the zoom, so it is recomputed when the wheel zooms: 0.42 *
  // 1200 = 504, divided by the new zoom.
  EXPECT_FLOAT_EQ(editor->brush.BrushRadiusPixels, 0.42f * 1200 / editor->camera.Zoom);
}

TEST_F(KeyFixture, NoShortcutWhileTheAddObjectPanelIsOpen) {
  editor->ButAddClick();
  press({'S'});
  press({kSpace});
  EXPECT_EQ(editor->brush.brushItem, 0);
  EXPECT_FALSE(editor->shortcuts.RadiusMode);
}

TEST_F(KeyFixture, PenPressureSetsTheIntensity) {
  // Intensity is pressure / divisor, rounded and held within 1 to 40. Halves go to the even
  // number: 62 / 4 = 15.5 gives 16, but 58 / 4 = 14.5 gives 14. 400 / 4 = 100 is cut to 40, and 0
  // is raised to 1.
  const struct {
    int divisor, pressure, intensity;
  } cases[] = {{4, 62, 16}, {4, 58, 14},   {4, 0, 1}, {4, 400, 40},
               {1, 40, 40}, {1, 1000, 40}, {4, 2, 1}, {7, 35, 5}};
  for (const auto& c : cases) {
    editor->ScrollBarWacomChange(c.divisor);
    EXPECT_EQ(editor->brush.intensityLabel, std::to_string(c.divisor));
    editor->TabletPacket(c.pressure);
    EXPECT_EQ(editor->brush.intensitySlider, c.intensity) << c.pressure << " / " << c.divisor;
    EXPECT_FLOAT_EQ(editor->brush.BrushStrength, c.intensity / 200.0f);
  }
  EXPECT_TRUE(editor->tablet.present);
  // The last case left the slider at 5, so an unchanged 5 shows that the packet was dropped before
  // any division by zero.
  editor->ScrollBarWacomChange(0);
  editor->TabletPacket(200);
  EXPECT_EQ(editor->brush.intensitySlider, 5) << "a divisor of 0 ignores the packet";
}

TEST_F(KeyFixture, PressureSetsSizeOnlyWhenChecked) {
  editor->ScrollRadiusChange(100); // "Size :" 1.000
  editor->TabletPacket(0);
  EXPECT_FLOAT_EQ(editor->brush.BrushRadius, 1.0f) << "off by default";
  editor->CheckPressureSizeClick(true);
  // Pressure is held within 0 to 1023 and scales the size from 0.2 up to the full 1.0, so -5 acts
  // as 0 and 2000 as 1023. At 511 the radius is 0.2 + 0.8 * 511 / 1023, about 0.5996.
  const struct {
    int pressure;
    float radius;
  } cases[] = {{0, 0.2f}, {1023, 1.0f}, {2000, 1.0f}, {-5, 0.2f}};
  for (const auto& c : cases) {
    editor->TabletPacket(c.pressure);
    EXPECT_FLOAT_EQ(editor->brush.BrushRadius, c.radius) << c.pressure;
    EXPECT_FLOAT_EQ(editor->brush.BrushRadiusPixels, c.radius * 1200 / editor->camera.Zoom);
  }
  editor->TabletPacket(511);
  EXPECT_NEAR(editor->brush.BrushRadius, 0.2f + 0.8f * 511 / 1023, 1e-6);
  EXPECT_EQ(editor->brush.radiusSlider, 100) << "the slider keeps the full size";
  // Unchecking restores the full size at once from the slider, without waiting for another packet.
  editor->CheckPressureSizeClick(false);
  EXPECT_FLOAT_EQ(editor->brush.BrushRadius, 1.0f);
  editor->TabletPacket(0);
  EXPECT_FLOAT_EQ(editor->brush.BrushRadius, 1.0f);
}
#endif
