/*
 * Keeps playlists as nodes of an XML tree and renders them as HTML lines. An entry under a
 * playlist's "songs" node has the song's tag as its own tag and a recording's path as its text.
 * EntryRecordings turns these entries into catalogue recordings, and the membership test, the
 * playable list and the rendering build on it. The tree's root, when it is an IPlaylistOwner,
 * supplies the catalogue and does the saving; without one the lookups find nothing and saving is
 * skipped. Rendered links carry node handles, which PlaylistFromHandle and EntryFromHandle check
 * against this tree before they return a node.
 */
#include "playlists/vm_playlists.h"

#include <algorithm>
#include <random>

#include "catalogue/vm_data.h"
#include "catalogue/vm_media.h"
#include "catalogue/vm_song.h"
#include "platform/platform.h"
#include "util/codecs.h"
#include "util/files.h"
#include "util/text_utils.h"

namespace {

// The attribute of the playlists node that holds the open playlist's index among its children, as
// decimal text.
const char* const kOpen = "open";
const char* const kPlaylistTag = "playlist";
const char* const kFavorites = "Favorites";
const char* const kHeadingPicture = "<img src=fav.png width=24 height=24 />&nbsp;";

// Climbs to the root on each call, so the answer follows the node's present place in the tree.
// Null for a tree whose root is no IPlaylistOwner, which callers must expect. The const_cast lets
// const methods such as Catalogue() reach the owner.
IPlaylistOwner* OwnerOf(const TXMLNode& node) {
  const TXMLNode* root = &node;
  while (root->Parent() != nullptr) root = root->Parent();
  return dynamic_cast<IPlaylistOwner*>(const_cast<TXMLNode*>(root));
}

void Save(const TXMLNode& node) {
  if (IPlaylistOwner* owner = OwnerOf(node)) owner->SavePlaylists();
}

std::string YesNo(bool value) {
  return value ? "YES" : "NO";
}

// One link of an entry: a separator line, then the link line.
void AddEntryLink(const std::string& verb, const TXMLNode& node, const std::string& label,
                  std::vector<std::string>& lines) {
  lines.push_back(" &middot; ");
  lines.push_back("<a href=\"cmd:pl=" + verb + "@" + node.HandleString() + "\">" + label + "</a>");
}

// The song's recording whose file has the name of the stored path and lies on disk at its
// current place, when the stored file itself is gone; none otherwise.
TVmMedia* MovedRecording(TVmSong& song, const std::string& storedPath) {
  // A stored file that still exists is left alone, even if the catalogue does not know its path,
  // so an entry is never redirected away from a file that is there.
  if (storedPath.empty() || FileExists(storedPath)) return nullptr;
  TVmMedia* recording = song.FindRecordingByFileName(ExtractFileName(storedPath));
  return recording != nullptr && recording->IsDownloaded() ? recording : nullptr;
}

// The count must be above zero: count - 1 would wrap round to the largest size_t and the index
// would lie outside the list. The generator is seeded once and then shared by all calls.
std::size_t RandomIndex(std::size_t count) {
  static std::mt19937 generator{std::random_device{}()};
  return std::uniform_int_distribution<std::size_t>(0, count - 1)(generator);
}

}  // namespace

// ---- TVmPlaylist ----

std::string TVmPlaylist::Title() {
  return ChildText("title");
}

void TVmPlaylist::SetTitle(const std::string& title) {
  ChildByPath("title")->SetText(title);
}

// AppendRecording adds through this one and uses the result unchecked; the reading methods go
// through FindEntries instead and take null as an empty playlist.
TXMLNode* TVmPlaylist::Entries() {
  return ChildByPath("songs");
}

int TVmPlaylist::EntryCount() {
  const TXMLNode* entries = FindEntries();
  return entries == nullptr ? 0 : entries->Count();
}

// Null for an index out of range, for a tree without a catalogue and for a tag the catalogue does
// not know, so callers need a fallback for the number and title.
TVmSong* TVmPlaylist::EntrySong(int index) {
  const TXMLNode* entries = FindEntries();
  if (entries == nullptr || index < 0 || index >= entries->Count()) return nullptr;
  IPlaylistOwner* owner = OwnerOf(*this);
  TVmData* catalogue = owner == nullptr ? nullptr : owner->PlaylistCatalogue();
  return catalogue == nullptr ? nullptr : catalogue->FindSong(entries->Child(index)->Tag);
}

