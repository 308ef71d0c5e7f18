/*
 * Shows the controller's download queue as rows, the running download first, then the queued ones,
 * then those that failed or were stopped, and turns clicks and keys into calls on that queue. A
 * row keeps its recording's handle and kind instead of a pointer, and an action looks the
 * recording up again from the handle. Queue events rebuild the list, while a timer refreshes just
 * the progress bar and the running row's state. The window is subscribed to the controller's
 * observers from construction to destruction, so the controller must outlive it.
 */
#include "shell/downloads_window.h"

#include <QBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>
#include <string>

#include "catalogue/vm_data.h"
#include "catalogue/vm_media.h"
#include "catalogue/vm_song.h"
#include "controller/vm_admin.h"
#include "nodestore/app_xml.h"
#include "shell/focus_frame.h"

namespace {

// Both values are stored on the song column's cell, the handle as text and the TRowKind as an int;
// readers must ask that same column.
constexpr int kHandleRole = Qt::UserRole;
constexpr int kKindRole = Qt::UserRole + 1;

// The order must match the header labels and the column count set in the constructor.
enum TColumn { colSong, colRecording, colState };

QString Utf8(const std::string& text) {
  return QString::fromStdString(text);
}

// The longest a running download's state reads, which its column has room for from the start.
constexpr char kWidestProgress[] = "Downloading: 999.9 MB of 999.9 MB (100%)";

// "Downloading: 1.2 MB of 3.4 MB (35%)"; without a known size only the bytes received.
QString ProgressText(const TDownloadProgress& progress) {
  const QLocale locale;
  // A total of zero or less counts as unknown, which also keeps the division below from dividing
  // by zero.
  if (progress.Total <= 0) {
    return progress.Received > 0
               ? QStringLiteral("Downloading: %1").arg(locale.formattedDataSize(progress.Received))
               : QStringLiteral("Downloading...");
  }
  // Capped so that a count beyond the announced total still reads 100%. The percentage is cut, not
  // rounded: 1,200,000 of 3,400,000 bytes gives 35.
  const std::int64_t received = std::min(progress.Received, progress.Total);
  return QStringLiteral("Downloading: %1 of %2 (%3%)")
      .arg(locale.formattedDataSize(received), locale.formattedDataSize(progress.Total))
      .arg(received * 100 / progress.Total);
}

}  // namespace

