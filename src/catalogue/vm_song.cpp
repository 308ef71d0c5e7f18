/*
 * Reads a song's number, title, recordings and search texts out of its node. The number comes from
 * the tag alone and decides the media folder, while the texts fall back from "r" to "r2" and from
 * "e" to "e2". Lookups leave the node unchanged; only Recordings adds a missing "mm". For the
 * search, SearchTexts lends views of the texts, SetSearchKeys stores the keys made of them, and
 * ClearSearchKeys has to follow a change of the texts, or the old keys stay in use.
 */
#include "catalogue/vm_song.h"

#include <algorithm>
#include <utility>

#include "catalogue/search_keys.h"
#include "catalogue/vm_media.h"
#include "util/text_utils.h"

namespace {

bool IsDigit(char ch) {
  return ch >= '0' && ch <= '9';
}

}  // namespace

bool IsSongTag(const std::string& tag) {
  if (tag.size() < 2 || tag[0] != 'n') return false;
  // One digit is enough, so "n7" passes too; code that relies on four digits cannot count on this
  // test.
  const std::string digits = tag.substr(1, 40);
  return std::all_of(digits.begin(), digits.end(), IsDigit);
}

std::string SongTag(int number) {
  std::string tag = "n";
  tag += IntToTextPadded(number, 4);
  return tag;
}

int TVmSong::Number() const {
  int number = 0;
  return TryTextToInt(Digits(), number) ? number : 0;
}

std::u16string TVmSong::Title() {
  std::u16string title = ChildTextW("r");
  if (title.empty()) title = ChildTextW("r2");

  // A CR before the 10th character does not end the title: a short first line is joined.
  const std::size_t cr = title.find(u'\r', 9);
  // With "Amazing", CR LF, "Grace", CR LF, the CR at index 7 is skipped and the one at 14 ends the
  // title. The loops below then make "Amazing / Grace" of it.
  if (cr != std::u16string::npos) title.resize(cr);

  std::size_t firstControl = std::u16string::npos;
  for (std::size_t i = 0; i < title.size(); ++i) {
    if (title[i] < 32) {
      title[i] = u' ';
      if (firstControl == std::u16string::npos) firstControl = i;
    }
  }
  // Inserted only after the loop, at the first line break; the surplus blanks around the slash are
  // merged below.
  if (firstControl != std::u16string::npos) title.insert(firstControl, u" / ");

  std::u16string single;
  single.reserve(title.size());
  for (const char16_t ch : title) {
    if (ch == u' ' && !single.empty() && single.back() == u' ') continue;
    single.push_back(ch);
  }
  return single;
}

std::string TVmSong::TitleUtf8() {
  return Utf16ToUtf8(Title());
}

std::string TVmSong::EnglishFirstLine() {
  std::string text = ChildText("e");
  // An "e" of nothing but blanks counts as missing here.
  if (Trim(text).empty()) text = ChildText("e2");
  return Trim(text.substr(0, text.find_first_of("\r\n")));
}

bool TVmSong::HasRoman() {
  return HasContent("r");
}

TXMLNode* TVmSong::Recordings() {
  return FindChild("mm", true);
}

TVmMedia* TVmSong::RecordingAt(int index) {
  TXMLNode* list = FindChild("mm");
  if (list == nullptr || index < 0) return nullptr;
  return dynamic_cast<TVmMedia*>(list->Child(index));
}

std::vector<TVmMedia*> TVmSong::ShownRecordings() {
  std::vector<TVmMedia*> shown;
  TXMLNode* list = FindChild("mm");
  if (list == nullptr) return shown;
  const bool hasRoman = HasRoman();
  for (int i = 0; i < list->Count(); ++i) {
    auto* recording = dynamic_cast<TVmMedia*>(list->Child(i));
    if (recording != nullptr && !(hasRoman && recording->Tag == "mf2")) shown.push_back(recording);
  }
  return shown;
}

std::string TVmSong::MediaFolderName(TMediaLayout layout) const {
  if (layout == TMediaLayout::mlLegacy) {
    // Takes the last two characters, not the number: "n0123" gives "23", a folder shared with
    // songs 23 and 223.
    std::string name = Tag.size() < 2 ? Tag : Tag.substr(Tag.size() - 2);
    // A song's tag is checked only up to its 41st character, so a longer one may end in "..",
    // "/x" or "x/": its folder must still be one folder inside the media folder.
    std::replace(name.begin(), name.end(), '/', '_');
    if (name == "." || name == "..") name.assign(name.size(), '_');
    return name;
  }
  // The last group runs to the end of the collection: songs 4901 to 5018 share one folder.
  int base = (Number() - 1) / 100 * 100;
  // The minus one above keeps song 200 in "0101-0200". Song 5010 gives base 5000, is moved to 4900
  // and so lands in "4901-5018". A number of 0 falls into "0001-0100", as the division rounds
  // toward zero.
  if (base == 5000) base = 4900;
  const int upper = base + 100 == 5000 ? MaxSongNumber : base + 100;
  return IntToTextPadded(base + 1, 4) + "-" + IntToTextPadded(upper, 4);
}

TVmMedia* TVmSong::FindRecordingByPath(const std::filesystem::path& path) {
  TXMLNode* list = FindChild("mm");
  if (list == nullptr) return nullptr;
  for (int i = 0; i < list->Count(); ++i) {
    auto* recording = dynamic_cast<TVmMedia*>(list->Child(i));
    if (recording == nullptr) continue;
    // Compares the path text exactly, so another spelling of the same file does not match. Asking
    // for the current path may copy a legacy file forward.
    if (recording->LocalFileName(TMediaLayout::mlCurrent).native() == path.native() ||
        recording->LocalFileName(TMediaLayout::mlLegacy).native() == path.native()) {
      return recording;
    }
  }
  return nullptr;
}

TVmMedia* TVmSong::FindRecordingByFileName(const std::string& name) {
  TXMLNode* list = FindChild("mm");
  for (int i = 0; list != nullptr && i < list->Count(); ++i) {
    auto* recording = dynamic_cast<TVmMedia*>(list->Child(i));
    // Compares names built from the addresses, without touching the disk.
    if (recording != nullptr && RecordingFileName(Digits(), recording->Url()) == name)
      return recording;
  }
  return nullptr;
}

TSearchTexts TVmSong::SearchTexts(std::array<std::string, 3>& scratch) {
  TSearchTexts texts;
  texts.Roman = ChildTextView("r", scratch[0]);
  texts.RomanAlternative = ChildTextView("r2", scratch[1]);
  texts.English = ChildTextView("e", scratch[2]);
  // May reuse the third scratch string, because the view of "e" is empty and no longer needed.
  if (texts.English.empty()) texts.English = ChildTextView("e2", scratch[2]);
  return texts;
}

void TVmSong::SetSearchKeys(TSearchKeys keys) {
  RomanKey = std::move(keys.Roman);
  EnglishKey = std::move(keys.English);
}

void TVmSong::ClearSearchKeys() {
  RomanKey.clear();
  EnglishKey.clear();
  // Goes with the others because it is derived from RomanKey and would otherwise match the old
  // lyrics.
  ConsonantKey.clear();
}
