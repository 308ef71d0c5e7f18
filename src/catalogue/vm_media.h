// One recording of a song: a node tagged "mf" or "mf2" under the song's "mm", with the address
// "u" of its audio file and the singer code "g". It derives its local file, its download state
// and the link block of the song header.
#pragma once

#include <filesystem>
#include <string>

#include "catalogue/media_status.h"
#include "catalogue/vm_song.h"
#include "nodestore/app_xml.h"

class TVmData;

class TVmMedia : public TXMLNode {
 public:
  explicit TVmMedia(const std::string& tag = std::string()) : TXMLNode(tag) {}

  // The song that lists this recording (the parent of "mm"), or none.
  TVmSong* Song() const;
  // The catalogue at the root of this recording's tree, or none.
  TVmData* Catalogue() const;

  // The text of "u": a full address or a path on the server.
  std::string Url();
  // Display name of the singer code "g"; "Unknown" without one.
  std::string SingerName();
  // Which recording this is, for the user: "song 0012, recording #2 by <singer>", the number
  // only where the song has more recordings, as its header numbers them.
  std::string Label();
  // The same within its song, where the song is named beside: "#2 <singer>", or the singer.
  std::string LabelInSong();
  // The song's sub-folder of the media folder, ending in "/". Relative when the catalogue has
  // no media folder.
  std::filesystem::path MediaFolder(TMediaLayout layout) const;
  // Full path of the local file; empty without a song. For the current layout a file that
  // exists only in the legacy folder is first copied forward (the legacy file stays).
  std::filesystem::path LocalFileName(TMediaLayout layout);
  // Whether the local file of the current layout exists; false without a media folder.
  bool IsDownloaded();
  // The state from the file and the catalogue's media status.
  TDownloadStatus DownloadStatus();
  // This is the player's recording and the player opens or plays it (or, when asked, pauses).
  bool IsActiveInPlayer(bool includePaused);
  // The link block of the song header: status text, Download or Play link, marks, singer.
  std::string LinksHtml();
  // One table cell of the song header holding the link block.
  std::string CellHtml();
  // The local file of the current layout, which a download saves to. Throws
  // std::runtime_error when the recording has no place in a media folder.
  std::filesystem::path DownloadFileName();

 private:
  const IMediaStatus* Status() const;
  // "#2" for the second of a song's recordings; empty where the song has only this one.
  std::string NumberMark() const;
};

// The local file name of a recording address: the last segment of the decoded, lower-cased
// address, blanks and control characters as "_", after the song's four digits and "_".
std::string RecordingFileName(const std::string& digits, const std::string& url);
