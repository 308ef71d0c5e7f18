#include "shell/html_pane.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocumentFragment>
#include <QTextFragment>
#include <QTextFrame>
#include <QToolTip>
#include <map>
#include <utility>
#include <vector>

#include "shell/focus_frame.h"
#include "util/text_utils.h"

namespace {

// The index just past the ">" that closes the tag starting at start, or -1 when it is not
// closed. A quote opens a quoted value only right after "=", as in HTML.
qsizetype TagEnd(const QString& html, qsizetype start) {
  QChar quote;
  QChar previous;
  for (qsizetype i = start + 1; i < html.size(); ++i) {
    const QChar c = html[i];
    if (!quote.isNull()) {
      if (c == quote) quote = QChar();
    } else if ((c == u'"' || c == u'\'') && previous == u'=') {
      quote = c;
    } else if (c == u'>') {
      return i + 1;
    }
    if (!c.isSpace()) previous = c;
  }
  return -1;
}

struct TTagName {
  QStringView Name;
  bool Closing = false;

  bool Is(QStringView name) const { return Name.compare(name, Qt::CaseInsensitive) == 0; }
};

TTagName ParseTagName(const QString& tag) {
  qsizetype i = 1;
  const bool closing = i < tag.size() && tag[i] == u'/';
  if (closing) ++i;
  const qsizetype nameStart = i;
  while (i < tag.size() && tag[i].isLetterOrNumber()) ++i;
  return {QStringView(tag).mid(nameStart, i - nameStart), closing};
}

// The elements after whose end the browser wrongly puts a picture on their own last line.
bool EndsBlock(const TTagName& name) {
  static const QStringView blocks[] = {u"p",  u"div", u"h1", u"h2",         u"h3",
                                       u"h4", u"h5",  u"h6", u"blockquote", u"pre",
                                       u"li", u"ul",  u"ol", u"center"};
  if (!name.Closing) return false;
  for (const QStringView block : blocks)
    if (name.Is(block)) return true;
  return false;
}

bool IsBlank(const QString& html, qsizetype from, qsizetype to) {
  for (qsizetype i = from; i < to; ++i)
    if (!html[i].isSpace()) return false;
  return true;
}

// A table aligned left or right floats beside the text in a web page; the browser would only
// move it to that side and put the text below it.
QString FloatingTable(const QString& tag, const std::string& side) {
  const QString floatStyle = QStringLiteral("float:%1;").arg(QString::fromStdString(side));
  static const QRegularExpression styleValue(QStringLiteral(R"(\sstyle\s*=\s*["']?)"),
                                             QRegularExpression::CaseInsensitiveOption);
  QString result = tag;
  const QRegularExpressionMatch style = styleValue.match(result);
  if (style.hasMatch()) return result.insert(style.capturedEnd(), floatStyle);
  const qsizetype close = result.endsWith(u"/>") ? result.size() - 2 : result.size() - 1;
  return result.insert(close, QStringLiteral(" style=\"%1\"").arg(floatStyle));
}

// The replacement of one tag, or a null string when the tag stays as it is.
QString ReplaceTag(const QString& tag, const TTagName& name, const QString& ruleColour) {
  if (name.Is(u"nobr"))
    return name.Closing ? QStringLiteral("</span>")
                        : QStringLiteral("<span style=\"white-space:nowrap\">");
  if (name.Closing) return {};

  if (name.Is(u"hr")) {
    const std::string tagText = tag.toStdString();
    if (!SameText(TagAttribute(tagText, "align"), "left")) return {};
    QString width;
    for (const QChar c : QString::fromStdString(TagAttribute(tagText, "width")))
      if (c.isDigit() || c == u'%') width += c;
    if (width.isEmpty()) width = QStringLiteral("100%");
    return QStringLiteral(
               "<table width=\"%1\" cellspacing=0 cellpadding=0 style=\"border-collapse:collapse\">"
               "<tr><td style=\"border-top:1px solid %2\"></td></tr></table>")
        .arg(width, ruleColour);
  }

  if (name.Is(u"table")) {
    const std::string align = LowerCase(TagAttribute(tag.toStdString(), "align"));
    if (align == "left" || align == "right") return FloatingTable(tag, align);
  }

  if (name.Is(u"img")) {
    // The browser lays a picture with a width or height in percent out as if it had no size
    // and then draws it over the text; at its own size it is laid out properly.
    static const QRegularExpression percentSize(
        QStringLiteral(R"(\s+(?:width|height)\s*=\s*(?:"[^"]*%\s*"|'[^']*%\s*'|[^\s"'>]*%))"),
        QRegularExpression::CaseInsensitiveOption);
    if (tag.contains(percentSize)) return QString(tag).remove(percentSize);
  }
  return {};
}

