/*
 * Shows the program's dialogs through Qt widgets and moves pictures between Qt's images and plain
 * RGBA buffers. Text crosses as UTF-8 in std::string. Filter strings pass through qtFilters on
 * their way to the file dialogs, and the picture dialogs are those same file dialogs with a filter
 * built from Qt's codecs when none is given. Qt's empty or invalid result on cancelling becomes
 * nullopt. The dialogs share only the parent widget, and need a QApplication to exist first.
 */
#include "toolkit/qt_dialogs.h"

#include <QApplication>
#include <QColorDialog>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QMessageBox>
#include <QUrl>
#include <cmath>
#include <cstring>

namespace kerovan {

// Walks the pieces two at a time, so a last description without a pattern is dropped and an empty
// filter gives an empty list.
QStringList qtFilters(const std::string& filter) {
  const QStringList parts = QString::fromStdString(filter).split('|');
  QStringList out;
  for (int i = 0; i + 1 < parts.size(); i += 2) {
    const QString description = parts[i].trimmed();
    // Qt separates patterns with spaces: "Mesh|*.a;*.b" becomes "Mesh (*.a *.b)".
    const QString patterns = QString(parts[i + 1]).replace(';', ' ');
    // "Meta File (*.met)" already names its pattern; Qt reads the bracket as the pattern list.
    if (description.endsWith(')') && description.contains('('))
      out << description;
    else
      out << description + " (" + patterns + ")";
  }
  return out;
}

std::string pictureFilter(bool forWriting) {
  const QList<QByteArray> formats =
      forWriting ? QImageWriter::supportedImageFormats() : QImageReader::supportedImageFormats();
  QStringList patterns;
  // Lower-casing comes before removeDuplicates, so names differing only in case collapse into one
  // pattern.
  for (const QByteArray& f : formats) patterns << "*." + QString::fromLatin1(f).toLower();
  patterns.removeDuplicates();
  // Joined with ';' in the program's own filter form, because the result still goes through
  // qtFilters.
  return ("All pictures|" + patterns.join(';')).toStdString();
}

Answer QtDialogs::message(MessageKind kind, const std::string& text, ButtonSet buttons) {
  QMessageBox box(parent_);
  box.setWindowTitle(QApplication::applicationName());
  box.setText(QString::fromStdString(text));
  switch (kind) {
  case MessageKind::Information:
    box.setIcon(QMessageBox::Information);
    break;
  case MessageKind::Warning:
    box.setIcon(QMessageBox::Warning);
    break;
  case MessageKind::Error:
    box.setIcon(QMessageBox::Critical);
    break;
  case MessageKind::Confirmation:
    box.setIcon(QMessageBox::Question);
    break;
  }
  switch (buttons) {
  case ButtonSet::Ok:
    box.setStandardButtons(QMessageBox::Ok);
    break;
  case ButtonSet::OkCancel:
    box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
    break;
  case ButtonSet::YesNo:
    box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    break;
  case ButtonSet::YesNoCancel:
    box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    break;
  case ButtonSet::YesAbort:
    box.setStandardButtons(QMessageBox::Yes | QMessageBox::Abort);
    break;
  }
  // exec blocks until the user answers. Cancel, and any result without a case here, comes back as
  // Answer::Cancel.
  switch (box.exec()) {
  case QMessageBox::Yes:
    return Answer::Yes;
  case QMessageBox::No:
    return Answer::No;
  case QMessageBox::Ok:
    return Answer::Ok;
  case QMessageBox::Abort:
    return Answer::Abort;
  default:
    return Answer::Cancel;
  }
}

std::optional<std::string> QtDialogs::openFile(const std::string& filter) {
  const QString file =
      QFileDialog::getOpenFileName(parent_, QString(), QString(), qtFilters(filter).join(";;"));
  if (file.isEmpty()) return std::nullopt;
  return file.toStdString();
}

std::optional<SaveChoice> QtDialogs::saveFile(const std::string& filter) {
  const QStringList filters = qtFilters(filter);
  // Preselects the first filter, and Qt overwrites it with the one the user picks. value(0) yields
  // an empty string when the list is empty, where indexing would be out of range.
  QString selected = filters.value(0);
  // The program appends the extension itself, so the dialog must not.
  const QString file =
      QFileDialog::getSaveFileName(parent_, QString(), QString(), filters.join(";;"), &selected,
                                   QFileDialog::DontConfirmOverwrite);
  if (file.isEmpty()) return std::nullopt;
  // indexOf counts from 0 and SaveChoice from 1: the third filter is found at 2 and reported as 3.
  // Filters with identical text report the first one's number.
  return SaveChoice{file.toStdString(), static_cast<int>(filters.indexOf(selected)) + 1};
}

std::optional<std::string> QtDialogs::openPicture(const std::string& filter) {
  return openFile(filter.empty() ? pictureFilter(false) : filter);
}

std::optional<SaveChoice> QtDialogs::savePicture(const std::string& filter) {
  return saveFile(filter.empty() ? pictureFilter(true) : filter);
}

void QtDialogs::openUrl(const std::string& url) {
  QDesktopServices::openUrl(QUrl(QString::fromStdString(url)));
}

std::optional<TRGBA> QtDialogs::chooseColour(const TRGBA& initial) {
  const QColor chosen =
      QColorDialog::getColor(QColor::fromRgbF(initial.r, initial.g, initial.b, initial.a), parent_,
                             QString(), QColorDialog::ShowAlphaChannel);
  if (!chosen.isValid()) return std::nullopt;
  // The casts are needed where Qt returns these as double, since braces reject a narrowing
  // conversion.
  return TRGBA{static_cast<float>(chosen.redF()), static_cast<float>(chosen.greenF()),
               static_cast<float>(chosen.blueF()), static_cast<float>(chosen.alphaF())};
}

// The folder dialog opens in the user's home, wherever the program was started from.
std::optional<std::string> QtDialogs::chooseFolder(const std::string& caption) {
  const QString folder =
      QFileDialog::getExistingDirectory(parent_, QString::fromStdString(caption), QDir::homePath());
  if (folder.isEmpty()) return std::nullopt;
  return folder.toStdString();
}

TPicture toPicture(const QImage& image) {
  // RGBA8888 fixes the byte order as R, G, B, A on every machine, which TPicture relies on.
  const QImage rgba = image.convertToFormat(QImage::Format_RGBA8888);
  TPicture out;
  out.width = rgba.width();
  out.height = rgba.height();
  // TPicture rows are packed, while QImage decides its own line stride, hence a copy per row: at
  // width 3, row 2 starts at byte 24.
  const size_t row = static_cast<size_t>(out.width) * 4;
  out.rgba.resize(row * static_cast<size_t>(out.height));
  for (int y = 0; y < out.height; ++y)
    std::memcpy(out.rgba.data() + row * static_cast<size_t>(y), rgba.constScanLine(y), row);
  return out;
}

// The caller must ensure that rgba holds at least 4 * width * height bytes; save checks this
// before calling.
QImage toImage(const TPicture& picture) {
  QImage image(picture.width, picture.height, QImage::Format_RGBA8888);
  const size_t row = static_cast<size_t>(picture.width) * 4;
  for (int y = 0; y < picture.height; ++y)
    std::memcpy(image.scanLine(y), picture.rgba.data() + row * static_cast<size_t>(y), row);
  return image;
}

std::optional<TPicture> QtPictures::load(const std::string& file) {
  QImageReader reader(QString::fromStdString(file));
  // Must be set before read, so that an orientation stored in the file is applied to the pixels.
  reader.setAutoTransform(true);
  const QImage image = reader.read();
  if (image.isNull()) return std::nullopt;
  return toPicture(image);
}

bool QtPictures::save(const TPicture& picture, const std::string& file, const std::string& format) {
  // Guards the row copies in toImage: a 2 x 2 picture needs 16 bytes. A longer buffer passes and
  // its surplus is ignored.
  if (picture.width <= 0 || picture.height <= 0 ||
      picture.rgba.size() < 4 * static_cast<size_t>(picture.width) * picture.height)
    return false;
  QImage image = toImage(picture);
  // Formats without alpha (BMP, JPEG) are written from an opaque copy.
  const QString lower = QString::fromStdString(format.empty() ? file : format).toLower();
  // Testing the ending serves both a bare format such as "JPEG" and a whole file name.
  if (lower.endsWith("bmp") || lower.endsWith("jpg") || lower.endsWith("jpeg"))
    image = image.convertToFormat(QImage::Format_RGB888);
  // A null format makes Qt choose the codec from the file's extension.
  return image.save(QString::fromStdString(file), format.empty() ? nullptr : format.c_str());
}

} // namespace kerovan
