#include "app/main_window.h"
#include "app/pump_cadence.h"

#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QStatusBar>
#include <QToolButton>

#include "app/ao_panel.h"
#include "app/floating_panel.h"
#include "app/mask_panel.h"
#include "app/object_panels.h"
#include "app/paint_panels.h"
#include "app/reduction_panel.h"
#include "app/screen_image_panel.h"
#include "app/stamp_panels.h"
#include "app/tablet.h"
#include "app/viewport_widget.h"
#include "app/voxel_panel.h"
#include "render/matcap.h"

namespace kerovan {

namespace {
// The position in this table is the brush's number: it becomes the button id that RadioModelClick
// receives, the id compared with brushItem, and the row of the preference list. Reordering the
// names would therefore attach them to other brushes.
constexpr const char* kBrushNames[14] = {"Add",     "Subtract", "Grab",    "Pinch",   "Crease",
                                         "Scar",    "Smooth",   "Wax",     "Inflate", "Deflate",
                                         "Flatten", "Groove",   "Unpinch", "Stamp"};

// The brush bar: 1155 x 49 in one row; where the viewport is narrower, two rows.
constexpr QSize kBrushBarSize(1155, 49);
constexpr QSize kBrushBarWrapped(600, 86);
// Gap in pixels between a panel and the viewport's edge. layoutBrushBar counts it twice, once for
// each side.
constexpr int kMargin = 8;

QString fromPath(const std::filesystem::path& p) {
  return QString::fromStdString(p.string());
}

// A status-bar field: as wide as asked where the window has room, narrower where it has not, its
// text cut with an ellipsis rather than run into the next field's.
class StatusField : public QLabel {
public:
  StatusField(int width, QWidget* parent) : QLabel(parent), width_(width) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    setMaximumWidth(width);
    setContentsMargins(0, 0, kGap, 0);
  }
  QSize sizeHint() const override { return {width_, QLabel::sizeHint().height()}; }
  QSize minimumSizeHint() const override { return {kGap + 24, QLabel::sizeHint().height()}; }

protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    const QRect r = contentsRect();
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(r, Qt::AlignLeft | Qt::AlignVCenter,
                     fontMetrics().elidedText(text(), Qt::ElideRight, r.width()));
  }

private:
  static constexpr int kGap = 8; // kept free at the right, so that two texts never touch
  int width_;
};
} // namespace

TFormMain::TFormMain(std::unique_ptr<Editor> editor, QtDialogs& dialogs)
    : editor_(std::move(editor)), dialogs_(dialogs) {
  setWindowTitle(kWindowCaption);
  // The size the window returns to when it is no longer maximised, and the least it can shrink
  // to with every tool still reachable.
  resize(1280, 860);
  setMinimumSize(800, 700);
  dialogs_.setParent(this);
  auto* fundo = new QWidget(this);
  fundo->setObjectName("PanelFundo");
  auto* layout = new QVBoxLayout(fundo);
  layout->setContentsMargins(0, 0, 0, 0);
  viewport_ = new ViewportWidget(*editor_, fundo);
  viewport_->setObjectName("PanelCentro");
  layout->addWidget(viewport_);
  setCentralWidget(fundo);
  editor_->attachViewport(viewport_);
  // GIF, TIFF and the other formats the core has no decoder for come through Qt's image readers.
  editor_->setPictureReader([](const std::filesystem::path& file) -> std::optional<Picture> {
    QImageReader reader(QString::fromStdString(file.string()));
    const QSize size = reader.size();
    if (size.isValid() && !pictureSizeAllowed(size.width(), size.height())) return std::nullopt;
    const QImage image = reader.read().convertToFormat(QImage::Format_RGB888);
    if (image.isNull()) return std::nullopt;
    Picture picture(image.width(), image.height(), 3);
    for (int y = 0; y < image.height(); ++y)
      std::copy_n(image.constScanLine(y), 3 * image.width(), picture.at(0, y));
    return picture;
  });
  buildMenus();
  buildPanels();
  tablet_ = new TTablet(this);
  editor_->tablet.present = tablet_->present();
  tablet_->OnPacket = [this](int pressure) {
    editor_->TabletPacket(pressure);
    progressBarWacom_->setValue(pressure);
    refreshControls();
  };
  tablet_->OnPresent = [this] {
    editor_->tablet.present = true;
    refreshControls();
  };
  buildStatusBar();
  // Keyboard preview: the window sees every key before the control that has the focus.
  qApp->installEventFilter(this);
  recoveryTimer_ = new QTimer(this);
  recoveryTimer_->setSingleShot(true);
  recoveryTimer_->setInterval(0);
  connect(recoveryTimer_, &QTimer::timeout, this, [this] { keepForRecovery(); });
  auto* recoveryPoll = new QTimer(this);
  connect(recoveryPoll, &QTimer::timeout, this, [this] { keepForRecovery(); });
  recoveryPoll->start(500);
  viewport_->onFrameRateChanged = [this] {
    statusFields_[4]->setText(QString::fromStdString(editor_->status.text[4]));
  };
  viewport_->onPointerMoved = [this] {
    // A texture stroke stamps the canvas at every move: the open viewer shows each stamp.
    if (paintPanels_) paintPanels_->showCanvasChanges();
    for (int i : {0, 1, 2, 3})
      statusFields_[static_cast<size_t>(i)]->setText(
          QString::fromStdString(editor_->status.text[static_cast<size_t>(i)]));
  };
  // A stroke is kept as soon as its release is handled, before the next frame is drawn: a frame
  // of a large model takes longer than the time in which a crash would lose the stroke.
  viewport_->onButtonReleased = [this] { keepForRecovery(); };
  viewport_->onResized = [this] {
    editor_->viewportResized();
    layoutPanels();
  };
}

