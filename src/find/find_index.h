// The full-text index of the catalogue's texts: an SQLite file with two FTS5 tables that keep
// no text of their own (the words of every line, native script kept bare; the initials of
// every Roman line and title, matched as trigrams) and the generation of each song's entries.
// A hit names its song, field and line; the line's text comes from the catalogue. The file is
// outside input: every failure to read it is a result.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "find/find_text.h"

struct sqlite3;
class TStatement;
class TVmData;

// One song found: its best hit. Marks are byte ranges of Text.
struct TFindHit {
  int Song = 0;
  TFindField Field = TFindField::ffTitle;
  int Line = 0;
  std::string Text;
  std::vector<TFindMark> Marks;
};

// The answer to a query: the hits in rank order and the way the text was read. Damaged is
// set when the index could not be read; the hits are then empty. Note says why there are no
// hits when the index is not ready ("the index is 40 % built"); empty otherwise.
struct TFindAnswer {
  TFindWay Way = TFindWay::fwWords;
  std::vector<TFindHit> Hits;
  bool Damaged = false;
  std::string Note;
};

// What opening an index file found.
enum class TFindOpenStatus { fsReady, fsMissing, fsDamaged, fsStale };
struct [[nodiscard]] TFindOpenResult {
  TFindOpenStatus Status = TFindOpenStatus::fsMissing;
  std::string Reason;  // why it cannot be used, for every status but fsReady
};

// The facts of the catalogue an index was made from: when they differ from the catalogue's,
// the index is stale.
struct TFindSource {
  std::string Stamp;     // the catalogue file's size and time, its song count and record number
  int RecordNumber = 0;  // the highest "rn" indexed; the songs above it were merged since
};

struct [[nodiscard]] TFindBuildResult {
  bool Built = false;
  std::string Reason;
};

class TFindIndex {
 public:
  TFindIndex();
  ~TFindIndex();
  TFindIndex(const TFindIndex&) = delete;
  TFindIndex& operator=(const TFindIndex&) = delete;

  // Writes a complete index of the songs that next gives (none: no more) to path, replacing
  // what is there; done counts the songs written, cancel stops early (the file is then
  // removed). Nothing opens it.
  static TFindBuildResult Build(const std::filesystem::path& path,
                                const std::function<const TFindSongTexts*()>& next,
                                const TFindSource& source, std::atomic<int>* done = nullptr,
                                const std::atomic<bool>* cancel = nullptr);
  // The same for songs at hand.
  static TFindBuildResult Build(const std::filesystem::path& path,
                                const std::vector<TFindSongTexts>& songs,
                                const TFindSource& source);

  // Opens the index file and checks its schema and source stamp against stamp; only a
  // fsReady index stays open. Closes what was open before.
  TFindOpenResult Open(const std::filesystem::path& path, const std::string& stamp);
  void Close();
  bool IsOpen() const { return m_db != nullptr; }
  // The source the open index was made from.
  const TFindSource& Source() const { return m_source; }

  // Answers a query: at most limit songs, each once with its best hit (rank: title and first
  // lines, lyrics, translation, purport; then song number), its line read from the catalogue
  // the index was made from. An empty text finds nothing.
  TFindAnswer Find(TVmData& catalogue, const std::string& text, TFindWay way, int limit);

  // Puts the songs' new texts in place of their entries (a song not yet indexed is added) and
  // records the new source, in one transaction; false when the index cannot be written or a
  // song was replaced too often (a rebuild starts afresh), and then nothing is changed.
  [[nodiscard]] bool ReplaceSongs(const std::vector<TFindSongTexts>& songs,
                                  const TFindSource& source);

 private:
  sqlite3* m_db = nullptr;
  TFindSource m_source;
  std::vector<int> m_generations;                // by song number; -1 for a song not indexed
  std::unique_ptr<TStatement> m_wordsStatement;  // the queries, prepared at the first find
  std::unique_ptr<TStatement> m_firstsStatement;
};

// The name of the index file in the data folder.
inline constexpr char kFindIndexFileName[] = "search.sqlite";