// Compares the song alone: another recording of the same song counts as present. ContainsRecording
// is the stricter test, of song and file.
bool TVmPlaylist::HasEntryTagged(const std::string& tag) {
  const TXMLNode* entries = FindEntries();
  for (int i = 0; entries != nullptr && i < entries->Count(); ++i)
    if (entries->Child(i)->Tag == tag) return true;
  return false;
}

bool TVmPlaylist::ContainsRecording(TVmMedia& recording) {
  const TVmSong* song = recording.Song();
  if (song == nullptr || FindEntries() == nullptr) return false;
  // Called for its side effect: it rewrites the paths of entries whose files have moved. Without
  // it the text comparison below would miss such an entry and AppendRecording would add the
  // recording a second time.
  EntryRecordings();
  const TXMLNode* entries = FindEntries();
  const std::string file = recording.LocalFileName(TMediaLayout::mlCurrent).string();
  for (int i = 0; i < entries->Count(); ++i) {
    const TXMLNode* entry = entries->Child(i);
    if (entry->Tag == song->Tag && entry->Text == file) return true;
  }
  return false;
}

// Neither saves nor notifies, so that AddPlaylist can append many recordings and save once. It
// does not ask whether the file is on disk. False means that the recording has no song or is
// already listed.
bool TVmPlaylist::AppendRecording(TVmMedia& recording) {
  const TVmSong* song = recording.Song();
  if (song == nullptr || ContainsRecording(recording)) return false;
  Entries()->AddChild(song->Tag, recording.LocalFileName(TMediaLayout::mlCurrent).string());
  return true;
}

bool TVmPlaylist::AddRecording(TVmMedia& recording) {
  // A recording that is not on disk is not added here; the result then only tells whether it has a
  // song and is not yet listed.
  if (!recording.IsDownloaded())
    return recording.Song() != nullptr && !ContainsRecording(recording);
  if (!AppendRecording(recording)) return false;
  if (IPlaylistOwner* owner = OwnerOf(*this)) {
    owner->SavePlaylists();
    owner->PlaylistsChanged();
  }
  return true;
}

// The answer is trimmed first, so one of blanks alone counts as none. True means that the title
// changed; unlike AddRecording, this makes no call to save it.
bool TVmPlaylist::AskRename(IUi& ui) {
  const std::string title = Title();
  const std::string answer = Trim(ui.InputBox("Rename playlist", "New playlist title", title));
  if (answer.empty() || answer == title) return false;
  SetTitle(answer);
  return true;
}

// Gives one element per entry, null where nothing matches, so that an index into the result is
// also the entry's index; RenderPlaylist relies on that. It is no pure lookup: it sets each
// entry's link and may rewrite paths and save.
std::vector<TVmMedia*> TVmPlaylist::EntryRecordings() {
  TXMLNode* entries = FindEntries();
  IPlaylistOwner* owner = OwnerOf(*this);
  TVmData* catalogue = owner == nullptr ? nullptr : owner->PlaylistCatalogue();
  std::vector<TVmMedia*> recordings;
  bool relinked = false;
  for (int i = 0; entries != nullptr && i < entries->Count(); ++i) {
    TXMLNode* entry = entries->Child(i);
    entry->SetLink(nullptr);
    TVmSong* song = catalogue == nullptr ? nullptr : catalogue->FindSong(entry->Tag);
    TVmMedia* recording = song == nullptr ? nullptr : song->FindRecordingByPath(entry->Text.view());
    // Only a failed lookup by path leads to the search by file name. If the stored file is gone
    // and the song has a downloaded recording of the same file name elsewhere, the entry takes
    // over that recording's current path.
    if (recording == nullptr && song != nullptr) {
      recording = MovedRecording(*song, entry->Text);
      if (recording != nullptr) {
        entry->SetText(recording->LocalFileName(TMediaLayout::mlCurrent).string());
        relinked = true;
      }
    }
    entry->SetLink(recording);
    recordings.push_back(recording);
  }
  // One save after the loop covers all the rewritten paths; a pass that changed none does not
  // save.
  if (relinked && owner != nullptr) owner->SavePlaylists();
  return recordings;
}

