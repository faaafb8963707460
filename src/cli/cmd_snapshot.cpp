// kerovan-cli snapshot write MODEL DIR K [--compressed] [--object I]
// kerovan-cli snapshot read DIR K MODEL OUT [--compressed] [--object I]
// Writes the undo snapshot pair of an object, or restores one into a model as Undo does and writes
// the result, so the snapshot files can be made and checked from outside.
#include <cstdio>
#include <memory>
#include <string>

#include "cli/commands.h"
#include "cli/common.h"
#include "io/model_writer.h"
#include "io/snapshot.h"
#include "scene/geometry.h"

namespace kerovan::cli {

namespace {

// Shared by both subcommands, each of which parses into its own instance; write never fills out.
struct SnapshotOptions {
  std::string model, dir, out;
  int k = kUndoFirst;
  int object = 0;
  bool compressed = false;
};

// Guards the unchecked scene.objects[opt.object] in both runs, so it has to be called after the
// model is read and before that indexing. A model with two objects accepts 0 and 1; -1 and 2 end
// the run. The size is cast to int so that a negative index is compared as signed.
void checkObject(const Scene& scene, int object) {
  if (object < 0 || object >= static_cast<int>(scene.objects.size())) {
    std::fprintf(stderr, "object %d does not exist (the model has %zu)\n", object,
                 scene.objects.size());
    throw CLI::RuntimeError(1);
  }
}

void runWrite(const SnapshotOptions& opt) {
  Scene scene;
  readSceneOrFail(scene, opt.model);
  checkObject(scene, opt.object);
  const UndoStore store(opt.dir);
  // The store hands back an error text on failure and nothing on success, so a filled result is
  // the failing branch.
  if (auto error =
          store.writeSnapshot(scene.objects[opt.object], opt.object, opt.k, opt.compressed)) {
    std::fprintf(stderr, "%s\n", error->c_str());
    throw CLI::RuntimeError(1);
  }
  std::printf("%s\n%s\n", store.geometryFile(opt.object, opt.k).c_str(),
              store.attributeFile(opt.object, opt.k).c_str());
}

// The model supplies the scene, and the snapshot replaces one object inside it. Each failure up to
// the restore throws before a writer is called, so OUT is not touched by a refused snapshot.
void runRead(const SnapshotOptions& opt) {
  Scene scene;
  readSceneOrFail(scene, opt.model);
  checkObject(scene, opt.object);
  const UndoStore store(opt.dir);
  // A reference, not a copy: the restore changes the object inside the scene that is written
  // below.
  TGeosphera& record = scene.objects[opt.object];
  switch (store.readSnapshot(record, opt.object, opt.k, opt.compressed)) {
  case SnapshotRead::Missing:
  case SnapshotRead::Unavailable: // undo's answer only; a read of one number never gives it
    std::fprintf(stderr, "no snapshot %d of object %d in %s\n", opt.k, opt.object, opt.dir.c_str());
    throw CLI::RuntimeError(1);
  case SnapshotRead::Refused:
    std::fprintf(stderr, "snapshot %d of object %d is damaged or incomplete\n", opt.k, opt.object);
    throw CLI::RuntimeError(1);
  case SnapshotRead::Restored:
    break;
  }
  // Runs only after a successful restore, so the table is built from the restored record and not
  // from the mesh the model was read with.
  buildCornerTable(record, scene.CornerWidth);
  const std::string ext = lowerExtension(opt.out);
  WriteResult written;
  if (ext == ".ply") {
    // writePly takes no object index, so the restored object is made the current one first.
    scene.CurrentObject = opt.object;
    written = writePly(scene, opt.out);
  } else {
    // Whatever is neither .ply nor .obj is written as .met, including a name without an extension.
    written = writeModel(scene, opt.out, ext == ".obj" ? WriteMode::Obj : WriteMode::Met);
  }
  printMessages(written.messages);
  if (!written.ok) throw CLI::RuntimeError(1);
}

} // namespace

void registerSnapshotCommand(CLI::App& app) {
  CLI::App* cmd = app.add_subcommand("snapshot", "Write or restore undo snapshot files");
  // Exactly one of write and read must follow; a bare "snapshot" is refused while parsing.
  cmd->require_subcommand(1);

  // The callback holds a copy of the shared pointer, because parsing fills the options after this
  // function has returned.
  auto w = std::make_shared<SnapshotOptions>();
  CLI::App* write = cmd->add_subcommand("write", "Write snapshot K of an object of MODEL into DIR");
  write->add_option("model", w->model, "Model to read")->required();
  write->add_option("dir", w->dir, "Folder of the snapshot files")->required();
  write->add_option("k", w->k, "Snapshot number")->required();
  write->add_flag("--compressed", w->compressed, "Write the compressed form");
  write->add_option("--object", w->object, "Object index")->capture_default_str();
  write->callback([w] { runWrite(*w); });

  auto r = std::make_shared<SnapshotOptions>();
  CLI::App* read =
      cmd->add_subcommand("read", "Restore snapshot K into an object of MODEL, write OUT");
  read->add_option("dir", r->dir, "Folder of the snapshot files")->required();
  read->add_option("k", r->k, "Snapshot number")->required();
  read->add_option("model", r->model, "Model to restore into")->required();
  read->add_option("out", r->out, "Result (.met, .obj or .ply)")->required();
  read->add_flag("--compressed", r->compressed, "Expect the compressed form first");
  read->add_option("--object", r->object, "Object index")->capture_default_str();
  read->callback([r] { runRead(*r); });
}

} // namespace kerovan::cli
