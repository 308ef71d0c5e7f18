#include "catalogue/vm_data.h"

#include <algorithm>
#include <array>
#include <future>
#include <string_view>
#include <system_error>
#include <utility>

#include "catalogue/search_keys.h"
#include "catalogue/vm_media.h"
#include "util/files.h"
#include "util/text_utils.h"

namespace {

bool IsDigit(char ch) {
  return ch >= '0' && ch <= '9';
}

// "n" and four digits: the only tag a received song may have.
bool IsReceivedSongTag(const std::string& tag) {
  return tag.size() == 5 && tag[0] == 'n' && std::all_of(tag.begin() + 1, tag.end(), IsDigit);
}

// A search text that names a song by number: digits, the first may be "-".
bool IsNumberText(const std::string& text) {
  if (text.empty()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (!IsDigit(text[i]) && !(i == 0 && text[i] == '-')) return false;
  }
  return true;
}

struct TDecomposition {
  char16_t Precomposed;
  char16_t Base;
  char16_t Mark;
};

// The precomposed accented letters that Roman lyrics keep decomposed.
constexpr TDecomposition kDecompositions[] = {
    {0x00C1, u'A', 0x0301}, {0x00DA, u'U', 0x0301}, {0x00E1, u'a', 0x0301}, {0x00E9, u'e', 0x0301},
    {0x00FA, u'u', 0x0301}, {0x0144, u'n', 0x0301}, {0x0155, u'r', 0x0301}, {0x015A, u'S', 0x0301},
    {0x015B, u's', 0x0301}, {0x1E3F, u'm', 0x0301}, {0x1E4B, u'n', 0x032D},
};

std::u16string DecomposeAccents(const std::u16string& text) {
  std::u16string out;
  out.reserve(text.size() + 16);
  for (const char16_t ch : text) {
    const auto* found = std::find_if(std::begin(kDecompositions), std::end(kDecompositions),
                                     [ch](const TDecomposition& d) { return d.Precomposed == ch; });
    if (found == std::end(kDecompositions)) {
      out.push_back(ch);
    } else {
      out.push_back(found->Base);
      out.push_back(found->Mark);
    }
  }
  return out;
}

// Received translations may carry their square brackets as "&#91;" and "&#93;".
void ReplaceBracketEntities(TVmSong& song) {
  std::string text = song.ChildText("e");
  bool changed = false;
  for (std::size_t open = text.find("&#91;"); open != std::string::npos;
       open = text.find("&#91;")) {
    text.replace(open, 5, 1, '<');
    changed = true;
    const std::size_t close = text.find("&#93;");
    if (close == std::string::npos) break;
    text.replace(close, 5, 1, '>');
  }
  if (changed) song.ChildByPath("e")->SetText(text);
}

bool HasSinger(TXMLNode* recording) {
  return recording->ChildBool("g", false);
}

void NormaliseRecordings(TVmSong& song) {
  TXMLNode* list = song.FindChild("mm");
  if (list == nullptr) return;

  // Only recordings are retagged: a stray child of another tag keeps the tag that its node
  // class was chosen by.
  if (!song.HasRoman()) {
    for (int i = 0; i < list->Count(); ++i) {
      if (auto* recording = dynamic_cast<TVmMedia*>(list->Child(i))) recording->Tag = "mf2";
    }
  }

  // Recordings with a singer move to the front; the others keep their relative order.
  for (bool swapped = true; swapped;) {
    swapped = false;
    for (int i = list->Count() - 1; i >= 1; --i) {
      if (HasSinger(list->Child(i)) && !HasSinger(list->Child(i - 1))) {
        list->ExchangeChildren(i - 1, i);
        swapped = true;
      }
    }
  }

  for (int i = 0; i < list->Count(); ++i) list->Child(i)->ClearAttributes();

  for (int i = list->Count() - 1; i >= 0; --i) {
    const std::string url = list->Child(i)->ChildText("u");
    if (url.find("/images/") != std::string::npos || url.size() < 10) list->DeleteChild(i);
  }

  // A later twin goes unless it has a singer and the earlier one has none.
  for (int j = list->Count() - 1; j >= 1; --j) {
    TXMLNode* later = list->Child(j);
    const std::string url = later->ChildText("u");
    for (int k = j - 1; k >= 0; --k) {
      TXMLNode* earlier = list->Child(k);
      if (earlier->ChildText("u") == url && (!HasSinger(later) || HasSinger(earlier))) {
        list->DeleteChild(j);
        break;
      }
    }
  }
}

// Lines of "e", "n" and "r" end in CR LF; a text that holds any CR is left as it is.
void AddCarriageReturns(TVmSong& song, const std::string& tag) {
  const std::string text = song.ChildText(tag);
  if (text.find('\r') != std::string::npos) return;
  std::string withCr;
  withCr.reserve(text.size() + text.size() / 16);
  for (const char ch : text) {
    if (ch == '\n') withCr.push_back('\r');
    withCr.push_back(ch);
  }
  song.ChildByPath(tag)->SetText(withCr);
}

// Below this many songs without keys, making them on a worker costs more than it saves.
constexpr std::size_t kKeysWorthAWorker = 256;

// Runs make(i) for every index below count: the lower half here and the upper half on a worker
// when count is large and a worker can be had. The worker has ended when this returns or throws.
template <typename TMake>
void OnTwoCores(std::size_t count, const TMake& make) {
  const auto range = [&make](std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) make(i);
  };
  const std::size_t half = count < kKeysWorthAWorker ? count : count / 2;
  std::future<void> worker;
  try {
    if (half < count) worker = std::async(std::launch::async, range, half, count);
  } catch (const std::system_error&) {
    range(half, count);
  }
  range(0, half);
  if (worker.valid()) worker.get();
}