// Entries without a recording on disk drop out, so positions here can differ from entry indexes:
// with the second of three entries missing, the third entry stands at index 1.
void TVmPlaylist::PlayableRecordings(std::vector<TVmMedia*>& list) {
  list.clear();
  for (TVmMedia* recording : EntryRecordings())
    if (recording != nullptr && recording->IsDownloaded()) list.push_back(recording);
}

int TVmPlaylist::IndexOfRecording(const TVmMedia* recording) {
  // Unresolved entries are null in the list, so a search for null would wrongly find the first of
  // them.
  if (recording == nullptr) return -1;
  const std::vector<TVmMedia*> recordings = EntryRecordings();
  const auto found = std::find(recordings.begin(), recordings.end(), recording);
  return found == recordings.end() ? -1 : static_cast<int>(found - recordings.begin());
}

// Draws until a candidate's song is not yet in the playlist, hands that one to AddRecording and
// stops. Each rejected candidate is erased from the by-value copy, so the loop ends even when
// every song is already listed. The candidates must not be null.
void TVmPlaylist::AddRandom(std::vector<TVmMedia*> candidates) {
  while (!candidates.empty()) {
    const std::size_t index = candidates.size() == 1 ? 0 : RandomIndex(candidates.size());
    TVmMedia* candidate = candidates[index];
    const TVmSong* song = candidate->Song();
    if (song != nullptr && !HasEntryTagged(song->Tag)) {
      AddRecording(*candidate);
      return;
    }
    candidates.erase(candidates.begin() + static_cast<std::ptrdiff_t>(index));
  }
}

void TVmPlaylist::RenderPlaylist(const TPlaylistPlay& play, std::vector<std::string>& lines) {
  const std::string handle = HandleString();
  const int count = EntryCount();
  std::string heading = "<h2>" + std::string(kHeadingPicture) + EscapeHtml(Title());
  if (count > 0) heading += " [<a href=\"cmd:pl=playall@" + handle + "\">Play</a>]";
  lines.push_back(heading + "</h2>");
  if (count == 0) {
    lines.push_back(
        "<li>This playlist is empty. Songs can be added to playlists from their own details "
        "page.");
  }
  // Fetched once for the whole table and for the "Download all" test below, since each call
  // resolves every entry again.
  const std::vector<TVmMedia*> recordings = EntryRecordings();
  for (int i = 0; i < count; ++i) {
    if (i == 0) lines.push_back("<table width=\"100%\" cellspacing=0 cellpadding=5>");
    RenderEntry(i, recordings[static_cast<std::size_t>(i)], play, lines);
    if (i == count - 1) lines.push_back("</table>");
  }
  lines.push_back("<p><li><a href=\"cmd:pl=random@" + handle +
                  "\">Add a random song to this playlist</a>");
  // Counts only entries that resolve to a recording without a file; an unresolved entry offers
  // nothing to download.
  const bool missing = std::any_of(recordings.begin(), recordings.end(), [](TVmMedia* recording) {
    return recording != nullptr && !recording->IsDownloaded();
  });
  if (missing)
    lines.push_back("<p><li><a href=\"cmd:pl=downloadall@" + handle + "\">Download all</a>");
  lines.push_back("<p><li><a href=\"cmd:pl=export@" + handle + "\">Export this playlist</a>");
  // The playlist at index 0 gets neither a rename nor a delete link.
  if (IndexInParent() > 0) {
    lines.push_back("<p><li><a href=\"cmd:pl=rename@" + handle + "\">Rename this playlist</a>");
    lines.push_back("<p><li><a href=\"cmd:pl=delete@" + handle + "\">Delete this playlist</a>");
  }
}

