// Input as a user gives it to the main window's panes and list: clicks on a pane's link by its
// text and on a row of a list. Header-only, for the suites that link Qt.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QString>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

// The point of the pane's viewport over the text (found as the flags say), the first or the one
// after as many others, scrolled into view first; a point outside the viewport when the text is
// not there.
inline QPoint PointOverText(QTextEdit& pane, const QString& text,
                            QTextDocument::FindFlags flags = {}, int skipped = 0) {
  QTextCursor found = pane.document()->find(text, 0, flags);
  for (int i = 0; i < skipped && !found.isNull(); ++i)
    found = pane.document()->find(text, found, flags);
  EXPECT_FALSE(found.isNull()) << text.toStdString();
  if (found.isNull()) return {-1, -1};
  QTextCursor cursor(pane.document());
  cursor.setPosition(found.selectionStart() + 1);
  pane.setTextCursor(cursor);
  pane.ensureCursorVisible();
  return pane.cursorRect(cursor).center();
}

// Clicks the link whose text is the given one, as PointOverText finds it.
inline void ClickLink(QTextEdit& pane, const QString& text, QTextDocument::FindFlags flags = {},
                      int skipped = 0) {
  const QPoint point = PointOverText(pane, text, flags, skipped);
  if (point.x() < 0) return;
  QTest::mouseClick(pane.viewport(), Qt::LeftButton, {}, point);
}

inline void ClickRow(QAbstractItemView& list, int row) {
  const QRect place = list.visualRect(list.model()->index(row, 0));
  QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, place.center());
}