void TFormMain::buildMenus() {
  QMenu* file = menuBar()->addMenu("File");
  sceneCommand(file->addAction("Open", [this] {
    editor_->OpenClick();
    refreshControls();
  }));
  file->addAction("Save As...", [this] { editor_->SaveAsClick(); });
  file->addAction("Export", [this] { editor_->ExportClick(); });
  sceneCommand(file->addAction("Import", [this] {
    editor_->ImportClick();
    refreshControls();
  }));
  file->addAction("Exit", [this] { close(); });
  QMenu* edit = menuBar()->addMenu("Edit");
  sceneCommand(edit->addAction("Undo", [this] {
    editor_->UndoClick();
    refreshControls();
  }));
  // Its keys (Ctrl+Shift+Z, Ctrl+Y) reach the editor with the others, as Undo's do.
  sceneCommand(edit->addAction("Redo", [this] {
    editor_->RedoClick();
    refreshControls();
  }));
  sceneCommand(edit->addAction("Subdivide", [this] {
    longOperation([this](const auto& pump) { editor_->SpeedSubdivideClick(pump); });
  }));
  sceneCommand(edit->addAction("UnSubdivide", [this] {
    longOperation([this](const auto& pump) { editor_->SpeedUnsubdivideClick(pump); });
  }));
  sceneCommand(edit->addAction("Rebuild Subdivision", [this] {
    longOperation([this](const auto& pump) { editor_->SpeedRebuildClick(pump); });
  }));
  sceneCommand(edit->addAction("Add Object", [this] {
    editor_->ButAddClick();
    refreshControls();
  }));
  sceneCommand(edit->addAction("Edit Object", [this] {
    editor_->SpeedEditarClick();
    refreshControls();
  }));
  // The menu command acts with the button as it is: while it is up it clears the mask.
  edit->addAction("Freeze", [this] {
    editor_->SpeedFreezeClick(freezeButton_->isChecked());
    refreshControls();
  });
  edit->addAction("Unfreeze All", [this] {
    editor_->SpeedUnfreezeAllClick();
    refreshControls();
  });
  edit->addAction("Masks", [this] {
    editor_->MasksClick();
    refreshControls();
  });
  sceneCommand(edit->addAction("Mesh Reduction", [this] { openReduction(); }));
  sceneCommand(edit->addAction("Voxel Remesh", [this] { openVoxelRemesh(); }));
  edit->addAction("Preferences", [this] {
    editor_->Configurao1Click();
    // The brush list is filled with the brushes of the "Modelling" group, in order.
    listBoxPreference_->blockSignals(true);
    listBoxPreference_->clear();
    for (const char* name : kBrushNames) listBoxPreference_->addItem(name);
    listBoxPreference_->setCurrentRow(editor_->shortcuts.selectedBrush);
    listBoxPreference_->blockSignals(false);
    refreshControls();
  });
  QMenu* render = menuBar()->addMenu("Render");
  sceneCommand(render->addAction("Ambient Occlusion", [this] { ambientOcclusion(); }));
  render->addAction("Paint Tool", [this] {
    editor_->PaintToolClick();
    refreshControls();
  });
  render->addAction("Projection Texture", [this] {
    editor_->SpeedProjectionClick();
    refreshControls();
  });
  sceneCommand(render->addAction("Image Render", [this] {
    editor_->ImageRenderClick();
    refreshControls();
  }));
  QMenu* help = menuBar()->addMenu("Help");
  help->addAction("Tutorials", [this] { editor_->TutorialsClick(); });
  help->addAction("About", [this] { showAbout(); });
}

void TFormMain::buildPanels() {
  buildToolColumn();
  buildBrushBar();
  buildStartPanel();
  buildConfigPanel();
  // The panels that open on demand cost a sixth of the window's making and are not in the first
  // frame: they are made as soon as it is on screen, before any input reaches them.
  connect(viewport_, &QOpenGLWidget::frameSwapped, this, [this] {
    if (!objectPanels_) QTimer::singleShot(0, this, [this] { buildHiddenPanels(); });
  });
}

// Made after the panels above, so that they stack over them as they always did.
void TFormMain::buildHiddenPanels() {
  if (objectPanels_) return;
  objectPanels_ = new ObjectPanels(*editor_, viewport_, [this] { refreshControls(); });
  paintPanels_ = new PaintPanels(*editor_, viewport_, [this] { refreshControls(); });
  stampPanels_ = new StampPanels(*editor_, viewport_, [this] { refreshControls(); });
  aoPanel_ = new AoPanel(*editor_, viewport_);
  maskPanel_ = new MaskPanel(*editor_, viewport_, [this] { refreshControls(); });
  maskPanel_->setDefaultPlace([](QSize) { return QPoint(180, 80); });
  screenImagePanel_ = new ScreenImagePanel(*editor_, viewport_, [this] { refreshControls(); });
  objectPanels_->refresh();
  paintPanels_->refresh();
  stampPanels_->refresh();
  aoPanel_->refresh();
  maskPanel_->refresh();
  screenImagePanel_->refresh();
}

// Whether the editor's state shows one of the panels made after the first frame.
bool TFormMain::hiddenPanelWanted() const {
  const Editor& e = *editor_;
  return e.objects.addPanelVisible || e.objects.editPanelVisible || e.sketch.panelVisible ||
         e.paint.paintPanelVisible || e.paint.toolsPanelVisible || e.paint.texturePanelVisible ||
         e.stamp.panelVisible || e.stamp.heightmapPanelVisible || e.stencilPanel.panelVisible ||
         e.ao.panelVisible || e.mask.panelVisible || e.render.panelVisible;
}

ObjectPanels* TFormMain::objectPanels() {
  buildHiddenPanels();
  return objectPanels_;
}

PaintPanels* TFormMain::paintPanels() {
  buildHiddenPanels();
  return paintPanels_;
}

StampPanels* TFormMain::stampPanels() {
  buildHiddenPanels();
  return stampPanels_;
}

AoPanel* TFormMain::aoPanel() {
  buildHiddenPanels();
  return aoPanel_;
}

ScreenImagePanel* TFormMain::screenImagePanel() {
  buildHiddenPanels();
  return screenImagePanel_;
}

