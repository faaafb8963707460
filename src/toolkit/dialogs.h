// What a program asks of its user and of its picture files, with no window toolkit in sight:
// message boxes with fixed texts, file, picture, colour and folder dialogs, and picture loading and
// saving. The Qt layer implements it for the sculpting program and the installer alike; tests
// answer from a script.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "scene/types.h"

namespace kerovan {

enum class ButtonSet { Ok, OkCancel, YesNo, YesNoCancel, YesAbort };
enum class Answer { Ok, Cancel, Yes, No, Abort };

struct SaveChoice {
  std::string fileName;
  int filterIndex = 1; // 1-based, as the filter string lists them
};

// A picture in memory: 8-bit RGBA, rows from the top.
struct TPicture {
  int32_t width = 0, height = 0;
  std::vector<uint8_t> rgba; // 4 width height bytes
};

class Dialogs {
public:
  virtual ~Dialogs() = default;
  // A modal message box with the program's exact text.
  virtual Answer message(MessageKind kind, const std::string& text, ButtonSet buttons) = 0;
  // Open and save dialogs; `filter` is "Description|*.ext|Description|*.ext"; nullopt when
  // cancelled.
  virtual std::optional<std::string> openFile(const std::string& filter) = 0;
  virtual std::optional<SaveChoice> saveFile(const std::string& filter) = 0;
  virtual void openUrl(const std::string& url) = 0;

  // Picture dialogs: like the file dialogs, with a preview where the toolkit offers one. An empty
  // filter offers every picture format the toolkit reads (or writes).
  virtual std::optional<std::string> openPicture(const std::string& filter) {
    return openFile(filter);
  }
  virtual std::optional<SaveChoice> savePicture(const std::string& filter) {
    return saveFile(filter);
  }
  // The colour dialog, starting from `initial`; nullopt when cancelled.
  virtual std::optional<TRGBA> chooseColour(const TRGBA& initial) {
    (void)initial;
    return std::nullopt;
  }
  // The folder dialog, opening in the user's home; nullopt when cancelled.
  virtual std::optional<std::string> chooseFolder(const std::string& caption) {
    (void)caption;
    return std::nullopt;
  }
};

// Picture files through the toolkit's codecs (BMP, JPEG, PNG, GIF, TIFF, ICO, ...).
class Pictures {
public:
  virtual ~Pictures() = default;
  // The picture in `file`, or nullopt when it cannot be read.
  virtual std::optional<TPicture> load(const std::string& file) = 0;
  // Writes `picture` in the format its extension names (`format` overrides it when not empty).
  virtual bool save(const TPicture& picture, const std::string& file,
                    const std::string& format = {}) = 0;
};

} // namespace kerovan
