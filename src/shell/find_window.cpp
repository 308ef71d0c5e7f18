/*
 * Runs a full-text query on each change of the box or of the way chosen and lists the hits, one
 * row each, with the matched words marked. Prepare, Open and CatalogueReloaded bring the index up,
 * while a timer polls the service as long as it builds. Search is the one place that fills the
 * list: it replaces m_hits and the rows together, so a row's index is also its hit's index, which
 * OpenSelected relies on. From there OpenHit shows the song and MarkLineInPane finds and marks the
 * line in the lyrics pane. A hidden window skips its searches, and Open makes up for that with a
 * search of its own.
 */
#include "shell/find_window.h"

#include <QAbstractTextDocumentLayout>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTextDocument>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "catalogue/vm_data.h"
#include "controller/vm_admin.h"
#include "shell/html_pane.h"
#include "shell/vlm_main_form.h"
#include "util/codecs.h"
#include "util/text_utils.h"

namespace {

// The column of the line found, drawn as rich text so that the hit shows marked.
constexpr int kLineColumn = 3;
// Holds the row's HTML apart from the display text, so that the style does not draw the tags as
// plain text.
constexpr int kHtmlRole = Qt::UserRole + 1;
// How soon after the window is made the index is opened or its build started: the start of
// the program comes first.
constexpr int kPrepareDelayMs = 1500;
// How often PollBuild asks the service about a running build.
constexpr int kPollMs = 30;
const QColor kMarkColour(0xFF, 0xE0, 0x66);

// Draws a cell in two layers: the style paints the background and the selection, then a text
// document paints the HTML kept under kHtmlRole over them.
class TRichTextDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    QStyleOptionViewItem item = option;
    initStyleOption(&item, index);
    const QString html = index.data(kHtmlRole).toString();
    item.text.clear();
    item.widget->style()->drawControl(QStyle::CE_ItemViewItem, &item, painter, item.widget);
    QTextDocument document;
    document.setDefaultFont(item.font);
    document.setDocumentMargin(0);
    document.setHtml(html);
    painter->save();
    // The painter's origin moves to this area's corner, so the clip below starts at (0, 0). A cell
    // of 300 by 20 leaves 294 by 19. The document has no text width and so does not wrap; the clip
    // cuts off what is too long.
    const QRect area = item.rect.adjusted(4, 1, -2, 0);
    painter->translate(area.topLeft());
    painter->setClipRect(QRect(QPoint(0, 0), area.size()));
    QAbstractTextDocumentLayout::PaintContext context;
    context.palette = item.palette;
    // Unmarked text takes the selection's text colour, from the active group even when the window
    // is inactive. The marked words carry a colour of their own and stay black on the mark colour.
    if (item.state & QStyle::State_Selected)
      context.palette.setColor(QPalette::Text,
                               item.palette.color(QPalette::Active, QPalette::HighlightedText));
    document.documentLayout()->draw(painter, context);
    painter->restore();
  }
};

// Paired fields share one label, and a field without a case of its own is shown as "purport".
QString FieldText(TFindField field) {
  switch (field) {
    case TFindField::ffTitle:
      return QStringLiteral("title");
    case TFindField::ffR:
    case TFindField::ffR2:
      return QStringLiteral("lyrics");
    case TFindField::ffN:
    case TFindField::ffN2:
      return QStringLiteral("native script");
    case TFindField::ffE:
    case TFindField::ffE2:
      return QStringLiteral("translation");
    default:
      return QStringLiteral("purport");
  }
}

