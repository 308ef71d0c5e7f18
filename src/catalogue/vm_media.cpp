/*
 * Works out where a recording's file lies, whether it is on disk, queued or playing, and the HTML
 * that offers it. Everything starts from the node's place in the tree: the song is two parents up
 * and the catalogue, which carries the media folder and the media status, is the root. The file's
 * existence and that status give the download state, which the link block turns into a Download
 * link, a Play link or plain text. No result is kept in the recording, so each call looks at the
 * tree and the disk again.
 */
#include "catalogue/vm_media.h"

#include <stdexcept>

#include "build_settings.h"
#include "catalogue/vm_data.h"
#include "util/codecs.h"
#include "util/files.h"
#include "util/text_utils.h"

TVmSong* TVmMedia::Song() const {
  // The direct parent is the "mm" list, so the song is one level higher; the cast gives none when
  // that node is not a song.
  return Parent() == nullptr ? nullptr : dynamic_cast<TVmSong*>(Parent()->Parent());
}

TVmData* TVmMedia::Catalogue() const {
  TXMLNode* node = Parent();
  if (node == nullptr) return nullptr;
  while (node->Parent() != nullptr) node = node->Parent();
  return dynamic_cast<TVmData*>(node);
}

const IMediaStatus* TVmMedia::Status() const {
  const TVmData* catalogue = Catalogue();
  return catalogue == nullptr ? nullptr : catalogue->MediaStatus;
}

std::string TVmMedia::Url() {
  return ChildText("u");
}

std::string TVmMedia::SingerName() {
  std::string name = ChildText("g");
  if (name.empty()) return "Unknown";
  if (name == "P") {
    name = vlm::build::kSingerP;
  } else if (name == "PC") {
    name = std::string(vlm::build::kSingerP) + " and chorus";
  } else if (name == "KD") {
    name = vlm::build::kSingerKD;
  }
  // Runs after the codes are replaced and removes one article at most, with its blank: "a choir"
  // becomes "choir".
  for (const char* article : {"a ", "an ", "A ", "An "}) {
    if (name.starts_with(article)) return name.substr(name.find(' ') + 1);
  }
  return name;
}

std::string TVmMedia::NumberMark() const {
  // Counts every child of "mm", so an "mf2" recording that ShownRecordings leaves out still takes
  // up a number.
  if (Parent() == nullptr || Parent()->Count() < 2) return {};
  return '#' + std::to_string(IndexInParent() + 1);
}

std::string TVmMedia::Label() {
  const TVmSong* song = Song();
  std::string label = song == nullptr ? "recording" : "song " + song->Digits();
  const std::string mark = NumberMark();
  if (!mark.empty()) label += ", recording " + mark;
  return label + " by " + SingerName();
}

std::string TVmMedia::LabelInSong() {
  const std::string mark = NumberMark();
  return mark.empty() ? SingerName() : mark + " " + SingerName();
}

std::filesystem::path TVmMedia::MediaFolder(TMediaLayout layout) const {
  const TVmSong* song = Song();
  if (song == nullptr) return {};
  const TVmData* catalogue = Catalogue();
  const std::filesystem::path root =
      catalogue == nullptr ? std::filesystem::path() : catalogue->MediaRoot;
  // Appending the empty path gives the result its trailing separator.
  return root / song->MediaFolderName(layout) / "";
}

std::filesystem::path TVmMedia::LocalFileName(TMediaLayout layout) {
  const TVmSong* song = Song();
  if (song == nullptr) return {};
  const std::string name = RecordingFileName(song->Digits(), Url());
  const std::filesystem::path legacy = MediaFolder(TMediaLayout::mlLegacy) / name;
  if (layout == TMediaLayout::mlLegacy) return legacy;

  const std::filesystem::path current = MediaFolder(TMediaLayout::mlCurrent) / name;
  const TVmData* catalogue = Catalogue();
  const bool hasMediaRoot = catalogue != nullptr && !catalogue->MediaRoot.empty();
  // Without a media folder both paths are relative, so nothing is copied then. A current file is
  // never replaced. Because the copy happens here, even a plain question such as IsDownloaded may
  // create a folder and a file.
  if (hasMediaRoot && !FileExists(current) && FileExists(legacy)) {
    ForceFolders(current.parent_path());
    CopyFileNoReplace(legacy, current);
  }
  return current;
}

