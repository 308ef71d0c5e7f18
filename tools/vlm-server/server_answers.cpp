/*
 * Builds the answers of a song server and decides which files of a folder it hands out. The
 * catalogue is loaded and sorted by record number once, in its constructor; an update request then
 * finds its batch in that list by binary search and renders the songs as text. The entries point
 * into the loaded node file, so the catalogue keeps both together. The version answer goes into
 * the same outer frame.
 */
#include "server_answers.h"

#include <algorithm>
#include <iterator>
#include <stdexcept>
#include <system_error>

#include "build_settings.h"
#include "util/text_utils.h"

namespace {

constexpr const char* kAnswerStart = "<vlm_server>\r\n<response>\r\n";
constexpr const char* kAnswerEnd = "</response>\r\n</vlm_server>\r\n";

}  // namespace

std::string VersionAnswer(const std::string& programPath) {
  // Below a holder, so that the writer adds no root marks to the element.
  TXMLNode holder("holder");
  TXMLNode* ver = holder.AddChild("ver");
  ver->AddChild("win_update", programPath);
  return kAnswerStart + ver->AsText("\t") + kAnswerEnd;
}

std::string ProgramPath(const std::filesystem::path& programFile) {
  if (!programFile.empty()) return "program/" + programFile.filename().string();
  std::string version = vlm::build::kVersion;
  // Dots are replaced before the ending is added: 1.2.3 becomes 1_2_3 and the dot of ".bin" stays.
  std::replace(version.begin(), version.end(), '.', '_');
  return "program/velmora_player_" + version + ".bin";
}

TServerCatalogue::TServerCatalogue(const std::filesystem::path& fileName) {
  const TLoadResult loaded = m_file.Open(fileName);
  if (!loaded.Ok())
    throw std::runtime_error("cannot read " + fileName.string() + ": " + loaded.Message);
  TXMLNode* songs = m_file.FindChild("songs");
  for (int i = 0; songs != nullptr && i < songs->Count(); ++i) {
    TXMLNode* song = songs->Child(i);
    m_songs.push_back({TextToInt64(song->ChildText("rn"), 0), song});
  }
  // UpdateAnswer's binary search needs this order.
  std::stable_sort(m_songs.begin(), m_songs.end(), [](const TEntry& a, const TEntry& b) {
    return a.RecordNumber < b.RecordNumber;
  });
}

std::string TServerCatalogue::UpdateAnswer(long long recordNumber, std::size_t batchSize) const {
  auto first = std::upper_bound(
      m_songs.begin(), m_songs.end(), recordNumber,
      [](long long number, const TEntry& entry) { return number < entry.RecordNumber; });
  auto last = first + static_cast<std::ptrdiff_t>(
                          std::min(batchSize, static_cast<std::size_t>(m_songs.end() - first)));
  // With record numbers 3, 5, 5, 8, a request for 2 and a batch of 2, the end first falls between
  // the fives; it moves on to the 8, which gives three songs and "more" 1.
  while (last != first && last != m_songs.end() &&
         last->RecordNumber == std::prev(last)->RecordNumber)
    ++last;
  std::string answer = kAnswerStart;
  answer += "<songs>\r\n";
  for (auto entry = first; entry != last; ++entry) answer += entry->Song->AsText("\t");
  answer += "</songs>\r\n";
  answer += last == m_songs.end() ? "<more>0</more>\r\n" : "<more>1</more>\r\n";
  return answer + kAnswerEnd;
}

std::optional<std::filesystem::path> ServedFile(const std::filesystem::path& folder,
                                                const std::string& relativePath) {
  // The explicit length 2 keeps the NUL among the searched characters; without it the literal
  // would end at the backslash.
  if (relativePath.empty() || relativePath.front() == '/' ||
      relativePath.find_first_of(std::string("\\\0", 2)) != std::string::npos)
    return std::nullopt;
  std::size_t start = 0;
  // The bound includes the size, so that "a/" yields an empty last segment and is refused.
  while (start <= relativePath.size()) {
    std::size_t end = relativePath.find('/', start);
    if (end == std::string::npos) end = relativePath.size();
    const std::string segment = relativePath.substr(start, end - start);
    if (segment.empty() || segment == "." || segment == "..") return std::nullopt;
    start = end + 1;
  }
  std::error_code error;
  const std::filesystem::path file = std::filesystem::canonical(folder / relativePath, error);
  if (error || !std::filesystem::is_regular_file(file, error)) return std::nullopt;
  // Links may point anywhere: the file's real path must still lie below the folder.
  const auto [folderEnd, fileAt] =
      std::mismatch(folder.begin(), folder.end(), file.begin(), file.end());
  // Paths are compared part by part, so /srv/data2 does not count as lying below /srv/data.
  if (folderEnd != folder.end()) return std::nullopt;
  return file;
}