// Shown where a page names a picture that cannot be had. The text browser must never get a
// null picture: it would then read the file of that name from the working folder.
QImage MissingPicture() {
  QImage image(16, 16, QImage::Format_RGB888);
  image.fill(Qt::white);
  QPainter painter(&image);
  painter.setPen(Qt::gray);
  painter.drawRect(0, 0, 15, 15);
  painter.setPen(Qt::red);
  painter.drawLine(4, 4, 11, 11);
  painter.drawLine(11, 4, 4, 11);
  return image;
}

// One link of a document: the characters it spans and its address as the page wrote it.
struct TLinkSpan {
  int Start = 0;
  int End = 0;
  QString Address;
};

// Every link of the document in the order of the text. A link whose text changes its format
// midway is made of several fragments: they are one link.
std::vector<TLinkSpan> DocumentLinks(const QTextDocument& document) {
  std::vector<TLinkSpan> links;
  for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
    for (auto part = block.begin(); !part.atEnd(); ++part) {
      const QTextFragment fragment = part.fragment();
      const QTextCharFormat format = fragment.charFormat();
      if (!format.isAnchor() || format.anchorHref().isEmpty()) continue;
      const int start = fragment.position();
      const int end = start + fragment.length();
      if (!links.empty() && links.back().End == start &&
          links.back().Address == format.anchorHref())
        links.back().End = end;
      else
        links.push_back({start, end, format.anchorHref()});
    }
  }
  return links;
}

// The link the selection lies in, and which of the links with its address it is (0 for the
// first); an empty address when the selection lies in no link.
struct TSelectedLink {
  QString Address;
  int Nth = 0;
};

TSelectedLink SelectedLink(const QTextDocument& document, const QTextCursor& cursor) {
  if (!cursor.hasSelection()) return {};
  std::map<QString, int> seen;
  for (const TLinkSpan& link : DocumentLinks(document)) {
    const int nth = seen[link.Address]++;
    if (link.Start <= cursor.selectionStart() && cursor.selectionEnd() <= link.End)
      return {link.Address, nth};
  }
  return {};
}

}  // namespace

QString LayoutMarkup(const QString& markup, const QString& ruleColour) {
  // A web page reads "&middot" without its semicolon as the dot; the text browser shows it
  // as typed.
  static const QRegularExpression bareMiddot(QStringLiteral("&middot(?![;A-Za-z0-9])"));
  const QString html = QString(markup).replace(bareMiddot, QStringLiteral("&middot;"));
  QString result;
  qsizetype copied = 0;
  qsizetype blockEnd = -1;  // just past the end tag of a block, while nothing but blanks follow
  qsizetype i = 0;
  while ((i = html.indexOf(u'<', i)) >= 0) {
    if (QStringView(html).mid(i, 4) == u"<!--") {
      const qsizetype end = html.indexOf(u"-->", i + 4);
      if (end < 0) break;
      i = end + 3;
      continue;
    }
    const qsizetype end = TagEnd(html, i);
    if (end < 0) break;
    const QString tag = html.mid(i, end - i);
    const TTagName name = ParseTagName(tag);
    QString replacement = ReplaceTag(tag, name, ruleColour);
    if (!name.Closing && name.Is(u"img") && blockEnd >= 0 && IsBlank(html, blockEnd, i)) {
      // A picture that opens the text after a block goes into a block of its own, as in a web
      // page; the browser would add it to the end of the block before.
      replacement =
          QStringLiteral("<p style=\"margin:0\">") + (replacement.isNull() ? tag : replacement);
    }
    if (!replacement.isNull()) {
      result += QStringView(html).mid(copied, i - copied);
      result += replacement;
      copied = end;
    }
    blockEnd = EndsBlock(name) ? end : -1;
    i = end;
  }
  result += QStringView(html).mid(copied);
  return result;
}