void TFormMain::buildToolColumn() {
  panelMenu_ = new FloatingPanel(QString(), QSize(158, 644), viewport_);
  panelMenu_->setObjectName("PanelMenu");
  panelMenu_->setDefaultPlace([](QSize) { return QPoint(kMargin, 60); });
  panelMenu_->setKeepsPlace(true);
  auto* create = new QGroupBox("Object Create", panelMenu_);
  auto* createLayout = new QVBoxLayout(create);
  auto* startMesh = sceneCommand(new QPushButton("Start Mesh", create));
  connect(startMesh, &QPushButton::clicked, this, [this] {
    editor_->objects.addPanelVisible = editor_->objects.editPanelVisible = false;
    editor_->panels.startPanelVisible = true;
    refreshControls();
  });
  createLayout->addWidget(startMesh);
  auto* reduction = sceneCommand(new QPushButton("Mesh Reduction", create));
  connect(reduction, &QPushButton::clicked, this, [this] { openReduction(); });
  createLayout->addWidget(reduction);
  panelMenu_->body()->addWidget(create);

  auto* visual = new QGroupBox("Visual Interface", panelMenu_);
  auto* visualLayout = new QVBoxLayout(visual);
  comboPosition_ = new QComboBox(visual);
  comboPosition_->addItems({"Front", "Left", "Right", "Back"});
  connect(comboPosition_, &QComboBox::activated, this,
          [this](int i) { editor_->ComboPositionChange(i); });
  visualLayout->addWidget(comboPosition_);
  auto addCheck = [&](const char* caption, bool TDisplaySwitches::*flag) {
    auto* box = new QCheckBox(caption, visual);
    connect(box, &QCheckBox::toggled, this, [this, flag](bool on) {
      editor_->display.*flag = on;
      viewport_->update();
    });
    visualLayout->addWidget(box);
  };
  addCheck("Wireframe", &TDisplaySwitches::wireframe);
  addCheck("Grade View", &TDisplaySwitches::grid);
  addCheck("Points", &TDisplaySwitches::points);
  panelMenu_->body()->addWidget(visual);

  auto* mesh = new QGroupBox("Mesh Edit", panelMenu_);
  auto* meshLayout = new QVBoxLayout(mesh);
  // "Level:" shares its row with "Subdivide": the column is full.
  auto* levelRow = new QHBoxLayout();
  levelLabel_ = new QLabel(mesh);
  levelRow->addWidget(levelLabel_);
  meshLayout->addLayout(levelRow);
  auto addLevelButton = [&](const char* caption,
                            void (Editor::*command)(const std::function<void()>&),
                            QBoxLayout* row) {
    auto* b = sceneCommand(new QPushButton(caption, mesh));
    connect(b, &QPushButton::clicked, this, [this, command] {
      longOperation([this, command](const auto& pump) { ((*editor_).*command)(pump); });
    });
    row->addWidget(b, 1);
  };
  addLevelButton("Subdivide", &Editor::SpeedSubdivideClick, levelRow);
  addLevelButton("UnSubdivide", &Editor::SpeedUnsubdivideClick, meshLayout);
  addLevelButton("Rebuild Subdivision", &Editor::SpeedRebuildClick, meshLayout);
  auto addCommand = [&](const char* caption, void (Editor::*command)(), QBoxLayout* row) {
    auto* b = sceneCommand(new QPushButton(caption, mesh));
    connect(b, &QPushButton::clicked, this, [this, command] {
      ((*editor_).*command)();
      refreshControls();
    });
    row->addWidget(b, 1);
  };
  addCommand("Add Object", &Editor::ButAddClick, meshLayout);
  addCommand("Edit Object", &Editor::SpeedEditarClick, meshLayout);
  addCommand("Skech Spheres", &Editor::SpeedAdaptationClick, meshLayout);
  addCommand("Detach", &Editor::SpeedDetachClick, meshLayout);
  {
    auto* b = sceneCommand(new QPushButton("Voxel Remesh", mesh));
    connect(b, &QPushButton::clicked, this, [this] { openVoxelRemesh(); });
    meshLayout->addWidget(b);
  }
  checkSym_ = new QCheckBox("Symmetry", mesh);
  checkSym_->setChecked(true);
  connect(checkSym_, &QCheckBox::toggled, this, [this](bool on) { editor_->CheckSymClick(on); });
  meshLayout->addWidget(checkSym_);
  // More mirror planes, off at start-up ("Radial:" is in the Configuration panel).
  auto* axesRow = new QHBoxLayout();
  const char* axisNames[3] = {"X", "Y", "Z"};
  for (int axis = 0; axis < 3; ++axis) {
    auto* box = new QCheckBox(axisNames[axis], mesh);
    box->setObjectName(QString("CheckSym") + axisNames[axis]);
    connect(box, &QCheckBox::toggled, this,
            [this, axis](bool on) { editor_->CheckSymAxisClick(axis, on); });
    axesRow->addWidget(box);
  }
  meshLayout->addLayout(axesRow);
  // A caption, its value and its slider share one row, as "Level AO :" does: the column is full.
  auto addSlider = [&](const char* caption, int low, int high, int value, QLabel*& label,
                       const QString& text, QHBoxLayout** rowOut = nullptr) {
    auto* row = new QHBoxLayout();
    row->addWidget(new QLabel(caption, mesh));
    label = new QLabel(text, mesh);
    label->setMinimumWidth(label->fontMetrics().horizontalAdvance("00.0"));
    row->addWidget(label);
    auto* slider = new QSlider(Qt::Horizontal, mesh);
    slider->setRange(low, high);
    slider->setValue(value);
    row->addWidget(slider, 1);
    meshLayout->addLayout(row);
    if (rowOut) *rowOut = row;
    return slider;
  };
  QHBoxLayout* intensityRow = nullptr;
  scrollIntensity_ = addSlider("Intensity :", 1, 40, 15, labSize_, "15", &intensityRow);
  scrollIntensity_->setObjectName("ScrollIntensity");
  labSize_->setObjectName("LabSize");
  connect(scrollIntensity_, &QSlider::valueChanged, this, [this](int v) {
    editor_->ScrollIntensityChange(v);
    labSize_->setText(QString::fromStdString(editor_->brush.intensityLabel));
  });
  // With a pen the sensitivity slider takes the intensity slider's place.
  scrollBarWacom_ = new QSlider(Qt::Horizontal, mesh);
  scrollBarWacom_->setObjectName("ScrollBarWacom");
  scrollBarWacom_->setRange(0, 100);
  scrollBarWacom_->setValue(4);
  scrollBarWacom_->hide();
  connect(scrollBarWacom_, &QSlider::valueChanged, this, [this](int v) {
    editor_->ScrollBarWacomChange(v);
    labSize_->setText(QString::fromStdString(editor_->brush.intensityLabel));
  });
  intensityRow->addWidget(scrollBarWacom_, 1);
  progressBarWacom_ = new QProgressBar(mesh);
  progressBarWacom_->setObjectName("ProgressBarWacom");
  progressBarWacom_->setRange(0, TCustomTablet::kPressureMaximum);
  progressBarWacom_->setTextVisible(false);
  progressBarWacom_->setFixedHeight(6);
  progressBarWacom_->hide();
  meshLayout->addWidget(progressBarWacom_);
  scrollRadius_ = addSlider("Size :", 0, 1500, 40, labRadius_, "0.4");
  scrollRadius_->setObjectName("ScrollRadius");
  connect(scrollRadius_, &QSlider::valueChanged, this, [this](int v) {
    editor_->ScrollRadiusChange(v);
    labRadius_->setText(QString::fromStdString(editor_->brush.radiusLabel));
  });
  {
    // Remeshing under the brush; the editor may refuse (an object with levels, answered Cancel).
    auto* dynamic = new QCheckBox("Dynamic Topology", mesh);
    dynamic->setObjectName("CheckDynamicTopology");
    meshLayout->addWidget(dynamic);
    QLabel* detailLabel = nullptr;
    auto* detail = addSlider("Detail:", 2, 40, 12, detailLabel, "12 px");
    detail->setObjectName("ScrollDetail");
    connect(dynamic, &QCheckBox::toggled, this, [this, dynamic](bool on) {
      if (editor_->CheckDynamicTopologyClick(on) != on) {
        const QSignalBlocker block(dynamic);
        dynamic->setChecked(false);
      }
      refreshControls();
    });
    connect(detail, &QSlider::valueChanged, this, [this, detailLabel](int v) {
      editor_->ScrollDetailChange(v);
      detailLabel->setText(QString::number(v) + " px");
    });
  }
  // "Freeze" shares an exclusive group with a hidden companion: once down it stays down (a second
  // click keeps it down), and only the companion ("UnFreeze All") releases it.
  freezeButton_ = new QToolButton(mesh);
  freezeButton_->setObjectName("SpeedFreeze");
  freezeButton_->setText("Freeze");
  freezeButton_->setCheckable(true);
  freezeCompanion_ = new QToolButton(mesh);
  freezeCompanion_->setText("UnFreeze All");
  freezeCompanion_->setCheckable(true);
  freezeCompanion_->setChecked(true);
  freezeCompanion_->hide();
  auto* freezeGroup = new QButtonGroup(mesh);
  freezeGroup->setExclusive(true);
  freezeGroup->addButton(freezeButton_);
  freezeGroup->addButton(freezeCompanion_);
  connect(freezeButton_, &QToolButton::clicked, this, [this](bool down) {
    editor_->SpeedFreezeClick(down);
    refreshControls();
  });
  // "Freeze" shares its row with the button of the "Masks" panel: the column is full.
  auto* freezeRow = new QHBoxLayout();
  freezeRow->addWidget(freezeButton_);
  auto* masks = new QPushButton("Masks", mesh);
  masks->setObjectName("ButMasks");
  connect(masks, &QPushButton::clicked, this, [this] {
    editor_->MasksClick();
    refreshControls();
  });
  freezeRow->addWidget(masks, 1);
  meshLayout->addLayout(freezeRow);
  auto* unfreeze = new QPushButton("UnFreeze All", mesh);
  connect(unfreeze, &QPushButton::clicked, this, [this] {
    editor_->SpeedUnfreezeAllClick();
    refreshControls();
  });
  meshLayout->addWidget(unfreeze);
  auto* invert = new QCheckBox("Invert Freeze", mesh);
  connect(invert, &QCheckBox::clicked, this, [this] { editor_->CheckBox1Click(); });
  meshLayout->addWidget(invert);
  selModeButton_ = new QToolButton(mesh);
  selModeButton_->setText("Selection Mode");
  selModeButton_->setCheckable(true);
  connect(selModeButton_, &QToolButton::clicked, this, [this] {
    editor_->SpeedSelModeClick();
    refreshControls();
  });
  auto* rotate = new QPushButton("Rotate ", mesh);
  connect(rotate, &QPushButton::clicked, this, [this] { editor_->SpeedAttachClick(); });
  meshLayout->addWidget(selModeButton_);
  meshLayout->addWidget(rotate);
  panelMenu_->body()->addWidget(mesh);

  auto* paint = new QGroupBox("Paint and Textures", panelMenu_);
  auto* paintLayout = new QVBoxLayout(paint);
  auto addPaintCommand = [&](const char* caption, void (Editor::*command)()) {
    auto* b = new QPushButton(caption, paint);
    connect(b, &QPushButton::clicked, this, [this, command] {
      ((*editor_).*command)();
      refreshControls();
    });
    paintLayout->addWidget(b);
  };
  addPaintCommand("Paint Tool", &Editor::PaintToolClick);
  addPaintCommand("Texture Edit", &Editor::TextureEditClick);
  addPaintCommand("Projection Edit", &Editor::SpeedProjectionClick);
  auto* aoButton = sceneCommand(new QPushButton("Ambient Occlusion", paint));
  connect(aoButton, &QPushButton::clicked, this, [this] { ambientOcclusion(); });
  paintLayout->addWidget(aoButton);
  // "Level AO :", its value and its slider share one row: the column is full.
  auto* aoRow = new QHBoxLayout();
  aoRow->addWidget(new QLabel("Level AO :", paint));
  labLevelAO_ = new QLabel("4", paint);
  labLevelAO_->setFixedWidth(16);
  aoRow->addWidget(labLevelAO_);
  scrollBarLevelAO_ = new QSlider(Qt::Horizontal, paint);
  scrollBarLevelAO_->setObjectName("ScrollBarLevelAO");
  scrollBarLevelAO_->setRange(0, 50);
  scrollBarLevelAO_->setValue(4);
  connect(scrollBarLevelAO_, &QSlider::valueChanged, this, [this](int v) {
    editor_->ScrollBarLevelAOChange(v);
    labLevelAO_->setText(QString::fromStdString(editor_->ao.levelLabel));
  });
  aoRow->addWidget(scrollBarLevelAO_, 1);
  paintLayout->addLayout(aoRow);
  panelMenu_->body()->addWidget(paint);
  panelMenu_->body()->addStretch(1);
  // Four groups share the column's 644 pixels: compact rows, so that no control is squeezed
  // below the height of its text.
  panelMenu_->setStyleSheet("QPushButton, QToolButton { padding: 0px 4px; min-height: 14px; }");
  QFont small = panelMenu_->font();
  small.setPixelSize(11);
  panelMenu_->setFont(small);
  panelMenu_->body()->setSpacing(2);
  for (QGroupBox* group : panelMenu_->findChildren<QGroupBox*>())
    if (QLayout* l = group->layout()) {
      l->setContentsMargins(4, 2, 4, 2);
      l->setSpacing(2);
    }
  // A check box as tall as its text: its indicator fits, and seven of them leave room for a row.
  for (QCheckBox* box : panelMenu_->findChildren<QCheckBox*>())
    box->setFixedHeight(std::max(box->fontMetrics().height(), 13));
}

