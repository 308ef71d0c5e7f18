// The song catalogue vm.db: a compressed node file whose "songs" node holds one TVmSong per
// song in stored order. Lookups walk that list; the only per-song cache is the search keys.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "catalogue/vm_song.h"
#include "nodestore/xml_file.h"

class IMediaStatus;
class TVmMedia;

class TVmData : public TCompressedXmlFile {
 public:
  explicit TVmData(const std::string& tag = std::string()) : TCompressedXmlFile(tag) {}

  // The media folder that recordings' local files lie below; empty means none (nothing is on
  // disk). Set by the owner, never saved.
  std::filesystem::path MediaRoot;
  // The download queue and player that recordings report on; none means idle. Not owned.
  const IMediaStatus* MediaStatus = nullptr;

  // Songs for song tags, recordings for "mf" and "mf2", plain nodes otherwise.
  std::unique_ptr<TXMLNode> CreateChild(const std::string& tag) override;
  // Saves the compressed file; when the program's path contains "vlm_app_", also a copy with
  // the extension ".xml" beside it. Throws when a write fails.
  void Save() override;

  // The "songs" node, created empty when missing.
  TXMLNode* Songs();
  int SongCount();
  // The song at the index; none out of range or for a child of "songs" that is not a song.
  TVmSong* SongAt(int index);
  // The first song with the tag; none when there is none. Never creates a song.
  TVmSong* FindSong(const std::string& tag);
  // The song of a number from 1 to MaxSongNumber; none otherwise or when it is missing.
  TVmSong* FindSongByNumber(int number);
  // The songs matching a search text, in catalogue order: by number, else by the phonetic
  // key of the Roman lyrics or the letters of the English text, else by consonants alone.
  std::vector<TVmSong*> Search(const std::string& text);

  // The highest "rn" of all songs; 0 when none is above 0.
  int MaxRecordNumber();
  // The "date" of the first song with the highest "rn"; empty when no "rn" is above 0.
  std::string NewestRecordDate();
  // The four digits of every song whose "rn" is above the number, ascending, each followed by
  // CR LF; with stripZeros without leading zeros.
  std::string SongsAfter(int recordNumber, bool stripZeros);

  // Merges the received song nodes among the children of received, creating missing songs at
  // the end; returns how many were merged and, with save, saves the file when that is above 0.
  // Without save the caller saves when it chooses.
  int MergeSongs(TXMLNode& received, bool save = true);
  // Merges one received song; false, changing nothing, when its tag is not "n" + 4 digits.
  bool MergeSong(TXMLNode& received);
  // Decomposes accents, turns bracket entities into markup, orders and cleans the recordings,
  // renames "t2" and gives "e", "n" and "r" CR LF line ends.
  void NormaliseSong(TVmSong& song);

  // Every recording whose file is on disk, over all songs in order, each linked to its song.
  // The list is the caller's; the recordings stay the catalogue's.
  std::vector<TVmMedia*> DownloadedRecordings();

 private:
  // The songs in catalogue order, without the children of "songs" that are not songs.
  std::vector<TVmSong*> SongList();

  bool m_savingCopy = false;
};

// The row text of a song in the song list: its four digits, a blank and its title.
std::string SongRowText(TVmSong& song);
