// The user's playlists inside the settings file: a "playlists" node whose "playlist" children
// each hold a "title" and the entries "songs". An entry is tagged with its song's tag and holds
// the full path of the recording's file; it names a recording without owning it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "catalogue/playable_list.h"
#include "nodestore/app_xml.h"

class IUi;
class TVmData;
class TVmMedia;
class TVmPlaylist;
class TVmSong;

// What the playlists need from the settings file at the root of their tree.
class IPlaylistOwner {
 public:
  virtual ~IPlaylistOwner() = default;
  // The catalogue whose songs the entries name; none when there is none.
  virtual TVmData* PlaylistCatalogue() = 0;
  // Writes the settings file. Throws when it cannot be written.
  virtual void SavePlaylists() = 0;
  // Tells the window that a playlist changed.
  virtual void PlaylistsChanged() = 0;
  // The two playlist options the pane shows.
  virtual bool LoopPL() = 0;
  virtual bool FocusPL() = 0;
};

// The player as the pane shows it. Nothing here is owned.
struct TPlaylistPlay {
  const TVmPlaylist* Playing = nullptr;  // the playing playlist, or none
  const TVmMedia* Current = nullptr;     // the player's current recording, or none
  bool Active = false;                   // the player opens, plays or is paused
};

// A playlist is what the player walks while it plays one.
class TVmPlaylist : public TXMLNode, public IPlayableList {
 public:
  explicit TVmPlaylist(const std::string& tag = std::string()) : TXMLNode(tag) {}

  std::string Title();
  void SetTitle(const std::string& title);
  // The "songs" node holding the entries, created when missing.
  TXMLNode* Entries();
  int EntryCount();
  // The catalogue song whose tag is entry i's tag; none for a bad index, an unknown tag or
  // without a catalogue.
  TVmSong* EntrySong(int index);
  // An entry has the recording's song tag and exactly its current local file name (after the
  // entries were relinked, EntryRecordings).
  bool ContainsRecording(TVmMedia& recording);
  // Appends an entry for a recording on disk, saves and announces the change. False when the
  // playlist held the recording already (or it belongs to no song); true otherwise, also when
  // its file is not on disk and nothing was added.
  bool AddRecording(TVmMedia& recording);
  // Appends an entry for the recording whether or not its file is on disk, unless the playlist
  // holds it already; saves nothing. False when it was there (or belongs to no song).
  bool AppendRecording(TVmMedia& recording);
  // Asks for a new title in an input box of the UI; true when the trimmed answer is not empty
  // and differs.
  bool AskRename(IUi& ui);
  // The recording that each entry names, in entry order (none for an entry naming none). Ties
  // each entry's Link to its recording. An entry whose stored file is gone while its song has a
  // recording of that file name on disk in the current media folder (the data folder moved) is
  // relinked: its text becomes that file's path, and the settings file is saved.
  std::vector<TVmMedia*> EntryRecordings();
  // The recordings of the entries whose files are on disk, in entry order (EntryRecordings).
  void PlayableRecordings(std::vector<TVmMedia*>& list) override;
  // Index of the first entry naming the recording; -1 for none. Refreshes the Links first,
  // so a Link left from an earlier call is never trusted.
  int IndexOfRecording(const TVmMedia* recording);
  // Adds one of the candidates (recordings on disk) whose song has no entry yet, picked at
  // random; nothing when every candidate's song is here.
  void AddRandom(std::vector<TVmMedia*> candidates);
  // The page of this playlist in the playlist pane, appended to the lines. The title stands in
  // it as text, whatever characters it holds.
  void RenderPlaylist(const TPlaylistPlay& play, std::vector<std::string>& lines);

 private:
  TXMLNode* FindEntries() { return FindChild("songs"); }
  bool HasEntryTagged(const std::string& tag);
  void RenderEntry(int index, TVmMedia* recording, const TPlaylistPlay& play,
                   std::vector<std::string>& lines);
};

class TVmPlaylists : public TXMLNode {
 public:
  explicit TVmPlaylists(const std::string& tag = std::string()) : TXMLNode(tag) {}

  // Children tagged "playlist" are playlists.
  std::unique_ptr<TXMLNode> CreateChild(const std::string& tag) override;

  // The playlists in display order.
  std::vector<TVmPlaylist*> Playlists() const;
  // Appends a playlist with the title and entries for the recordings (AppendRecording, so none
  // twice), then saves the settings file.
  TVmPlaylist* AddPlaylist(const std::string& title, const std::vector<TVmMedia*>& recordings = {});
  // The catalogue whose songs the entries name; none without one.
  TVmData* Catalogue() const;
  // The playlist whose index among the children is the "open" attribute; none otherwise.
  TVmPlaylist* OpenPlaylist();
  // Records the playlist (or none) as the open one; not saved at once.
  void SetOpenPlaylist(TVmPlaylist* playlist);
  // Asks for a title in an input box of the UI and adds a playlist when the trimmed answer is
  // not empty; none otherwise.
  TVmPlaylist* AskNewPlaylist(IUi& ui);
  // Adds "Favorites" when there is no playlist.
  void EnsureFavorites();

  // The playlist among these that the handle names; none for any other node or a stale handle.
  TVmPlaylist* PlaylistFromHandle(const std::string& handle) const;
  // The entry of one of these playlists that the handle names; none otherwise.
  TXMLNode* EntryFromHandle(const std::string& handle) const;

  // The overview (with the Import link), or the open playlist's page (with its Export link),
  // then the two options; appended to the lines.
  // Titles stand in the pages as text, whatever characters they hold.
  void RenderPlaylistPane(const TPlaylistPlay& play, std::vector<std::string>& lines);
  // The page of the add-to-playlist window for the recording, appended to the lines.
  void RenderAddPage(TVmMedia& recording, std::vector<std::string>& lines);
  // A link of the add page: anything but "cancel" is read as a playlist handle, and that
  // playlist gets the recording. A handle naming none of these playlists adds nothing.
  void FollowAddLink(const std::string& link, TVmMedia& recording);
};
