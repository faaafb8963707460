// File → Export and File → Import through the program's own file dialogs: the glTF entries the
// dialog lists give the files the menu promises, and an imported glTF is what the viewport shows.
#include <QFileDialog>
#include <QLineEdit>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>

#include "gui_support.h"

using namespace kerovan;
using namespace kerovan::gui;

namespace {

// Answers the next file dialog: picks the named filter, types the file name and accepts. Fails
// the test when no dialog opens or the filter is not listed.
void answerFileDialog(const QString& filter, const QString& file) {
  auto attempts = std::make_shared<int>(0);
  auto poll = std::make_shared<std::function<void()>>();
  *poll = [=] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (!dialog) {
      if (++*attempts < 200)
        QTimer::singleShot(25, *poll);
      else
        ADD_FAILURE() << "no file dialog opened";
      return;
    }
    if (!dialog->nameFilters().contains(filter)) {
      ADD_FAILURE() << "the dialog does not list " << filter.toStdString() << ": "
                    << dialog->nameFilters().join(" | ").toStdString();
      dialog->reject();
      return;
    }
    dialog->selectNameFilter(filter);
    // Typed into the name field, as a user does (selectFile leaves a file that does not exist yet
    // out of the field).
    auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
    if (!name) {
      ADD_FAILURE() << "the file dialog has no name field";
      dialog->reject();
      return;
    }
    name->setText(file);
    static_cast<QDialog*>(dialog)->accept(); // QFileDialog::accept, which checks the name
    // A dialog that did not take the name would block the test: it is closed as a failure.
    QPointer<QFileDialog> still(dialog);
    QTimer::singleShot(2000, [still] {
      if (!still || !still->isVisible()) return;
      ADD_FAILURE() << "the file dialog did not accept the name";
      still->reject();
    });
  };
  QTimer::singleShot(25, *poll);
}

} // namespace

TEST(Exchange, GltfEntriesOfTheFileDialogsExportAndImport) {
  Window w;
  QTemporaryDir dir;
  Editor& e = w.editor();
  const int vertices = e.scene.current().VertexCount;
  for (int k = 0; k < vertices; ++k) e.scene.current().Colors[k] = {1, 0, 0, 1};

  answerFileDialog("glTF Binary (*.glb)", dir.filePath("red"));
  menuItem(w, "File", "Export");
  ASSERT_TRUE(QFile::exists(dir.filePath("red.glb")));
  answerFileDialog("glTF (*.gltf)", dir.filePath("red"));
  menuItem(w, "File", "Export");
  ASSERT_TRUE(QFile::exists(dir.filePath("red.gltf")));

  // A different model first, so that the import visibly replaces it.
  static_cast<QPushButton*>(w.form->startButton(0))->click();
  w.waitForFrames(2);
  ASSERT_NE(e.scene.current().VertexCount, vertices);
  for (const char* name : {"red.glb", "red.gltf"}) {
    SCOPED_TRACE(name);
    answerFileDialog("glTF (*.glb *.gltf)", dir.filePath(name));
    menuItem(w, "File", "Import");
    ASSERT_EQ(e.scene.current().VertexCount, vertices);
    EXPECT_EQ(e.scene.current().Colors[0], (TRGBA{1, 0, 0, 1}));
    w.settle();
  }
}
