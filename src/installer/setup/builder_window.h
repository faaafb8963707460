// The package builder's window: a project (product data, files, shortcuts, file type, wizard
// pictures, licence, destination, GUID, icon) kept in its boxes and lists, stored as an install
// script in the builder's folder, and compiled into a package by the headless builder.
#pragma once

#include <QDialog>
#include <string>
#include <vector>

#include "installer/builder.h"
#include "toolkit/dialogs.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace kerovan::installer {

class TFormCreating : public QDialog {
public:
  // `builderFolder` holds the project files; `image` is the builder's own file.
  TFormCreating(std::string builderFolder, SelfImage& image, Dialogs& dialogs);

  void FormCreate();
  void EditProjectChange();
  void ButProjectClick();
  void ButFolderClick();
  void ButInsertClick();
  void ButDeleteClick();
  void ButShortCutClick();
  void ButImageBigClick();
  void ButImageSmallClick();
  void Button3Click();
  void Button4Click();
  void ButIconClick();
  void ButCompileClick();
  void Label5Click();

  // The insertion step after the dialog: files whose names are listed already are passed over.
  void insertFiles(const std::vector<std::string>& paths);
  // Loads a project file by position into the boxes and lists.
  void loadProject(const std::string& file);
  const std::vector<std::string>& paths() const { return paths_; }

private:
  std::string projectFile(const std::string& name) const;
  void refreshTotal();
  void setPreview(QLabel* preview, const std::string& file);
  TInstallScript script() const;

  std::string folder_;
  SelfImage& image_;
  Dialogs& dialogs_;
  std::string previousName_ = "My Project";
  std::vector<std::string> paths_;
  bool loading_ = false;

  QLineEdit *editProject_, *editFolder_, *editProduct_, *editVersion_, *editManuf_, *editShortCut_,
      *editFormat_, *editImage_, *editSmall_, *editLicense_, *editDestination_, *editGuid_,
      *editIcon_;
  QListWidget* list_;
  QLabel *total_, *previewBig_, *previewSmall_, *previewIcon_;
  QCheckBox *checkStart_, *checkDesktop_, *checkQuick_;
};

} // namespace kerovan::installer