// The songs without keys yet; all of them before the first search.
std::vector<TVmSong*> SongsWithoutKeys(const std::vector<TVmSong*>& songs,
                                       std::string TVmSong::*key) {
  std::vector<TVmSong*> missing;
  for (TVmSong* song : songs) {
    if ((song->*key).empty()) missing.push_back(song);
  }
  return missing;
}

// Makes the missing sound and letter keys; the first search makes those of the whole catalogue
// on two cores. The worker touches no song: the texts are read from the songs beforehand and the
// keys handed to them afterwards, both on this thread.
void EnsureSearchKeys(const std::vector<TVmSong*>& songs) {
  const std::vector<TVmSong*> missing = SongsWithoutKeys(songs, &TVmSong::RomanKey);
  std::vector<std::array<std::string, 3>> scratch(missing.size());
  std::vector<TSearchTexts> texts(missing.size());
  for (std::size_t i = 0; i < missing.size(); ++i) texts[i] = missing[i]->SearchTexts(scratch[i]);
  std::vector<TSearchKeys> keys(missing.size());
  OnTwoCores(missing.size(), [&](std::size_t i) { keys[i] = MakeSearchKeys(texts[i]); });
  for (std::size_t i = 0; i < missing.size(); ++i) missing[i]->SetSearchKeys(std::move(keys[i]));
}

// Makes the missing consonant keys the same way, from the sound keys.
void EnsureConsonantKeys(const std::vector<TVmSong*>& songs) {
  const std::vector<TVmSong*> missing = SongsWithoutKeys(songs, &TVmSong::ConsonantKey);
  std::vector<std::string_view> soundKeys(missing.size());
  for (std::size_t i = 0; i < missing.size(); ++i) soundKeys[i] = missing[i]->RomanKey;
  std::vector<std::string> keys(missing.size());
  OnTwoCores(missing.size(), [&](std::size_t i) { keys[i] = StripVowels(soundKeys[i]); });
  for (std::size_t i = 0; i < missing.size(); ++i) missing[i]->ConsonantKey = std::move(keys[i]);
}

}  // namespace

std::unique_ptr<TXMLNode> TVmData::CreateChild(const std::string& tag) {
  if (IsSongTag(tag)) return std::make_unique<TVmSong>(tag);
  if (tag == "mf" || tag == "mf2") return std::make_unique<TVmMedia>(tag);
  return TCompressedXmlFile::CreateChild(tag);
}

void TVmData::Save() {
  TCompressedXmlFile::Save();
  if (m_savingCopy || FileName.empty()) return;
  if (ProgramFileName().string().find("vlm_app_") == std::string::npos) return;

  // The copy goes through this same Save under the other name; the flag stops a second copy.
  struct TCopyGuard {
    bool& flag;
    ~TCopyGuard() { flag = false; }
  } guard{m_savingCopy};
  m_savingCopy = true;
  std::filesystem::path copy = FileName;
  SaveCopy(copy.replace_extension(".xml"));
}

TXMLNode* TVmData::Songs() {
  return FindChild("songs", true);
}

int TVmData::SongCount() {
  return Songs()->Count();
}

TVmSong* TVmData::SongAt(int index) {
  TXMLNode* songs = Songs();
  if (index < 0 || index >= songs->Count()) return nullptr;
  return dynamic_cast<TVmSong*>(songs->Child(index));
}

std::vector<TVmSong*> TVmData::SongList() {
  std::vector<TVmSong*> songs;
  TXMLNode* list = Songs();
  songs.reserve(static_cast<std::size_t>(list->Count()));
  for (int i = 0; i < list->Count(); ++i) {
    if (auto* song = dynamic_cast<TVmSong*>(list->Child(i))) songs.push_back(song);
  }
  return songs;
}

TVmSong* TVmData::FindSong(const std::string& tag) {
  TXMLNode* songs = FindChild("songs");
  if (songs == nullptr) return nullptr;
  for (int i = 0; i < songs->Count(); ++i) {
    TXMLNode* child = songs->Child(i);
    if (child->Tag != tag) continue;
    if (auto* song = dynamic_cast<TVmSong*>(child)) return song;
  }
  return nullptr;
}

TVmSong* TVmData::FindSongByNumber(int number) {
  if (number < 1 || number > MaxSongNumber) return nullptr;
  return FindSong(SongTag(number));
}