bool TVmMedia::IsDownloaded() {
  const TVmData* catalogue = Catalogue();
  // Must come before the path is built: a relative path would be tested against the working
  // directory.
  if (catalogue == nullptr || catalogue->MediaRoot.empty()) return false;
  const std::filesystem::path file = LocalFileName(TMediaLayout::mlCurrent);
  return !file.empty() && FileExists(file);
}

TDownloadStatus TVmMedia::DownloadStatus() {
  // The file outweighs the queue: a recording whose file exists counts as on disk even while it is
  // listed for download.
  if (IsDownloaded()) return dsOnDisk;
  const IMediaStatus* status = Status();
  if (status == nullptr) return dsRemote;
  if (status->CurrentDownload() == this) return dsDownloading;
  const int position = status->QueuePosition(this);
  if (position == 0) return dsQueuedNext;
  if (position > 0) return dsQueued;
  return dsRemote;
}

bool TVmMedia::IsActiveInPlayer(bool includePaused) {
  const IMediaStatus* status = Status();
  if (status == nullptr || status->PlayerRecording() != this) return false;
  const TPlayerState state = status->PlayerState();
  return state == mpOpening || state == mpPlaying || (includePaused && state == mpPaused);
}

std::string TVmMedia::LinksHtml() {
  const TDownloadStatus status = DownloadStatus();
  std::string statusText;
  if (status == dsDownloading) statusText = "<font color=green>Downloading...</font>";
  if (status == dsQueuedNext) statusText = "<font color=green>Queued...</font>";
  if (status == dsQueued) statusText = "<font color=gray>Queued...</font>";

  std::string verb;
  std::string picture;
  if (status == dsRemote) {
    verb = "Download";
    picture = "<img src=\"download.png\" noborder width=32 height=24 border=0 align=middle />";
  } else if (status == dsOnDisk && !IsActiveInPlayer(true)) {
    // A recording that is opening, playing or paused gets no Play link; like a queued one it
    // leaves the verb empty, and the block then starts with the bare status text.
    verb = "Play";
    picture = "<img src=\"play.png\" noborder width=36 height=24 border=0 align=middle />";
  }

  const std::string handle = HandleString();
  std::string block = statusText;
  if (!verb.empty()) {
    block = "<a href=\"cmd:" + verb + "=" + handle + "\">" + picture + verb + "</a>" + statusText;
  }
  const IMediaStatus* media = Status();
  if (media != nullptr && media->IsFailedDownload(this)) block += " <font color=red>(!)</font>";
  if (status == dsOnDisk) {
    // The dot only separates two links, so it is left out when no Play link precedes "Fav".
    if (block.find("href") != std::string::npos) block += " &middot; ";
    block += " <a href=\"cmd:pl=add@" + handle +
             "\"><img src=\"addfav.png\" noborder height=28 width=30 border=0 align=middle /> "
             "Fav</a>";
  }
  return block + "<br><font size=-1>" + SingerName() + "</font>";
}

std::string TVmMedia::CellHtml() {
  std::string cell = "<td";
  if (IsActiveInPlayer(true)) {
    // Not null here, since IsActiveInPlayer is true only with a status. Yellow means playing;
    // opening and paused are silver.
    const IMediaStatus* status = Status();
    cell += std::string(" bgcolor=") + (status->PlayerState() == mpPlaying ? "yellow" : "silver");
  }
  cell += "><nobr>";
  const std::string mark = NumberMark();
  if (!mark.empty()) cell += mark + ' ';
  return cell + LinksHtml() + "</nobr></td>";
}

std::filesystem::path TVmMedia::DownloadFileName() {
  const TVmData* catalogue = Catalogue();
  if (catalogue == nullptr || catalogue->MediaRoot.empty() || Song() == nullptr)
    throw std::runtime_error("the recording has no place in a media folder");
  return LocalFileName(TMediaLayout::mlCurrent);
}

std::string RecordingFileName(const std::string& digits, const std::string& url) {
  // Decoding comes before the search for the last slash, so an encoded slash also ends the folder
  // part. For digits "0012", the address "/songs/My%20Song.mp3" gives "0012_my_song.mp3".
  std::string name = LowerCase(PercentDecoded(url, TPercentRules::Form));
  for (std::size_t i = name.size(); i-- > 0;) {
    if (name[i] == '/' || name[i] == '\\') {
      name = name.substr(i + 1, 1000);
      break;
    }
    // The cast keeps bytes above 127, as in UTF-8 letters, from counting as negative and turning
    // into "_".
    if (static_cast<unsigned char>(name[i]) <= 32) name[i] = '_';
  }
  return digits + "_" + name;
}