void TFormMain::buildBrushBar() {
  panelModeling_ = new FloatingPanel("Modelling", kBrushBarSize, viewport_);
  panelModeling_->setObjectName("PanelModeling");
  // Along the bottom of the viewport, clear of the view-position label at the top and right of
  // the tool column where there is room.
  panelModeling_->setDefaultPlace([this](QSize area) {
    const int w = panelModeling_->width(), h = panelModeling_->height();
    const int x = std::min(180, area.width() - w - kMargin);
    return QPoint(std::max(x, 0), area.height() - h - kMargin);
  });
  panelModeling_->setKeepsPlace(true);
  panelModeling_->findChild<QLabel*>("caption")->hide(); // the buttons say it all
  brushGrid_ = new QGridLayout();
  brushGrid_->setSpacing(3);
  panelModeling_->body()->addLayout(brushGrid_);
  // The chosen brush stands out: filled with the highlight colour, in bold.
  panelModeling_->setStyleSheet(
      "QToolButton { padding: 4px 6px; }"
      "QToolButton:checked { background-color: #d07a20; color: black; font-weight: bold;"
      " border: 1px solid #ffcc88; border-radius: 3px; }");
  auto* group = new QButtonGroup(panelModeling_);
  brushGroup_ = group;
  for (int i = 0; i < 14; ++i) {
    auto* b = new QToolButton(panelModeling_);
    b->setText(kBrushNames[i]);
    b->setCheckable(true);
    b->setChecked(i == 0);
    b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    group->addButton(b, i);
  }
  connect(group, &QButtonGroup::idClicked, this, [this](int i) {
    editor_->RadioModelClick(i);
    refreshControls();
  });
  layoutBrushBar();
}

// One row of fourteen where the viewport is wide enough for the whole bar, else two rows of
// seven: never clipped.
void TFormMain::layoutBrushBar() {
  // The limit is 1155 + 2 * 8 = 1171 pixels: a viewport of 1170 gets two rows.
  const bool wide = viewport_->width() >= kBrushBarSize.width() + 2 * kMargin;
  const int rows = wide ? 1 : 2;
  // This runs at each resize, and rebuilding the grid is worth the trouble only when the number of
  // rows changes.
  if (rows == brushRows_) return;
  brushRows_ = rows;
  const int perRow = 14 / rows;
  // Each button moves to the cell its id gives. With seven per row, id 9 goes to row 1, column 2;
  // with fourteen it goes to row 0, column 9. It is taken out of its old cell first so that the
  // grid does not hold it twice.
  for (QAbstractButton* b : brushGroup_->buttons()) {
    const int id = brushGroup_->id(b);
    brushGrid_->removeWidget(b);
    brushGrid_->addWidget(b, id / perRow, id % perRow);
  }
  panelModeling_->resize(wide ? kBrushBarSize : kBrushBarWrapped);
}

