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

// Clicks the link whose text is the given one (found as the flags say), the first or the one
// after as many others, scrolled into view first.
inline void ClickLink(QTextEdit& pane, const QString& text, QTextDocument::FindFlags flags = {},
                      int skipped = 0) {
  QTextCursor found = pane.document()->find(text, 0, flags);
  for (int i = 0; i < skipped && !found.isNull(); ++i)
    found = pane.document()->find(text, found, flags);
  ASSERT_FALSE(found.isNull()) << text.toStdString();
  QTextCursor cursor(pane.document());
  cursor.setPosition(found.selectionStart() + 1);
  pane.setTextCursor(cursor);
  pane.ensureCursorVisible();
  QTest::mouseClick(pane.viewport(), Qt::LeftButton, {}, pane.cursorRect(cursor).center());
}

inline void ClickRow(QAbstractItemView& list, int row) {
  const QRect place = list.visualRect(list.model()->index(row, 0));
  QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, place.center());
}
