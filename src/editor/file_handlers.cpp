// Start-up, the "Start Mesh" panel, the File menu, closing and Undo.
#include <algorithm>
#include <cctype>
#include <future>

#include "editor/editor.h"
#include "io/exchange_reader.h"
#include "io/gltf.h"
#include "io/model_reader.h"
#include "io/model_writer.h"
#include "io/stl.h"
#include "scene/geometry.h"
#include "scene/scene.h"

namespace kerovan {

namespace {

bool isObjFile(const std::filesystem::path& file) {
  std::string ext = file.extension().string();
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext == ".obj";
}

// A model file as an import reads it: STL and PLY by their extension, anything else as OBJ.
ReadResult readImport(Scene& scene, const std::filesystem::path& file) {
  if (const std::optional<ExchangeFormat> format = exchangeFormatOf(file))
    return readExchangeIntoScene(scene, file, *format, scene.LoadScale);
  return readModelIntoScene(scene, file, 2, scene.LoadScale);
}

} // namespace

// What start-up reads besides the model, each file as its loader left it (messages included).
struct Editor::StartUpFiles {
  std::array<TextureLoad, kBrushShapeCount> brushes;
  TextureLoad defaultTexture;
  std::array<TextureLoad, kEnvironmentFaces.size()> environment;
  TGeosphera handle;
  int32_t handleCornerWidth = 0;
  ReadResult handleRead;
  // The reading thread, when there is one; the files above are complete once it has ended.
  std::future<void> reading;

