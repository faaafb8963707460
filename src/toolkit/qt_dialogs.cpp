#include "toolkit/qt_dialogs.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>
#include <QUrl>

namespace kerovan {

QStringList qtFilters(const std::string& filter) {
  const QStringList parts = QString::fromStdString(filter).split('|');
  QStringList out;
  for (int i = 0; i + 1 < parts.size(); i += 2) out << parts[i] + " (" + parts[i + 1] + ")";
  return out;
}

Answer QtDialogs::message(MessageKind kind, const std::string& text, ButtonSet buttons) {
  QMessageBox box(parent_);
  box.setWindowTitle(QApplication::applicationName());
  box.setText(QString::fromStdString(text));
  switch (kind) {
  case MessageKind::Information: box.setIcon(QMessageBox::Information); break;
  case MessageKind::Warning: box.setIcon(QMessageBox::Warning); break;
  case MessageKind::Error: box.setIcon(QMessageBox::Critical); break;
  case MessageKind::Confirmation: box.setIcon(QMessageBox::Question); break;
  }
  switch (buttons) {
  case ButtonSet::Ok: box.setStandardButtons(QMessageBox::Ok); break;
  case ButtonSet::OkCancel: box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel); break;
  case ButtonSet::YesNo: box.setStandardButtons(QMessageBox::Yes | QMessageBox::No); break;
  case ButtonSet::YesNoCancel:
    box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    break;
  }
  switch (box.exec()) {
  case QMessageBox::Yes: return Answer::Yes;
  case QMessageBox::No: return Answer::No;
  case QMessageBox::Ok: return Answer::Ok;
  default: return Answer::Cancel;
  }
}

std::optional<std::string> QtDialogs::openFile(const std::string& filter) {
  const QString file = QFileDialog::getOpenFileName(parent_, QString(), QString(),
                                                    qtFilters(filter).join(";;"));
  if (file.isEmpty()) return std::nullopt;
  return file.toStdString();
}

std::optional<SaveChoice> QtDialogs::saveFile(const std::string& filter) {
  const QStringList filters = qtFilters(filter);
  QString selected = filters.value(0);
  // The program appends the extension itself, so the dialog must not.
  const QString file = QFileDialog::getSaveFileName(parent_, QString(), QString(), filters.join(";;"),
                                                    &selected, QFileDialog::DontConfirmOverwrite);
  if (file.isEmpty()) return std::nullopt;
  return SaveChoice{file.toStdString(), static_cast<int>(filters.indexOf(selected)) + 1};
}

void QtDialogs::openUrl(const std::string& url) {
  QDesktopServices::openUrl(QUrl(QString::fromStdString(url)));
}

} // namespace kerovan
