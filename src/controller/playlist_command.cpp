// The "cmd:pl=" links of the playlist pane and the recordings row.
#include <chrono>
#include <filesystem>
#include <future>
#include <stdexcept>

#include "catalogue/song_page.h"
#include "catalogue/vm_data.h"
#include "catalogue/vm_media.h"
#include "catalogue/vm_song.h"
#include "controller/command_links.h"
#include "controller/vm_setup.h"
#include "platform/platform.h"
#include "playback/vm_player.h"
#include "playlists/playlist_files.h"
#include "playlists/vm_playlists.h"

namespace {

const char* const kPlaylistFilter = "Playlists (*.m3u8 *.m3u *.xspf)";
// How often the window's messages run while a playlist file is read.
constexpr std::chrono::milliseconds kReadLook{50};
// The import's message box names this many unmatched entries and counts the rest: a box must
// fit on the screen.
constexpr std::size_t kUnmatchedShown = 20;

// The playlist's title as the name of an M3U8 file, without the characters that a file name
// cannot hold.
std::string SuggestedFileName(std::string title) {
  for (char& c : title)
    if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 32) c = '_';
  return title + ".m3u8";
}

const TXMLNode* RootOf(const TXMLNode* node) {
  while (node->Parent() != nullptr) node = node->Parent();
  return node;
}

// The node of the class that the handle names, when it lies in the tree of the root.
template <typename T>
T* NodeIn(const TXMLNode& root, const std::string& handle) {
  T* node = dynamic_cast<T*>(NodeFromHandle(handle));
  return node != nullptr && RootOf(node) == &root ? node : nullptr;
}

// The question before an entry leaves its playlist; an entry whose song left the catalogue is
// named by its file instead of the song's title.
std::string RemoveQuestion(TXMLNode& entry, TVmSong* song) {
  const std::string name =
      song != nullptr ? song->TitleUtf8() : std::filesystem::path(entry.Text).filename().string();
  return entry.Tag.substr(1, 4) + " - " + name + "\r\n\r\nRemove from playlist?";
}

}  // namespace

TVmPlaylists& TCommandLinks::Playlists() {
  return *m_parts.Settings.Playlists();
}

bool TCommandLinks::Confirm(const std::string& text) {
  return m_parts.Ui.MessageBox(text, "Velmora Player", TMsgButtons::mbOkCancel,
                               TMsgKind::mkInformation) == TMsgResult::mrOk;
}

void TCommandLinks::PlaylistCommand(const TParsedLink& link) {
  static const TVerbEntry kVerbs[] = {
      {"create", &TCommandLinks::CreatePlaylist},
      {"open", &TCommandLinks::OpenPlaylist},
      {"new", &TCommandLinks::OpenPlaylist},
      {"close", &TCommandLinks::ClosePlaylist},
      {"view", &TCommandLinks::ViewSong},
      {"play_n", &TCommandLinks::PlayPlaylistEntry},
      {"playall", &TCommandLinks::PlayPlaylist},
      {"play", &TCommandLinks::PlayAloneFromPlaylist},
      {"loop", &TCommandLinks::ToggleLoop},
      {"focus", &TCommandLinks::ToggleFocus},
      {"add", &TCommandLinks::AddToPlaylist},
      {"random", &TCommandLinks::AddRandom},
      {"remove", &TCommandLinks::RemoveEntry},
      {"delete", &TCommandLinks::DeletePlaylist},
      {"rename", &TCommandLinks::RenamePlaylist},
      {"up", &TCommandLinks::MoveEntry},
      {"down", &TCommandLinks::MoveEntry},
      {"dn", &TCommandLinks::MoveEntry},
      {"downloadall", &TCommandLinks::DownloadPlaylist},
      {"export", &TCommandLinks::ExportPlaylistFile},
      {"import", &TCommandLinks::ImportPlaylistFile},
  };
  if (m_parts.Settings.Playlists() == nullptr) return;
  for (const TVerbEntry& verb : kVerbs) {
    if (link.Verb == verb.Name) {
      (this->*verb.Run)(link);
      return;
    }
  }
}

