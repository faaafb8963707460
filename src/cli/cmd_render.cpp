// kerovan-cli render MODEL OUTDIR [--view V] [--size WxH] [--maps LIST] [--ao-level L]
//                                 [--light X,Y,Z] [--matcap NAME|FILE] [--data DIR]
// The image render without a window: the six maps of the current view drawn by the window's own
// renderer into an offscreen context and written into OUTDIR under the names "All Save" uses.
// Every map is --size large; only the maps --maps names are drawn.
// The occlusion map needs the model's occlusion, which is computed first (without darkening the
// colours) at --ao-level unless that map is left out. --matcap shades with a preset (clay, red-wax,
// jade, chrome, skin, soft-white, read from the data folder) or a picture file in place of the
// light.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>

#include "cli/commands.h"
#include "cli/common.h"
#include "editor/editor.h"
#include "io/atomic_file.h"
#include "render/ambient_occlusion.h"
#include "render/gl/gl_renderer.h"
#include "render/gl/headless_context.h"
#include "render/image_render.h"
#include "render/matcap.h"
#include "texture/texture_loader.h"

namespace kerovan::cli {

namespace {

// Turns a model into bitmaps, one file per map. runRender checks the options, reads the scene,
// computes occlusion if needed and sets up the offscreen context; runImageRender then drives
// OffscreenMaps, which draws and keeps the pictures until they are written. Both sides share one
// DisplaySwitches, so a mode switched on by setMode shows in the next drawFrame. The --maps choice
// is not passed to runImageRender: it decides which files are written and whether occlusion is
// computed. Positions in these name tables serve as indexes, so their order matters.
constexpr std::array<const char*, kMapCount> kMapNames = {"shaded", "depth",  "reflect",
                                                          "mask",   "shadow", "ao"};
// The position is the number given to applyViewPosition: "right" becomes 2.
constexpr std::array<const char*, 4> kViewNames = {"front", "left", "right", "back"};

struct RenderOptions {
  std::string in, outDir, view = "front", size = "1280x720", maps, light, matcap, data;
  int aoLevel = 4;
};

// Throwing instead of exiting lets the scene, renderer and context be destroyed on the way out;
// the 1 becomes the exit code.
[[noreturn]] void fail(const std::string& text) {
  std::fprintf(stderr, "%s\n", text.c_str());
  throw CLI::RuntimeError(1);
}

std::array<bool, kMapCount> wantedMaps(const std::string& list) {
  std::array<bool, kMapCount> wanted{};
  if (list.empty()) {
    wanted.fill(true);
    return wanted;
  }
  std::stringstream in(list);
  std::string name;
  // Names must match exactly, without spaces: "depth, ao" fails on " ao". Repeating a name changes
  // nothing, and a trailing comma adds no empty name, but "depth,,ao" does and fails.
  while (std::getline(in, name, ',')) {
    const auto it = std::find(kMapNames.begin(), kMapNames.end(), name);
    if (it == kMapNames.end())
      fail("--maps: unknown map \"" + name + "\" (shaded, depth, reflect, mask, shadow, ao)");
    wanted[static_cast<size_t>(it - kMapNames.begin())] = true;
  }
  return wanted;
}

// The folder the maps go to, made if need be and tried with a file of our own, so that a folder
// that cannot take them is refused before any time goes into the render.
void prepareOutputFolder(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec || !std::filesystem::is_directory(folder, ec))
    fail("cannot make the folder " + folder.string() + (ec ? ": " + ec.message() : ""));
  const std::filesystem::path probe =
      folder / (".kerovan-render-" + std::to_string(static_cast<long>(::getpid())));
  std::FILE* f = std::fopen(probe.c_str(), "wx");
  if (!f) fail("cannot write into the folder " + folder.string() + ": " + std::strerror(errno));
  std::fclose(f);
  std::filesystem::remove(probe, ec);
}

// The window program's renderer in an offscreen context, playing the viewport's part. Each map is
// written as soon as it is captured, so no more than one picture is held at a time.
class OffscreenMaps : public MapRenderer {
public:
  OffscreenMaps(Scene& scene, GlRenderer& gl, DisplaySwitches& display, const TViewCamera& camera,
                int width, int height, std::filesystem::path folder)
      : scene_(scene), gl_(gl), display_(display), camera_(camera), width_(width), height_(height),
        folder_(std::move(folder)) {}
  void setMode(MapKind map, bool on) override {
    modes_[map] = on;
    display_.depthMap = modes_[kMapDepth];
    display_.reflection = modes_[kMapReflect];
    display_.mask = modes_[kMapMask];
    display_.shadows = modes_[kMapShadow];
  }
  void coloursChanged() override { gl_.recreateAll(scene_); }
  void drawAndCapture() override {
    for (int i = 0; i < 2; ++i) gl_.drawFrame(scene_, camera_, display_, width_, height_);
    const TPicture picture = GlRenderer::readCapture(width_, height_);
    if (picture.width <= 0) fail(kMsgCaptureFailed);
    for (MapKind map : kCaptureOrder) {
      if (!modes_[map]) continue;
      if (const auto error =
              writeFileAtomically(folder_ / kMapFiles[map], encodeMapBitmap(picture)))
        fail(*error);
    }
  }

private:
  Scene& scene_;
  GlRenderer& gl_;
  DisplaySwitches& display_;
  TViewCamera camera_;
  int width_, height_;
  std::filesystem::path folder_;
  std::array<bool, kMapCount> modes_{};
};

// The maps are the capture rectangle of a frame with the window's margins around it: 200 pixels
// left and right, 40 above and below, so the model is framed as the window frames it.
constexpr int kMarginWidth = 400, kMarginHeight = 80;

void runRender(const RenderOptions& opt) {
  int width = 0, height = 0;
  char x = 0;
  std::istringstream size(opt.size);
  if (!(size >> width >> x >> height) || x != 'x' || !size.eof())
    fail("--size: expected WIDTHxHEIGHT, e.g. 1280x720");
  if (width < 1 || height < 1 || width > 16384 || height > 16384)
    fail("--size: the width and the height must lie in 1..16384");
  const auto view = std::find(kViewNames.begin(), kViewNames.end(), opt.view);
  if (view == kViewNames.end()) fail("--view: front, left, right or back");
  const std::array<bool, kMapCount> wanted = wantedMaps(opt.maps);
  // Every name is checked before anything is rendered or made: a run writes the folder and all
  // the maps asked for, or, for a name the file system cannot take, nothing.
  for (int m = 0; m < kMapCount; ++m)
    if (wanted[static_cast<size_t>(m)])
      if (const auto error = fileNameError(std::filesystem::path(opt.outDir) / kMapFiles[m]))
        fail(*error);

  Scene scene;
  readSceneOrFail(scene, opt.in);

  DisplaySwitches display;
  if (!opt.light.empty()) {
    std::istringstream in(opt.light);
    char c1 = 0, c2 = 0;
    if (!(in >> display.lightPosition[0] >> c1 >> display.lightPosition[1] >> c2 >>
          display.lightPosition[2]) ||
        c1 != ',' || c2 != ',')
      fail("--light: expected X,Y,Z");
    display.lightWorldFixed = true;
  }
  // The matcap is read before anything is made, so a name that is neither a preset nor a picture
  // writes nothing.
  TTexturePixels matcap;
  if (!opt.matcap.empty()) {
    const int preset = matcapPresetByKey(opt.matcap);
    const std::filesystem::path file =
        preset >= 0 ? programDataFolder(opt.data) / kMatcapPresets[static_cast<size_t>(preset)].file
                    : std::filesystem::path(opt.matcap);
    MatcapLoad load = loadMatcap(file);
    if (!load.texture)
      fail("--matcap: " + load.error +
           (preset < 0 ? " (presets: clay, red-wax, jade, chrome, skin, soft-white)" : ""));
    matcap = std::move(*load.texture);
    display.matcap = &matcap;
    display.matcapVersion = 1;
  }
  TViewCamera camera;
  applyViewPosition(camera, static_cast<int>(view - kViewNames.begin()));

  const int frameWidth = width + kMarginWidth, frameHeight = height + kMarginHeight;
  HeadlessContext context(frameWidth, frameHeight);
  if (!context.ready()) {
    if (context.maxWidth() > kMarginWidth && context.maxHeight() > kMarginHeight &&
        (frameWidth > context.maxWidth() || frameHeight > context.maxHeight()))
      fail("--size: this OpenGL renders maps of at most " +
           std::to_string(context.maxWidth() - kMarginWidth) + "x" +
           std::to_string(context.maxHeight() - kMarginHeight) + " pixels");
    fail(context.error());
  }
  const std::filesystem::path folder = opt.outDir;
  prepareOutputFolder(folder);

  if (wanted[kMapAmbientOcclusion] && opt.aoLevel > 0)
    for (TGeosphera& o : scene.objects) {
      aoBuildElements(o);
      aoAccumulateAreas(o, 0, aoTriangleCount(o));
      AoOcclusion(o, opt.aoLevel).compute(o, 0, o.Elements.size());
    }

  display.framebuffer = context.framebuffer();
  GlRenderer gl;
  gl.initialize();
  if (!gl.createResources()) fail(kMsgFramebufferIncomplete);
  const std::filesystem::path data = programDataFolder(opt.data);
  std::array<TTexturePixels, 6> faces;
  if (wanted[kMapReflect])
    for (size_t f = 0; f < faces.size(); ++f) {
      TextureLoad load = LoadJpgTexture(data / kEnvironmentFaces[f]);
      if (load.message) printMessages({*load.message});
      if (load.loaded) faces[f] = std::move(load.image);
    }
  gl.setEnvironment(faces);

  OffscreenMaps renderer(scene, gl, display, camera, frameWidth, frameHeight, folder);
  runImageRender(scene, renderer, wanted);
  gl.release();
}

} // namespace

