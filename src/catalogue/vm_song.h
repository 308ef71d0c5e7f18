// One song of the catalogue: a node tagged "n" and the song number in four digits, whose
// children hold the lyrics, translation, header texts, recordings and record number.
#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "catalogue/search_keys.h"
#include "nodestore/app_xml.h"

class TVmMedia;

// The highest song number of the collection.
inline constexpr int MaxSongNumber = 5018;

// Where a song's recordings lie below the media folder: in groups of one hundred songs
// (current) or in the folder named by the tag's last two digits (legacy).
enum class TMediaLayout { mlCurrent, mlLegacy };

class TVmSong : public TXMLNode {
 public:
  explicit TVmSong(const std::string& tag = std::string()) : TXMLNode(tag) {}

  // Cached search keys, empty until the search builds them (ConsonantKey: StripVowels of
  // RomanKey, made only when a search finds nothing by sound); never written to the file.
  std::string RomanKey;
  std::string EnglishKey;
  std::string ConsonantKey;

  // The integer of the tag's four digits; 0 when they are not a number.
  int Number() const;
  // The tag's four digits ("0007" for song 7).
  std::string Digits() const { return Tag.substr(1, 4); }
  // The title line: the first line of "r" (else "r2"), joined with the second when short.
  std::u16string Title();
  std::string TitleUtf8();
  // The first line of the English translation ("e", else "e2"), trimmed; empty without one.
  std::string EnglishFirstLine();
  // Whether "r" exists and has text or children.
  bool HasRoman();
  // The recordings list "mm", created empty when missing.
  TXMLNode* Recordings();
  // The recording at the index of "mm"; none out of range or for a child that is no recording.
  TVmMedia* RecordingAt(int index);
  // The recordings the song's page offers, in list order: every one but, for a song with Roman
  // lyrics, those tagged "mf2". Empty without recordings; creates nothing.
  std::vector<TVmMedia*> ShownRecordings();
  // Name of the song's sub-folder of the media folder ("0101-0200" or "23" for song 123); one
  // folder name, never "." or ".." nor one holding a "/".
  std::string MediaFolderName(TMediaLayout layout) const;
  // The first recording whose local file path, current or legacy, equals the path; or none.
  TVmMedia* FindRecordingByPath(const std::filesystem::path& path);
  // The first recording whose local file has this name (RecordingFileName, without folder);
  // or none.
  TVmMedia* FindRecordingByFileName(const std::string& name);

  // The texts that RomanKey and EnglishKey are made of, read without copying: views into the
  // song, or into scratch for a text stored encoded. Valid while neither changes.
  TSearchTexts SearchTexts(std::array<std::string, 3>& scratch);
  // Takes over the keys that MakeSearchKeys made of SearchTexts.
  void SetSearchKeys(TSearchKeys keys);
  // Forgets the keys, so that the next search reads the song's texts again.
  void ClearSearchKeys();
};

// The tag of a song number: "n" and the number in four digits.
std::string SongTag(int number);
// Whether a node of this tag is a song: "n" and then up to 40 characters, all digits.
bool IsSongTag(const std::string& tag);