void TCommandLinks::CreatePlaylist(const TParsedLink& /*link*/) {
  if (TVmPlaylist* playlist = Playlists().AskNewPlaylist(m_parts.Ui))
    Playlists().SetOpenPlaylist(playlist);
}

void TCommandLinks::OpenPlaylist(const TParsedLink& link) {
  if (TVmPlaylist* playlist = Playlists().PlaylistFromHandle(link.Handle))
    Playlists().SetOpenPlaylist(playlist);
}

void TCommandLinks::ClosePlaylist(const TParsedLink& /*link*/) {
  Playlists().SetOpenPlaylist(nullptr);
}

void TCommandLinks::ViewSong(const TParsedLink& link) {
  if (auto* song = NodeIn<TVmSong>(m_parts.Catalogue, link.Handle)) m_parts.Host.ShowSong(song);
}

void TCommandLinks::PlayPlaylistEntry(const TParsedLink& link) {
  auto* recording = NodeIn<TVmMedia>(m_parts.Catalogue, link.Handle);
  if (recording == nullptr) return;
  const TBusyGuard busy(m_parts.Busy);
  TVmPlayer& player = m_parts.Player;
  if (player.PlayingPlaylist() == nullptr) player.SetPlayingPlaylist(Playlists().OpenPlaylist());
  player.SetPendingRecording(recording);
  player.SetCurrentEntry(recording);
  player.Play();
  m_parts.Observers.Tell(&IAdminObserver::PlaylistChanged);
  m_parts.Observers.Tell(&IAdminObserver::ButtonsChanged);
}

void TCommandLinks::PlayPlaylist(const TParsedLink& link) {
  TVmPlaylist* playlist = Playlists().PlaylistFromHandle(link.Handle);
  if (playlist == nullptr) return;
  TVmPlayer& player = m_parts.Player;
  player.SetCurrentEntry(nullptr);
  const TBusyGuard busy(m_parts.Busy);
  player.SetPlayingPlaylist(playlist);
  player.PlayNext(0);
}

void TCommandLinks::PlayAloneFromPlaylist(const TParsedLink& link) {
  if (auto* recording = NodeIn<TVmMedia>(m_parts.Catalogue, link.Handle)) {
    m_parts.Player.PlayAlone(recording);
    m_parts.Observers.Tell(&IAdminObserver::ButtonsChanged);
  }
}

void TCommandLinks::ToggleLoop(const TParsedLink& /*link*/) {
  m_parts.Host.SetLoopPlaylist(!m_parts.Settings.LoopPL());
}

void TCommandLinks::ToggleFocus(const TParsedLink& /*link*/) {
  m_parts.Settings.SetFocusPL(!m_parts.Settings.FocusPL());
}

void TCommandLinks::AddToPlaylist(const TParsedLink& link) {
  if (!link.HasHandle) {
    m_parts.Host.AddCurrentToPlaylist(nullptr);
  } else if (auto* recording = NodeIn<TVmMedia>(m_parts.Catalogue, link.Handle)) {
    m_parts.Host.AddCurrentToPlaylist(recording);
  }
}

void TCommandLinks::AddRandom(const TParsedLink& link) {
  if (TVmPlaylist* playlist = Playlists().PlaylistFromHandle(link.Handle))
    playlist->AddRandom(m_parts.Catalogue.DownloadedRecordings());
}

void TCommandLinks::RemoveEntry(const TParsedLink& link) {
  TXMLNode* entry = Playlists().EntryFromHandle(link.Handle);
  if (entry == nullptr) return;
  const bool confirmed = Confirm(RemoveQuestion(*entry, m_parts.Catalogue.FindSong(entry->Tag)));
  entry = Playlists().EntryFromHandle(link.Handle);
  if (confirmed && entry != nullptr) {
    entry->DeleteSelf();
    m_parts.Settings.Save();
  }
}