// The line with its marks in bold on the mark colour; a long line is cut around the first mark.
QString MarkedHtml(const TFindHit& hit) {
  // Both lengths count bytes of UTF-8, as the marks do. With a first mark at byte 100 of a
  // 600-byte line, the cut runs from 40 to 260; a first mark at 60 or before keeps the start of
  // the line. Either end is then moved outwards off continuation bytes (10xxxxxx), so that no
  // character is split.
  constexpr std::size_t kBefore = 60;
  constexpr std::size_t kLength = 220;
  std::size_t from = 0;
  if (!hit.Marks.empty() && hit.Marks.front().Begin > kBefore) {
    from = hit.Marks.front().Begin - kBefore;
    while (from > 0 && (static_cast<unsigned char>(hit.Text[from]) & 0xC0) == 0x80) --from;
  }
  std::size_t to = std::min(hit.Text.size(), from + kLength);
  while (to < hit.Text.size() && (static_cast<unsigned char>(hit.Text[to]) & 0xC0) == 0x80) ++to;
  std::string html = from > 0 ? "… " : "";
  std::size_t at = from;
  for (const TFindMark& mark : hit.Marks) {
    // A mark that overlaps the one before or runs past the cut gets no highlight; its text still
    // appears as part of the plain text. This also keeps the lengths passed to substr from going
    // below zero.
    if (mark.Begin < at || mark.End > to) continue;
    // Each piece is escaped by itself, so that a "<" in the text shows as typed while the tags
    // added here work as markup.
    html += EscapeHtml(hit.Text.substr(at, mark.Begin - at));
    html += "<b style=\"color:#000000; background-color:" + kMarkColour.name().toStdString() +
            "\">" + EscapeHtml(hit.Text.substr(mark.Begin, mark.End - mark.Begin)) + "</b>";
    at = mark.End;
  }
  html += EscapeHtml(hit.Text.substr(at, to - at));
  if (to < hit.Text.size()) html += " …";
  return QString::fromStdString(html);
}

// A small magnifier over lines of text: the search box's action.
QIcon FindIcon() {
  QPixmap picture(32, 32);
  picture.fill(Qt::transparent);
  QPainter painter(&picture);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(QColor(0x60, 0x60, 0x60), 2));
  for (int y : {6, 12, 18}) painter.drawLine(3, y, 15, y);
  painter.setPen(QPen(QColor(0x20, 0x50, 0x90), 3));
  painter.drawEllipse(QRectF(13, 9, 11, 11));
  painter.drawLine(QPointF(22, 18), QPointF(29, 25));
  return QIcon(picture);
}

}  // namespace

TFindWindow::TFindWindow(TMainForm& form)
    : QWidget(&form, Qt::Window),
      m_form(form),
      m_service(form.Admin().Catalogue(), form.Admin().Options().DataFolder / kFindIndexFileName) {
  setObjectName(QStringLiteral("FindWindow"));
  setWindowTitle(QStringLiteral("Find in all texts"));
  m_box = new QLineEdit(this);
  m_box->setObjectName(QStringLiteral("edFind"));
  m_box->setPlaceholderText(
      QStringLiteral("Words, \"a phrase\", first letters of a line (kkvv) or native script"));
  m_way = new QComboBox(this);
  m_way->setObjectName(QStringLiteral("cbFindWay"));
  // The order must match the values of TFindWay: Search casts the index straight to it.
  m_way->addItems({QStringLiteral("Any way"), QStringLiteral("Words"),
                   QStringLiteral("First letters"), QStringLiteral("Native script")});
  m_way->setToolTip(QStringLiteral("How the text is read"));
  m_status = new QLabel(this);
  m_status->setObjectName(QStringLiteral("lblFindStatus"));
  m_results = new QTreeWidget(this);
  m_results->setObjectName(QStringLiteral("lvFindResults"));
  m_results->setHeaderLabels({QStringLiteral("Song"), QStringLiteral("Title"),
                              QStringLiteral("Field"), QStringLiteral("Line found")});
  m_results->setRootIsDecorated(false);
  m_results->setUniformRowHeights(true);
  m_results->setAllColumnsShowFocus(true);
  // The view does not take ownership of a delegate, so the list is made its parent.
  m_results->setItemDelegateForColumn(kLineColumn, new TRichTextDelegate(m_results));
  m_results->header()->setStretchLastSection(true);
  m_results->setColumnWidth(0, 56);
  m_results->setColumnWidth(1, 260);
  m_results->setColumnWidth(2, 100);

  auto* top = new QHBoxLayout;
  top->addWidget(m_box, 1);
  top->addWidget(m_way);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(m_status);
  layout->addWidget(m_results, 1);

  // Connected after the ways are filled in: adding the first item changes the current index, and
  // Search would run before m_poll exists.
  connect(m_box, &QLineEdit::textChanged, this, &TFindWindow::Search);
  connect(m_way, &QComboBox::currentIndexChanged, this, &TFindWindow::Search);
  connect(m_results, &QTreeWidget::itemActivated, this, &TFindWindow::OpenSelected);
  connect(m_results, &QTreeWidget::itemClicked, this, &TFindWindow::OpenSelected);
  m_box->installEventFilter(this);
  m_results->installEventFilter(this);

  // Without a box of this name in the form, the window works but has no action there.
  if (auto* search = form.findChild<QLineEdit*>(QStringLiteral("edSearch"))) {
    QAction* action = search->addAction(FindIcon(), QLineEdit::TrailingPosition);
    action->setObjectName(QStringLiteral("actFindAll"));
    action->setText(QStringLiteral("Find in all texts"));
    action->setToolTip(QStringLiteral("Find in all texts (Ctrl+Shift+F)"));
    connect(action, &QAction::triggered, this, [this, search] { Open(search->text()); });
    // The box shows the action as a button of its own, which paints only its icon and so could
    // show no focus mark: the keyboard reaches the find by Ctrl+Shift+F instead.
    for (auto* button : search->findChildren<QToolButton*>()) {
      if (button->defaultAction() != action) continue;
      button->setObjectName(QStringLiteral("btnFindAll"));
      button->setAccessibleName(action->text());
      button->setFocusPolicy(Qt::NoFocus);
    }
  }

  m_poll = new QTimer(this);
  m_poll->setInterval(kPollMs);
  connect(m_poll, &QTimer::timeout, this, &TFindWindow::PollBuild);
  form.Admin().Observers().Subscribe(*this);
  QTimer::singleShot(kPrepareDelayMs, this, &TFindWindow::Prepare);
}