THtmlPane::THtmlPane(QWidget* parent, TLinkClickHandler onLinkClick, TLinkHoverHandler onLinkHover,
                     TImageLookup onImageRequest)
    : QTextBrowser(parent),
      m_onLinkClick(std::move(onLinkClick)),
      m_onLinkHover(std::move(onLinkHover)),
      m_imageLookup(std::move(onImageRequest)) {
  // Links are ours to interpret: the browser must neither follow nor rewrite them.
  setOpenLinks(false);
  setOpenExternalLinks(false);
  setFrameShape(QFrame::NoFrame);
  QPalette colours = palette();
  colours.setColor(QPalette::Base, Qt::white);
  colours.setColor(QPalette::Text, Qt::black);
  setPalette(colours);
  QFont defaultFont(QStringLiteral("Tahoma"));
  defaultFont.setPointSize(10);
  setFont(defaultFont);
  // Like a web page: lines break between words, never inside one.
  setWordWrapMode(QTextOption::WordWrap);
  SetTextSelection(false);
  ApplyMargins();
  connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
          [this] { LaidOut(); });
  // A scroll moves the drawn page, focus frame included; the frame is drawn again in place.
  for (QScrollBar* bar : {verticalScrollBar(), horizontalScrollBar()})
    connect(bar, &QScrollBar::valueChanged, this, [this] {
      if (hasFocus()) viewport()->update();
    });
}

void THtmlPane::resizeEvent(QResizeEvent* event) {
  QTextBrowser::resizeEvent(event);
  LaidOut();
}