void TCommandLinks::DeletePlaylist(const TParsedLink& link) {
  if (Playlists().PlaylistFromHandle(link.Handle) == nullptr) return;
  const bool confirmed = Confirm("Delete this playlist?");
  TVmPlaylist* playlist = Playlists().PlaylistFromHandle(link.Handle);
  if (confirmed && playlist != nullptr) {
    // The recording heard plays on by itself; the player keeps nothing of the playlist.
    if (m_parts.Player.PlayingPlaylist() == playlist) m_parts.Player.LeavePlaylistPlay();
    playlist->DeleteSelf();
    Playlists().SetOpenPlaylist(nullptr);
    m_parts.Settings.Save();
  }
}

void TCommandLinks::RenamePlaylist(const TParsedLink& link) {
  TVmPlaylist* playlist = Playlists().PlaylistFromHandle(link.Handle);
  if (playlist != nullptr && playlist->AskRename(m_parts.Ui)) m_parts.Settings.Save();
}

void TCommandLinks::MoveEntry(const TParsedLink& link) {
  TXMLNode* entry = Playlists().EntryFromHandle(link.Handle);
  if (entry == nullptr) return;
  if (link.Verb == "up") {
    entry->MoveUp();
  } else {
    entry->MoveDown();
  }
  m_parts.Settings.Save();
}

void TCommandLinks::DownloadPlaylist(const TParsedLink& link) {
  if (TVmPlaylist* playlist = Playlists().PlaylistFromHandle(link.Handle))
    m_parts.Host.QueueMissingDownloads(playlist->EntryRecordings());
}

void TCommandLinks::ExportPlaylistFile(const TParsedLink& link) {
  TVmPlaylist* named = Playlists().PlaylistFromHandle(link.Handle);
  if (named == nullptr) return;
  const std::string file = m_parts.Ui.SaveFileDialog(
      "Export playlist", SuggestedFileName(named->Title()), kPlaylistFilter);
  // The dialog let window messages run; the playlist is looked up again rather than trusted.
  TVmPlaylist* playlist = Playlists().PlaylistFromHandle(link.Handle);
  if (!file.empty() && playlist != nullptr) ExportPlaylist(*playlist, file);
}

void TCommandLinks::ImportPlaylistFile(const TParsedLink& /*link*/) {
  const std::string file = m_parts.Ui.OpenFileDialog("Import playlist", kPlaylistFilter);
  if (file.empty()) return;
  const TPlaylistFileRead read = ReadOffThisThread(file);
  if (!read.Error.empty()) throw std::runtime_error(read.Error);
  // Window messages ran meanwhile; the playlists are looked up again.
  TVmPlaylists& playlists = Playlists();
  const TPlaylistImport import = AddImportedPlaylist(playlists, read.Content, file);
  playlists.SetOpenPlaylist(import.Playlist);
  m_parts.Ui.MessageBox("Imported \"" + import.Playlist->Title() +
                            "\": " + ImportReport(import, "\r\n", kUnmatchedShown),
                        "Velmora Player", TMsgButtons::mbOk, TMsgKind::mkInformation);
}

// A huge or slow file (a pipe, a network share) must not freeze the window: the file is read on
// a worker, which gets only the name and gives back plain data, while this thread keeps the
// window alive, busy so that no other command starts meanwhile.
TPlaylistFileRead TCommandLinks::ReadOffThisThread(const std::string& file) {
  const TBusyGuard busy(m_parts.Busy);
  std::future<TPlaylistFileRead> reading =
      std::async(std::launch::async, [file] { return ReadPlaylistFile(file); });
  while (reading.wait_for(kReadLook) != std::future_status::ready) m_parts.Ui.ProcessMessages();
  return reading.get();
}