// Creates the controls and the timer, subscribes, fills the list, and only then sizes and places
// the window, because FitWidth measures the texts of the rows.
TDownloadsWindow::TDownloadsWindow(TVmAdmin& admin, QWidget* parent)
    : QWidget(parent, Qt::Window), m_admin(admin) {
  setObjectName(QStringLiteral("DownloadsWindow"));
  setWindowTitle(QStringLiteral("Downloads"));
  setAccessibleName(QStringLiteral("Downloads"));

  m_list = new QTreeWidget(this);
  m_list->setObjectName(QStringLiteral("DownloadsList"));
  m_list->setAccessibleName(QStringLiteral("Downloads"));
  m_list->setColumnCount(3);
  m_list->setHeaderLabels(
      {QStringLiteral("Song"), QStringLiteral("Recording"), QStringLiteral("State")});
  m_list->setRootIsDecorated(false);
  m_list->setUniformRowHeights(true);
  m_list->setSelectionMode(QAbstractItemView::SingleSelection);
  // The song and the recording are never cut; the state takes the room that is left.
  m_list->header()->setSectionResizeMode(colSong, QHeaderView::ResizeToContents);
  m_list->header()->setSectionResizeMode(colRecording, QHeaderView::ResizeToContents);
  m_list->header()->setStretchLastSection(true);
  m_empty = new QLabel(QStringLiteral("Nothing is being downloaded or waiting."), this);
  m_empty->setObjectName(QStringLiteral("DownloadsEmpty"));
  m_progress = new QProgressBar(this);
  m_progress->setObjectName(QStringLiteral("DownloadsProgress"));
  m_progress->setAccessibleName(QStringLiteral("Progress of the running download"));
  m_progress->setAlignment(Qt::AlignCenter);

  const auto button = [this](const char* name, const char* text, const char* accessible) {
    auto* control = new QPushButton(QString::fromUtf8(text), this);
    control->setObjectName(QString::fromLatin1(name));
    control->setAccessibleName(QString::fromUtf8(accessible));
    // With this set, Enter clicks the focused button. Without it the key would pass on to
    // keyPressEvent and retry the selected row instead.
    control->setAutoDefault(true);
    control->setStyleSheet(FocusFrameStyle(QStringLiteral("QPushButton")));
    return control;
  };
  m_cancel = button("DownloadsCancel", "&Cancel download", "Cancel the running download");
  m_remove = button("DownloadsRemove", "&Remove", "Remove from the list");
  m_retry = button("DownloadsRetry", "Re&try", "Retry the failed or stopped download");
  m_close = button("DownloadsClose", "Close", "Close the downloads window");

  auto* buttons = new QHBoxLayout;
  for (QPushButton* control : {m_cancel, m_remove, m_retry}) buttons->addWidget(control);
  buttons->addStretch(1);
  buttons->addWidget(m_close);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(m_list, 1);
  layout->addWidget(m_empty);
  layout->addWidget(m_progress);
  layout->addLayout(buttons);
  QWidget::setTabOrder(m_list, m_cancel);
  QWidget::setTabOrder(m_cancel, m_remove);
  QWidget::setTabOrder(m_remove, m_retry);
  QWidget::setTabOrder(m_retry, m_close);

  // Not started here: ShowProgress starts it when a download runs and stops it when none does.
  m_progressTimer = new QTimer(this);
  m_progressTimer->setInterval(250);
  connect(m_progressTimer, &QTimer::timeout, this, [this] { ShowProgress(); });
  connect(m_list, &QTreeWidget::itemSelectionChanged, this, [this] { UpdateButtons(); });
  // Cancel and Remove share one handler, which chooses the queue call by the row's kind;
  // UpdateButtons enables at most one of the two.
  connect(m_cancel, &QPushButton::clicked, this, [this] { RemoveSelected(); });
  connect(m_remove, &QPushButton::clicked, this, [this] { RemoveSelected(); });
  connect(m_retry, &QPushButton::clicked, this, [this] { RetrySelected(); });
  connect(m_close, &QPushButton::clicked, this, &QWidget::close);

  resize(620, 320);
  m_admin.Observers().Subscribe(*this);
  // Needs the buttons, the bar and the timer to exist already, since it ends in ShowProgress and
  // UpdateButtons.
  Refill();
  m_list->setFocus();

  QWidget* owner = parent != nullptr ? parent->window() : nullptr;
  const QScreen* screen = owner != nullptr ? owner->screen() : QWidget::screen();
  const QRect available = screen != nullptr ? screen->availableGeometry() : QRect();
  // Before it is shown a window has no frame of its own yet; the owner's, from the same window
  // manager, tells how much the frame adds.
  const QSize frame = owner != nullptr ? owner->frameGeometry().size() - owner->size() : QSize();
  // Without a known screen the present width is the limit, so the columns get no extra room.
  FitWidth(available.isValid() ? available.width() - frame.width() : width());
  if (owner != nullptr && available.isValid()) {
    // The placing works on the outer frame: the frame's extra size is added here and taken off
    // again for resize, which sets the inner size, while move sets the frame's corner.
    const QRect placed = PlaceFrameOnScreen(size() + frame, owner->frameGeometry(), available);
    resize(placed.size() - frame);
    move(placed.topLeft());
  }
}

// Centres the frame on the owner, then pushes it back inside the screen area. As it is first cut
// to that area's size, no push can drive it out on the opposite side. Example: 640 pixels centred
// on x 1800 span 1481 to 2120; on a screen from 0 to 1919 they move to 1280 to 1919.
QRect PlaceFrameOnScreen(const QSize& frame, const QRect& owner, const QRect& available) {
  QRect placed(QPoint(0, 0), frame.boundedTo(available.size()));
  placed.moveCenter(owner.center());
  if (placed.right() > available.right()) placed.moveRight(available.right());
  if (placed.bottom() > available.bottom()) placed.moveBottom(available.bottom());
  if (placed.left() < available.left()) placed.moveLeft(available.left());
  if (placed.top() < available.top()) placed.moveTop(available.top());
  return placed;
}