void TVmPlaylist::RenderEntry(int index, TVmMedia* recording, const TPlaylistPlay& play,
                              std::vector<std::string>& lines) {
  TXMLNode* entry = FindEntries()->Child(index);
  TVmSong* song = EntrySong(index);
  const bool available = recording != nullptr && recording->IsDownloaded();

  std::string colour;
  // Grey for an unavailable entry is tested first and wins over yellow. Yellow needs the current
  // recording, this very playlist and active play together, so the same recording in another
  // playlist stays unmarked.
  if (!available) {
    colour = " bgcolor=\"#E0E0E0\" ";
  } else if (recording == play.Current && this == play.Playing && play.Active) {
    colour = " bgcolor=\"yellow\" ";
  }
  lines.push_back("<tr valign=top" + colour + "><td>");
  lines.push_back("<li>");
  // An entry whose song left the catalogue has no number or title: its tag's digits and the
  // file's name stand for them.
  const std::string number =
      song != nullptr ? std::to_string(song->Number()) : entry->Tag.substr(1, 4);
  lines.push_back(std::to_string(index + 1) + " (" + number + ") ");
  lines.push_back(song != nullptr
                      ? song->TitleUtf8()
                      : EscapeHtml(std::filesystem::path(entry->Text).filename().string()));

  // The handles differ in kind: "Play" carries the recording's, "View" the song's, and the links
  // that change the list carry the entry's own, the kind that EntryFromHandle accepts.
  if (available) AddEntryLink("play_n", *recording, "Play", lines);
  if (song != nullptr) AddEntryLink("view", *song, "View", lines);
  AddEntryLink("remove", *entry, "Remove", lines);
  if (index > 0) AddEntryLink("up", *entry, "Move up", lines);
  if (index < EntryCount() - 1) AddEntryLink("dn", *entry, "Move down", lines);
  lines.push_back("</td></td>");
}

// ---- TVmPlaylists ----

std::unique_ptr<TXMLNode> TVmPlaylists::CreateChild(const std::string& tag) {
  if (tag == kPlaylistTag) return std::make_unique<TVmPlaylist>(tag);
  return TXMLNode::CreateChild(tag);
}

std::vector<TVmPlaylist*> TVmPlaylists::Playlists() const {
  std::vector<TVmPlaylist*> playlists;
  for (int i = 0; i < Count(); ++i)
    if (auto* playlist = dynamic_cast<TVmPlaylist*>(Child(i))) playlists.push_back(playlist);
  return playlists;
}

// The recordings must not be null. Duplicates among them are dropped by AppendRecording, so the
// playlist can end up shorter than the list.
TVmPlaylist* TVmPlaylists::AddPlaylist(const std::string& title,
                                       const std::vector<TVmMedia*>& recordings) {
  auto* playlist = dynamic_cast<TVmPlaylist*>(AddChild(kPlaylistTag));
  if (playlist == nullptr) return nullptr;
  playlist->SetTitle(title);
  for (TVmMedia* recording : recordings) playlist->AppendRecording(*recording);
  Save(*this);
  return playlist;
}

TVmData* TVmPlaylists::Catalogue() const {
  IPlaylistOwner* owner = OwnerOf(*this);
  return owner == nullptr ? nullptr : owner->PlaylistCatalogue();
}

TVmPlaylist* TVmPlaylists::OpenPlaylist() {
  const std::string open = GetAttribute(kOpen);
  int index = 0;
  // all_of is true for an empty text, hence the separate test. Requiring digits alone also turns
  // away a sign, so "-1" never reaches Child() as an index.
  const bool digits = !open.empty() && std::all_of(open.begin(), open.end(),
                                                   [](char c) { return c >= '0' && c <= '9'; });
  if (!digits || !TryTextToInt(open, index)) return nullptr;
  return dynamic_cast<TVmPlaylist*>(Child(index));
}

// Stores a position and not an identity: "2" names the third child, whichever that is later, so
// moving or removing an earlier child changes what is open. Null stores an empty text, which
// OpenPlaylist reads as none.
void TVmPlaylists::SetOpenPlaylist(TVmPlaylist* playlist) {
  SetAttribute(kOpen,
               playlist == nullptr ? std::string() : std::to_string(playlist->IndexInParent()));
}

TVmPlaylist* TVmPlaylists::AskNewPlaylist(IUi& ui) {
  const std::string title = Trim(ui.InputBox("New playlist", "Title of new playlist:", ""));
  return title.empty() ? nullptr : AddPlaylist(title);
}

// Looks for any playlist, not for one of this title, so renaming the only playlist does not bring
// a new one.
void TVmPlaylists::EnsureFavorites() {
  if (Playlists().empty()) AddPlaylist(kFavorites);
}

TVmPlaylist* TVmPlaylists::PlaylistFromHandle(const std::string& handle) const {
  auto* playlist = dynamic_cast<TVmPlaylist*>(NodeFromHandle(handle));
  // A handle may resolve to a playlist elsewhere; only a direct child of this node is accepted.
  return playlist != nullptr && playlist->Parent() == this ? playlist : nullptr;
}