std::vector<TVmSong*> TVmData::Search(const std::string& text) {
  std::vector<TVmSong*> result;
  if (IsNumberText(text)) {
    std::string padded = text;
    if (padded.size() < 4) padded.insert(0, 4 - padded.size(), '0');
    int number = 0;
    if (TryTextToInt(padded, number) && number >= 1 && number <= MaxSongNumber) {
      if (TVmSong* song = FindSong("n" + padded)) result.push_back(song);
    }
    return result;
  }

  const std::string letters = LowerLettersOnly(text);
  const std::string key = PhoneticKeyUtf8(text);
  const std::vector<TVmSong*> songs = SongList();
  if (letters.empty()) return songs;

  EnsureSearchKeys(songs);
  for (TVmSong* song : songs) {
    if ((!key.empty() && ContainsText(song->RomanKey, key)) ||
        ContainsText(song->EnglishKey, letters)) {
      result.push_back(song);
    }
  }
  if (!result.empty()) return result;

  // Nothing sounded alike: try the consonants alone.
  const std::string consonants = StripVowels(key);
  if (consonants.empty()) return result;
  EnsureConsonantKeys(songs);
  for (TVmSong* song : songs) {
    if (ContainsText(song->ConsonantKey, consonants)) result.push_back(song);
  }
  return result;
}

int TVmData::MaxRecordNumber() {
  int highest = 0;
  for (TVmSong* song : SongList()) highest = std::max(highest, song->ChildInt("rn", 0));
  return highest;
}

std::string TVmData::NewestRecordDate() {
  int highest = 0;
  std::string date;
  for (TVmSong* song : SongList()) {
    const int number = song->ChildInt("rn", 0);
    if (number > highest) {
      highest = number;
      date = song->ChildText("date");
    }
  }
  return date;
}

std::string TVmData::SongsAfter(int recordNumber, bool stripZeros) {
  std::vector<std::string> tags;
  for (TVmSong* song : SongList()) {
    if (song->ChildInt("rn", 0) > recordNumber) tags.push_back(song->Tag);
  }
  std::sort(tags.begin(), tags.end());
  std::string lines;
  for (const std::string& tag : tags) {
    std::string digits = tag.substr(1, 4);
    if (stripZeros) digits.erase(0, digits.find_first_not_of('0'));
    lines += digits + "\r\n";
  }
  return lines;
}

int TVmData::MergeSongs(TXMLNode& received, bool save) {
  int merged = 0;
  for (int i = 0; i < received.Count(); ++i) {
    if (MergeSong(*received.Child(i))) ++merged;
  }
  if (save && merged > 0) Save();
  return merged;
}

bool TVmData::MergeSong(TXMLNode& received) {
  if (!IsReceivedSongTag(received.Tag)) return false;
  TVmSong* song = FindSong(received.Tag);
  if (song == nullptr) song = dynamic_cast<TVmSong*>(Songs()->AddChild(received.Tag));
  if (song == nullptr) return false;

  for (int i = 0; i < received.Count(); ++i) {
    TXMLNode* field = received.Child(i);
    TXMLNode* target = song->ChildByPath(field->Tag);
    if (field->Count() == 0) {
      target->SetText(field->Text);
    } else if (field->Tag == "mm") {
      // Received recordings replace the "mf" ones; the "mf2" ones stay.
      for (int j = target->Count() - 1; j >= 0; --j) {
        if (target->Child(j)->Tag == "mf") target->DeleteChild(j);
      }
      for (int j = 0; j < field->Count(); ++j) {
        TXMLNode* source = field->Child(j);
        if (TXMLNode* copy = target->AddChild(source->Tag)) copy->CopyFrom(*source);
      }
    }
  }
  // The keys would otherwise keep matching the song's old texts until the program restarts.
  song->ClearSearchKeys();
  NormaliseSong(*song);
  return true;
}

void TVmData::NormaliseSong(TVmSong& song) {
  for (const char* tag : {"r", "r2"}) {
    song.ChildByPath(tag)->SetTextW(DecomposeAccents(song.ChildTextW(tag)));
  }
  ReplaceBracketEntities(song);
  NormaliseRecordings(song);
  if (TXMLNode* t2 = song.FindChild("t2")) {
    if (song.FindChild("m2") != nullptr) {
      song.RemoveChild(t2);
    } else {
      t2->Tag = "m2";
    }
  }
  for (const char* tag : {"e", "n", "r"}) AddCarriageReturns(song, tag);
}

std::vector<TVmMedia*> TVmData::DownloadedRecordings() {
  std::vector<TVmMedia*> downloaded;
  for (TVmSong* song : SongList()) {
    const TXMLNode* list = song->FindChild("mm");
    for (int i = 0; list != nullptr && i < list->Count(); ++i) {
      TVmMedia* recording = song->RecordingAt(i);
      if (recording != nullptr && recording->DownloadStatus() == dsOnDisk) {
        recording->SetLink(song);
        downloaded.push_back(recording);
      }
    }
  }
  return downloaded;
}

std::string SongRowText(TVmSong& song) {
  return song.Digits() + " " + song.TitleUtf8();
}