TFindWindow::~TFindWindow() {
  m_form.Admin().Observers().Unsubscribe(*this);
}

// Safe to call repeatedly: it does nothing once the index is ready or being built. If Open comes
// before the start delay has passed, the timer's later call returns here.
void TFindWindow::Prepare() {
  if (m_service.Ready() || m_service.Building()) return;
  m_service.Prepare();
  if (m_service.Building()) m_poll->start();
  if (isVisible()) Search();
}

void TFindWindow::PollBuild() {
  const bool ended = m_service.Poll();
  // Checked before the visibility, so that the timer also stops when the build ends behind a
  // hidden window.
  if (!m_service.Building()) m_poll->stop();
  if (!isVisible()) return;
  if (ended) {
    Search();
  } else if (m_hits.empty()) {
    // An empty query with a limit of 0 serves just to fetch the service's note on its state. It is
    // shown while the list is empty; with rows listed, their own status stays.
    m_status->setText(QString::fromStdString(m_service.Find("", TFindWay::fwAuto, 0).Note));
  }
}

void TFindWindow::Open(const QString& text) {
  Prepare();
  if (!m_placed) {
    // Along the bottom of the main window, where the song page's top stays in view.
    const QRect form = m_form.frameGeometry();
    // Two fifths of the main window's height, but at least 260: a height of 800 gives 320, one of
    // 600 would give 240 and so gets 260. The place is set on the first opening; later ones keep
    // it where the user left it.
    const int height = std::max(260, form.height() * 2 / 5);
    setGeometry(form.left() + form.width() / 8, form.bottom() - height - 40, form.width() * 3 / 4,
                height);
    m_placed = true;
  }
  // Blank text leaves the previous query in the box.
  if (!text.trimmed().isEmpty()) m_box->setText(text.trimmed());
  show();
  raise();
  activateWindow();
  m_box->setFocus(Qt::ShortcutFocusReason);
  m_box->selectAll();
  // Needed even after setText: an unchanged text sends no signal, and the catalogue may have been
  // reloaded while the window was hidden.
  Search();
}

void TFindWindow::CatalogueReloaded() {
  if (m_service.Ready()) m_service.Refresh();
  if (m_service.Building()) m_poll->start();
  if (isVisible()) Search();
}

