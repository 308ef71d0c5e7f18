// The find in all texts: a window beside the main window with one box whose results follow the
// typing, one row per song (its number, title, the field and the line found, the hit marked).
// Enter or a click on a row shows the song in the main window with the line brought into
// view and marked. It owns the full-text index of the data folder, prepared shortly after the
// start and built on a worker when needed, and brings it up to date when a translation update
// merged songs. Non-modal; the main window keeps one.
#pragma once

#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "controller/admin_observer.h"
#include "find/find_service.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QTimer;
class QTreeWidget;
class TMainForm;
class THtmlPane;

class TFindWindow : public QWidget, public IAdminObserver {
  Q_OBJECT

 public:
  // Subscribes to the form's controller until it is destroyed; the form's controller and
  // catalogue must outlive it. Adds the "Find in all texts" action to the search box.
  explicit TFindWindow(TMainForm& form);
  ~TFindWindow() override;
  TFindWindow(const TFindWindow&) = delete;
  TFindWindow& operator=(const TFindWindow&) = delete;

  // Shows the window with the box focused and its text selected (Ctrl+Shift+F); with text,
  // puts it in the box first.
  void Open(const QString& text = QString());
  // The index behind the window, for the tests.
  TFindService& Service() { return m_service; }
  // The rows shown: the hits of the last query.
  const std::vector<TFindHit>& Hits() const { return m_hits; }
  // Shows the song of the hit in the main window and brings its line into view, marked.
  void OpenHit(const TFindHit& hit);

  // The rows the list shows at most.
  static constexpr int kLimit = 200;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void CatalogueReloaded() override;

  void Prepare();
  void PollBuild();
  void Search();
  void OpenSelected();

  TMainForm& m_form;
  TFindService m_service;
  std::vector<TFindHit> m_hits;
  QLineEdit* m_box = nullptr;
  QComboBox* m_way = nullptr;
  QLabel* m_status = nullptr;
  QTreeWidget* m_results = nullptr;
  QTimer* m_poll = nullptr;
  bool m_placed = false;
};

// Marks the first place of the pane's page that shows the line (or, failing that, its marked
// words) and scrolls it into view; false when the page does not show it. The page's text is
// not changed.
bool MarkLineInPane(THtmlPane& pane, const std::string& line, const std::vector<TFindMark>& marks);