// Widens the window until the columns fit, but not past the available width unless the layout's
// minimum needs more. With a width of 620, a wanted 800, 700 available and a smaller minimum, the
// result is 700. The height stays.
void TDownloadsWindow::FitWidth(int availableWidth) {
  const QAbstractItemView& view = *m_list;
  // Each column's room: its widest text or its title, whichever is wider.
  const auto room = [&](int column) {
    return std::max(view.sizeHintForColumn(column), m_list->header()->sectionSizeHint(column));
  };
  // The margin the item delegate leaves on each side of a cell's text.
  const int textMargin =
      m_list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, m_list) + 1;
  const int progress =
      m_list->fontMetrics().horizontalAdvance(QString::fromLatin1(kWidestProgress)) +
      2 * textMargin;
  const int columns = room(colSong) + room(colRecording) + std::max(room(colState), progress);
  const QMargins margins = layout()->contentsMargins();
  // The vertical scroll bar is counted even while it is hidden, so a list long enough to scroll
  // still has room for its columns.
  const int wanted = columns + 2 * m_list->frameWidth() +
                     m_list->verticalScrollBar()->sizeHint().width() + margins.left() +
                     margins.right();
  resize(std::min(std::max(width(), wanted), std::max(availableWidth, minimumSizeHint().width())),
         height());
}

TDownloadsWindow::~TDownloadsWindow() {
  m_admin.Observers().Unsubscribe(*this);
}

// Constructing the item with the list appends it and gives the list ownership, so the order of
// calls is the order of rows. A recording without a song gets an empty song cell.
QTreeWidgetItem* TDownloadsWindow::AddRow(TVmMedia& recording, TRowKind kind,
                                          const QString& state) {
  auto* row = new QTreeWidgetItem(m_list);
  TVmSong* song = recording.Song();
  row->setText(colSong, song != nullptr ? Utf8(SongRowText(*song)) : QString());
  row->setText(colRecording, Utf8(recording.LabelInSong()));
  row->setText(colState, state);
  row->setData(colSong, kHandleRole, Utf8(recording.HandleString()));
  row->setData(colSong, kKindRole, static_cast<int>(kind));
  return row;
}

// Rebuilds the rows from the queue's present state. The selection is remembered as handle text
// before clear() deletes the rows and is looked for again among the new ones.
void TDownloadsWindow::Refill() {
  const TVmMedia* selected = SelectedRecording();
  const QString selectedHandle = selected != nullptr ? Utf8(selected->HandleString()) : QString();
  m_list->clear();
  TDownloadQueue& queue = m_admin.Downloads();
  if (TVmMedia* running = queue.CurrentDownload())
    AddRow(*running, rkRunning, ProgressText(queue.Progress()));
  const std::vector<TVmMedia*> queued = queue.QueuedDownloads();
  // Queue positions are shown from 1, so the next download to wait reads "Queued (1)".
  for (std::size_t i = 0; i < queued.size(); ++i)
    AddRow(*queued[i], rkQueued, QStringLiteral("Queued (%1)").arg(i + 1));
  for (TVmMedia* failed : queue.FailedDownloads()) {
    // Stopped downloads come in the failed list too; they get their own kind and show no reason.
    if (queue.IsStoppedDownload(failed)) {
      AddRow(*failed, rkStopped, QStringLiteral("Stopped"));
      continue;
    }
    const std::string reason = queue.FailureReason(failed);
    AddRow(*failed, rkFailed,
           reason.empty() ? QStringLiteral("Failed") : QStringLiteral("Failed: ") + Utf8(reason));
  }
  // The selection follows its recording, also from the failed list into the queue.
  for (int i = 0; !selectedHandle.isEmpty() && i < m_list->topLevelItemCount(); ++i) {
    QTreeWidgetItem* row = m_list->topLevelItem(i);
    if (row->data(colSong, kHandleRole).toString() == selectedHandle) {
      m_list->setCurrentItem(row);
      break;
    }
  }
  // When nothing was selected or the remembered recording has left the lists, the first row is
  // taken, so that buttons and keys have a target.
  if (m_list->currentItem() == nullptr && m_list->topLevelItemCount() > 0)
    m_list->setCurrentItem(m_list->topLevelItem(0));
  m_empty->setVisible(m_list->topLevelItemCount() == 0);
  ShowProgress();
  // Called directly so that the buttons do not depend on a selection signal, for instance when the
  // list ends up empty.
  UpdateButtons();
}

