// The song list at the left of the main window: a view over the songs of the catalogue or of
// a search result. Rows are not items of their own: a row's text is made when the view shows it.
#pragma once

#include <QAbstractListModel>
#include <QListView>
#include <vector>

class QKeyEvent;
class TVmSong;

// The rows of the song list, one per song in the order given. The songs stay the catalogue's.
class TSongListModel : public QAbstractListModel {
  Q_OBJECT

 public:
  using QAbstractListModel::QAbstractListModel;

  // Replaces every row; views lose their current row and selection.
  void SetSongs(std::vector<TVmSong*> songs);
  // The song of a row; none out of range.
  TVmSong* SongAt(int row) const;
  // The first row of the song; -1 when it is not listed.
  int RowOf(const TVmSong* song) const;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  // The row text of the song for the display role. A row of a song without a title (its four
  // digits alone) has the first line of its translation as its hover text.
  QVariant data(const QModelIndex& index, int role) const override;

 private:
  std::vector<TVmSong*> m_songs;
};

// The song list's view. It copies nothing itself: Control+C belongs to the window, which copies
// the text selected in the lyrics pane.
class TSongList : public QListView {
  Q_OBJECT

 public:
  explicit TSongList(QWidget* parent);

  TSongListModel& Songs() { return *m_songs; }
  int Count() const { return m_songs->rowCount(); }
  // The song of the current row when that row is selected; none otherwise.
  TVmSong* SelectedCurrentSong() const;
  // Makes the row current and selected, alone, and scrolls it into view.
  void SelectRow(int row);
  // Selects the current row, keeping it current; false when there is none.
  bool SelectCurrentRow();

 signals:
  // The current row changed, by a key, a click or the program.
  void CurrentRowChanged();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;

 private:
  TSongListModel* m_songs;
};