void THtmlPane::LaidOut() {
  setHorizontalScrollBarPolicy(IsWiderThanView() ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
  if (OnLayout) OnLayout();
}

// The text browser lays a table out up to one pixel wider than the width it was given; that
// pixel lies in the margin and calls up no scroll bar.
bool THtmlPane::IsWiderThanView() const {
  return document()->size().width() > viewport()->width() + 1;
}

void THtmlPane::SetImageLookup(TImageLookup lookup) {
  m_imageLookup = std::move(lookup);
}

void THtmlPane::SetMargins(int width, int height) {
  m_marginWidth = width;
  m_marginHeight = height;
  ApplyMargins();
}

void THtmlPane::SetTextSelection(bool on) {
  // Tab and Shift+Tab move through the links, Enter follows the one reached.
  const Qt::TextInteractionFlags links = Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard;
  setTextInteractionFlags(on ? links | Qt::TextSelectableByMouse : links);
}

void THtmlPane::ApplyMargins() {
  QTextFrameFormat format = document()->rootFrame()->frameFormat();
  format.setLeftMargin(m_marginWidth);
  format.setRightMargin(m_marginWidth);
  format.setTopMargin(m_marginHeight);
  format.setBottomMargin(m_marginHeight);
  document()->rootFrame()->setFrameFormat(format);
}

void THtmlPane::ShowText(const QString& text) {
  const TSelectedLink focused = SelectedLink(*document(), textCursor());
  m_loadedText = text;
  setHtml(LayoutMarkup(text, palette().color(QPalette::Dark).name()));
  // A new document replaces the root frame, and with it the margins.
  ApplyMargins();
  verticalScrollBar()->setValue(0);
  if (!focused.Address.isEmpty()) FocusLink(focused.Address, focused.Nth);
  viewport()->update();
}

bool THtmlPane::ScrollToLink(const QString& address) {
  for (const TLinkSpan& link : DocumentLinks(*document())) {
    if (link.Address != address) continue;
    QTextCursor cursor(document());
    cursor.setPosition(link.Start);
    QScrollBar* bar = verticalScrollBar();
    bar->setValue(bar->value() + cursorRect(cursor).top() - m_marginHeight);
    return true;
  }
  return false;
}

QString THtmlPane::FocusedLink() const {
  return SelectedLink(*document(), textCursor()).Address;
}

bool THtmlPane::FocusLink(const QString& address, int nth) {
  int seen = 0;
  for (const TLinkSpan& link : DocumentLinks(*document())) {
    if (link.Address != address || seen++ != nth) continue;
    QTextCursor cursor(document());
    cursor.setPosition(link.Start);
    cursor.setPosition(link.End, QTextCursor::KeepAnchor);
    setTextCursor(cursor);
    return true;
  }
  return false;
}

std::string THtmlPane::SelectionText() const {
  const QTextCursor cursor = textCursor();
  if (!cursor.hasSelection()) return {};
  QString text = cursor.selection().toPlainText();
  QString clean;
  clean.reserve(text.size());
  for (const QChar c : text) {
    switch (c.unicode()) {
      case QChar::ParagraphSeparator:
      case QChar::LineSeparator:
      case 0xFDD0:  // the browser's marks of table cell boundaries
      case 0xFDD1:
        clean += u'\n';
        break;
      case QChar::Nbsp:
        clean += u' ';
        break;
      case QChar::ObjectReplacementCharacter:  // a picture
        break;
      default:
        clean += c;
    }
  }
  return clean.toStdString();
}

QMimeData* THtmlPane::createMimeDataFromSelection() const {
  auto* data = new QMimeData;
  data->setText(QString::fromStdString(SelectionText()));
  return data;
}

QVariant THtmlPane::loadResource(int type, const QUrl& name) {
  if (type == QTextDocument::ImageResource) {
    QImage image;
    if (m_imageLookup) {
      const std::optional<std::string> bytes = m_imageLookup(name.toString().toStdString());
      if (bytes && !bytes->empty())
        image.loadFromData(reinterpret_cast<const uchar*>(bytes->data()),
                           static_cast<int>(bytes->size()));
    }
    return image.isNull() ? MissingPicture() : image;
  }
  // Style sheets and linked pages are never fetched. The answer must not be a null variant,
  // or the document would read a local file of that name itself.
  return QByteArray("");
}

void THtmlPane::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    m_pressPosition = event->position().toPoint();
    m_pressedLink = anchorAt(m_pressPosition);
  }
  QTextBrowser::mousePressEvent(event);
}

void THtmlPane::mouseReleaseEvent(QMouseEvent* event) {
  QTextBrowser::mouseReleaseEvent(event);
  if (event->button() != Qt::LeftButton) return;
  // anchorAt gives the address as the page wrote it; the browser's own click signal would hand
  // it over as a URL, resolved and re-encoded.
  const QString pressed = std::exchange(m_pressedLink, QString());
  const QPoint position = event->position().toPoint();
  const bool dragged =
      (position - m_pressPosition).manhattanLength() >= QApplication::startDragDistance();
  if (!pressed.isEmpty() && !dragged && anchorAt(position) == pressed) ClickLink(pressed);
}

void THtmlPane::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    // The link Tab or Shift+Tab reached is the cursor's selection, whichever way it runs.
    const QString address = FocusedLink();
    if (!address.isEmpty()) {
      ClickLink(address);
      event->accept();
      return;
    }
  }
  QTextBrowser::keyPressEvent(event);
}