void TFindWindow::Search() {
  const std::string text = m_box->text().toStdString();
  const auto way = static_cast<TFindWay>(m_way->currentIndex());
  const TFindAnswer answer = m_service.Find(text, way, kLimit);
  // The service may be building at this point, whoever started it; without the timer the end of
  // the build would go unnoticed. Starting a running timer merely restarts its interval.
  if (m_service.Building()) m_poll->start();
  m_hits = answer.Hits;
  m_results->clear();
  TVmData& catalogue = m_form.Admin().Catalogue();
  QList<QTreeWidgetItem*> rows;
  for (const TFindHit& hit : m_hits) {
    auto* row = new QTreeWidgetItem;
    row->setText(0, QString::fromStdString(IntToTextPadded(hit.Song, 4)));
    // A hit whose song is no longer in the catalogue keeps its row with an empty title; OpenHit
    // then does nothing for it.
    if (TVmSong* song = catalogue.FindSongByNumber(hit.Song))
      row->setText(1, QString::fromStdU16String(song->Title()));
    row->setText(2, FieldText(hit.Field));
    row->setData(kLineColumn, kHtmlRole, MarkedHtml(hit));
    row->setToolTip(kLineColumn, QString::fromStdString(hit.Text));
    rows.push_back(row);
  }
  m_results->addTopLevelItems(rows);
  // Makes the first hit current, so that Enter in the box opens it without a move to the list.
  if (!rows.isEmpty()) m_results->setCurrentItem(rows.front());

  QString status;
  if (!answer.Note.empty()) {
    status = QString::fromStdString(answer.Note);
  } else if (!text.empty()) {
    // Indexed by the way the answer reports, which need not be the one chosen in the box; the
    // order must follow TFindWay. Three hits read as first letters, with words searched too, give
    // "3 songs, read as first letters and as words".
    static const char* const kWays[] = {"", "as words", "as first letters", "as native script"};
    status = QStringLiteral("%1 %2, read %3%4")
                 .arg(m_hits.size())
                 .arg(m_hits.size() == 1 ? QStringLiteral("song") : QStringLiteral("songs"))
                 .arg(QString::fromUtf8(kWays[static_cast<int>(answer.Way)]))
                 .arg(FindsWordsToo(text, way) ? QStringLiteral(" and as words") : QString());
  }
  m_status->setText(status);
}

void TFindWindow::OpenSelected() {
  const int row = m_results->indexOfTopLevelItem(m_results->currentItem());
  if (row < 0 || row >= static_cast<int>(m_hits.size())) return;
  OpenHit(m_hits[static_cast<std::size_t>(row)]);
}

void TFindWindow::OpenHit(const TFindHit& hit) {
  TVmAdmin& admin = m_form.Admin();
  // Leaves the main window alone while the controller updates or is busy; the click or key then
  // has no effect.
  if (admin.State() == asUpdating || admin.IsBusy()) return;
  TVmSong* song = admin.Catalogue().FindSongByNumber(hit.Song);
  if (!song) return;
  // Must come before the marking, which searches the page the pane holds at that moment.
  admin.ShowSong(song);
  MarkLineInPane(m_form.LyricsPane(), hit.Text, hit.Marks);
}

bool TFindWindow::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress) return QWidget::eventFilter(watched, event);
  const auto* key = static_cast<QKeyEvent*>(event);
  if (key->key() == Qt::Key_Escape) {
    hide();
    return true;
  }
  if (watched == m_box) {
    // The key is consumed here, so the first row stays current instead of the selection moving on
    // to the second.
    if (key->key() == Qt::Key_Down || key->key() == Qt::Key_PageDown) {
      m_results->setFocus(Qt::TabFocusReason);
      return true;
    }
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
      OpenSelected();
      return true;
    }
  }
  // Up on the first row returns to the box. In an empty list both sides are null and thus equal,
  // so the way back works there too.
  if (watched == m_results && key->key() == Qt::Key_Up &&
      m_results->currentItem() == m_results->topLevelItem(0)) {
    m_box->setFocus(Qt::TabFocusReason);
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

bool MarkLineInPane(THtmlPane& pane, const std::string& line, const std::vector<TFindMark>& marks) {
  QTextDocument* document = pane.document();
  QTextCursor found = document->find(QString::fromStdString(line));
  // The whole line may not stand in the page as one run of text. The second try takes the span
  // from the first mark's start to the last one's end, words between included: marks 5 to 9 and 14
  // to 20 give the 15 bytes from 5.
  if (found.isNull() && !marks.empty()) {
    const std::string marked =
        line.substr(marks.front().Begin, marks.back().End - marks.front().Begin);
    found = document->find(QString::fromStdString(marked));
  }
  if (found.isNull()) {
    // Removes the mark of an earlier hit, which would otherwise stay on the page.
    pane.setExtraSelections({});
    return false;
  }
  // An extra selection is painted over the page and leaves the pane's text cursor alone, which
  // THtmlPane uses to hold the focused link.
  QTextEdit::ExtraSelection selection;
  selection.cursor = found;
  selection.format.setBackground(kMarkColour);
  pane.setExtraSelections({selection});
  // The line a third of the way down the pane.
  const QRect place = pane.cursorRect(found);
  QScrollBar* bar = pane.verticalScrollBar();
  bar->setValue(bar->value() + place.top() - pane.viewport()->height() / 3);
  return true;
}