void TFormMain::buildStartPanel() {
  panelStart_ = new FloatingPanel("Start Mesh", QSize(583, 450), viewport_);
  panelStart_->setObjectName("PanelStart");
  panelStart_->setDefaultPlace([this](QSize area) {
    return QPoint((area.width() - panelStart_->width()) / 2,
                  (area.height() - panelStart_->height()) / 2);
  });
  auto* startBody = new QHBoxLayout();
  auto* buttons = new QVBoxLayout();
  // The index ties together the base mesh, its caption, the command argument and the entry in
  // startButtons_, where eventFilter looks up the preview for the button under the pointer.
  for (size_t i = 0; i < kBaseMeshes.size(); ++i) {
    auto* b = sceneCommand(new QPushButton(kBaseMeshes[i].caption, panelStart_));
    b->setMinimumHeight(40);
    b->installEventFilter(this);
    connect(b, &QPushButton::clicked, this, [this, i] {
      editor_->startMeshButtonClick(static_cast<int>(i));
      refreshControls();
    });
    startButtons_[i] = b;
    buttons->addWidget(b);
  }
  auto* sketchStart = sceneCommand(new QPushButton("Skech Sphere", panelStart_));
  sketchStart->setMinimumHeight(40);
  connect(sketchStart, &QPushButton::clicked, this, [this] {
    // ButSkechClick takes no pump, so it cannot go through longOperation; the busy pointer is set
    // and removed here instead. Every override must be matched by a restore, since Qt keeps the
    // cursors on a stack.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    editor_->ButSkechClick();
    QApplication::restoreOverrideCursor();
    refreshControls();
  });
  buttons->addWidget(sketchStart);
  auto* load = sceneCommand(new QPushButton("Load File", panelStart_));
  connect(load, &QPushButton::clicked, this, [this] {
    editor_->ButLoadClick();
    refreshControls();
  });
  auto* cancel = new QPushButton("Cancel", panelStart_);
  connect(cancel, &QPushButton::clicked, this, [this] {
    editor_->ButCloseClick();
    refreshControls();
  });
  buttons->addWidget(load);
  buttons->addWidget(cancel);
  buttons->addStretch(1);
  startPreview_ = new QLabel(panelStart_);
  startPreview_->setObjectName("Image1");
  startPreview_->setFixedSize(380, 380);
  // Scaling lets a preview of any size fill the fixed square of 380 pixels, so the panel's layout
  // does not depend on the picture files.
  startPreview_->setScaledContents(true);
  startBody->addLayout(buttons);
  startBody->addWidget(startPreview_);
  panelStart_->body()->addLayout(startBody);
}

void TFormMain::buildConfigPanel() {
  panelConfig_ = new FloatingPanel("Configuration", QSize(201, 587), viewport_);
  panelConfig_->setObjectName("PanelConfig");
  panelConfig_->setDefaultPlace([](QSize) { return QPoint(200, 80); });
  auto* undoRow = new QHBoxLayout();
  undoRow->addWidget(new QLabel("Max Undo:", panelConfig_));
  spinUndo_ = new QSpinBox(panelConfig_);
  spinUndo_->setRange(0, 100);
  spinUndo_->setValue(15);
  undoRow->addWidget(spinUndo_);
  auto* ok = new QPushButton("Ok", panelConfig_);
  connect(ok, &QPushButton::clicked, this, [this] {
    editor_->ButtonUndoOkClick(spinUndo_->value());
    refreshControls();
  });
  undoRow->addWidget(ok);
  panelConfig_->body()->addLayout(undoRow);

  // Brush keys: a brush of the list, its key, "Ok".
  auto* body = panelConfig_->body();
  body->addWidget(new QLabel("Brush Preferences:", panelConfig_));
  listBoxPreference_ = new QListWidget(panelConfig_);
  listBoxPreference_->setObjectName("ListBoxPreference");
  listBoxPreference_->setFixedHeight(96);
  connect(listBoxPreference_, &QListWidget::currentRowChanged, this, [this](int row) {
    editor_->ListBoxPreferenceClick(row);
    refreshControls();
  });
  body->addWidget(listBoxPreference_);
  body->addWidget(new QLabel("Shortcuts", panelConfig_));
  const auto keySelector = [this](const char* name) {
    auto* combo = new QComboBox(panelConfig_);
    combo->setObjectName(name);
    for (const char* key : kKeyList) combo->addItem(key);
    return combo;
  };
  comboFirst_ = keySelector("ComboFirst");
  connect(comboFirst_, &QComboBox::activated, this,
          [this](int i) { editor_->shortcuts.brushKeySelector = i; });
  auto* brushRow = new QHBoxLayout();
  brushRow->addWidget(comboFirst_, 1);
  auto* okKey = new QPushButton("Ok", panelConfig_);
  okKey->setObjectName("SpeedOkKey");
  connect(okKey, &QPushButton::clicked, this, [this] { editor_->SpeedOkKeyClick(); });
  brushRow->addWidget(okKey);
  body->addLayout(brushRow);

  // Control actions: an action, its two keys, "Ok".
  body->addWidget(new QLabel("Controls Preferences:", panelConfig_));
  comboBox1_ = new QComboBox(panelConfig_);
  comboBox1_->setObjectName("ComboBox1");
  for (const char* action : kControlActions) comboBox1_->addItem(action);
  comboBox1_->setCurrentIndex(-1);
  connect(comboBox1_, &QComboBox::activated, this, [this](int i) {
    editor_->ComboBox1Click(i);
    refreshControls();
  });
  body->addWidget(comboBox1_);
  comboBox3_ = keySelector("ComboBox3");
  connect(comboBox3_, &QComboBox::activated, this,
          [this](int i) { editor_->shortcuts.firstKeySelector = i; });
  comboBox5_ = keySelector("ComboBox5");
  connect(comboBox5_, &QComboBox::activated, this,
          [this](int i) { editor_->shortcuts.secondKeySelector = i; });
  auto* actionRow = new QHBoxLayout();
  actionRow->addWidget(comboBox3_, 1);
  actionRow->addWidget(new QLabel("+", panelConfig_));
  actionRow->addWidget(comboBox5_, 1);
  body->addLayout(actionRow);
  auto* okAction = new QPushButton("Ok", panelConfig_);
  okAction->setObjectName("SpeedButton13");
  connect(okAction, &QPushButton::clicked, this, [this] { editor_->SpeedButton13Click(); });
  body->addWidget(okAction);
  auto* pressureSize = new QCheckBox("Pressure sets size", panelConfig_);
  pressureSize->setObjectName("CheckPressureSize");
  connect(pressureSize, &QCheckBox::toggled, this,
          [this](bool on) { editor_->CheckPressureSizeClick(on); });
  body->addWidget(pressureSize);
  // Radial copies of the stroke about y and the steady stroke's string in pixels; both off
  // (1 copy, 0 pixels) at start-up.
  auto addSpin = [&](const char* caption, const char* name, int low, int high,
                     void (Editor::*change)(int)) {
    auto* row = new QHBoxLayout();
    row->addWidget(new QLabel(caption, panelConfig_));
    auto* spin = new QSpinBox(panelConfig_);
    spin->setObjectName(name);
    spin->setRange(low, high);
    connect(spin, &QSpinBox::valueChanged, this,
            [this, change](int v) { ((*editor_).*change)(v); });
    row->addWidget(spin, 1);
    body->addLayout(row);
  };
  addSpin("Radial:", "SpinRadial", 1, kMaxRadial, &Editor::RadialChange);
  addSpin("Lazy Stroke:", "SpinLazy", 0, kMaxLazyPixels, &Editor::LazyStrokeChange);
  buildLightGroups();
  panelConfig_->body()->addStretch(1);
  auto* close = new QPushButton("Close", panelConfig_);
  connect(close, &QPushButton::clicked, this, [this] {
    editor_->panels.configPanelVisible = false;
    refreshControls();
  });
  panelConfig_->body()->addWidget(close);
}