void THtmlPane::paintEvent(QPaintEvent* event) {
  QTextBrowser::paintEvent(event);
  if (!hasFocus()) return;
  // The house focus frame, drawn over the page's edge so that the page keeps its width.
  QPainter painter(viewport());
  painter.setPen(QPen(kFocusFrameColour, kFocusFrameWidth));
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(QRectF(viewport()->rect()).adjusted(1, 1, -1, -1));
}

void THtmlPane::focusInEvent(QFocusEvent* event) {
  QTextBrowser::focusInEvent(event);
  viewport()->update();
}

void THtmlPane::focusOutEvent(QFocusEvent* event) {
  QTextBrowser::focusOutEvent(event);
  viewport()->update();
}

void THtmlPane::mouseMoveEvent(QMouseEvent* event) {
  QTextBrowser::mouseMoveEvent(event);
  Hover(anchorAt(event->position().toPoint()));
}

void THtmlPane::leaveEvent(QEvent* event) {
  QTextBrowser::leaveEvent(event);
  Hover(QString());
}

QString THtmlPane::ToolTipAt(const QPoint& point) const {
  if (!ToolTipFor) return {};
  // Only over the text itself, not the blank beside or below it.
  const QPointF inDocument(point.x() + horizontalScrollBar()->value(),
                           point.y() + verticalScrollBar()->value());
  const int position = document()->documentLayout()->hitTest(inDocument, Qt::ExactHit);
  if (position < 0) return {};
  const QTextBlock block = document()->findBlock(position);
  std::vector<std::string> links;
  for (auto fragment = block.begin(); !fragment.atEnd(); ++fragment) {
    const QTextCharFormat format = fragment.fragment().charFormat();
    if (format.isAnchor()) links.push_back(format.anchorHref().toStdString());
  }
  return QString::fromStdString(ToolTipFor(anchorAt(point).toStdString(), links));
}

bool THtmlPane::viewportEvent(QEvent* event) {
  if (event->type() == QEvent::ToolTip && ToolTipFor) {
    const auto* help = static_cast<QHelpEvent*>(event);
    const QString text = ToolTipAt(help->pos());
    if (text.isEmpty())
      QToolTip::hideText();
    else
      QToolTip::showText(help->globalPos(), text, viewport());
    return true;
  }
  return QTextBrowser::viewportEvent(event);
}

void THtmlPane::Hover(const QString& address) {
  if (address == m_hoveredLink) return;
  m_hoveredLink = address;
  if (m_onLinkHover) m_onLinkHover(address.toStdString());
}

void THtmlPane::ClickLink(const QString& address) {
  bool handled = false;
  if (m_onLinkClick) m_onLinkClick(address.toStdString(), handled);
}

THtmlPane* CreatePane(QWidget* parent, TLinkClickHandler onLinkClick, TLinkHoverHandler onLinkHover,
                      TImageLookup onImageRequest) {
  return new THtmlPane(parent, std::move(onLinkClick), std::move(onLinkHover),
                       std::move(onImageRequest));
}

void LoadPane(THtmlPane& pane, const std::string& text, bool keepPosition) {
  // Qt documents are Unicode and keep no visited-link state, so the character set and the
  // visited-link colour need no care here; the pane is painted double-buffered anyway.
  pane.setFrameShape(QFrame::NoFrame);
  QString document = QString::fromStdString(text);
  if (!document.startsWith(u"<html", Qt::CaseInsensitive)) {
    QString wrapped = QStringLiteral(
        "<html><head><meta http-equiv=Content-Type content=\"text/html; charset=UTF-8\" /></head>");
    if (!document.startsWith(u"<BODY", Qt::CaseInsensitive)) wrapped += QStringLiteral("<body>");
    document = wrapped + document + QStringLiteral("</body></html>");
  }
  // A change of the default font size alone must make the text differ.
  document += QStringLiteral("<!--%1.-->").arg(pane.font().pointSize());

  const int position = pane.verticalScrollBar()->value();
  if (document != pane.LoadedText()) pane.ShowText(document);
  if (keepPosition) pane.verticalScrollBar()->setValue(position);
}
