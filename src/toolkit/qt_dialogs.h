// Message boxes and file dialogs over Qt, with the program's own texts, icon kinds and button sets.
#pragma once

#include <QString>
#include <QStringList>

#include "editor/interfaces.h"

class QWidget;

namespace kerovan {

// "Description|*.ext|Description|*.ext" to Qt's "Description (*.ext);;Description (*.ext)".
QStringList qtFilters(const std::string& filter);

class QtDialogs : public Dialogs {
public:
  explicit QtDialogs(QWidget* parent = nullptr) : parent_(parent) {}
  void setParent(QWidget* parent) { parent_ = parent; }

  Answer message(MessageKind kind, const std::string& text, ButtonSet buttons) override;
  std::optional<std::string> openFile(const std::string& filter) override;
  std::optional<SaveChoice> saveFile(const std::string& filter) override;
  void openUrl(const std::string& url) override;

private:
  QWidget* parent_;
};

} // namespace kerovan