// "Configure Lights": the world light's position, the light fixed to the world ("On") or to the
// camera ("Off"), shadows and reflection; "Specular": highlights and their sharpness.
void TFormMain::buildLightGroups() {
  const auto slider = [](QWidget* parent, int low, int high, int value) {
    auto* s = new QSlider(Qt::Horizontal, parent);
    s->setRange(low, high);
    s->setPageStep(8);
    s->setValue(value);
    return s;
  };
  auto* lights = new QGroupBox("Configure Lights", panelConfig_);
  auto* lightsLayout = new QVBoxLayout(lights);
  lightsLayout->setContentsMargins(4, 2, 4, 2);
  lightsLayout->setSpacing(1);
  lightsLayout->addWidget(new QLabel("Light Position", lights));
  const char* axes[3] = {"X", "Y", "Z"};
  const char* names[3] = {"TrackBarx", "TrackBary", "TrackBarz"};
  for (int i = 0; i < 3; ++i) {
    auto* row = new QHBoxLayout();
    row->addWidget(new QLabel(axes[i], lights));
    QSlider* s = slider(lights, -20, 20, editor_->light.position[static_cast<size_t>(i)]);
    s->setObjectName(names[i]);
    connect(s, &QSlider::valueChanged, this, [this, i](int v) {
      constexpr void (Editor::*change[3])(int) = {
          &Editor::TrackBarxChange, &Editor::TrackBaryChange, &Editor::TrackBarzChange};
      (editor_.get()->*change[i])(v);
    });
    row->addWidget(s, 1);
    lightsLayout->addLayout(row);
    lightSliders_[static_cast<size_t>(i)] = s;
  }
  const auto button = [this, lights](const char* caption, void (Editor::*click)()) {
    auto* b = new QPushButton(caption, lights);
    connect(b, &QPushButton::clicked, this, [this, click] {
      (editor_.get()->*click)();
      refreshControls();
    });
    return b;
  };
  auto* onOff = new QHBoxLayout();
  onOff->addWidget(button("On", &Editor::SpeedLightOnClick));
  onOff->addWidget(button("Off", &Editor::SpeedLightOffClick));
  lightsLayout->addLayout(onOff);
  auto* effects = new QHBoxLayout();
  effects->addWidget(button("Reflection", &Editor::SpeedReflectionClick));
  effects->addWidget(button("Shadows", &Editor::SpeedShadowsClick));
  lightsLayout->addLayout(effects);
  // "Matcap": a lit-sphere picture shading the objects in place of the light.
  auto* matcap = new QHBoxLayout();
  matcap->addWidget(new QLabel("Matcap", lights));
  matcapCombo_ = new QComboBox(lights);
  matcapCombo_->setObjectName("ComboMatcap");
  connect(matcapCombo_, &QComboBox::activated, this, [this](int choice) {
    editor_->ComboMatcapChange(choice);
    refreshControls();
  });
  matcap->addWidget(matcapCombo_, 1);
  lightsLayout->addLayout(matcap);
  QPushButton* load = button("Load Matcap\u2026", &Editor::SpeedLoadMatcapClick);
  load->setObjectName("SpeedLoadMatcap");
  lightsLayout->addWidget(load);
  refreshMatcapChoice();
  panelConfig_->body()->addWidget(lights);

  auto* specular = new QGroupBox("Specular", panelConfig_);
  auto* specularLayout = new QHBoxLayout(specular);
  specularLayout->setContentsMargins(4, 2, 4, 2);
  specularButton_ = new QPushButton(editor_->light.specularCaption(), specular);
  specularButton_->setObjectName("SpeedSpecular");
  connect(specularButton_, &QPushButton::clicked, this, [this] {
    editor_->SpeedSpecularClick();
    refreshControls();
  });
  specularLayout->addWidget(specularButton_);
  specularSlider_ = slider(specular, 0, 25, editor_->light.specularSlider);
  specularSlider_->setObjectName("TrackBarSpec");
  connect(specularSlider_, &QSlider::valueChanged, this,
          [this](int v) { editor_->TrackBarSpecChange(v); });
  specularLayout->addWidget(specularSlider_, 1);
  panelConfig_->body()->addWidget(specular);
}

// The choices: "Off", the presets and, once one was read, the loaded picture by its file name.
void TFormMain::refreshMatcapChoice() {
  QStringList items{"Off"};
  for (const TMatcapPreset& p : kMatcapPresets) items << p.caption;
  const std::string& file = editor_->light.matcapFile;
  if (!file.empty())
    items << QString::fromStdString(std::filesystem::path(file).filename().string());
  const int choice = editor_->light.matcap == TLightState::kMatcapOff ? 0
                     : editor_->light.matcap == TLightState::kMatcapLoaded
                         ? static_cast<int>(kMatcapPresets.size()) + 1
                         : editor_->light.matcap + 1;
  QSignalBlocker block(matcapCombo_);
  QStringList shown;
  for (int i = 0; i < matcapCombo_->count(); ++i) shown << matcapCombo_->itemText(i);
  if (shown != items) {
    matcapCombo_->clear();
    matcapCombo_->addItems(items);
  }
  matcapCombo_->setCurrentIndex(choice);
}

void TFormMain::buildStatusBar() {
  QStatusBar* bar = statusBar();
  bar->setSizeGripEnabled(false);
  const int widths[6] = {150, 150, 250, 200, 150, 150};
  for (size_t i = 0; i < 6; ++i) {
    statusFields_[i] = new StatusField(widths[i], bar);
    bar->addWidget(statusFields_[i], widths[i]);
  }
}

// Panels opening while the stencil is shown leave its help lines at the top right readable.
void TFormMain::keepTextsClear() {
  QList<QRect> areas;
  if (editor_->stencil.Shown) areas << QRect(viewport_->width() - 182, 0, 182, 172);
  setKeptClear(viewport_, areas);
}

void TFormMain::layoutPanels() {
  keepTextsClear();
  layoutBrushBar();
  FloatingPanel::placeAll(viewport_);
}

// Long operations show a busy pointer; the editor refuses scene changes while they run and the
// controls that would make them are disabled (done once, at the first repaint the operation
// allows).
void TFormMain::longOperation(const std::function<void(const std::function<void()>& pump)>& action,
                              const std::function<void()>& beforeEvents) {
  QApplication::setOverrideCursor(Qt::WaitCursor);
  bool controlsShown = false;
  PumpCadence cadence;
  const auto pump = [this, &controlsShown, &cadence, &beforeEvents] {
    if (!cadence.due()) return;
    if (!controlsShown) {
      refreshControls();
      controlsShown = true;
    }
    if (beforeEvents) beforeEvents();
    QApplication::processEvents();
  };
  action(pump);
  QApplication::restoreOverrideCursor();
  refreshControls();
  viewport_->update(); // the viewport was not redrawn meanwhile
  // Disabling the pressed button sent the focus on to some other control; the keys belong to the
  // viewport again (unless a dialog of the operation holds them).
  if (!QApplication::activeModalWidget() && !QApplication::activePopupWidget())
    viewport_->setFocus(Qt::OtherFocusReason);
}

// Null until the mesh reduction has been opened for the first time, since openReduction creates
// the panel on demand.
FloatingPanel* TFormMain::reductionPanel() const {
  return panelReduction_;
}

FloatingPanel* TFormMain::voxelPanel() const {
  return panelVoxel_;
}

// The bake runs with the window alive: its panel shows the phase and the progress, "Cancel" stops
// it.
void TFormMain::ambientOcclusion() {
  if (editor_->busy()) return;
  longOperation([this](const auto& pump) { editor_->AmbientOcclusionClick(pump); },
                [this] { aoPanel()->refresh(); });
  aoPanel()->refresh();
}

