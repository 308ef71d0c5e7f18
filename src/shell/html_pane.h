// The HTML panes in which every page of the program is shown, and the two operations through
// which all of them are made and filled.
#pragma once

#include <QString>
#include <QTextBrowser>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// A click on a link: the address exactly as the page wrote it. The handler sets handled when it
// took the click; an unhandled click does nothing.
using TLinkClickHandler = std::function<void(const std::string& address, bool& handled)>;
// The pointer entered a link (its address) or left one (empty address).
using TLinkHoverHandler = std::function<void(const std::string& address)>;
// The bytes of a picture that a page names, or none when there is no such picture.
using TImageLookup = std::function<std::optional<std::string>(const std::string& name)>;
// The hover text for the pointer on a link (its address) or on other text (empty address), with
// the addresses of the links in the same paragraph; empty for none.
using TToolTipLookup = std::function<std::string(const std::string& address,
                                                 const std::vector<std::string>& paragraphLinks)>;

class THtmlPane : public QTextBrowser {
  Q_OBJECT

 public:
  // Use CreatePane, which gives the pane the house settings.
  THtmlPane(QWidget* parent, TLinkClickHandler onLinkClick, TLinkHoverHandler onLinkHover,
            TImageLookup onImageRequest);

  // Pictures come only from the lookup; without one, or for a name it does not know, the pane
  // shows the picture as missing. Nothing is ever read from the file system.
  void SetImageLookup(TImageLookup lookup);
  // Blank space around the document: width at the left and right, height at top and bottom.
  void SetMargins(int width, int height);
  void SetTextSelection(bool on);

  // Runs whenever the page has been laid out anew: for a new text or a new pane size.
  std::function<void()> OnLayout;
  // Where the pointer rests, the pane shows what this gives as its hover text.
  TToolTipLookup ToolTipFor;
  // The hover text for the point of the viewport (ToolTipFor); empty off the text or without it.
  QString ToolTipAt(const QPoint& point) const;

  // The document text this pane last loaded, empty before the first load.
  const QString& LoadedText() const { return m_loadedText; }
  // Loads a document text unconditionally and shows its top; LoadPane decides when to call it.
  // The link the keyboard rested on keeps the keyboard when the new text has it too (by its
  // address, the same one of several with that address).
  void ShowText(const QString& text);
  // Whether the page is wider than the pane shows, so that it has a horizontal scroll bar.
  bool IsWiderThanView() const;
  // The address of the link the keyboard rests on (reached with Tab or Shift+Tab), as the page
  // wrote it; empty when the selection is no whole link.
  QString FocusedLink() const;
  // Puts the keyboard on the link whose address is the address, the nth of the links with it;
  // false, leaving the cursor alone, when there is no such link.
  bool FocusLink(const QString& address, int nth = 0);
  // Scrolls the page so that the first link with the address stands at the top of the view, as
  // far as the page reaches; false when there is no such link.
  bool ScrollToLink(const QString& address);
  // The selected text as plain text (paragraphs as line feeds, no-break spaces as blanks,
  // pictures left out), UTF-8; empty when nothing is selected.
  std::string SelectionText() const;

 protected:
  QVariant loadResource(int type, const QUrl& name) override;
  // What the pane's own copy puts on the clipboard: SelectionText, as plain text only.
  QMimeData* createMimeDataFromSelection() const override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void leaveEvent(QEvent* event) override;
  bool viewportEvent(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  void ApplyMargins();
  void LaidOut();
  void Hover(const QString& address);
  void ClickLink(const QString& address);

  TLinkClickHandler m_onLinkClick;
  TLinkHoverHandler m_onLinkHover;
  TImageLookup m_imageLookup;
  int m_marginWidth = 2;
  int m_marginHeight = 2;
  QString m_loadedText;
  QString m_pressedLink;
  QPoint m_pressPosition;
  QString m_hoveredLink;
};

// Rewrites the markup that the text browser would draw differently from the pages' intent:
// a left-aligned rule (drawn centred) becomes a table cell's top border in ruleColour, <nobr>
// (which still wraps) becomes a span that does not wrap, a picture sized in percent (drawn
// over the text) keeps its own size, a table aligned left or right (drawn above the text)
// floats, and a picture right after the end of a block (drawn inside that block) starts a
// paragraph without margins, and "&middot" without its semicolon reads as the dot. Everything
// else is unchanged.
QString LayoutMarkup(const QString& html, const QString& ruleColour);

// Makes a pane with the house settings (no border, white background, Tahoma 10 in black,
// 2-pixel margins, no text selection), owned by parent. The hover and image handlers may be
// empty.
THtmlPane* CreatePane(QWidget* parent, TLinkClickHandler onLinkClick,
                      TLinkHoverHandler onLinkHover = {}, TImageLookup onImageRequest = {});

// Shows a UTF-8 page in the pane: a fragment is wrapped into a document that declares UTF-8,
// and the pane reloads only when the result differs from what it shows. With keepPosition the
// pane keeps its scroll position; otherwise a reloaded pane shows its top.
void LoadPane(THtmlPane& pane, const std::string& text, bool keepPosition);
