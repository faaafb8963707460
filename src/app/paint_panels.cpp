/*
 * Builds the three painting panels as children of the viewport, plus the OpenGL widget that draws
 * the texture canvas and passes the mouse on to it. Buttons call an editor command through run(),
 * which then calls `changed`; the sliders call the editor and refresh() directly. The state itself
 * stays in the editor: refresh() copies it back into the widgets, so a command doesn't have to set
 * any button or slider. The texture panel has to be built before the tools panel, and refresh()
 * needs all three.
 */
#include "app/paint_panels.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QToolButton>

#include <GL/gl.h>

#include "app/floating_panel.h"
#include "editor/editor.h"

namespace kerovan {

namespace {

constexpr const char* kChannels[4] = {"R:", "G:", "B:", "A:"};

// The packed colour keeps red in the lowest byte, the reverse of the usual #RRGGBB reading:
// 0x102030 gives red 48, green 32, blue 16.
QColor swatchColour(uint32_t rgb) {
  return QColor(static_cast<int>(rgb & 0xFF), static_cast<int>((rgb >> 8) & 0xFF),
                static_cast<int>((rgb >> 16) & 0xFF));
}

void showSwatch(QLabel* swatch, uint32_t rgb) {
  swatch->setStyleSheet(
      QString("background-color: %1; border: 1px solid #202020;").arg(swatchColour(rgb).name()));
}

// Moves a slider to the editor's value without emitting valueChanged. The colour and size sliders
// answer that signal by calling the editor and then refresh(), so an unblocked setValue() there
// would send the value back and enter refresh() again.
void setQuietly(QSlider* slider, int value) {
  slider->blockSignals(true);
  slider->setValue(value);
  slider->blockSignals(false);
}

// A brush picture as a button icon: its alpha as white over the panel's grey.
QPixmap shapeIcon(const std::filesystem::path& file) {
  const TextureLoad load = LoadTexture(file);
  // A picture that fails to load or has no alpha channel gives a null pixmap, which shapeButton()
  // takes as "no icon".
  if (!load.loaded || load.image.channels != 4) return {};
  const TTexturePixels& p = load.image;
  QImage image(p.width, p.height, QImage::Format_ARGB32);
  for (int32_t row = 0; row < p.height; ++row)
    for (int32_t x = 0; x < p.width; ++x) {
      const int a = p.at(x, row)[3];
      // Rows are turned over, because QImage counts them from the top: in a picture 64 high, row 0
      // lands at y 63.
      image.setPixel(x, p.height - 1 - row, qRgba(255, 255, 255, a));
    }
  return QPixmap::fromImage(image.scaled(24, 24, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

} // namespace

// The size is fixed because the mouse handlers pass widget positions straight to the editor as
// canvas positions, with no scaling. A stretched widget would put the brush away from the pointer.
TextureCanvasWidget::TextureCanvasWidget(Editor& editor, std::function<void()> changed,
                                         QWidget* parent)
    : QOpenGLWidget(parent), editor_(editor), changed_(std::move(changed)) {
  setObjectName("PanelCentroTex");
  setFixedSize(Editor::kTextureCanvasWidth, Editor::kTextureCanvasHeight);
  setCursor(Qt::CrossCursor);
}

// Draws the editor's pixels from the bottom left corner up, with the first row lowest. The
// projection is set in device pixels and the zoom enlarges each canvas pixel to match: at a device
// ratio of 2, one canvas pixel covers 2 by 2 screen pixels.
void TextureCanvasWidget::paintGL() {
  const TextureCanvas& c = editor_.canvas;
  const qreal ratio = devicePixelRatioF();
  glViewport(0, 0, static_cast<int>(width() * ratio), static_cast<int>(height() * ratio));
  glClearColor(0.15f, 0.15f, 0.15f, 1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(0, width() * ratio, 0, height() * ratio, -1, 1);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  // Depth test, blending and texturing also act on the fragments of glDrawPixels, so they are
  // turned off to show the stored colours unaltered.
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_BLEND);
  glDisable(GL_TEXTURE_2D);
  // RGB rows follow each other without padding. With the default alignment of 4, a row of 5 pixels
  // (15 bytes) would be read as 16 and the picture would slant; the default is put back after
  // drawing.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelZoom(static_cast<float>(ratio), static_cast<float>(ratio));
  glRasterPos2i(0, 0);
  glDrawPixels(c.width(), c.height(), GL_RGB, GL_UNSIGNED_BYTE, c.pixels().data());
  glPixelZoom(1, 1);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
}

void TextureCanvasWidget::mousePressEvent(QMouseEvent* event) {
  const QPoint p = event->position().toPoint();
  // Buttons other than left and right, side buttons included, are reported as Middle. The position
  // is in logical pixels with y counted down from the top, and it is not turned over here.
  const MouseButton button = event->button() == Qt::LeftButton    ? MouseButton::Left
                             : event->button() == Qt::RightButton ? MouseButton::Right
                                                                  : MouseButton::Middle;
  editor_.canvasMouseDown(button, p.x(), p.y());
  update();
}

void TextureCanvasWidget::mouseMoveEvent(QMouseEvent* event) {
  const QPoint p = event->position().toPoint();
  // A move event carries no single button, so the held state comes from buttons(). The editor is
  // told of each move, with the flag saying whether the left button is down.
  editor_.canvasMouseMove(p.x(), p.y(), event->buttons().testFlag(Qt::LeftButton));
  update();
}

void TextureCanvasWidget::mouseReleaseEvent(QMouseEvent*) {
  editor_.canvasMouseUp();
  update();
  // The rest of the window is brought in line once, at the end of the stroke; during the drag only
  // this widget is asked to repaint.
  changed_();
}

// buildTexture() goes first because buildTools() hands texture_ to setDragTarget(), and it would
// still be null in another order. refresh() goes last, since it uses widgets from all three panels
// without checking them.
PaintPanels::PaintPanels(Editor& editor, QWidget* viewport, std::function<void()> changed)
    : QObject(viewport), editor_(editor), changed_(std::move(changed)) {
  buildTexture(viewport);
  buildPaintColor(viewport);
  buildTools(viewport);
  // Toggles and the chosen shape stand out as the chosen brush does.
  const char* checkedStyle =
      "QToolButton:checked { background-color: #d07a20; color: black; font-weight: bold;"
      " border: 1px solid #ffcc88; border-radius: 3px; }";
  paintColor_->setStyleSheet(checkedStyle);
  tools_->setStyleSheet(checkedStyle);
  refresh();
}

// The command goes first, so that `changed` sees the editor's new state.
void PaintPanels::run(const std::function<void()>& command) {
  command();
  changed_();
}

// `shape` must be a valid index into kBrushShapeFiles; the same number names the picture, goes to
// the editor on a click and serves as the button's id in its group. Without an icon the button
// still works and shows the file name as its tooltip.
QAbstractButton* PaintPanels::shapeButton(int shape, QWidget* parent) {
  auto* b = new QToolButton(parent);
  b->setCheckable(true);
  b->setToolTip(kBrushShapeFiles[shape]);
  const QPixmap icon = shapeIcon(editor_.dataFolder() / kBrushShapeFiles[shape]);
  if (!icon.isNull()) {
    b->setIcon(icon);
    b->setIconSize(QSize(24, 24));
  }
  b->setFixedSize(36, 32);
  connect(b, &QToolButton::clicked, this,
          [this, shape] { run([this, shape] { editor_.BrushShapeClick(shape); }); });
  return b;
}

// The "R:", "G:", "B:", "A:" sliders of a panel, 0..255 in pages of 8.
QGridLayout* PaintPanels::colourSliders(QWidget* parent, std::array<QSlider*, 4>& sliders,
                                        void (Editor::*changed)(int, int)) {
  auto* grid = new QGridLayout();
  for (int c = 0; c < 4; ++c) {
    grid->addWidget(new QLabel(kChannels[c], parent), c, 0);
    auto* s = new QSlider(Qt::Horizontal, parent);
    s->setRange(0, 255);
    s->setPageStep(8);
    // The row number doubles as the channel number given to the editor, so the order of kChannels
    // matters. This goes to refresh() and not through run(): the swatch follows the slider, while
    // `changed` is not called for each step of a drag.
    connect(s, &QSlider::valueChanged, this, [this, c, changed](int v) {
      (editor_.*changed)(c, v);
      refresh();
    });
    // The caller's array keeps the sliders in channel order for refresh().
    sliders[static_cast<size_t>(c)] = s;
    grid->addWidget(s, c, 1);
  }
  return grid;
}

void PaintPanels::buildPaintColor(QWidget* viewport) {
  paintColor_ = new FloatingPanel("Set Paint Tools", QSize(221, 308), viewport);
  paintColor_->setObjectName("PanelPaintColor");
  // Stands to the left of the tools panel with a gap of 8. In an area 1000 wide, x is 1000 - 179 -
  // 221 - 8 = 592, so the panel ends at 813 and the tools panel begins at 821.
  paintColor_->setDefaultPlace(
      [](QSize area) { return QPoint(area.width() - (164 + 15) - 221 - 8, 60); });
  auto* body = paintColor_->body();
  body->addLayout(colourSliders(paintColor_, paintSliders_, &Editor::paintSliderChange));
  paintSwatch_ = new QLabel(paintColor_);
  paintSwatch_->setFixedHeight(28);
  // A QLabel has no clicked signal, so eventFilter() watches for the mouse release.
  paintSwatch_->installEventFilter(this);
  body->addWidget(paintSwatch_);
  auto* shapes = new QHBoxLayout();
  paintShapes_ = new QButtonGroup(paintColor_);
  // Only three of the shapes are offered here. The ids are shape numbers and not positions, so the
  // third button has id 3.
  for (int shape : {0, 1, 3}) {
    QAbstractButton* b = shapeButton(shape, paintColor_);
    paintShapes_->addButton(b, shape);
    shapes->addWidget(b);
  }
  shapes->addStretch(1);
  body->addLayout(shapes);
  activePaint_ = new QToolButton(paintColor_);
  activePaint_->setText("Active Paint");
  activePaint_->setCheckable(true);
  activePaint_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // Qt has already toggled the button when this runs; refresh() later sets it from
  // VertexPaintMode, so the editor's mode has the last word.
  connect(activePaint_, &QToolButton::clicked, this,
          [this] { run([this] { editor_.ActivePaintClick(); }); });
  body->addWidget(activePaint_);
  auto* textureEdit = new QPushButton("Texture Edit", paintColor_);
  connect(textureEdit, &QPushButton::clicked, this,
          [this] { run([this] { editor_.TextureEditClick(); }); });
  body->addWidget(textureEdit);
  auto* close = new QPushButton("Close", paintColor_);
  connect(close, &QPushButton::clicked, this,
          [this] { run([this] { editor_.PaintCloseClick(); }); });
  body->addWidget(close);
  body->addStretch(1);
  paintColor_->hide();
}

void PaintPanels::buildTools(QWidget* viewport) {
  tools_ = new FloatingPanel(QString(), QSize(164, 596), viewport);
  tools_->setObjectName("PanelPaint");
  tools_->setDefaultPlace([](QSize area) { return QPoint(area.width() - (164 + 15), 60); });
  // The group that fills the panel moves the texture viewer, which has little background of its
  // own to take hold of.
  tools_->setDragTarget(texture_);
  auto* group = new QGroupBox("Textures Tools", tools_);
  auto* layout = new QVBoxLayout(group);
  layout->setContentsMargins(4, 4, 4, 4);
  layout->setSpacing(3);
  auto* shapes = new QGridLayout();
  toolShapes_ = new QButtonGroup(group);
  // Rows as the buttons stand: round, soft, disform / diffuse, lines, stones / disc, star.
  const int order[3][3] = {{0, 1, 3}, {2, 5, 4}, {6, 7, -1}};
  // A cell's value is the shape number and its place is the grid position, so row 1, column 1
  // holds shape 5; -1 leaves the last cell empty.
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c)
      if (const int shape = order[r][c]; shape >= 0) {
        QAbstractButton* b = shapeButton(shape, group);
        toolShapes_->addButton(b, shape);
        shapes->addWidget(b, r, c);
      }
  layout->addLayout(shapes);
  layout->addLayout(colourSliders(group, toolSliders_, &Editor::toolSliderChange));
  toolSwatch_ = new QLabel(group);
  toolSwatch_->setFixedHeight(22);
  toolSwatch_->installEventFilter(this);
  layout->addWidget(toolSwatch_);
  auto* sizeRow = new QHBoxLayout();
  sizeRow->addWidget(new QLabel("Size:", group));
  sizeLabel_ = new QLabel(group);
  sizeRow->addWidget(sizeLabel_);
  sizeRow->addStretch(1);
  layout->addLayout(sizeRow);
  size_ = new QSlider(Qt::Horizontal, group);
  size_->setObjectName("edtBrushSize");
  size_->setRange(0, 180);
  // Set before the signal is connected, so the editor never receives this 10; the refresh() in the
  // constructor replaces it with the editor's own size.
  size_->setValue(10);
  connect(size_, &QSlider::valueChanged, this, [this](int v) {
    editor_.TextureSizeChange(v);
    refresh();
  });
  layout->addWidget(size_);
  // Adds a button at the end of the layout, so the order of the calls is the order on screen. The
  // helper itself captures by reference, but the click handler copies `command`, because it runs
  // long after this method has returned.
  auto button = [&](const char* caption, void (Editor::*command)()) {
    auto* b = new QPushButton(caption, group);
    connect(b, &QPushButton::clicked, this,
            [this, command] { run([this, command] { (editor_.*command)(); }); });
    layout->addWidget(b);
    return b;
  };
  button("Paint", &Editor::PaintClick);
  button("HeightMap", &Editor::SpeedAlphaClick);
  button("Texture Viewer", &Editor::TextureViewerClick);
  textureView_ = new QCheckBox("Texture View", group);
  // Uses clicked, which only a user's action emits; the setChecked() in refresh() therefore does
  // not run the command again.
  connect(textureView_, &QCheckBox::clicked, this,
          [this](bool on) { run([this, on] { editor_.TextureViewClick(on); }); });
  layout->addWidget(textureView_);
  // Builds one titled group of radio buttons whose ids count from 0 in list order, so "Plane" is
  // 2. The editor receives that id and refresh() looks buttons up by it, so reordering the
  // captions would change their meaning. `buttons` is a reference to the member pointer, which is
  // filled in here.
  auto radios = [&](const char* title, std::initializer_list<const char*> items,
                    QButtonGroup*& buttons, void (Editor::*command)(int)) {
    auto* box = new QGroupBox(title, group);
    auto* boxLayout = new QVBoxLayout(box);
    boxLayout->setContentsMargins(4, 2, 4, 2);
    boxLayout->setSpacing(0);
    buttons = new QButtonGroup(box);
    int id = 0;
    for (const char* item : items) {
      auto* r = new QRadioButton(item, box);
      buttons->addButton(r, id++);
      boxLayout->addWidget(r);
    }
    connect(buttons, &QButtonGroup::idClicked, this,
            [this, command](int i) { run([this, command, i] { (editor_.*command)(i); }); });
    layout->addWidget(box);
  };
  radios("UVW Mapping", {"Cylindrical", "Spherical", "Plane"}, mapping_, &Editor::RadioTiposClick);
  radios("Axis", {"x", "y", "z"}, axis_, &Editor::RadioEixoClick);
  button("Exit", &Editor::PaintExitClick);
  layout->addStretch(1);
  tools_->body()->addWidget(group);
  tools_->hide();
}

void PaintPanels::buildTexture(QWidget* viewport) {
  texture_ = new FloatingPanel(QString(), QSize(689, 313), viewport);
  texture_->setObjectName("PanelTexture");
  texture_->setDefaultPlace([](QSize area) { return QPoint((area.width() - 689) / 2, 60); });
  canvas_ = new TextureCanvasWidget(editor_, changed_, texture_);
  texture_->body()->addWidget(canvas_, 0, Qt::AlignHCenter);
  auto* row = new QHBoxLayout();
  row->setSpacing(2);
  auto button = [&](const char* caption, void (Editor::*command)()) {
    auto* b = new QPushButton(caption, texture_);
    // The canvas is repainted after each of these commands, whether or not its version has moved
    // on.
    connect(b, &QPushButton::clicked, this, [this, command] {
      run([this, command] { (editor_.*command)(); });
      canvas_->update();
    });
    row->addWidget(b);
  };
  button("New Texture", &Editor::NewTextureClick);
  button("Load Texture", &Editor::LoadTextureClick);
  button("Vertex Color", &Editor::VertexColorClick);
  button("UV unwrap", &Editor::UVUnwrapClick);
  button("Save Image", &Editor::SaveImageClick);
  button("Close", &Editor::TextureCloseClick);
  texture_->body()->addLayout(row);
  texture_->hide();
}

// A click on a swatch runs the colour dialog, on the release as the swatches always have.
bool PaintPanels::eventFilter(QObject* watched, QEvent* event) {
  // Returning true ends the event here; everything else goes on to the base class.
  if (event->type() == QEvent::MouseButtonRelease) {
    if (watched == paintSwatch_) {
      run([this] { editor_.paintSwatchClick(); });
      return true;
    }
    if (watched == toolSwatch_) {
      run([this] { editor_.toolSwatchClick(); });
      return true;
    }
  }
  return QObject::eventFilter(watched, event);
}

void PaintPanels::refresh() {
  const TPaintState& p = editor_.paint;
  paintColor_->setShown(p.paintPanelVisible);
  tools_->setShown(p.toolsPanelVisible);
  texture_->setShown(p.texturePanelVisible);
  for (size_t c = 0; c < 4; ++c) {
    setQuietly(paintSliders_[c], p.paintSliders[c]);
    setQuietly(toolSliders_[c], p.toolSliders[c]);
  }
  showSwatch(paintSwatch_, p.paintSwatch);
  showSwatch(toolSwatch_, p.toolSwatch);
  activePaint_->setChecked(p.VertexPaintMode);
  // An exclusive group does not let its checked button be unchecked, so exclusivity is lifted
  // while the checks are set. With BrushShape 5 the paint panel, which holds only 0, 1 and 3, must
  // show none, while the tools panel shows its button 5.
  for (QButtonGroup* group : {paintShapes_, toolShapes_}) {
    group->setExclusive(false);
    for (QAbstractButton* b : group->buttons()) b->setChecked(group->id(b) == p.BrushShape);
    group->setExclusive(true);
  }
  // The slider stops at 180, but the label shows the editor's number as it is.
  setQuietly(size_, p.TextureBrushSize);
  sizeLabel_->setText(QString::number(p.TextureBrushSize));
  textureView_->setChecked(p.textureView);
  // button() returns null for an id that the group doesn't hold; the selection then stays as it
  // was.
  if (QAbstractButton* b = mapping_->button(p.mappingKind)) b->setChecked(true);
  const int axis = p.mappingAxis == MappingAxis::X ? 0 : p.mappingAxis == MappingAxis::Y ? 1 : 2;
  if (QAbstractButton* b = axis_->button(axis)) b->setChecked(true);
  showCanvasChanges();
}

void PaintPanels::showCanvasChanges() {
  // Comparing versions makes this cheap to call often. canvasVersion_ starts at the largest 64-bit
  // value, so a canvas whose count starts low is painted at the first call.
  if (editor_.canvas.version() == canvasVersion_) return;
  canvasVersion_ = editor_.canvas.version();
  canvas_->update();
}

} // namespace kerovan
