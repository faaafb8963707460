/*
 * Builds three floating panels over the viewport, for adding objects, editing them and converting
 * a sketch, and connects their widgets to the editor. Button clicks and list picks go through
 * run(), which calls the editor and then the changed_ callback, while the text, scale and
 * resolution inputs write to the editor without that callback. The panels start hidden; refresh()
 * shows or hides them from the editor's flags and loads the editor's state into their widgets. An
 * event filter on the add buttons supplies the preview picture.
 */
#include "app/object_panels.h"

#include <QApplication>
#include <QCursor>
#include <QDoubleSpinBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QToolButton>

#include "app/floating_panel.h"
#include "editor/editor.h"

namespace kerovan {

// The viewport becomes the parent of this object, which is therefore deleted with it. The editor
// is kept by reference and must outlive both.
ObjectPanels::ObjectPanels(Editor& editor, QWidget* viewport, std::function<void()> changed)
    : QObject(viewport), editor_(editor), changed_(std::move(changed)) {
  buildAdd(viewport);
  buildEdit(viewport);
  buildSketch(viewport);
}

// The command finishes before this returns, so callers may pass lambdas that refer to their own
// captures. If it throws, changed_ is not called.
void ObjectPanels::run(const std::function<void()>& command) {
  command();
  changed_();
}

void ObjectPanels::buildAdd(QWidget* viewport) {
  add_ = new FloatingPanel("Add Object", QSize(508, 288), viewport);
  add_->setObjectName("PanelAddSphere");
  add_->setDefaultPlace([](QSize) { return QPoint(180, 80); });
  auto* body = new QHBoxLayout();
  auto* controls = new QVBoxLayout();
  auto* nameRow = new QHBoxLayout();
  nameRow->addWidget(new QLabel("Name:", add_));
  addName_ = new QLineEdit(add_);
  addName_->setObjectName("EditName");
  // textEdited reports typing only, so the setText() in refresh() does not come back through this
  // handler.
  connect(addName_, &QLineEdit::textEdited, this,
          [this](const QString& t) { editor_.objects.addName = t.toStdString(); });
  nameRow->addWidget(addName_);
  controls->addLayout(nameRow);
  auto* scaleRow = new QHBoxLayout();
  scaleRow->addWidget(new QLabel("Scale:", add_));
  addScale_ = new QDoubleSpinBox(add_);
  addScale_->setObjectName("FloatSpinRaio");
  addScale_->setDecimals(2);
  addScale_->setSingleStep(0.01);
  addScale_->setRange(0, 1000);
  // Unlike the name field, this also fires on setValue() from refresh(), with the value rounded to
  // two decimals: an addScale of 1.256 shows as 1.26, and 1.26 is stored in the editor if the box
  // held another value before.
  connect(addScale_, &QDoubleSpinBox::valueChanged, this,
          [this](double v) { editor_.objects.addScale = static_cast<float>(v); });
  scaleRow->addWidget(addScale_);
  controls->addLayout(scaleRow);
  const char* captions[3] = {"Geosphere", "Upper Jaw", "Lower Jaw"};
  for (int i = 0; i < 3; ++i) {
    addButtons_[i] = new QPushButton(captions[i], add_);
    // Lets eventFilter() see the pointer enter the button. The index i used there for the preview
    // is the same one the click passes to the editor, so captions, pictures and objects must keep
    // one order.
    addButtons_[i]->installEventFilter(this);
    connect(addButtons_[i], &QPushButton::clicked, this,
            [this, i] { run([this, i] { editor_.addObjectButtonClick(i); }); });
    controls->addWidget(addButtons_[i]);
  }
  auto* load = new QPushButton("Load Object", add_);
  connect(load, &QPushButton::clicked, this,
          [this] { run([this] { editor_.LoaderButtonClick(); }); });
  controls->addWidget(load);
  auto* cancel = new QPushButton("Cancel", add_);
  connect(cancel, &QPushButton::clicked, this,
          [this] { run([this] { editor_.SpeedButton2Click(); }); });
  controls->addWidget(cancel);
  controls->addStretch(1);
  body->addLayout(controls);
  addPreview_ = new QLabel(add_);
  addPreview_->setObjectName("Image2");
  addPreview_->setFixedSize(240, 240);
  // The picture is stretched to fill the square whatever its proportions: a 480 by 240 image is
  // drawn at 240 by 240.
  addPreview_->setScaledContents(true);
  body->addWidget(addPreview_);
  add_->body()->addLayout(body);
  add_->hide();
}

void ObjectPanels::buildEdit(QWidget* viewport) {
  edit_ = new FloatingPanel("Edit", QSize(309, 300), viewport);
  edit_->setObjectName("PanelEditSphere");
  // Keeps an 8 pixel gap at the right edge: in an area 1200 wide, x is 1200 - 309 - 8 = 883. The
  // 309 repeats the panel width given above, so the two must change together.
  edit_->setDefaultPlace([](QSize area) { return QPoint(area.width() - 309 - 8, 60); });
  edit_->body()->addWidget(new QLabel("List of the Elements:", edit_));
  auto* columns = new QHBoxLayout();
  list_ = new QListWidget(edit_);
  list_->setObjectName("ListElementos");
  connect(list_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
    // The row serves as the object's index, because refresh() fills the list in scene order. It is
    // read before the editor call; the item must not be used afterwards, since a refresh() clears
    // the list and deletes its items.
    run([this, item] { editor_.ListElementosClick(list_->row(item)); });
  });
  columns->addWidget(list_, 1);
  auto* tools = new QVBoxLayout();
  // The button is passed as a reference to the member pointer, so refresh() can reach it later. Qt
  // flips the checked state on the click itself; refresh() then sets it to what the editor
  // actually holds.
  auto toggle = [&](const char* caption, QToolButton*& button, void (Editor::*command)()) {
    button = new QToolButton(edit_);
    button->setText(caption);
    button->setCheckable(true);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(button, &QToolButton::clicked, this,
            [this, command] { run([this, command] { (editor_.*command)(); }); });
    tools->addWidget(button);
  };
  toggle("Dimension", dimension_, &Editor::SpeedDimensionClick);
  auto* position = new QPushButton("Position", edit_);
  connect(position, &QPushButton::clicked, this, [this, viewport] {
    // An empty result leaves the pointer where it is. Otherwise sx and sy are viewport
    // coordinates, cut to whole pixels (412.7 becomes 412) and mapped to the screen, which is what
    // QCursor::setPos() expects.
    run([this, viewport] {
      // The pointer goes onto the object's centre, where the object will follow it.
      if (auto at = editor_.SpeedPositionClick())
        QCursor::setPos(
            viewport->mapToGlobal(QPoint(static_cast<int>(at->sx), static_cast<int>(at->sy))));
    });
  });
  tools->addWidget(position);
  toggle("Rotate", rotate_, &Editor::SpeedRotateClick);
  auto button = [&](const char* caption, void (Editor::*command)()) {
    auto* b = new QPushButton(caption, edit_);
    connect(b, &QPushButton::clicked, this,
            [this, command] { run([this, command] { (editor_.*command)(); }); });
    tools->addWidget(b);
  };
  button("Color", &Editor::SpeedColorClick);
  button("Delete", &Editor::SpeedDeletarClick);
  button("Visible", &Editor::SpeedVisibleClick);
  button("Mirror", &Editor::SpeedMirrorClick);
  button("Close", &Editor::SpeedFecharClick);
  tools->addStretch(1);
  columns->addLayout(tools);
  edit_->body()->addLayout(columns);
  auto* nameRow = new QHBoxLayout();
  editName_ = new QLineEdit(edit_);
  editName_->setObjectName("EditNameEsfera");
  nameRow->addWidget(editName_);
  auto* change = new QPushButton("Change", edit_);
  connect(change, &QPushButton::clicked, this,
          [this] { run([this] { editor_.SpeedButton6Click(editName_->text().toStdString()); }); });
  nameRow->addWidget(change);
  edit_->body()->addLayout(nameRow);
  // "Dimension" and "Rotate" are switches: on, they stand out as the chosen brush does.
  edit_->setStyleSheet(
      "QToolButton:checked { background-color: #d07a20; color: black; font-weight: bold;"
      " border: 1px solid #ffcc88; border-radius: 3px; }");
  edit_->hide();
}