void TFormMain::openReduction() {
  if (editor_->busy()) return;
  editor_->ButMeshReductionClick();
  if (!panelReduction_) {
    panelReduction_ = new ReductionPanel(*editor_, viewport_, [this] {
      refreshControls();
      viewport_->update(); // not redrawn while the reduction ran
    });
    panelReduction_->setDefaultPlace([](QSize) { return QPoint(180, 80); });
    panelReduction_->place();
  }
  panelReduction_->refresh();
  panelReduction_->raise();
  refreshControls();
}

void TFormMain::openVoxelRemesh() {
  if (editor_->busy()) return;
  editor_->ButVoxelRemeshClick();
  if (!panelVoxel_) {
    panelVoxel_ = new VoxelPanel(
        *editor_, viewport_,
        [this](const auto& action) { longOperation(action, [this] { panelVoxel_->refresh(); }); },
        [this] { refreshControls(); });
    panelVoxel_->setDefaultPlace([](QSize) { return QPoint(180, 180); });
    panelVoxel_->place();
  }
  panelVoxel_->refresh();
  panelVoxel_->raise();
  refreshControls();
}

void TFormMain::refreshControls() {
  viewport_->update(); // whatever changed with the controls is drawn in the next frame
  keepTextsClear();
  // The counts follow a new mesh, an opened file or an undo at once, not at the next pointer move.
  editor_->updateSceneStatus();
  for (size_t i : {0, 1, 3})
    statusFields_[i]->setText(QString::fromStdString(editor_->status.text[i]));
  const bool startVisible = editor_->panels.startPanelVisible;
  panelStart_->setVisible(startVisible);
  if (startVisible && !wasStartVisible_) {
    panelStart_->place();
    panelStart_->raise();
  }
  wasStartVisible_ = startVisible;
  panelConfig_->setVisible(editor_->panels.configPanelVisible);
  comboFirst_->setCurrentIndex(editor_->shortcuts.brushKeySelector);
  comboBox3_->setCurrentIndex(editor_->shortcuts.firstKeySelector);
  comboBox5_->setCurrentIndex(editor_->shortcuts.secondKeySelector);
  // The pen sensitivity and the occlusion level are one value, shown by both sliders.
  const int divisor = editor_->tablet.PressureDivisor;
  scrollBarLevelAO_->blockSignals(true);
  scrollBarLevelAO_->setValue(std::min(divisor, 50));
  scrollBarLevelAO_->blockSignals(false);
  labLevelAO_->setText(QString::number(std::min(divisor, 50)));
  scrollBarWacom_->blockSignals(true);
  scrollBarWacom_->setValue(divisor);
  scrollBarWacom_->blockSignals(false);
  const bool pen = editor_->tablet.present;
  scrollIntensity_->setVisible(!pen);
  scrollBarWacom_->setVisible(pen);
  progressBarWacom_->setVisible(pen);
  labSize_->setText(QString::fromStdString(editor_->brush.intensityLabel));
  scrollIntensity_->blockSignals(true);
  scrollIntensity_->setValue(editor_->brush.intensitySlider);
  scrollIntensity_->blockSignals(false);
  scrollRadius_->blockSignals(true);
  scrollRadius_->setValue(editor_->brush.radiusSlider);
  scrollRadius_->blockSignals(false);
  labRadius_->setText(QString::fromStdString(editor_->brush.radiusLabel));
  levelLabel_->setText(
      QString("Level: %1").arg(QString::fromStdString(editor_->panels.levelLabel)));
  comboPosition_->setCurrentIndex(editor_->panels.comboPosition);
  checkSym_->blockSignals(true);
  checkSym_->setChecked(editor_->brush.symmetryChecked);
  checkSym_->blockSignals(false);
  if (editor_->mask.freezeButtonDown)
    freezeButton_->setChecked(true);
  else
    freezeCompanion_->setChecked(true);
  selModeButton_->setChecked(editor_->mask.SelectionPainting);
  // No item is checked while the mask is painted; the group is exclusive only with one checked.
  brushGroup_->setExclusive(false);
  for (QAbstractButton* b : brushGroup_->buttons())
    b->setChecked(brushGroup_->id(b) == editor_->brush.brushItem);
  brushGroup_->setExclusive(editor_->brush.brushItem >= 0);
  const bool idle = !editor_->busy();
  for (const QPointer<QObject>& c : sceneCommands_) {
    if (auto* w = qobject_cast<QWidget*>(c.data()))
      w->setEnabled(idle);
    else if (auto* a = qobject_cast<QAction*>(c.data()))
      a->setEnabled(idle);
  }
  if (panelReduction_) panelReduction_->refresh();
  if (panelVoxel_) panelVoxel_->refresh();
  if (!objectPanels_ && hiddenPanelWanted()) buildHiddenPanels();
  if (objectPanels_) {
    objectPanels_->refresh();
    paintPanels_->refresh();
    stampPanels_->refresh();
    aoPanel_->refresh();
    maskPanel_->refresh();
    screenImagePanel_->refresh();
  }
  for (size_t i = 0; i < lightSliders_.size(); ++i) {
    lightSliders_[i]->blockSignals(true);
    lightSliders_[i]->setValue(editor_->light.position[i]);
    lightSliders_[i]->blockSignals(false);
  }
  specularButton_->setText(editor_->light.specularCaption());
  refreshMatcapChoice();
  specularSlider_->blockSignals(true);
  specularSlider_->setValue(editor_->light.specularSlider);
  specularSlider_->blockSignals(false);
  viewport_->update();
}

// The keyboard's virtual-key code of a key, as the key bindings name them (0: none of them).
int32_t TFormMain::virtualKey(int key) {
  // Qt numbers letters and digits by their character codes, which are also their virtual-key
  // codes, so A passes through as 65. Function keys are shifted: F5 gives 112 + 4 = 116.
  if ((key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9)) return key;
  if (key >= Qt::Key_F1 && key <= Qt::Key_F12) return 112 + (key - Qt::Key_F1);
  switch (key) {
  case Qt::Key_Space:
    return 32;
  case Qt::Key_Control:
    return 17;
  case Qt::Key_Alt:
    return 18;
  case Qt::Key_Shift:
    return 16;
  case Qt::Key_Tab:
    return 9;
  case Qt::Key_Backspace:
    return 8;
  case Qt::Key_PageUp:
    return 33;
  case Qt::Key_PageDown:
    return 34;
  case Qt::Key_End:
    return 35;
  case Qt::Key_Home:
    return 36;
  case Qt::Key_Left:
    return 37;
  case Qt::Key_Up:
    return kKeyUp;
  case Qt::Key_Right:
    return 39;
  case Qt::Key_Down:
    return kKeyDown;
  case Qt::Key_Print:
    return 44;
  case Qt::Key_Insert:
    return 45;
  case Qt::Key_Delete:
    return 46;
  // Zero stands for a key without a code here. keyPressed does not record it, so erasing it on
  // release has no effect.
  default:
    return 0;
  }
}

