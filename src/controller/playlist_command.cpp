// The "cmd:pl=" links of the playlist pane and the recordings row, and the controller's side of
// the add-to-playlist window.
#include <filesystem>

#include "catalogue/song_page.h"
#include "catalogue/vm_data.h"
#include "catalogue/vm_media.h"
#include "catalogue/vm_song.h"
#include "controller/vm_admin.h"
#include "controller/vm_setup.h"
#include "platform/platform.h"
#include "playlists/vm_playlists.h"

namespace {

constexpr std::size_t kMaxHandleLength = 100;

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

void TVmAdmin::PlaylistCommand(const std::string& argument) {
  const std::size_t at = argument.find('@');
  const std::string verb = argument.substr(0, at);
  const bool hasHandle = at != std::string::npos;
  const std::string handle = hasHandle ? argument.substr(at + 1, kMaxHandleLength) : std::string();
  TVmPlaylists* playlists = Settings->Playlists();
  if (playlists == nullptr) return;

  if (verb == "create") {
    if (TVmPlaylist* playlist = playlists->AskNewPlaylist()) playlists->SetOpenPlaylist(playlist);
  } else if (verb == "open" || verb == "new") {
    if (TVmPlaylist* playlist = playlists->PlaylistFromHandle(handle))
      playlists->SetOpenPlaylist(playlist);
  } else if (verb == "close") {
    playlists->SetOpenPlaylist(nullptr);
  } else if (verb == "view") {
    if (auto* song = NodeIn<TVmSong>(*Catalogue, handle)) ShowSong(song);
  } else if (verb == "play_n") {
    if (auto* recording = NodeIn<TVmMedia>(*Catalogue, handle)) PlayPlaylistEntry(recording);
  } else if (verb == "playall") {
    if (TVmPlaylist* playlist = playlists->PlaylistFromHandle(handle)) PlayPlaylist(playlist);
  } else if (verb == "play") {
    // A link that names one recording to play is taken at its word: it plays, on its own.
    if (auto* recording = NodeIn<TVmMedia>(*Catalogue, handle)) {
      PlayAlone(recording);
      Notify(aeButtons);
    }
  } else if (verb == "loop") {
    Settings->SetLoopPL(!Settings->LoopPL());
  } else if (verb == "focus") {
    Settings->SetFocusPL(!Settings->FocusPL());
  } else if (verb == "add") {
    if (!hasHandle) {
      AddCurrentToPlaylist(nullptr);
    } else if (auto* recording = NodeIn<TVmMedia>(*Catalogue, handle)) {
      AddCurrentToPlaylist(recording);
    }
  } else if (verb == "random") {
    if (TVmPlaylist* playlist = playlists->PlaylistFromHandle(handle))
      playlist->AddRandom(Catalogue->DownloadedRecordings());
  } else if (verb == "remove") {
    TXMLNode* entry = playlists->EntryFromHandle(handle);
    if (entry == nullptr) return;
    const bool confirmed = Confirm(RemoveQuestion(*entry, Catalogue->FindSong(entry->Tag)));
    // The box let window messages run; the entry is looked up again rather than trusted.
    entry = playlists->EntryFromHandle(handle);
    if (confirmed && entry != nullptr) {
      entry->DeleteSelf();
      Settings->Save();
    }
  } else if (verb == "delete") {
    if (playlists->PlaylistFromHandle(handle) == nullptr) return;
    const bool confirmed = Confirm("Delete this playlist?");
    TVmPlaylist* playlist = playlists->PlaylistFromHandle(handle);
    if (confirmed && playlist != nullptr) {
      // The recording heard plays on by itself; the player keeps nothing of the playlist.
      if (PlayingPlaylist() == playlist) LeavePlaylistPlay();
      playlist->DeleteSelf();
      playlists->SetOpenPlaylist(nullptr);
      Settings->Save();
    }
  } else if (verb == "rename") {
    TVmPlaylist* playlist = playlists->PlaylistFromHandle(handle);
    if (playlist != nullptr && playlist->AskRename()) Settings->Save();
  } else if (verb == "up") {
    if (TXMLNode* entry = playlists->EntryFromHandle(handle)) entry->MoveUp();
  } else if (verb == "down" || verb == "dn") {
    if (TXMLNode* entry = playlists->EntryFromHandle(handle)) entry->MoveDown();
  }
}

std::string TVmAdmin::PlaylistPaneText() {
  TVmPlaylists* playlists = Settings->Playlists();
  if (playlists == nullptr) return std::string();
  TPlaylistPlay play;
  play.Playing = dynamic_cast<const TVmPlaylist*>(PlayingPlaylist());
  play.Current = CurrentRecording();
  play.Active = IsPlayerActive(true);
  std::vector<std::string> lines;
  playlists->RenderPlaylistPane(play, lines);
  return JoinLines(lines);
}

bool TVmAdmin::HasCurrentRecording() const {
  return !IsBusy() && CurrentRecording() != nullptr;
}

void TVmAdmin::AddCurrentToPlaylist(TVmMedia* recording) {
  if (IsBusy()) return;
  if (recording == nullptr) recording = CurrentRecording();
  if (recording == nullptr) return;
  Platform().Ui->OpenAddToPlaylist(recording, Settings->Playlists());
  Notify(aePlaylistChanged);
}

void TVmAdmin::PlayPlaylistEntry(TVmMedia* recording) {
  BeginBusy();
  if (PlayingPlaylist() == nullptr) SetPlayingPlaylist(Settings->Playlists()->OpenPlaylist());
  SetPendingRecording(recording);
  SetCurrentEntry(recording);
  Play();
  Notify(aePlaylistChanged);
  Notify(aeButtons);
  EndBusy();
}

void TVmAdmin::PlayPlaylist(TVmPlaylist* playlist) {
  SetCurrentEntry(nullptr);
  BeginBusy();
  SetPlayingPlaylist(playlist);
  PlayNext(0);
  EndBusy();
}
