// The downloads window: the recording being fetched with its progress, the queue in its order
// and the downloads that failed or were stopped in this session, a failure with its reason. It
// follows the controller's download events live; its buttons and keys cancel the running
// download, take any other row off the list and queue a failed or stopped one again. Non-modal;
// the main window keeps one.
#pragma once

#include <QRect>
#include <QSize>
#include <QWidget>
#include <cstdint>

#include "controller/admin_observer.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;
class TVmAdmin;
class TVmMedia;

class TDownloadsWindow : public QWidget, public IAdminObserver {
  Q_OBJECT

 public:
  // What a row of the list shows.
  enum TRowKind { rkRunning, rkQueued, rkFailed, rkStopped };

  // Subscribes to the controller's events until it is destroyed; the controller must outlive it.
  // Wide enough for its rows' texts; with a parent, placed over it wholly on the parent's screen.
  TDownloadsWindow(TVmAdmin& admin, QWidget* parent);
  ~TDownloadsWindow() override;
  TDownloadsWindow(const TDownloadsWindow&) = delete;
  TDownloadsWindow& operator=(const TDownloadsWindow&) = delete;

  // Lists the running, queued and failed downloads again; the selection stays on its recording
  // (else the first row).
  void Refill();

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  // A retry's wait shows in the progress; every other step changes the lists.
  void DownloadQueued(TVmMedia&) override { Refill(); }
  void DownloadStarted(TVmMedia&) override { Refill(); }
  void DownloadRetrying(TVmMedia&, int, std::chrono::milliseconds) override { ShowProgress(); }
  void DownloadFinished(const TDownloadOutcome&) override { Refill(); }
  void DownloadRemoved(TVmMedia&) override { Refill(); }
  void QueueChanged(std::size_t) override { Refill(); }
  void CatalogueReloaded() override { Refill(); }

  QTreeWidgetItem* AddRow(TVmMedia& recording, TRowKind kind, const QString& state);
  // The selected row's recording while it still exists, or none.
  TVmMedia* SelectedRecording() const;
  int SelectedKind() const;
  void UpdateButtons();
  void ShowProgress();
  // Cancels the running download, or takes a queued, failed or stopped one off the list, by the
  // selected row.
  void RemoveSelected();
  // The width that shows every column's text whole, within the available width.
  void FitWidth(int availableWidth);
  // Fits the width to the rows within the screen of the owner; first placed over the owner
  // (overOwner), afterwards kept wholly on the screen as it grows.
  void FitToScreen(bool overOwner);
  void RetrySelected();

  TVmAdmin& m_admin;
  QTreeWidget* m_list = nullptr;
  QProgressBar* m_progress = nullptr;
  QLabel* m_empty = nullptr;
  QPushButton* m_cancel = nullptr;
  QPushButton* m_remove = nullptr;
  QPushButton* m_retry = nullptr;
  QPushButton* m_close = nullptr;
  // While a download runs: its progress, read off the transfer.
  QTimer* m_progressTimer = nullptr;
  // Set once the window has its first place; later fills only keep it on the screen.
  bool m_placed = false;
};

// Where a window's frame of the size goes: centred over the owner's frame, then moved, and
// shrunk where it must, to lie wholly inside the available area of a screen.
QRect PlaceFrameOnScreen(const QSize& frame, const QRect& owner, const QRect& available);
