// The floor of the program's start on this machine: a bare Qt Widgets window with the same kinds
// of widgets as the main window (a line edit, a list of 5018 rows, three rich-text panes in
// splitters), 1100 x 720, shown at once. scripts/startup-bench times it from its start to its
// viewable window in the same rounds as the program.
#include <QApplication>
#include <QLineEdit>
#include <QListView>
#include <QSplitter>
#include <QStringListModel>
#include <QTextBrowser>
#include <QVBoxLayout>
#include <QWidget>

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("startup-floor"));

  QWidget window;
  window.resize(1100, 720);
  auto* layout = new QVBoxLayout(&window);
  auto* search = new QLineEdit;
  layout->addWidget(search);

  constexpr int kSongs = 5018;
  QStringList rows;
  rows.reserve(kSongs);
  for (int number = 1; number <= kSongs; ++number)
    rows << QStringLiteral("%1 Song %1").arg(number, 4, 10, QLatin1Char('0'));
  auto* list = new QListView;
  list->setUniformItemSizes(true);
  list->setModel(new QStringListModel(rows, list));

  auto* header = new QTextBrowser;
  header->setHtml(QStringLiteral("<h2>0001 Song 0001</h2><p><a href=\"a\">Play</a></p>"));
  auto* lyrics = new QTextBrowser;
  lyrics->setHtml(QStringLiteral("<p><b>Line one of a song</b><br>Line two of a song</p>"));
  auto* page = new QTextBrowser;
  page->setHtml(QStringLiteral("<h1>Welcome</h1><p>A start page of a few lines.</p>"));

  auto* panes = new QSplitter(Qt::Vertical);
  panes->addWidget(header);
  panes->addWidget(lyrics);
  panes->addWidget(page);
  auto* body = new QSplitter(Qt::Horizontal);
  body->addWidget(list);
  body->addWidget(panes);
  body->setStretchFactor(1, 1);
  layout->addWidget(body, 1);

  window.show();
  return QApplication::exec();
}