  void read(const std::filesystem::path& folder) {
    for (int shape = 0; shape < kBrushShapeCount; ++shape)
      brushes[static_cast<size_t>(shape)] = LoadTexture(folder / kBrushShapeFiles[shape]);
    defaultTexture = LoadTexture(folder / "circ0.bmp");
    for (size_t face = 0; face < kEnvironmentFaces.size(); ++face)
      environment[face] = LoadJpgTexture(folder / kEnvironmentFaces[face]);
    // The handle's centre is the start-up model's, set once that is read; reading uses neither
    // the centre nor the size.
    handle.Name = "arcs1.met";
    handle.Size = 1;
    char separator = '.';
    handleRead =
        readModelIntoRecord(folder / "arcs1.met", 1.0f, handle, handleCornerWidth, separator);
  }
};

void Editor::prefetchStartUpFiles() {
  auto files = std::make_shared<StartUpFiles>();
  files->reading =
      std::async(std::launch::async, [f = files.get(), folder = dataFolder_] { f->read(folder); });
  startUpFiles_ = std::move(files);
}

void Editor::startUp(const std::optional<std::filesystem::path>& modelFile) {
  // Object 0 before the start-up model is read.
  resetScene(scene);
  TGeosphera& main = scene.objects[0];
  main.Name = "Principal";
  main.Center = {0, 0, 0};
  main.Size = 5;
  main.EditMode = 2;
  camera = TViewCamera{};
  undo.setLimit(15);

  guarded(
      [&] {
        const ReadResult result =
            readModelIntoScene(scene, dataFolder_ / "ball6.met", 1, scene.LoadScale);
        show(result.messages);
      },
      kMsgLoadFailed);
  std::shared_ptr<StartUpFiles> files = std::move(startUpFiles_);
  if (files)
    files->reading.get();
  else {
    files = std::make_shared<StartUpFiles>();
    files->read(dataFolder_);
  }
  // The eight brush pictures and the default texture "circ0.bmp" take the first nine texture
  // names; object 0 shows the last of them.
  for (int shape = 0; shape < kBrushShapeCount; ++shape)
    if (TextureLoad& load = files->brushes[static_cast<size_t>(shape)]; load.loaded)
      brushPictures_[static_cast<size_t>(shape)] = std::move(load.image);
  for (int i = 0; i < TextureNames::kFreshBelow; ++i) textureNames.create(0);
  paint.ImagePath = (dataFolder_ / "circ0.bmp").string();
  // The stencil shows the default texture until a picture of its own is imported.
  if (files->defaultTexture.loaded) {
    stencilPicture = std::move(files->defaultTexture.image);
    ++stencilPictureVersion;
  }
  for (size_t face = 0; face < kEnvironmentFaces.size(); ++face) {
    TextureLoad& load = files->environment[face];
    if (load.message) show({*load.message});
    environment[face] = load.loaded ? std::move(load.image) : TTexturePixels{};
  }
  ++environmentVersion;
  scene.objects[0].TextureId = 9;
  for (TGeosphera& o : scene.objects) o.RestVertices = o.Vertices;

  // The rotate tool's handle, in a record of its own.
  handle = std::move(files->handle);
  handle.Center = scene.objects[0].Center;
  handleCornerWidth = files->handleCornerWidth;
  show(files->handleRead.messages);
  objects.handleBase = handle.Vertices;
  handle.RestVertices = handle.Vertices;

  ComboPositionChange(0);
  panels.startPanelVisible = true;
  // An opened file has had its scene set up (screen grid and all) already.
  if (modelFile && openFile(*modelFile))
    panels.startPanelVisible = false;
  else
    sceneChanged();
  markSaved(); // the start-up model, or the file named: nothing of the user's to keep yet
}

// Reads a model into a fresh scene; the caller's scene is replaced only when the read succeeds,
// so a file that cannot be read never costs the user the model they had.
bool Editor::readInto(Scene& target, const std::filesystem::path& file, int mode) {
  bool ok = false;
  guarded(
      [&] {
        Scene fresh;
        fresh.LoadScale = target.LoadScale;
        resetScene(fresh);
        const ReadResult result = mode == 2
                                      ? readImport(fresh, file)
                                      : readModelIntoScene(fresh, file, mode, fresh.LoadScale);
        show(result.messages);
        if (!result.ok) return;
        target = std::move(fresh);
        if (&target == &scene) {
          TextureImage.clear(); // a new scene paints anew
          newScene();
        }
        ok = true;
      },
      kMsgLoadFailed);
  return ok;
}

void Editor::newScene() {
  undo.newHistory(scene);
  sketch.SketchMode = false;
  sketch.panelVisible = false;
  objects.PlacementDisplay = false;
  objects.selected = scene.CurrentObject;
  objects.editName = scene.current().Name;
  if (objects.RotateTool) placeHandle();
}

// What follows every model read that replaced the scene.
void Editor::modelOpened() {
  guarded([this] {
    for (TGeosphera& o : scene.objects) o.EditMode = 2;
    // The reader built the table already; it is rebuilt only when the file's width is not the
    // one it was built with (a table depends on nothing else than the faces and the width).
    TGeosphera& current = scene.current();
    if (current.VertexCorners.width() != scene.CornerWidth ||
        current.VertexCorners.rowCount() != current.VertexCount)
      buildCornerTable(current, scene.CornerWidth);
    current.TextureId = 7;
    paint.canvasRefreshPending = true;
    trimMemory();
    sceneChanged();
  });
}

bool Editor::openFile(const std::filesystem::path& file) {
  if (!mayChangeScene()) return false;
  bool opened = false;
  guarded([&] {
    // STL and PLY files are imports too: not assumed symmetric.
    const bool obj = isObjFile(file) || exchangeFormatOf(file).has_value();
    if (!readInto(scene, file, obj ? 2 : 1)) return;
    opened = true;
    brush.symmetry = !obj;
    if (obj) brush.symmetryChecked = false;
    panels.levelLabel = "0";
    modelOpened();
    markSaved();
  });
  return opened;
}

std::filesystem::path Editor::previewFile(int index) const {
  if (index < 0 || index >= static_cast<int>(kBaseMeshes.size())) return {};
  return dataFolder_ / kBaseMeshes[static_cast<size_t>(index)].preview;
}

void Editor::startMeshButtonClick(int index) {
  guarded([&] {
    if (index < 0 || index >= static_cast<int>(kBaseMeshes.size()) || !mayChangeScene()) return;
    panels.levelLabel = "0";
    const bool read =
        readInto(scene, dataFolder_ / kBaseMeshes[static_cast<size_t>(index)].file, 1);
    if (read) {
      scene.current().EditMode = 2;
      if (std::string(kBaseMeshes[static_cast<size_t>(index)].caption) == "Man Head")
        scene.FootprintList.clear();
    }
    panels.startPanelVisible = false;
    guarded([this] { sceneChanged(); });
    if (read) markSaved();
  });
}

void Editor::ButLoadClick() {
  guarded([&] {
    if (!mayChangeScene()) return;
    OpenClick();
    panels.startPanelVisible = false;
    redraw();
  });
}

void Editor::ButCloseClick() {
  panels.startPanelVisible = false;
  // A left click at (200, 200) goes through the viewport's own handlers.
  PanelCentroMouseDown(MouseButton::Left, 200, 200);
  PanelCentroMouseUp(MouseButton::Left, 200, 200);
  redraw();
}

void Editor::OpenClick() {
  guarded([&] {
    if (!mayChangeScene()) return;
    const auto file = dialogs_.openFile(kFilterOpen);
    if (!file || file->empty()) return;
    panels.levelLabel = "0";
    if (!readInto(scene, *file, 1)) return;
    brush.symmetry = true;
    modelOpened();
    markSaved();
  });
}

bool Editor::saveMet(const std::string& name) {
  bool ok = false;
  guarded([&] {
    const WriteResult written = writeModel(scene, name, WriteMode::Met);
    show(written.messages);
    ok = written.ok;
  });
  if (ok) markSaved();
  return ok;
}

// True when `target` does not exist yet or the user agrees to replace it.
bool Editor::mayReplace(const std::string& target) {
  std::error_code ec;
  if (!std::filesystem::exists(target, ec)) return true;
  return dialogs_.message(MessageKind::Confirmation,
                          "The file " + target + " already exists, do you want to replace?",
                          ButtonSet::YesNo) == Answer::Yes;
}

void Editor::SaveAsClick() {
  guarded([&] {
    const auto choice = dialogs_.saveFile(kFilterSave);
    if (!choice || choice->fileName.empty()) return;
    // The question is about the file that would really be replaced.
    const std::string target = saveAsFileName(choice->fileName);
    if (!mayReplace(target)) return;
    saveMet(target);
  });
}

void Editor::ExportClick() {
  guarded([&] {
    const auto choice = dialogs_.saveFile(kFilterExport);
    if (!choice || choice->fileName.empty()) return;
    // 2 PLY, 3 binary STL, 4 and 5 glTF, 6 OBJ and 7 PLY with their colours, any other OBJ
    const int format = choice->filterIndex;
    const std::string target = exportFileName(choice->fileName, format);
    if (!mayReplace(target)) return;
    guarded([&] {
      WriteResult written;
      if (format == 3)
        written = writeStl(scene, target, StlEncoding::Binary);
      else if (format == 4 || format == 5)
        written =
            writeGltf(scene, target, format == 4 ? GltfContainer::Binary : GltfContainer::Text,
                      paintedTextures());
      else if (format == 2 || format == 7)
        written = writePly(scene, target, {format == 7});
      else
        written = writeModel(scene, target, WriteMode::Obj, {format == 6});
      show(written.messages);
    });
  });
}

std::vector<Picture> Editor::paintedTextures() const {
  std::vector<Picture> out(scene.objects.size());
  constexpr int w = kTextureCanvasWidth, h = kTextureCanvasHeight;
  const size_t row = size_t(w) * 3;
  for (size_t i = 0; i < out.size() && i < TextureImage.size(); ++i) {
    const std::vector<uint8_t>& image = TextureImage[i];
    if (image.size() != row * h) continue;
    // Painting with the brush leaves HasTexture as it was: a canvas that is no longer plain white
    // was painted all the same.
    const bool painted =
        scene.objects[i].HasTexture ||
        std::any_of(image.begin(), image.end(), [](uint8_t b) { return b != 255; });
    if (!painted) continue;
    Picture picture(w, h, 3);
    // The canvas keeps its rows from the bottom, a picture from the top.
    for (int y = 0; y < h; ++y)
      std::copy_n(image.data() + size_t(h - 1 - y) * row, row, picture.at(0, y));
    out[i] = std::move(picture);
  }
  return out;
}

void Editor::ImportClick() {
  guarded([&] {
    if (!mayChangeScene()) return;
    const auto file = dialogs_.openFile(kFilterImport);
    if (!file || file->empty()) return;
    // Read apart first: running out of memory while reading keeps the model.
    Scene imported;
    imported.LoadScale = scene.LoadScale;
    resetScene(imported);
    ReadResult result;
    if (!guarded([&] { result = readImport(imported, *file); }, kMsgLoadFailed)) return;
    show(result.messages);
    // A file that cannot be read says why and keeps the model, its undo history and its
    // recovery copy: falling back to the start-up sphere would throw away the user's work.
    if (!result.ok) return;
    scene = std::move(imported);
    TextureImage.clear();
    newScene();
    brush.symmetry = false;
    brush.symmetryChecked = false;
    panels.levelLabel = "0";
    guarded([this] {
      for (TGeosphera& o : scene.objects) {
        o.Offset[0] = o.Offset[1] = o.Offset[2] = 0;
        o.Scale[0] = o.Scale[1] = o.Scale[2] = 1;
        o.Visible = 1;
        o.EditMode = 2;
      }
      buildCornerTable(scene.current(), scene.CornerWidth);
      trimMemory();
      sceneChanged();
      markSaved(); // the scene is what the imported file holds
    });
  });
}

bool Editor::closeQuery() {
  // A long operation is still working on the model: it must end (or be cancelled) first.
  if (busy()) return false;
  bool close = false; // a question that could not be asked keeps the window open
  guarded([&] {
    switch (dialogs_.message(MessageKind::Confirmation, kMsgSaveQuestion, ButtonSet::YesNoCancel)) {
    case Answer::Cancel:
      return;
    case Answer::Yes: {
      const auto choice = dialogs_.saveFile(kFilterSave);
      // Cancelling the dialog still closes; a save that fails keeps the window open: closing now
      // would lose the model.
      close = !choice || choice->fileName.empty() || saveMet(saveAsFileName(choice->fileName));
      return;
    }
    default:
      close = true;
    }
  });
  return close;
}

void Editor::UndoClick() {
  restoreStep(false);
}

void Editor::RedoClick() {
  restoreStep(true);
}

void Editor::restoreStep(bool forward) {
  guarded([&] {
    if (!mayChangeScene()) return;
    if (forward ? redoVoxelOperation() : undoVoxelOperation()) return;
    std::optional<SnapshotRead> result;
    if (!guarded([&] { result = forward ? undo.redo(scene) : undo.undo(scene); })) return;
    if (result == SnapshotRead::Unavailable) {
      dialogs_.message(MessageKind::Information, kMsgNothingToUndo, ButtonSet::Ok);
      return;
    }
    if (!result) return;
    const bool journalOk = journalOk_, restStale = restStale_;
    markEdited(scene.CurrentObject);
    guarded([&] {
      // A stroke record wrote only its vertices (positions, normals, colours, states): they
      // alone go to the rest positions, the grid and the viewport's buffers.
      const auto& written = undo.lastRecordVertices();
      if (written && !restStale && restoredInPlace(*written)) {
        restStale_ = restStale;
        redraw();
        return;
      }
      // The restored positions are where the next stroke starts from.
      refreshRestVertices();
      BuildScreenGrid();
      buffersChanged(scene.CurrentObject);
      redraw();
    });
    // A step of a stroke record is a record of its own for the crash-recovery journal.
    if (auto record = undo.takeStrokeRecord()) {
      strokeRecords_.emplace_back(scene.CurrentObject, std::move(*record));
      journalOk_ = journalOk;
    }
  });
}

void Editor::ButtonUndoOkClick(int spinValue) {
  undo.setLimit(spinValue);
  panels.configPanelVisible = false;
}

void Editor::TutorialsClick() {
  dialogs_.openUrl(kTutorialsAddress);
}

} // namespace kerovan