// Runs on each timer tick, at the end of Refill and when a download is retried. It switches the
// timer itself, so ticks come only while there is a running download to show.
void TDownloadsWindow::ShowProgress() {
  const bool running = m_admin.Downloads().CurrentDownload() != nullptr;
  m_progress->setVisible(running);
  if (!running) {
    m_progressTimer->stop();
    return;
  }
  // Starting an active timer would begin its interval anew, hence the check.
  if (!m_progressTimer->isActive()) m_progressTimer->start();
  const TDownloadProgress progress = m_admin.Downloads().Progress();
  if (progress.Total > 0) {
    const std::int64_t received = std::min(progress.Received, progress.Total);
    m_progress->setRange(0, 1000);
    // The bar takes int values, which byte counts can exceed, so progress is scaled to
    // thousandths: 1,200,000 of 3,400,000 bytes gives 352.
    m_progress->setValue(static_cast<int>(received * 1000 / progress.Total));
  } else {
    // An empty range makes Qt show a busy indicator, as no share can be computed without a total.
    m_progress->setRange(0, 0);
  }
  const QString text = ProgressText(progress);
  // The bar would replace %p, %v and %m in its format. The text's one percent sign is followed by
  // a parenthesis, so it appears unchanged.
  m_progress->setFormat(text);
  // Refill puts the running row first, so only that row is looked at. The kind check keeps the
  // text off a queued or failed row when the list has no running one.
  QTreeWidgetItem* first = m_list->topLevelItem(0);
  if (first != nullptr && first->data(colSong, kKindRole).toInt() == rkRunning)
    first->setText(colState, text);
}

// Null without a current row, and also when the row's handle leads to no recording; callers must
// check, since a row can outlast what it names.
TVmMedia* TDownloadsWindow::SelectedRecording() const {
  const QTreeWidgetItem* row = m_list->currentItem();
  if (row == nullptr) return nullptr;
  return dynamic_cast<TVmMedia*>(
      NodeFromHandle(row->data(colSong, kHandleRole).toString().toStdString()));
}

// Gives the kind noted when the row was built, or -1 without a row; no TRowKind may use that
// value.
int TDownloadsWindow::SelectedKind() const {
  const QTreeWidgetItem* row = m_list->currentItem();
  return row != nullptr ? row->data(colSong, kKindRole).toInt() : -1;
}

void TDownloadsWindow::UpdateButtons() {
  // A row whose recording can no longer be found counts as no row, which disables all three
  // buttons.
  const int kind = SelectedRecording() != nullptr ? SelectedKind() : -1;
  m_cancel->setEnabled(kind == rkRunning);
  m_remove->setEnabled(kind == rkQueued || kind == rkFailed || kind == rkStopped);
  m_retry->setEnabled(kind == rkFailed || kind == rkStopped);
}

// Also reached by the Delete key, which cancels a running download just as the button does. The
// rows are not touched here; they change when a queue event leads to Refill.
void TDownloadsWindow::RemoveSelected() {
  TVmMedia* recording = SelectedRecording();
  if (recording == nullptr) return;
  switch (SelectedKind()) {
    case rkRunning:
      m_admin.Downloads().CancelDownload();
      break;
    case rkQueued:
      m_admin.Downloads().RemoveQueued(*recording);
      break;
    case rkFailed:
    case rkStopped:
      m_admin.Downloads().DismissFailed(*recording);
      break;
    default:
      break;
  }
}

void TDownloadsWindow::RetrySelected() {
  TVmMedia* recording = SelectedRecording();
  // The kind is checked here as well because Enter arrives whether or not the Retry button is
  // enabled.
  if (recording != nullptr && (SelectedKind() == rkFailed || SelectedKind() == rkStopped))
    m_admin.Downloads().RetryFailed(*recording);
}

// Receives the keys that the focused child did not use itself, so these shortcuts work from the
// list and from the buttons.
void TDownloadsWindow::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Delete:
      RemoveSelected();
      return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      // Enter presses a focused button; on the list it retries a failed or stopped row.
      RetrySelected();
      return;
    case Qt::Key_Escape:
      close();
      return;
    default:
      QWidget::keyPressEvent(event);
  }
}

// Refill ends in ShowProgress, so both branches bring the bar and its timer up to date. The number
// passed with the event is not used.
void TDownloadsWindow::DownloadChanged(TDownloadEvent event, std::int64_t) {
  // A retry's wait shows in the progress; every other event changes the lists.
  if (event == TDownloadEvent::Retrying)
    ShowProgress();
  else
    Refill();
}
