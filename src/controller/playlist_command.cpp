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
#include "controller/vm_admin.h"
#include "controller/vm_setup.h"
#include "platform/platform.h"
#include "playlists/playlist_files.h"
#include "playlists/vm_playlists.h"

namespace {

constexpr std::size_t kMaxHandleLength = 100;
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

bool TCommandLinks::Confirm(const std::string& text) {
  return m_admin.Options().Platform.Ui->MessageBox(text, "Velmora Player", TMsgButtons::mbOkCancel,
                                                   TMsgKind::mkInformation) == TMsgResult::mrOk;
}

void TCommandLinks::PlaylistCommand(const std::string& argument) {
  const std::size_t at = argument.find('@');
  const std::string verb = argument.substr(0, at);
  const bool hasHandle = at != std::string::npos;
  const std::string handle = hasHandle ? argument.substr(at + 1, kMaxHandleLength) : std::string();
  TVmSetup& settings = *m_admin.Settings;
  TVmData& catalogue = *m_admin.Catalogue;
  TVmPlayer& player = m_admin.Player();
  IUi& ui = *m_admin.Options().Platform.Ui;
  TVmPlaylists* playlists = settings.Playlists();
  if (playlists == nullptr) return;

  if (verb == "create") {
    if (TVmPlaylist* playlist = playlists->AskNewPlaylist(ui)) playlists->SetOpenPlaylist(playlist);
  } else if (verb == "open" || verb == "new") {
    if (TVmPlaylist* playlist = playlists->PlaylistFromHandle(handle))
      playlists->SetOpenPlaylist(playlist);
  } else if (verb == "close") {
    playlists->SetOpenPlaylist(nullptr);
  } else if (verb == "view") {
    if (auto* song = NodeIn<TVmSong>(catalogue, handle)) m_admin.ShowSong(song);
  } else if (verb == "play_n") {
    if (auto* recording = NodeIn<TVmMedia>(catalogue, handle)) PlayPlaylistEntry(recording);
  } else if (verb == "playall") {
    if (TVmPlaylist* playlist = playlists->PlaylistFromHandle(handle)) PlayPlaylist(playlist);
  } else if (verb == "play") {
    // A link that names one recording to play is taken at its word: it plays, on its own.
    if (auto* recording = NodeIn<TVmMedia>(catalogue, handle)) {
      player.PlayAlone(recording);
      m_admin.Observers().Tell(&IAdminObserver::ButtonsChanged);
    }
  } else if (verb == "loop") {
    settings.SetLoopPL(!settings.LoopPL());
  } else if (verb == "focus") {
    settings.SetFocusPL(!settings.FocusPL());
  } else if (verb == "add") {
    if (!hasHandle) {
      m_admin.AddCurrentToPlaylist(nullptr);
    } else if (auto* recording = NodeIn<TVmMedia>(catalogue, handle)) {
      m_admin.AddCurrentToPlaylist(recording);
    }
  } else if (verb == "random") {
    if (TVmPlaylist* playlist = playlists->PlaylistFromHandle(handle))
      playlist->AddRandom(catalogue.DownloadedRecordings());
  } else if (verb == "remove") {
    TXMLNode* entry = playlists->EntryFromHandle(handle);
    if (entry == nullptr) return;
    const bool confirmed = Confirm(RemoveQuestion(*entry, catalogue.FindSong(entry->Tag)));
    // The box let window messages run; the entry is looked up again rather than trusted.
    entry = playlists->EntryFromHandle(handle);
    if (confirmed && entry != nullptr) {
      entry->DeleteSelf();
      settings.Save();
    }
  } else if (verb == "delete") {
    if (playlists->PlaylistFromHandle(handle) == nullptr) return;
    const bool confirmed = Confirm("Delete this playlist?");
    TVmPlaylist* playlist = playlists->PlaylistFromHandle(handle);
    if (confirmed && playlist != nullptr) {
      // The recording heard plays on by itself; the player keeps nothing of the playlist.
      if (player.PlayingPlaylist() == playlist) player.LeavePlaylistPlay();
      playlist->DeleteSelf();
      playlists->SetOpenPlaylist(nullptr);
      settings.Save();
    }
  } else if (verb == "rename") {
    TVmPlaylist* playlist = playlists->PlaylistFromHandle(handle);
    if (playlist != nullptr && playlist->AskRename(ui)) settings.Save();
  } else if (verb == "up" || verb == "down" || verb == "dn") {
    // Saved at once, so that a crash loses no order the user made.
    TXMLNode* entry = playlists->EntryFromHandle(handle);
    if (entry == nullptr) return;
    if (verb == "up") {
      entry->MoveUp();
    } else {
      entry->MoveDown();
    }
    settings.Save();
  } else if (verb == "downloadall") {
    if (TVmPlaylist* playlist = playlists->PlaylistFromHandle(handle))
      m_admin.QueueMissingDownloads(playlist->EntryRecordings());
  } else if (verb == "export") {
    if (playlists->PlaylistFromHandle(handle) != nullptr) ExportPlaylistFile(handle);
  } else if (verb == "import") {
    ImportPlaylistFile();
  }
}

void TCommandLinks::ExportPlaylistFile(const std::string& handle) {
  TVmPlaylists& playlists = *m_admin.Settings->Playlists();
  const std::string file = m_admin.Options().Platform.Ui->SaveFileDialog(
      "Export playlist", SuggestedFileName(playlists.PlaylistFromHandle(handle)->Title()),
      kPlaylistFilter);
  if (file.empty()) return;
  // The dialog let window messages run; the playlist is looked up again rather than trusted.
  TVmPlaylist* playlist = playlists.PlaylistFromHandle(handle);
  if (playlist == nullptr) return;
  ExportPlaylist(*playlist, file);
  m_admin.Observers().Tell(&IAdminObserver::Notice,
                           "Playlist \"" + playlist->Title() + "\" saved to " + file);
}

void TCommandLinks::ImportPlaylistFile() {
  IUi& ui = *m_admin.Options().Platform.Ui;
  const std::string file = ui.OpenFileDialog("Import playlist", kPlaylistFilter);
  if (file.empty()) return;
  const TPlaylistFileRead read = ReadOffThisThread(file);
  if (!read.Error.empty()) throw std::runtime_error(read.Error);
  // Window messages ran meanwhile; the playlists are looked up again.
  TVmPlaylists& playlists = *m_admin.Settings->Playlists();
  const TPlaylistImport import = AddImportedPlaylist(playlists, read.Content, file);
  playlists.SetOpenPlaylist(import.Playlist);
  ui.MessageBox("Imported \"" + import.Playlist->Title() +
                    "\": " + ImportReport(import, "\r\n", kUnmatchedShown),
                "Velmora Player", TMsgButtons::mbOk, TMsgKind::mkInformation);
}

// A huge or slow file (a pipe, a network share) must not freeze the window: the file is read on
// a worker, which gets only the name and gives back plain data, while this thread keeps the
// window alive, busy so that no other command starts meanwhile.
TPlaylistFileRead TCommandLinks::ReadOffThisThread(const std::string& file) {
  const TBusyGuard busy(m_admin);
  IUi& ui = *m_admin.Options().Platform.Ui;
  std::future<TPlaylistFileRead> reading =
      std::async(std::launch::async, [file] { return ReadPlaylistFile(file); });
  while (reading.wait_for(kReadLook) != std::future_status::ready) ui.ProcessMessages();
  return reading.get();
}

void TCommandLinks::PlayPlaylistEntry(TVmMedia* recording) {
  const TBusyGuard busy(m_admin);
  TVmPlayer& player = m_admin.Player();
  if (player.PlayingPlaylist() == nullptr)
    player.SetPlayingPlaylist(m_admin.Settings->Playlists()->OpenPlaylist());
  player.SetPendingRecording(recording);
  player.SetCurrentEntry(recording);
  player.Play();
  m_admin.Observers().Tell(&IAdminObserver::PlaylistChanged);
  m_admin.Observers().Tell(&IAdminObserver::ButtonsChanged);
}

void TCommandLinks::PlayPlaylist(TVmPlaylist* playlist) {
  TVmPlayer& player = m_admin.Player();
  player.SetCurrentEntry(nullptr);
  const TBusyGuard busy(m_admin);
  player.SetPlayingPlaylist(playlist);
  player.PlayNext(0);
}