void registerRenderCommand(CLI::App& app) {
  auto opt = std::make_shared<RenderOptions>();
  CLI::App* cmd = app.add_subcommand(
      "render", "Render the six image maps of a model as bitmaps, without a window");
  cmd->add_option("model", opt->in, "Model to read (.met or .obj)")->required();
  cmd->add_option("outdir", opt->outDir, "Folder for shaded.bmp, depth.bmp, ... ao.bmp")
      ->required();
  cmd->add_option("--view", opt->view, "front, left, right or back")->capture_default_str();
  cmd->add_option("--size", opt->size, "Size of every map, WIDTHxHEIGHT")->capture_default_str();
  cmd->add_option("--maps", opt->maps,
                  "Maps to write, comma-separated: shaded,depth,reflect,mask,shadow,ao (all)");
  cmd->add_option("--ao-level", opt->aoLevel, "Occlusion strength for the ao map (0: white)")
      ->capture_default_str()
      ->check(CLI::Range(0, 50));
  cmd->add_option("--light", opt->light,
                  "Fix the light in the world towards X,Y,Z (default: it follows the camera)");
  cmd->add_option("--matcap", opt->matcap,
                  "Shade with a matcap in place of the light: clay, red-wax, jade, chrome, skin, "
                  "soft-white or a picture file");
  cmd->add_option("--data", opt->data,
                  "Folder of the program's data files (the cube faces, the matcaps)");
  cmd->callback([opt] { runRender(*opt); });
}

} // namespace kerovan::cli