TXMLNode* TVmPlaylists::EntryFromHandle(const std::string& handle) const {
  TXMLNode* entry = NodeFromHandle(handle);
  TXMLNode* entries = entry == nullptr ? nullptr : entry->Parent();
  auto* playlist = entries == nullptr ? nullptr : dynamic_cast<TVmPlaylist*>(entries->Parent());
  if (playlist == nullptr || playlist->Parent() != this) return nullptr;
  // The grandparent test alone would also accept a node below another child of the playlist, such
  // as its title; only children of the "songs" node are entries.
  return entries == playlist->FindChild("songs") ? entry : nullptr;
}

void TVmPlaylists::RenderPlaylistPane(const TPlaylistPlay& play, std::vector<std::string>& lines) {
  if (TVmPlaylist* open = OpenPlaylist()) {
    lines.push_back("<a href=\"cmd:pl=close\">Show all playlists</a>");
    open->RenderPlaylist(play, lines);
  } else {
    lines.push_back("<h2>" + std::string(kHeadingPicture) +
                    "Playlists [<a href=\"cmd:pl=create\">New</a>]</h2>");
    lines.push_back("<table width=100% cellspacing=0 cellpadding=5>");
    int number = 0;
    for (TVmPlaylist* playlist : Playlists()) {
      ++number;
      std::string colour;
      std::string position;
      if (playlist == play.Playing) {
        colour = " bgcolor=yellow";
        // Position of the current recording counted from one: index 2 of 5 entries shows "3/5". A
        // recording that is not in the list gives -1 and so "0/5".
        position = std::to_string(playlist->IndexOfRecording(play.Current) + 1) + "/";
      }
      const std::string handle = playlist->HandleString();
      const int count = playlist->EntryCount();
      lines.push_back("<tr valign=top" + colour + "><td>");
      lines.push_back("<h3>" + std::to_string(number) + ". " + EscapeHtml(playlist->Title()) +
                      " (" + position + std::to_string(count) + ") " +
                      " &middot <a href=\"cmd:pl=open@" + handle + "\">Open</a>");
      if (count > 0) lines.push_back(" &middot <a href=\"cmd:pl=playall@" + handle + "\">Play</a>");
      lines.push_back("</h3></td></tr>");
    }
    lines.push_back("</table>");
    lines.push_back("<p><li><a href=\"cmd:pl=import\">Import a playlist</a>");
  }
  IPlaylistOwner* owner = OwnerOf(*this);
  // Without an owner the pane shows auto-view as YES and looping as NO.
  const bool focus = owner == nullptr || owner->FocusPL();
  const bool loop = owner != nullptr && owner->LoopPL();
  lines.push_back("<p><li>Auto-view playlist songs: ");
  lines.push_back("<a href=\"cmd:pl=focus\">" + YesNo(focus) + "</a>");
  lines.push_back("<p><li>Loop playlist: ");
  lines.push_back("<a href=\"cmd:pl=loop\">" + YesNo(loop) + "</a>");
}

void TVmPlaylists::RenderAddPage(TVmMedia& recording, std::vector<std::string>& lines) {
  TVmSong* song = recording.Song();
  const std::string title = song == nullptr ? std::string() : song->TitleUtf8();
  const std::string number = song == nullptr ? std::string() : std::to_string(song->Number());
  lines.push_back("<p><b>Song:</b> " + title + " (" + number + ")");
  lines.push_back("<p><hr size=1></p>");
  lines.push_back("<p>Playlists:");
  for (TVmPlaylist* playlist : Playlists()) {
    lines.push_back("<p><font size=+1><b>" + EscapeHtml(playlist->Title()) +
                    "</b></font> &ndash; ");
    // The link is the bare handle without a "cmd:" prefix, because FollowAddLink takes the whole
    // link text as a handle unless it is "cancel".
    lines.push_back(playlist->ContainsRecording(recording)
                        ? " Already here"
                        : " <a href=\"" + playlist->HandleString() + "\">Add here</a>");
  }
  lines.push_back("<p><hr size=1></p>");
  lines.push_back("<p><A href=\"cancel\">Cancel</a>");
}

void TVmPlaylists::FollowAddLink(const std::string& link, TVmMedia& recording) {
  if (link == "cancel") return;
  // A handle that names no playlist of this node is ignored, and so is AddRecording's result: the
  // caller does not learn whether anything was added.
  if (TVmPlaylist* playlist = PlaylistFromHandle(link)) playlist->AddRecording(recording);
}