// Every key press reaches the editor, which reads which of its keys are down now. A key the
// bindings use is the shortcut's alone: it never also ticks, presses or moves the control that
// happens to have the focus (true when the key is taken). The one exception is a field being
// typed into (an object's name, a number): a letter, digit or space typed there is only text, and
// the arrows step a number field, so those keys select no brush and fire no action; the arrows
// over a name and every Ctrl or Alt combination stay shortcuts.
bool TFormMain::keyPressed(QKeyEvent* key) {
  const int32_t pressed = virtualKey(key->key());
  if (pressed) keysDown_.insert(pressed);
  const Qt::KeyboardModifiers mods = key->modifiers();
  QWidget* focus = QApplication::focusWidget();
  const bool number = qobject_cast<QAbstractSpinBox*>(focus) != nullptr;
  const bool typing = number || qobject_cast<QLineEdit*>(focus) != nullptr;
  const bool combined = mods & (Qt::ControlModifier | Qt::AltModifier);
  const auto fieldKey = [&](int32_t code) {
    const bool text = (code >= 'A' && code <= 'Z') || (code >= '0' && code <= '9') || code == 32;
    const bool step = number && (code == kKeyUp || code == kKeyDown);
    return typing && (text || step) && !combined;
  };
  const auto isDown = [&](int32_t code) {
    if (fieldKey(code)) return false;
    if (code == 17) return mods.testFlag(Qt::ControlModifier);
    if (code == 18) return mods.testFlag(Qt::AltModifier);
    if (code == 16) return mods.testFlag(Qt::ShiftModifier);
    return keysDown_.count(code) > 0;
  };
  const bool taken = editor_->keyIsBound(pressed) && !fieldKey(pressed);
  if (editor_->busy()) return taken;
  editor_->FormKeyDown(isDown, [] { QApplication::processEvents(); });
  refreshControls();
  return taken;
}

bool TFormMain::eventFilter(QObject* watched, QEvent* event) {
  bool taken = false;
  if (event->type() == QEvent::KeyPress) {
    auto* target = qobject_cast<QWidget*>(watched);
    // A key travels from the focused control up through its parents; the window looks at it once,
    // where it starts. A key no binding uses goes on to the control (Tab, Enter, Escape, text).
    QWidget* first = QApplication::focusWidget() ? QApplication::focusWidget() : this;
    if (target == first && target->window() == this) {
      auto* key = static_cast<QKeyEvent*>(event);
      if (keyPressed(key)) {
        takenKeys_.insert(key->key());
        taken = true;
      }
    }
  }
  if (event->type() == QEvent::KeyRelease) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (!key->isAutoRepeat()) keysDown_.erase(virtualKey(key->key()));
    // The release of a taken key is taken too: a button or box acts on the release of Space.
    if (takenKeys_.count(key->key())) {
      if (!key->isAutoRepeat()) takenKeys_.erase(key->key());
      taken = true;
    }
  }
  if (event->type() == QEvent::ApplicationDeactivate) {
    keysDown_.clear();
    takenKeys_.clear();
  }
  // A stroke or a command ends with a release: the scene is kept as soon as the event is done.
  if (event->type() == QEvent::MouseButtonRelease || event->type() == QEvent::KeyRelease ||
      event->type() == QEvent::TabletRelease)
    recoveryTimer_->start();
  // The viewport is drawn on change: whatever a click, a key or the wheel did anywhere in the
  // window is shown in the next frame (the viewport's own pointer moves ask for theirs).
  switch (event->type()) {
  case QEvent::MouseButtonPress:
  case QEvent::MouseButtonRelease:
  case QEvent::MouseButtonDblClick:
  case QEvent::KeyPress:
  case QEvent::KeyRelease:
  case QEvent::Wheel:
  case QEvent::TabletPress:
  case QEvent::TabletRelease:
    if (viewport_) viewport_->update();
    break;
  default:
    break;
  }
  if (event->type() == QEvent::Enter) {
    for (size_t i = 0; i < startButtons_.size(); ++i)
      if (watched == startButtons_[i]) {
        startPreview_->setPixmap(QPixmap(fromPath(editor_->previewFile(static_cast<int>(i)))));
        startPreview_->setProperty("previewFile",
                                   fromPath(editor_->previewFile(static_cast<int>(i)).filename()));
      }
  }
  if (taken) return true;
  return QMainWindow::eventFilter(watched, event);
}

void TFormMain::keepForRecovery() {
  // Inside a question or a dialog a command may be half done: the scene is kept after it.
  if (QApplication::activeModalWidget() || QApplication::activePopupWidget()) return;
  // When the test above returns early, no retry has to be arranged: the 500 ms poll calls this
  // again after the dialog has closed.
  editor_->checkpoint();
}

void TFormMain::paintEvent(QPaintEvent* event) {
  QMainWindow::paintEvent(event);
  editor_->windowRepainted();
}

// The busy test comes first and short-circuits the rest, so the user is not asked about closing
// while an operation is running. With askOnClose_ off, as in the screenshot mode, the window
// closes without a question.
void TFormMain::closeEvent(QCloseEvent* event) {
  // While a long operation works on the model the window stays: it is cancelled first.
  if (editor_->busy() || (askOnClose_ && !editor_->closeQuery())) {
    event->ignore();
    return;
  }
  event->accept();
}

// The picture is put together in layers. The viewport's frame is read from its framebuffer and
// drawn over the window's image, which also covers the panels floating there, so the visible ones
// are painted again on top. The children are listed from bottom to top, so overlapping panels keep
// their order.
QImage TFormMain::screenshot() {
  QImage image = grab().toImage();
  QPainter painter(&image);
  const QPoint origin = viewport_->mapTo(this, QPoint(0, 0));
  painter.drawImage(origin, viewport_->grabFramebuffer());
  for (QObject* child : viewport_->children()) {
    auto* panel = qobject_cast<QWidget*>(child);
    if (panel && panel->isVisible()) painter.drawPixmap(origin + panel->pos(), panel->grab());
  }
  return image;
}

// One about box at a time: asking again brings the open one forward.
void TFormMain::showAbout() {
  if (about_) {
    about_->raise();
    about_->activateWindow();
    return;
  }
  auto* about = new QDialog(this);
  about_ = about;
  // The box frees itself when closed, and having the window as parent means one still open is
  // freed with the window.
  about->setAttribute(Qt::WA_DeleteOnClose);
  about->setWindowTitle("About");
  about->setFixedSize(696, 289);
  auto* picture = new QLabel(about);
  picture->setGeometry(0, 0, 696, 289);
  const QPixmap pixmap(fromPath(editor_->dataFolder() / "about.jpg"));
  // Without the picture file the label simply stays empty; the link and the button are separate
  // children and still appear.
  if (!pixmap.isNull()) picture->setPixmap(pixmap.scaled(696, 289));
  // The link sits on a dark strip of its own so that it reads on any picture.
  auto* link = new QLabel(
      QString("<a href=\"%1\" style=\"color:#ffd28a;\">%1</a>").arg(kProductAddress), about);
  link->setObjectName("productLink");
  link->setOpenExternalLinks(true);
  link->setAutoFillBackground(true);
  link->setStyleSheet("QLabel { background-color: rgba(0, 0, 0, 190); padding: 4px 8px; }");
  // The label must take its final size before the move, since its position is measured from the
  // bottom: a height of 25 gives y = 289 - 25 - 12 = 252. The "OK" button below also needs its
  // width, being aligned to the right edge.
  link->adjustSize();
  link->move(16, 289 - link->height() - 12);
  auto* ok = new QPushButton("OK", about);
  ok->setFlat(true);
  ok->setStyleSheet("QPushButton { color: white; background-color: rgba(0, 0, 0, 190);"
                    " padding: 4px 16px; }");
  ok->adjustSize();
  ok->move(696 - ok->width() - 16, 289 - ok->height() - 12);
  connect(ok, &QPushButton::clicked, about, &QDialog::close);
  about->show(); // not modal
}

} // namespace kerovan
