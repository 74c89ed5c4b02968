#pragma once

#include <QDialog>
#include <QStringList>

#include "platform/xml/Xml.h"

class QPushButton;

namespace jov {

class TExternalDocumentManager;
class TExternalDocumentViewFrame;

// "Overview external documents": the document view of a manager in a resizable dialog that
// remembers its size.
class TExternalDocumentsOverviewForm : public QDialog {
  Q_OBJECT

 public:
  // What the overview is opened with besides the manager.
  struct Options {
    QString groupName;
    const XmlDocument* metadata = nullptr;
    QString settingsKey;
    int levelsInTree = -1;
    QStringList visibleGroups;
    QString defaultDirectory;
    QString helpTopic;
  };

  // Shows the documents of Manager (not owned) modally; the view's settings are saved afterwards
  // under the settings key.
  static void Execute(TExternalDocumentManager* manager, const Options& options, QWidget* parent = nullptr);
  // The same with the values one by one, in the order the main window has them; VisibleGroups may
  // be null (no filter).
  static void Execute(TExternalDocumentManager* manager, const QString& groupName,
                      const XmlDocument* metadata, const QString& settingsKey, int levelsInTree,
                      const QStringList* visibleGroups, const QString& defaultDirectory,
                      const QString& helpTopic, QWidget* parent = nullptr);

  explicit TExternalDocumentsOverviewForm(QWidget* parent = nullptr);
  // Takes the options over into the form and its view.
  void Setup(const Options& options);
  // Writes the view's settings under the settings key.
  void SaveSettings() const;

  TExternalDocumentViewFrame* Frame() const { return frame_; }
  QPushButton* HelpButton() const { return helpButton_; }
  QPushButton* CloseButton() const { return closeButton_; }
  const QString& SettingsKey() const { return settingsKey_; }
  const QString& HelpTopic() const { return helpTopic_; }
  // The section of the dialog's size: "ExternalDocuments" and the key run together.
  QString SizeSection() const;

  void done(int result) override;

 protected:
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  TExternalDocumentViewFrame* frame_ = nullptr;
  QPushButton* helpButton_ = nullptr;
  QPushButton* closeButton_ = nullptr;
  QString settingsKey_;
  QString helpTopic_;
};

}  // namespace jov
