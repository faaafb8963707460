#include "app/main_window.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QStatusBar>
#include <QToolButton>

#include "app/floating_panel.h"
#include "app/reduction_panel.h"
#include "app/viewport_widget.h"

namespace kerovan {

namespace {
constexpr const char* kBrushNames[14] = {"Add",     "Subtract", "Grab",    "Pinch",   "Crease",
                                         "Scar",    "Smooth",   "Wax",     "Inflate", "Deflate",
                                         "Flatten", "Groove",   "Unpinch", "Stamp"};

QString fromPath(const std::filesystem::path& p) {
  return QString::fromStdString(p.string());
}
} // namespace

TFormMain::TFormMain(std::unique_ptr<Editor> editor, QtDialogs& dialogs)
    : editor_(std::move(editor)), dialogs_(dialogs) {
  setWindowTitle(kWindowCaption);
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
  buildMenus();
  buildPanels();
  buildStatusBar();
  // Keyboard preview: the window sees the zoom keys before whichever control has the focus.
  qApp->installEventFilter(this);
  viewport_->onFrameRateChanged = [this] {
    statusFields_[4]->setText(QString::fromStdString(editor_->status[4]));
  };
  viewport_->onPointerMoved = [this] {
    for (int i : {0, 1, 2, 3})
      statusFields_[static_cast<size_t>(i)]->setText(
          QString::fromStdString(editor_->status[static_cast<size_t>(i)]));
  };
}

void TFormMain::buildMenus() {
  QMenu* file = menuBar()->addMenu("File");
  file->addAction("Open", [this] {
    editor_->OpenClick();
    refreshControls();
  });
  file->addAction("Save As...", [this] { editor_->SaveAsClick(); });
  file->addAction("Export", [this] { editor_->ExportClick(); });
  file->addAction("Import", [this] {
    editor_->ImportClick();
    refreshControls();
  });
  file->addAction("Exit", [this] { close(); });
  QMenu* edit = menuBar()->addMenu("Edit");
  edit->addAction("Undo", [this] {
    editor_->UndoClick();
    refreshControls();
  });
  edit->addAction("Subdivide", [this] { busy([this] { editor_->SpeedSubdivideClick(); }); });
  edit->addAction("UnSubdivide", [this] { busy([this] { editor_->SpeedUnsubdivideClick(); }); });
  edit->addAction("Rebuild Subdivision",
                  [this] { busy([this] { editor_->SpeedRebuildClick(); }); });
  edit->addAction("Mesh Reduction", [this] { openReduction(); });
  // The menu command acts with the button as it is: while it is up it clears the mask.
  edit->addAction("Freeze", [this] {
    editor_->SpeedFreezeClick(freezeButton_->isChecked());
    refreshControls();
  });
  edit->addAction("Unfreeze All", [this] {
    editor_->SpeedUnfreezeAllClick();
    refreshControls();
  });
  edit->addAction("Preferences", [this] {
    editor_->configPanelVisible = true;
    refreshControls();
  });
  QMenu* help = menuBar()->addMenu("Help");
  help->addAction("Tutorials", [this] { editor_->TutorialsClick(); });
  help->addAction("About", [this] { showAbout(); });
}

void TFormMain::buildPanels() {
  // Main tool column.
  panelMenu_ = new FloatingPanel(QString(), QSize(158, 644), viewport_);
  panelMenu_->setObjectName("PanelMenu");
  panelMenu_->move(8, 60);
  auto* create = new QGroupBox("Object Create", panelMenu_);
  auto* createLayout = new QVBoxLayout(create);
  auto* startMesh = new QPushButton("Start Mesh", create);
  connect(startMesh, &QPushButton::clicked, this, [this] {
    editor_->startPanelVisible = true;
    refreshControls();
  });
  createLayout->addWidget(startMesh);
  panelMenu_->body()->addWidget(create);

  auto* visual = new QGroupBox("Visual Interface", panelMenu_);
  auto* visualLayout = new QVBoxLayout(visual);
  comboPosition_ = new QComboBox(visual);
  comboPosition_->addItems({"Front", "Left", "Right", "Back"});
  connect(comboPosition_, &QComboBox::activated, this,
          [this](int i) { editor_->ComboPositionChange(i); });
  visualLayout->addWidget(comboPosition_);
  auto addCheck = [&](const char* caption, bool Editor::*flag) {
    auto* box = new QCheckBox(caption, visual);
    connect(box, &QCheckBox::toggled, this, [this, flag](bool on) {
      (*editor_).*flag = on;
      viewport_->update();
    });
    visualLayout->addWidget(box);
  };
  addCheck("Wireframe", &Editor::wireframe);
  addCheck("Grade View", &Editor::grid);
  addCheck("Points", &Editor::points);
  panelMenu_->body()->addWidget(visual);

  auto* mesh = new QGroupBox("Mesh Edit", panelMenu_);
  auto* meshLayout = new QVBoxLayout(mesh);
  levelLabel_ = new QLabel(mesh);
  meshLayout->addWidget(levelLabel_);
  auto addButton = [&](const char* caption, std::function<void()> action) {
    auto* b = new QPushButton(caption, mesh);
    connect(b, &QPushButton::clicked, this, [this, action] { busy(action); });
    meshLayout->addWidget(b);
  };
  addButton("Subdivide", [this] { editor_->SpeedSubdivideClick(); });
  addButton("UnSubdivide", [this] { editor_->SpeedUnsubdivideClick(); });
  addButton("Rebuild Subdivision", [this] { editor_->SpeedRebuildClick(); });
  addButton("Mesh Reduction", [this] { openReduction(); });
  checkSym_ = new QCheckBox("Symmetry", mesh);
  checkSym_->setChecked(true);
  connect(checkSym_, &QCheckBox::toggled, this, [this](bool on) { editor_->CheckSymClick(on); });
  meshLayout->addWidget(checkSym_);
  auto addSlider = [&](const char* caption, int low, int high, int value, QLabel*& label,
                       const QString& text) {
    auto* row = new QHBoxLayout();
    row->addWidget(new QLabel(caption, mesh));
    label = new QLabel(text, mesh);
    row->addWidget(label);
    meshLayout->addLayout(row);
    auto* slider = new QSlider(Qt::Horizontal, mesh);
    slider->setRange(low, high);
    slider->setValue(value);
    meshLayout->addWidget(slider);
    return slider;
  };
  scrollIntensity_ = addSlider("Intensity :", 1, 40, 15, labSize_, "15");
  scrollIntensity_->setObjectName("ScrollIntensity");
  connect(scrollIntensity_, &QSlider::valueChanged, this, [this](int v) {
    editor_->ScrollIntensityChange(v);
    labSize_->setText(QString::fromStdString(editor_->intensityLabel));
  });
  scrollRadius_ = addSlider("Size :", 0, 1500, 40, labRadius_, "0.4");
  scrollRadius_->setObjectName("ScrollRadius");
  connect(scrollRadius_, &QSlider::valueChanged, this, [this](int v) {
    editor_->ScrollRadiusChange(v);
    labRadius_->setText(QString::fromStdString(editor_->radiusLabel));
  });
  freezeButton_ = new QToolButton(mesh);
  freezeButton_->setText("Freeze");
  freezeButton_->setCheckable(true);
  connect(freezeButton_, &QToolButton::clicked, this, [this](bool down) {
    editor_->SpeedFreezeClick(down);
    refreshControls();
  });
  meshLayout->addWidget(freezeButton_);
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
  meshLayout->addWidget(selModeButton_);
  auto* rotate = new QPushButton("Rotate ", mesh);
  connect(rotate, &QPushButton::clicked, this, [this] { editor_->SpeedAttachClick(); });
  meshLayout->addWidget(rotate);
  panelMenu_->body()->addWidget(mesh);
  panelMenu_->body()->addStretch(1);

  // Brush selector.
  panelModeling_ = new FloatingPanel("Modelling", QSize(1155, 49), viewport_);
  panelModeling_->setObjectName("PanelModeling");
  panelModeling_->move(180, 8);
  auto* brushes = new QHBoxLayout();
  auto* group = new QButtonGroup(panelModeling_);
  brushGroup_ = group;
  for (int i = 0; i < 14; ++i) {
    auto* b = new QToolButton(panelModeling_);
    b->setText(kBrushNames[i]);
    b->setCheckable(true);
    b->setChecked(i == 0);
    group->addButton(b, i);
    brushes->addWidget(b);
  }
  connect(group, &QButtonGroup::idClicked, this, [this](int i) {
    // "Stamp" needs the stamp panel and images, which are not built yet.
    if (i == 13) {
      refreshControls();
      return;
    }
    editor_->RadioModelClick(i);
    refreshControls();
  });
  panelModeling_->body()->itemAt(0)->widget()->hide(); // the caption: the buttons say it all
  panelModeling_->body()->addLayout(brushes);

  // "Start Mesh".
  panelStart_ = new FloatingPanel("Start Mesh", QSize(583, 450), viewport_);
  panelStart_->setObjectName("PanelStart");
  auto* startBody = new QHBoxLayout();
  auto* buttons = new QVBoxLayout();
  for (size_t i = 0; i < kBaseMeshes.size(); ++i) {
    auto* b = new QPushButton(kBaseMeshes[i].caption, panelStart_);
    b->setMinimumHeight(40);
    b->installEventFilter(this);
    connect(b, &QPushButton::clicked, this, [this, i] {
      editor_->startMeshButtonClick(static_cast<int>(i));
      refreshControls();
    });
    startButtons_[i] = b;
    buttons->addWidget(b);
  }
  auto* load = new QPushButton("Load File", panelStart_);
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
  startPreview_->setScaledContents(true);
  startBody->addLayout(buttons);
  startBody->addWidget(startPreview_);
  panelStart_->body()->addLayout(startBody);

  // "Configuration".
  panelConfig_ = new FloatingPanel("Configuration", QSize(201, 587), viewport_);
  panelConfig_->setObjectName("PanelConfig");
  panelConfig_->move(200, 80);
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
  panelConfig_->body()->addStretch(1);
  auto* close = new QPushButton("Close", panelConfig_);
  connect(close, &QPushButton::clicked, this, [this] {
    editor_->configPanelVisible = false;
    refreshControls();
  });
  panelConfig_->body()->addWidget(close);
}

void TFormMain::buildStatusBar() {
  QStatusBar* bar = statusBar();
  bar->setSizeGripEnabled(false);
  const int widths[6] = {150, 150, 250, 200, 150, 150};
  for (size_t i = 0; i < 6; ++i) {
    statusFields_[i] = new QLabel(bar);
    statusFields_[i]->setFixedWidth(widths[i]);
    bar->addWidget(statusFields_[i]);
  }
}

// Long operations show a busy pointer and let the window repaint once before they start.
void TFormMain::busy(const std::function<void()>& action) {
  QApplication::setOverrideCursor(Qt::WaitCursor);
  QApplication::processEvents();
  action();
  QApplication::restoreOverrideCursor();
  refreshControls();
}

FloatingPanel* TFormMain::reductionPanel() const {
  return panelReduction_;
}

void TFormMain::openReduction() {
  editor_->ButMeshReductionClick();
  if (!panelReduction_) {
    panelReduction_ = new ReductionPanel(*editor_, viewport_, [this] { refreshControls(); });
    panelReduction_->move(180, 80);
  }
  panelReduction_->refresh();
  panelReduction_->raise();
  refreshControls();
}

void TFormMain::refreshControls() {
  if (!panelsPlaced_ && viewport_->height() > 200) {
    // The brush bar sits along the bottom of the viewport, clear of the view-position label.
    panelModeling_->move(180, viewport_->height() - panelModeling_->height() - 8);
    panelsPlaced_ = true;
  }
  panelStart_->setVisible(editor_->startPanelVisible);
  if (editor_->startPanelVisible) {
    panelStart_->move((viewport_->width() - panelStart_->width()) / 2,
                      (viewport_->height() - panelStart_->height()) / 2);
    panelStart_->raise();
  }
  panelConfig_->setVisible(editor_->configPanelVisible);
  levelLabel_->setText(QString("Level: %1").arg(QString::fromStdString(editor_->levelLabel)));
  comboPosition_->setCurrentIndex(editor_->comboPosition);
  checkSym_->blockSignals(true);
  checkSym_->setChecked(editor_->symmetryChecked);
  checkSym_->blockSignals(false);
  freezeButton_->setChecked(editor_->freezeButtonDown);
  selModeButton_->setChecked(editor_->SelectionPainting);
  // No item is checked while the mask is painted; the group is exclusive only with one checked.
  brushGroup_->setExclusive(false);
  for (QAbstractButton* b : brushGroup_->buttons())
    b->setChecked(brushGroup_->id(b) == editor_->brushItem);
  brushGroup_->setExclusive(editor_->brushItem >= 0);
  viewport_->update();
}

bool TFormMain::eventFilter(QObject* watched, QEvent* event) {
  auto* target = qobject_cast<QWidget*>(watched);
  if (event->type() == QEvent::KeyPress && target && target->window() == this) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Up || key == Qt::Key_Down) {
      editor_->arrowKey(key == Qt::Key_Up);
      return true;
    }
  }
  if (event->type() == QEvent::Enter) {
    for (size_t i = 0; i < startButtons_.size(); ++i)
      if (watched == startButtons_[i]) {
        startPreview_->setPixmap(QPixmap(fromPath(editor_->previewFile(static_cast<int>(i)))));
        startPreview_->setProperty("previewFile",
                                   fromPath(editor_->previewFile(static_cast<int>(i)).filename()));
      }
  }
  return QMainWindow::eventFilter(watched, event);
}

void TFormMain::closeEvent(QCloseEvent* event) {
  if (askOnClose_ && !editor_->closeQuery()) {
    event->ignore();
    return;
  }
  event->accept();
}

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

void TFormMain::showAbout() {
  auto* about = new QDialog(this);
  about->setAttribute(Qt::WA_DeleteOnClose);
  about->setWindowTitle("About");
  about->setFixedSize(696, 289);
  auto* picture = new QLabel(about);
  picture->setGeometry(0, 0, 696, 289);
  const QPixmap pixmap(fromPath(editor_->dataFolder() / "about.jpg"));
  if (!pixmap.isNull()) picture->setPixmap(pixmap.scaled(696, 289));
  auto* link = new QLabel(QString("<a href=\"%1\">%1</a>").arg(kProductAddress), about);
  link->setOpenExternalLinks(true);
  link->move(20, 250);
  auto* ok = new QPushButton("OK", about);
  ok->setFlat(true);
  ok->move(600, 250);
  connect(ok, &QPushButton::clicked, about, &QDialog::close);
  about->show(); // not modal
}

} // namespace kerovan
