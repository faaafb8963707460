// Dialogs answered from a script: each question must be the next one expected, with the expected
// text; anything else fails the test.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <variant>

#include "editor/interfaces.h"
#include "render/depth_buffer.h"

namespace kerovan::test {

// Two test doubles for the editor's interfaces, one for dialogs and one for the viewport. A test
// queues steps with expect() in the order it foresees them; each dialog call looks at the front
// step through next(), compares what it was asked, copies the answer and removes the step. The
// viewport only counts or records the notifications it gets, and its depth readings come from the
// last draw(), so a test must draw before reading depth.
class ScriptedDialogs : public Dialogs {
public:
  struct Box {
    std::string text;
    Answer answer = Answer::Ok;
    std::optional<ButtonSet> buttons = std::nullopt; // checked when given
    bool prefix = false; // `text` is the start of the message (one that names a file, say)
  };
  struct Open {
    std::string filter;
    std::optional<std::string> file;
  };
  struct Save {
    std::string filter;
    std::optional<SaveChoice> choice;
  };
  struct Url {
    std::string url;
  };
  struct Colour {
    std::optional<TRGBA> colour; // nullopt: cancelled
  };
  struct Folder {
    std::string caption;
    std::optional<std::string> folder; // nullopt: cancelled
  };
  using Step = std::variant<Box, Open, Save, Url, Colour, Folder>;

  void expect(Step step) { script_.push_back(std::move(step)); }
  bool done() const { return script_.empty(); }
  // Steps still queued when the object dies fail the test without aborting it, so a dialog that
  // never opened is noticed even if the test never calls done().
  ~ScriptedDialogs() override {
    EXPECT_TRUE(script_.empty()) << script_.size() << " expected dialogs never came";
  }

  Answer message(MessageKind, const std::string& text, ButtonSet buttons) override {
    auto* box = next<Box>("message box \"" + text + "\"");
    if (!box) return Answer::Cancel;
    // substr stops at the end of the message, so a message shorter than the expected start fails
    // the comparison instead of throwing.
    if (box->prefix)
      EXPECT_EQ(text.substr(0, box->text.size()), box->text) << text;
    else
      EXPECT_EQ(text, box->text);
    if (box->buttons) {
      EXPECT_EQ(static_cast<int>(buttons), static_cast<int>(*box->buttons)) << text;
    }
    // The answer is copied out first because box points into the front step, which pop_front
    // destroys.
    const Answer a = box->answer;
    script_.pop_front();
    return a;
  }
  std::optional<std::string> openFile(const std::string& filter) override {
    auto* open = next<Open>("open dialog " + filter);
    if (!open) return std::nullopt;
    EXPECT_EQ(filter, open->filter);
    auto file = open->file;
    script_.pop_front();
    return file;
  }
  std::optional<SaveChoice> saveFile(const std::string& filter) override {
    auto* save = next<Save>("save dialog " + filter);
    if (!save) return std::nullopt;
    EXPECT_EQ(filter, save->filter);
    auto choice = save->choice;
    script_.pop_front();
    return choice;
  }
  // The colour offered as the starting choice is not compared with anything; only the order of the
  // dialogs is checked here.
  std::optional<TRGBA> chooseColour(const TRGBA&) override {
    auto* c = next<Colour>("colour dialog");
    if (!c) return std::nullopt;
    auto colour = c->colour;
    script_.pop_front();
    return colour;
  }
  std::optional<std::string> chooseFolder(const std::string& caption) override {
    auto* f = next<Folder>("folder dialog " + caption);
    if (!f) return std::nullopt;
    EXPECT_EQ(caption, f->caption);
    auto folder = f->folder;
    script_.pop_front();
    return folder;
  }
  void openUrl(const std::string& url) override {
    auto* u = next<Url>("web page " + url);
    if (!u) return;
    EXPECT_EQ(url, u->url);
    script_.pop_front();
  }

private:
  // Leaves the step in the queue, so the caller must pop it, and the returned pointer is good only
  // until then. On an empty script or another kind of step it records a failure and returns null;
  // the unmatched step stays at the front for the next call.
  template <typename T> T* next(const std::string& what) {
    if (script_.empty() || !std::holds_alternative<T>(script_.front())) {
      ADD_FAILURE() << "unexpected " << what;
      return nullptr;
    }
    return &std::get<T>(script_.front());
  }
  std::deque<Step> script_;
};

// A viewport drawn by the software depth buffer.
class SoftwareViewport : public Viewport {
public:
  SoftwareViewport(int w, int h) : w_(w), h_(h) {}
  // Changes only the reported size; the depth buffer keeps its old dimensions until the next
  // draw().
  void resize(int w, int h) { w_ = w, h_ = h; }
  int width() const override { return w_; }
  int height() const override { return h_; }
  bool shown() const override { return visible; }
  float readDepth(int x, int y) override { return depth.at(x, y); }
  void objectBuffersChanged(int) override { ++bufferUpdates; }
  // Uploads by vertex: the lists sent, positions and normals apart from colours.
  void verticesChanged(int, const std::vector<int32_t>& vertices) override {
    // Keeps one entry per call, so the outer size counts uploads; the object index is dropped.
    vertexUploads.push_back(vertices);
  }
  void coloursChanged(int, const std::vector<int32_t>& vertices) override {
    colourUploads.push_back(vertices);
  }
  void sceneReplaced() override { ++sceneReplacements; }
  void requestRedraw() override { ++redraws; }
  // Draws the scene as the program's frame would, and hands the matrices to the editor.
  FrameMatrices draw(const Scene& scene, const TViewCamera& camera) {
    // The same matrices fill the depth buffer and go back to the caller, so positions computed
    // from them agree with the depths read.
    const FrameMatrices f = cameraFrame(camera, w_, h_);
    depth.reset(w_, h_);
    depth.drawScene(scene, f);
    return f;
  }
  DepthBuffer depth;
  int bufferUpdates = 0, sceneReplacements = 0, redraws = 0;
  std::vector<std::vector<int32_t>> vertexUploads, colourUploads;
  bool visible = true;

private:
  int w_, h_;
};

} // namespace kerovan::test