void ObjectPanels::buildSketch(QWidget* viewport) {
  sketch_ = new FloatingPanel("Skech Control", QSize(187, 225), viewport);
  sketch_->setObjectName("PanelSkech");
  sketch_->setDefaultPlace([](QSize area) { return QPoint(area.width() - 187 - 8, 60); });
  auto* row = new QHBoxLayout();
  row->addWidget(new QLabel("Resolution:", sketch_));
  resolutionLabel_ = new QLabel("6", sketch_);
  resolutionLabel_->setObjectName("Labfator");
  row->addWidget(resolutionLabel_);
  sketch_->body()->addLayout(row);
  resolution_ = new QScrollBar(Qt::Horizontal, sketch_);
  resolution_->setObjectName("ScrollBarSkech");
  resolution_->setRange(2, 10);
  // Set before the connection below, so building the panel does not call the editor. The label's
  // initial "6" has to match this value.
  resolution_->setValue(6);
  connect(resolution_, &QScrollBar::valueChanged, this, [this](int v) {
    editor_.ScrollBarSkechChange(v);
    resolutionLabel_->setText(QString::number(v));
  });
  sketch_->body()->addWidget(resolution_);
  auto button = [&](const char* caption, void (Editor::*command)()) {
    auto* b = new QPushButton(caption, sketch_);
    connect(b, &QPushButton::clicked, this,
            [this, command] { run([this, command] { (editor_.*command)(); }); });
    sketch_->body()->addWidget(b);
  };
  // The conversion takes no input until it ends: a busy pointer, and the bar repainted as the
  // conversion moves on (no events are processed meanwhile).
  auto* convert = new QPushButton("Convert Skech", sketch_);
  // The handler reads sketchProgress_ through this when clicked, so it does not matter that the
  // bar is created further down; creating it there places it under this button in the layout.
  connect(convert, &QPushButton::clicked, this, [this] {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    sketchProgress_->setValue(0);
    sketchProgress_->show();
    // Laid out and painted now: the event loop that would do it waits for the conversion.
    if (QLayout* layout = sketch_->layout()) layout->activate();
    // repaint() draws at once, whereas update() would only queue a paint event that could not be
    // handled until the conversion is over.
    sketch_->repaint();
    run([this] {
      editor_.SpeedSkechConvertClick([this] {
        sketchProgress_->setValue(editor_.sketch.progress);
        sketchProgress_->repaint();
      });
    });
    // Reached after run() has also called changed_, so the busy pointer and the bar cover that
    // work too. Each override cursor set needs one restore, as Qt keeps them on a stack.
    sketchProgress_->hide();
    QApplication::restoreOverrideCursor();
  });
  sketch_->body()->addWidget(convert);
  sketchProgress_ = new QProgressBar(sketch_);
  sketchProgress_->setObjectName("SketchProgress");
  sketchProgress_->setRange(0, 100);
  sketchProgress_->hide();
  sketch_->body()->addWidget(sketchProgress_);
  button("Clear Skech Spheres", &Editor::SpeedButton5Click);
  sketch_->body()->addStretch(1);
  button("Close", &Editor::SpeedButton8Click);
  sketch_->hide();
}

