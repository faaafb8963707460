// The crash-recovery copy of the scene: after every completed edit the changed objects are
// serialised here (on the window's thread, a copy of their arrays) and handed to the writer, which
// puts them on disk on its own thread. At start-up, folders of programs that did not end normally
// are offered back.
#include <algorithm>
#include <cstdio>

#include "editor/editor.h"
#include "editor/recovery_keeper.h"
#include "scene/geometry.h"

namespace kerovan {

namespace {

// A state is written again once the journal since the last one holds this share of the model's
// bytes: the replay at recovery stays short, and a stroke costs a small share of a state.
constexpr uint64_t kJournalShare = 2;

// A painted texture that is still the blank canvas is not kept: it comes back white anyway.
bool blank(const std::vector<uint8_t>& texture) {
  return std::all_of(texture.begin(), texture.end(), [](uint8_t b) { return b == 255; });
}

} // namespace

Editor::~Editor() {
  undo.joinWriter(); // a stroke record still being written, before the scratch folder goes
}

bool Editor::enableRecovery(const std::filesystem::path& base,
                            std::function<void(uint64_t generation)> recorded) {
  if (base.empty()) return false;
  std::string error;
  auto folder = RecoveryFolder::create(base, &error);
  if (!folder) {
    std::fprintf(stderr, "kerovan: %s; working without crash recovery\n", error.c_str());
    return false;
  }
  try {
    recovery_ = std::make_unique<RecoveryKeeper>(std::move(*folder), std::move(recorded));
  } catch (const std::exception& e) { // no thread or no memory for the writer
    std::fprintf(stderr, "kerovan: %s; working without crash recovery\n", e.what());
    return false;
  }
  return true;
}

std::filesystem::path Editor::recoveryFolder() const {
  return recovery_ ? recovery_->folder.path() : std::filesystem::path();
}

void Editor::waitForRecoveryWrites() {
  if (recovery_) recovery_->writer->waitIdle();
}

// The file just opened or saved holds all of the scene: no painted texture, no subdivision
// levels to step back through (a .met keeps neither).
bool Editor::fileHoldsScene() const {
  for (const TGeosphera& o : scene.objects)
    if (o.Level > 0) return false;
  for (const std::vector<uint8_t>& image : TextureImage)
    if (!blank(image)) return false;
  return true;
}

void Editor::markSaved() {
  savedPending_ = true;
  checkpoint(); // at once: a change made right after the save is a change again
}

uint64_t Editor::checkpoint() {
  if (!recovery_ || busy() || stroke.cameraDragMode == kDragSculpt || placing()) return 0;
  RecoveryKeeper& keep = *recovery_;
  const size_t count = scene.objects.size();

  if (keep.writer->takeNeedsFullState()) {
    // A write failed, or named a file that was gone: the next state carries every file. It is
    // tried at the next change, not at every call.
    for (KeptObject& kept : keep.kept) {
      kept.geometry.clear();
      kept.attributes.clear();
      kept.texture.clear();
    }
    keep.journal.clear();
  }
  // The strokes since the last call can go to the journal when they are all that changed.
  std::vector<std::pair<int32_t, std::vector<uint8_t>>> records = std::move(strokeRecords_);
  strokeRecords_.clear();
  bool journal = journalOk_ && !allEdited_ && !savedPending_ && !records.empty() &&
                 !keep.journal.empty() && keep.kept.size() == count;
  journalOk_ = true;
  bool changed = allEdited_ || keep.kept.size() != count;
  keep.kept.resize(count);
  keep.journalObjects.resize(count, 0);
  std::vector<uint8_t> edited(count, allEdited_ ? 1 : 0);
  for (size_t k = 0; k < count && k < editedObjects_.size(); ++k)
    if (editedObjects_[k]) edited[k] = 1, changed = true;
  std::vector<uint8_t> stroked(count, 0);
  for (const auto& [object, bytes] : records)
    if (object >= 0 && static_cast<size_t>(object) < count)
      stroked[static_cast<size_t>(object)] = 1;
  for (size_t k = 0; k < count; ++k)
    if ((edited[k] && !stroked[k]) || keep.kept[k].geometry.empty()) journal = false;

  RecoveryManifest manifest;
  manifest.CurrentObject = scene.CurrentObject;
  manifest.CornerWidth = scene.CornerWidth;
  manifest.LoadScale = scene.LoadScale;
  manifest.DecimalSeparator = scene.DecimalSeparator;
  std::string sceneFields = manifestBytes(manifest);
  if (sceneFields != keep.sceneFields) changed = true, journal = false;
  // An object whose fields changed is written whole: its mesh may have changed with them.
  std::vector<std::string> objectFields(count);
  manifest.objects.reserve(count);
  for (size_t k = 0; k < count; ++k) {
    manifest.objects.push_back(recoveryFields(scene.objects[k]));
    objectFields[k] = objectFieldBytes(manifest.objects[k]);
    if (objectFields[k] != keep.kept[k].fields) edited[k] = 1, changed = true, journal = false;
  }

  std::vector<uint8_t> textureChanged(count, 0);
  if (textureImagesVersion != keep.texturesVersion || changed) {
    for (size_t k = 0; k < count && k < TextureImage.size(); ++k) {
      const std::vector<uint8_t>& image = TextureImage[k];
      const bool none = blank(image);
      if (none ? !keep.kept[k].textureCopy.empty() : image != keep.kept[k].textureCopy)
        textureChanged[k] = 1, changed = true, journal = false;
    }
  }

  editedObjects_.clear();
  allEdited_ = false;
  keep.texturesVersion = textureImagesVersion;
  keep.sceneFields = std::move(sceneFields);
  for (size_t k = 0; k < count; ++k) keep.kept[k].fields = std::move(objectFields[k]);

  if (savedPending_) {
    savedPending_ = false;
    if (fileHoldsScene()) {
      // Nothing to recover until the next change; that change writes the whole scene again.
      for (KeptObject& kept : keep.kept) {
        std::string fields = std::move(kept.fields);
        kept = KeptObject{};
        kept.fields = std::move(fields);
      }
      keep.journal.clear();
      RecoveryJob job;
      job.clean = true;
      job.manifest.generation = ++keep.generation;
      keep.writer->submit(std::move(job));
      return keep.generation;
    }
    // Painted textures or levels the file does not keep: the state stays, brought up to date.
  }
  if (!changed) return 0;

  // Each object's files as they are now, for the objects marked in `write` (the others keep the
  // files handed over before). False when there was no memory for the copies.
  auto handOver = [&](const std::vector<uint8_t>& write, RecoveryManifest state) {
    RecoveryJob job;
    try {
      for (size_t k = 0; k < count; ++k) {
        const TGeosphera& o = scene.objects[k];
        KeptObject& kept = keep.kept[k];
        const std::string stem = "o" + std::to_string(k) + "-" + std::to_string(++keep.sequence);
        if (write[k] || kept.geometry.empty()) {
          const size_t n = static_cast<size_t>(std::max(o.VertexCount, 0));
          const size_t m = static_cast<size_t>(std::max(o.IndexCount, 0));
          auto geometry = keep.buffers->take(8 + 24 * n);
          auto attributes = keep.buffers->take(25 * n + 4 * m);
          geometryContent(o, *geometry);
          attributeContent(o, *attributes);
          // Touched markers only last until the next frame: kept as untouched.
          uint8_t* states = attributes->data() + 8 * n + 4 * m;
          for (size_t v = 0; v < n; ++v)
            if (states[v] == kVertexTouched) states[v] = kVertexFree;
          kept.geometry = stem + ".geo";
          kept.attributes = stem + ".att";
          kept.geometryBytes = geometry;
          kept.attributeBytes = attributes;
          job.files.emplace_back(kept.geometry, std::move(geometry));
          job.files.emplace_back(kept.attributes, std::move(attributes));
        } else {
          job.files.emplace_back(kept.geometry, kept.geometryBytes.lock());
          job.files.emplace_back(kept.attributes, kept.attributeBytes.lock());
        }
        if (textureChanged[k] || (!kept.textureCopy.empty() && kept.texture.empty())) {
          const std::vector<uint8_t>& image = TextureImage[k];
          kept.texture.clear();
          kept.textureBytes.reset();
          kept.textureCopy.clear();
          if (!blank(image)) {
            auto bytes = std::make_shared<RecoveryBytes>(image.begin(), image.end());
            kept.textureCopy = image;
            kept.texture = stem + ".tex";
            kept.textureBytes = bytes;
            job.files.emplace_back(kept.texture, std::move(bytes));
          }
        } else if (!kept.texture.empty()) {
          job.files.emplace_back(kept.texture, kept.textureBytes.lock());
        }
        state.objects[k].geometryFile = kept.geometry;
        state.objects[k].attributeFile = kept.attributes;
        state.objects[k].textureFile = kept.texture;
      }
    } catch (const std::bad_alloc&) {
      // No memory for the copy: the edit goes on; the next checkpoint hands everything over.
      keep.kept.assign(count, {});
      keep.sceneFields.clear();
      keep.journal.clear();
      return false;
    }
    job.manifest = std::move(state);
    keep.writer->submit(std::move(job));
    keep.journalSinceState = 0;
    std::fill(keep.journalObjects.begin(), keep.journalObjects.end(), 0);
    return true;
  };

  if (journal) {
    // Each stroke is on disk once its entry is: the state it extends may still be on its way.
    bool appended = true;
    for (const auto& [object, bytes] : records) {
      const uint64_t generation = keep.generation + 1;
      const std::vector<uint8_t> entry =
          journalEntry(generation, static_cast<uint32_t>(object), bytes);
      if (!keep.writer->appendJournal(keep.journal, entry, generation)) {
        appended = false;
        break;
      }
      keep.generation = generation;
      keep.journalBytes += entry.size();
      keep.journalSinceState += entry.size();
      keep.journalObjects[static_cast<size_t>(object)] = 1;
    }
    if (appended) {
      // Past a share of the model, a state of the same scene in the background keeps the replay
      // short; it goes on naming this journal, so the entries after it stay good.
      uint64_t model = 0;
      for (const TGeosphera& o : scene.objects)
        model += 49 * static_cast<uint64_t>(std::max(o.VertexCount, 0)) +
                 4 * static_cast<uint64_t>(std::max(o.IndexCount, 0));
      if (keep.journalSinceState * kJournalShare > model) {
        manifest.generation = keep.generation;
        manifest.journalFile = keep.journal;
        manifest.journalOffset = keep.journalBytes;
        handOver(keep.journalObjects, std::move(manifest));
      }
      return keep.generation;
    }
    // The journal could not take it: a full state, with a journal of its own.
    for (const auto& [object, bytes] : records)
      if (object >= 0 && static_cast<size_t>(object) < count)
        edited[static_cast<size_t>(object)] = 1;
  }

  manifest.generation = ++keep.generation;
  keep.journal = "journal-" + std::to_string(manifest.generation);
  keep.journalBytes = 0;
  manifest.journalFile = keep.journal;
  manifest.journalOffset = 0;
  if (!handOver(edited, std::move(manifest))) {
    --keep.generation; // nothing was handed over under it
    return 0;
  }
  return keep.generation;
}

bool Editor::recoverFrom(const std::filesystem::path& folder) {
  if (!mayChangeScene()) return false;
  std::string error;
  std::optional<RecoveredScene> recovered;
  if (!guarded([&] { recovered = readRecoveryState(folder, &error); })) return false;
  if (!recovered) {
    dialogs_.message(MessageKind::Error, "Failed to load model. " + error, ButtonSet::Ok);
    return false;
  }
  Scene previous = std::move(scene);
  std::vector<std::vector<uint8_t>> previousTextures = std::move(TextureImage);
  scene = std::move(recovered->scene);
  TextureImage = std::move(recovered->textures);
  const bool ok = guarded([&] {
    for (TGeosphera& o : scene.objects) o.EditMode = 2;
    sceneChanged(); // blank textures for the objects that kept none
  });
  if (!ok) {
    // The window goes on with the scene it had.
    scene = std::move(previous);
    TextureImage = std::move(previousTextures);
    guarded([&] { sceneChanged(); });
    return false;
  }
  newScene();
  panels.startPanelVisible = false;
  panels.levelLabel = std::to_string(scene.current().Level);
  paint.canvasRefreshPending = true;
  return true;
}

void Editor::offerRecovery(const std::filesystem::path& base) {
  if (base.empty()) return;
  std::vector<RecoveryFolder> orphans = RecoveryFolder::claimOrphans(base);
  bool recovered = false;
  for (RecoveryFolder& orphan : orphans) {
    std::error_code ec;
    if (!std::filesystem::exists(orphan.path() / "state", ec)) {
      orphan.remove(); // nothing unsaved was left there
      continue;
    }
    if (recovered) continue; // older states are offered at the next start
    if (dialogs_.message(MessageKind::Confirmation, kMsgRecoverQuestion, ButtonSet::YesNo) !=
        Answer::Yes) {
      orphan.remove();
      continue;
    }
    if (!recoverFrom(orphan.path())) {
      // A state that cannot be read is told once and goes; one that could not be taken in now
      // (no memory) stays for the next start.
      std::string error;
      if (!readRecoveryState(orphan.path(), &error)) orphan.remove();
      continue;
    }
    recovered = true;
    // The old folder goes only once the scene is on disk in this program's own.
    const uint64_t generation = checkpoint();
    waitForRecoveryWrites();
    if (recovery_ && generation != 0 && recovery_->writer->lastRecorded() >= generation)
      orphan.remove();
  }
}

} // namespace kerovan
