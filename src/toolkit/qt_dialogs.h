// Message boxes, file, picture, colour and folder dialogs and picture files over Qt, with the
// program's own texts, icon kinds and button sets. Shared by the sculpting program and the
// installer: it knows nothing of either.
#pragma once

#include <QString>
#include <QStringList>

#include "toolkit/dialogs.h"

class QWidget;
class QImage;

namespace kerovan {

// "Description|*.ext|Description|*.ext" to Qt's "Description (*.ext);;Description (*.ext)". A
// description that already shows its pattern in brackets is not given it twice.
QStringList qtFilters(const std::string& filter);

// Filter string of every picture format Qt can read (or write): "All pictures|*.bmp;*.jpg;...".
std::string pictureFilter(bool forWriting);

class QtDialogs : public Dialogs {
public:
  explicit QtDialogs(QWidget* parent = nullptr) : parent_(parent) {}
  void setParent(QWidget* parent) { parent_ = parent; }

  Answer message(MessageKind kind, const std::string& text, ButtonSet buttons) override;
  std::optional<std::string> openFile(const std::string& filter) override;
  std::optional<SaveChoice> saveFile(const std::string& filter) override;
  void openUrl(const std::string& url) override;
  std::optional<std::string> openPicture(const std::string& filter) override;
  std::optional<SaveChoice> savePicture(const std::string& filter) override;
  std::optional<TRGBA> chooseColour(const TRGBA& initial) override;
  std::optional<std::string> chooseFolder(const std::string& caption) override;

private:
  QWidget* parent_;
};

class QtPictures : public Pictures {
public:
  std::optional<TPicture> load(const std::string& file) override;
  bool save(const TPicture& picture, const std::string& file,
            const std::string& format = {}) override;
};

// Conversions between the toolkit's images and ours.
TPicture toPicture(const QImage& image);
QImage toImage(const TPicture& picture);

} // namespace kerovan
