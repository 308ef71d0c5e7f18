/*
 * Serves the song list from a vector of borrowed song pointers and reports moves of its current
 * row. SetSongs fills the vector; when the view draws a row or shows hover text it calls data,
 * which looks the song up through SongAt. "Current" and "selected" are separate states here: a row
 * can hold the cursor without being highlighted, and SelectedCurrentSong wants both.
 */
#include "shell/song_list.h"

#include <QKeyEvent>
#include <QString>
#include <utility>

#include "catalogue/vm_data.h"
#include "catalogue/vm_song.h"

void TSongListModel::SetSongs(std::vector<TVmSong*> songs) {
  beginResetModel();
  m_songs = std::move(songs);
  endResetModel();
}

TVmSong* TSongListModel::SongAt(int row) const {
  if (row < 0 || static_cast<std::size_t>(row) >= m_songs.size()) return nullptr;
  return m_songs[static_cast<std::size_t>(row)];
}

int TSongListModel::RowOf(const TVmSong* song) const {
  // A null song never enters the loop, so it yields -1 like an unlisted one.
  for (std::size_t row = 0; song != nullptr && row < m_songs.size(); ++row) {
    if (m_songs[row] == song) return static_cast<int>(row);
  }
  return -1;
}

int TSongListModel::rowCount(const QModelIndex& parent) const {
  // The list is flat: a valid parent is itself a row, and rows have no children.
  return parent.isValid() ? 0 : static_cast<int>(m_songs.size());
}

QVariant TSongListModel::data(const QModelIndex& index, int role) const {
  TVmSong* song = SongAt(index.row());
  if (song == nullptr || index.column() != 0) return {};
  if (role == Qt::DisplayRole) return QString::fromStdString(SongRowText(*song));
  if (role == Qt::ToolTipRole && song->TitleUtf8().empty()) {
    const std::string translation = song->EnglishFirstLine();
    if (!translation.empty()) return QString::fromStdString(translation);
  }
  return {};
}

TSongList::TSongList(QWidget* parent) : QListView(parent), m_songs(new TSongListModel(this)) {
  setModel(m_songs);
}

TVmSong* TSongList::SelectedCurrentSong() const {
  const QModelIndex current = currentIndex();
  if (!current.isValid() || !selectionModel()->isSelected(current)) return nullptr;
  return m_songs->SongAt(current.row());
}

void TSongList::SelectRow(int row) {
  const QModelIndex index = m_songs->index(row);
  selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
  scrollTo(index);
}

bool TSongList::SelectCurrentRow() {
  const QModelIndex current = currentIndex();
  if (!current.isValid()) return false;
  selectionModel()->select(current, QItemSelectionModel::Select);
  return true;
}

void TSongList::keyPressEvent(QKeyEvent* event) {
  if (event->matches(QKeySequence::Copy)) {
    // Ignoring the event lets it travel on to the parent widget; the base class would otherwise
    // copy the row's text.
    event->ignore();
    return;
  }
  QListView::keyPressEvent(event);
}

void TSongList::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
  // The base class handles the move first, so listeners find the view already up to date.
  QListView::currentChanged(current, previous);
  emit CurrentRowChanged();
}
