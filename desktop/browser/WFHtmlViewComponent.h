#pragma once

#include <QWidget>

#include "desktop/browser/WFHtmlViewFrame.h"

namespace jov {

// The main window's place for the workflow page: holds the HTML view frame, filling it, and
// passes the focus on to the frame's web view.
class TWFHtmlViewComponent : public QWidget {
  Q_OBJECT
 public:
  explicit TWFHtmlViewComponent(QWidget* parent = nullptr);

  void ShowProject(const QString& ProjectId) { frame_->ShowProject(ProjectId); }
  void ShowNoProject() { frame_->ShowNoProject(); }
  TWFHtmlViewFrame* Frame() const { return frame_; }

 private:
  TWFHtmlViewFrame* frame_;  // owned through the QObject tree
};

}  // namespace jov