void ObjectPanels::refresh() {
  const TObjectTools& o = editor_.objects;
  // The fields are loaded only as the panel opens, so later refreshes leave the user's input
  // alone. isVisible() is also false while a parent is hidden, in which case they are loaded on
  // each call.
  if (o.addPanelVisible && !add_->isVisible()) {
    addName_->setText(QString::fromStdString(o.addName));
    addScale_->setValue(o.addScale);
    add_->raise();
  }
  add_->setVisible(o.addPanelVisible);
  if (o.editPanelVisible) {
    // The list is rebuilt on each refresh while the panel is wanted, so added, deleted and renamed
    // objects show up. Signals stay blocked until the selection is back, hiding the passing empty
    // state from listeners.
    list_->blockSignals(true);
    list_->clear();
    for (const TGeosphera& object : editor_.scene.objects)
      list_->addItem(QString::fromStdString(object.Name));
    list_->setCurrentRow(o.selected);
    list_->blockSignals(false);
    // A name being typed is kept: the editor's name replaces the text only when the field lacks
    // the keyboard focus.
    if (!editName_->hasFocus()) editName_->setText(QString::fromStdString(o.editName));
    if (!edit_->isVisible()) edit_->raise();
  }
  edit_->setVisible(o.editPanelVisible);
  dimension_->setChecked(o.ScaleTool);
  rotate_->setChecked(o.RotateTool);
  if (editor_.sketch.panelVisible && !sketch_->isVisible()) sketch_->raise();
  sketch_->setVisible(editor_.sketch.panelVisible);
}

// Shows the picture of the add button the pointer has just entered; it stays after the pointer
// leaves. The event is passed on to the base class, so the button still gets its normal hover
// handling.
bool ObjectPanels::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Enter)
    for (int i = 0; i < 3; ++i)
      if (watched == addButtons_[i]) {
        const QString file = QString::fromStdString(editor_.addPreviewFile(i).string());
        // A file that cannot be loaded gives a null pixmap, which leaves the preview blank.
        addPreview_->setPixmap(QPixmap(file));
        // Records the bare file name on the label, since a pixmap does not remember which file it
        // came from.
        addPreview_->setProperty(
            "previewFile", QString::fromStdString(editor_.addPreviewFile(i).filename().string()));
      }
  return QObject::eventFilter(watched, event);
}

} // namespace kerovan
