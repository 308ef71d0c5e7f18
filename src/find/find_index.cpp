#include "find/find_index.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <utility>

#include "catalogue/vm_data.h"
#include "util/files.h"

// A prepared statement, finalized with its owner.
class TStatement {
 public:
  TStatement(sqlite3* db, const char* sql) {
    m_prepareCode = sqlite3_prepare_v2(db, sql, -1, &m_statement, nullptr);
    if (m_prepareCode != SQLITE_OK) {
      sqlite3_finalize(m_statement);
      m_statement = nullptr;
    }
  }
  ~TStatement() { sqlite3_finalize(m_statement); }
  TStatement(const TStatement&) = delete;
  TStatement& operator=(const TStatement&) = delete;

  bool Ready() const { return m_statement != nullptr; }
  sqlite3_stmt* operator*() const { return m_statement; }
  // A statement that could not be prepared takes no values and steps to its preparation's
  // error.
  void Bind(int index, std::int64_t value) {
    if (m_statement) sqlite3_bind_int64(m_statement, index, value);
  }
  void Bind(int index, const std::string& text) {
    if (!m_statement) return;
    sqlite3_bind_text(m_statement, index, text.data(), static_cast<int>(text.size()),
                      SQLITE_TRANSIENT);
  }
  // One step; SQLITE_ROW, SQLITE_DONE or the error code.
  int Step() { return m_statement ? sqlite3_step(m_statement) : m_prepareCode; }
  // Runs a statement that returns no rows and makes it ready for new values.
  bool Run() {
    const int code = Step();
    Reset();
    return code == SQLITE_DONE;
  }
  // Makes it ready to run again, without values.
  void Reset() {
    if (!m_statement) return;
    sqlite3_reset(m_statement);
    sqlite3_clear_bindings(m_statement);
  }
  std::string Text(int column) const {
    const auto* bytes = static_cast<const char*>(sqlite3_column_blob(m_statement, column));
    const int size = sqlite3_column_bytes(m_statement, column);
    return bytes ? std::string(bytes, static_cast<std::size_t>(size)) : std::string();
  }

 private:
  sqlite3_stmt* m_statement = nullptr;
  int m_prepareCode = SQLITE_OK;
};

namespace {

constexpr char kFormat[] = "1";
// The tables as they are created; an index whose schema says anything else is not ours.
constexpr char kMetaTable[] = "CREATE TABLE meta(key TEXT PRIMARY KEY, value TEXT) WITHOUT ROWID";
constexpr char kSongsTable[] =
    "CREATE TABLE songs(number INTEGER PRIMARY KEY, generation INTEGER NOT NULL)";
constexpr char kWordsTable[] =
    "CREATE VIRTUAL TABLE words USING fts5(t, content='', columnsize=0, "
    "tokenize='unicode61 remove_diacritics 2')";
constexpr char kFirstsTable[] =
    "CREATE VIRTUAL TABLE firsts USING fts5(t, content='', columnsize=0, tokenize='trigram')";
constexpr std::string_view kShadowTables[] = {"words_data",  "words_idx",  "words_config",
                                              "firsts_data", "firsts_idx", "firsts_config"};

// The largest value read from the file; the index's own values are short.
constexpr int kMaxValueBytes = 1 << 20;
constexpr int kMaxSong = 0x1FFF;
constexpr int kMaxLine = 0xFFF;
constexpr int kMaxGeneration = 0xFF;

// An entry's row id orders hits by rank: tier, then song, field and line; its lowest bits
// hold the generation of the song's texts it was made from. A song indexed again gets the
// next generation, and the entries of older ones are passed over (the index cannot take an
// entry out without the text it was made from, which the catalogue no longer holds). The ids
// are packed tight: the index stores the differences between the ids of a word's entries.
std::int64_t EntryId(int song, TFindField field, int line, int generation) {
  return (static_cast<std::int64_t>(FindTier(field, line)) << 37) |
         (static_cast<std::int64_t>(song) << 24) | (static_cast<std::int64_t>(field) << 20) |
         (static_cast<std::int64_t>(line) << 8) | generation;
}
int SongOfId(std::int64_t id) {
  return static_cast<int>((id >> 24) & kMaxSong);
}
TFindField FieldOfId(std::int64_t id) {
  return static_cast<TFindField>((id >> 20) & 0xF);
}
int LineOfId(std::int64_t id) {
  return static_cast<int>((id >> 8) & kMaxLine);
}
int GenerationOfId(std::int64_t id) {
  return static_cast<int>(id & kMaxGeneration);
}

bool IsNativeField(TFindField field) {
  return field == TFindField::ffN || field == TFindField::ffN2;
}
bool HasInitials(TFindField field) {
  return field == TFindField::ffTitle || field == TFindField::ffR || field == TFindField::ffR2;
}
// What the words table holds of a line: native script bare, every other text as it is (the
// tokenizer folds case and diacritics).
std::string WordsValue(const TFindLine& line) {
  return IsNativeField(line.Field) ? BareNative(line.Text) : line.Text;
}

bool Exec(sqlite3* db, const char* sql) {
  return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// A connection that a hostile file cannot turn against the program: no triggers or views,
// no functions from the schema, cell sizes checked, no memory mapping, values bounded.
sqlite3* OpenConnection(const std::filesystem::path& path, int flags) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, flags, nullptr) != SQLITE_OK) {
    sqlite3_close_v2(db);
    return nullptr;
  }
  sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
  sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
  sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
  sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_VIEW, 0, nullptr);
  sqlite3_limit(db, SQLITE_LIMIT_LENGTH, kMaxValueBytes);
  sqlite3_limit(db, SQLITE_LIMIT_SQL_LENGTH, 1 << 16);
  Exec(db, "PRAGMA cell_size_check=ON; PRAGMA mmap_size=0");
  return db;
}

// The statements that add a song's entries.
struct TWriter {
  explicit TWriter(sqlite3* db)
      : AddWords(db, "INSERT INTO words(rowid, t) VALUES(?1, ?2)"),
        AddFirsts(db, "INSERT INTO firsts(rowid, t) VALUES(?1, ?2)"),
        SetGeneration(db, "INSERT OR REPLACE INTO songs(number, generation) VALUES(?1, ?2)") {}

  bool Ready() const { return AddWords.Ready() && AddFirsts.Ready() && SetGeneration.Ready(); }

  bool Add(const TFindSongTexts& song, int generation) {
    if (song.Number < 1 || song.Number > kMaxSong) return true;
    for (const TFindLine& line : FindLines(song)) {
      if (line.Line > kMaxLine) continue;
      const std::int64_t id = EntryId(song.Number, line.Field, line.Line, generation);
      AddWords.Bind(1, id);
      AddWords.Bind(2, WordsValue(line));
      if (!AddWords.Run()) return false;
      if (!HasInitials(line.Field)) continue;
      const std::string initials = LineInitials(line.Text);
      if (initials.empty()) continue;
      AddFirsts.Bind(1, id);
      AddFirsts.Bind(2, initials);
      if (!AddFirsts.Run()) return false;
    }
    SetGeneration.Bind(1, song.Number);
    SetGeneration.Bind(2, generation);
    return SetGeneration.Run();
  }

  TStatement AddWords, AddFirsts, SetGeneration;
};

bool WriteSource(sqlite3* db, const TFindSource& source) {
  TStatement put(db, "INSERT OR REPLACE INTO meta(key, value) VALUES(?1, ?2)");
  for (const auto& [key, value] : {std::pair<std::string, std::string>{"format", kFormat},
                                   {"stamp", source.Stamp},
                                   {"rn", std::to_string(source.RecordNumber)}}) {
    put.Bind(1, key);
    put.Bind(2, value);
    if (!put.Run()) return false;
  }
  return true;
}

// Makes the written file durable: SQLite writes the index without syncing while it builds.
bool SyncFile(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool synced = ::fsync(fd) == 0;
  ::close(fd);
  return synced;
}

// Whether a failed step means the file cannot be read, rather than a query it cannot answer.
bool IsDamage(int code) {
  return code != SQLITE_ROW && code != SQLITE_DONE && code != SQLITE_ERROR;
}

// A query's rows in row-id order, read one at a time.
// The statement is the index's, prepared once; the cursor gives it back reset.
struct TCursor {
  TCursor(TStatement& statement, const std::string& match) : Statement(statement) {
    Statement.Bind(1, match);
    Advance();
  }
  ~TCursor() { Statement.Reset(); }
  TCursor(const TCursor&) = delete;
  TCursor& operator=(const TCursor&) = delete;
  void Advance() {
    Code = Statement.Step();
    if (Code == SQLITE_ROW) Id = sqlite3_column_int64(*Statement, 0);
  }
  bool Valid() const { return Code == SQLITE_ROW; }

  TStatement& Statement;
  int Code = SQLITE_DONE;
  std::int64_t Id = 0;
};

}  // namespace

TFindIndex::TFindIndex() = default;

TFindIndex::~TFindIndex() {
  Close();
}

void TFindIndex::Close() {
  m_wordsStatement.reset();
  m_firstsStatement.reset();
  sqlite3_close_v2(m_db);
  m_db = nullptr;
  m_source = {};
}

TFindBuildResult TFindIndex::Build(const std::filesystem::path& path,
                                   const std::vector<TFindSongTexts>& songs,
                                   const TFindSource& source) {
  std::size_t next = 0;
  return Build(
      path, [&]() { return next < songs.size() ? &songs[next++] : nullptr; }, source);
}

TFindBuildResult TFindIndex::Build(const std::filesystem::path& path,
                                   const std::function<const TFindSongTexts*()>& next,
                                   const TFindSource& source, std::atomic<int>* done,
                                   const std::atomic<bool>* cancel) {
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
  std::filesystem::remove(path.string() + "-journal", ignored);
  sqlite3* db =
      OpenConnection(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX);
  if (!db) return {false, "cannot create " + path.string()};
  const auto fail = [&](const std::string& what) {
    const std::string reason = what + ": " + sqlite3_errmsg(db);
    sqlite3_close_v2(db);
    std::filesystem::remove(path, ignored);
    return TFindBuildResult{false, reason};
  };
  if (!Exec(db, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF") || !Exec(db, kMetaTable) ||
      !Exec(db, kSongsTable) || !Exec(db, kWordsTable) || !Exec(db, kFirstsTable) ||
      !Exec(db, "BEGIN"))
    return fail("cannot make the index");
  {
    TWriter writer(db);
    if (!writer.Ready()) return fail("cannot make the index");
    while (const TFindSongTexts* song = next()) {
      if (cancel && cancel->load(std::memory_order_relaxed)) return fail("cancelled");
      if (!writer.Add(*song, 0)) return fail("cannot write the index");
      if (done) done->fetch_add(1, std::memory_order_relaxed);
    }
    if (cancel && cancel->load(std::memory_order_relaxed)) return fail("cancelled");
    if (!WriteSource(db, source)) return fail("cannot write the index");
  }
  if (!Exec(db, "COMMIT") || !Exec(db, "INSERT INTO words(words) VALUES('optimize')") ||
      !Exec(db, "INSERT INTO firsts(firsts) VALUES('optimize')"))
    return fail("cannot write the index");
  if (sqlite3_close_v2(db) != SQLITE_OK) return fail("cannot close the index");
  if (!SyncFile(path)) {
    std::filesystem::remove(path, ignored);
    return {false, "cannot write " + path.string() + " to disk"};
  }
  return {true, {}};
}

TFindOpenResult TFindIndex::Open(const std::filesystem::path& path, const std::string& stamp) {
  Close();
  if (!FileExists(path)) return {TFindOpenStatus::fsMissing, "there is no index yet"};
  sqlite3* db = OpenConnection(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX);
  const auto damaged = [&](const std::string& reason) {
    sqlite3_close_v2(db);
    return TFindOpenResult{TFindOpenStatus::fsDamaged, reason};
  };
  if (!db) return damaged("the index cannot be opened");
  {
    TStatement schema(db, "SELECT type, name, sql FROM sqlite_schema");
    if (!schema.Ready()) return damaged("the index is not a database");
    const std::map<std::string, std::string> expected = {{"meta", kMetaTable},
                                                         {"songs", kSongsTable},
                                                         {"words", kWordsTable},
                                                         {"firsts", kFirstsTable}};
    std::set<std::string> seen;
    int code = SQLITE_ROW;
    while ((code = schema.Step()) == SQLITE_ROW) {
      const std::string type = schema.Text(0);
      const std::string name = schema.Text(1);
      const auto table = expected.find(name);
      const bool shadow = std::find(std::begin(kShadowTables), std::end(kShadowTables), name) !=
                          std::end(kShadowTables);
      if (type != "table" || (table == expected.end() && !shadow) ||
          (table != expected.end() && schema.Text(2) != table->second))
        return damaged("the index holds a table it does not make: " + name);
      seen.insert(name);
    }
    if (code != SQLITE_DONE) return damaged("the index cannot be read");
    if (seen.size() != expected.size() + std::size(kShadowTables))
      return damaged("the index lacks a table");
  }
  std::map<std::string, std::string> meta;
  {
    TStatement read(db, "SELECT key, value FROM meta");
    int code = SQLITE_ROW;
    while ((code = read.Step()) == SQLITE_ROW) meta[read.Text(0)] = read.Text(1);
    if (code != SQLITE_DONE) return damaged("the index cannot be read");
  }
  if (meta["format"] != kFormat) return damaged("the index has another format");
  TFindSource source{meta["stamp"], 0};
  try {
    source.RecordNumber = std::stoi(meta["rn"]);
  } catch (const std::exception&) {
    return damaged("the index has no record number");
  }
  if (source.Stamp != stamp) {
    sqlite3_close_v2(db);
    return {TFindOpenStatus::fsStale, "the index was made from another catalogue"};
  }
  std::vector<int> generations(kMaxSong + 1, -1);
  {
    TStatement read(db, "SELECT number, generation FROM songs");
    int code = SQLITE_ROW;
    while ((code = read.Step()) == SQLITE_ROW) {
      const std::int64_t number = sqlite3_column_int64(*read, 0);
      const std::int64_t generation = sqlite3_column_int64(*read, 1);
      if (number < 1 || number > kMaxSong || generation < 0 || generation > kMaxGeneration)
        return damaged("the index holds a song it cannot hold");
      generations[static_cast<std::size_t>(number)] = static_cast<int>(generation);
    }
    if (code != SQLITE_DONE) return damaged("the index cannot be read");
  }
  m_db = db;
  m_source = source;
  m_generations = std::move(generations);
  return {TFindOpenStatus::fsReady, {}};
}

TFindAnswer TFindIndex::Find(TVmData& catalogue, const std::string& text, TFindWay way, int limit) {
  TFindAnswer answer;
  answer.Way = DecideWay(text, way);
  if (!m_db || limit <= 0) return answer;

  enum TKind { kWords, kNative, kFirst };
  TFindQuery words;
  std::string initials;
  std::vector<std::pair<TKind, std::unique_ptr<TCursor>>> cursors;
  const auto add = [&](TKind kind, TStatement& statement, const std::string& match) {
    if (!match.empty()) cursors.emplace_back(kind, std::make_unique<TCursor>(statement, match));
  };
  if (!m_wordsStatement)
    m_wordsStatement = std::make_unique<TStatement>(
        m_db, "SELECT rowid FROM words WHERE words MATCH ?1 ORDER BY rowid");
  if (!m_firstsStatement)
    m_firstsStatement = std::make_unique<TStatement>(
        m_db, "SELECT rowid FROM firsts WHERE firsts MATCH ?1 ORDER BY rowid");
  TStatement& wordsSql = *m_wordsStatement;
  TStatement& firstsSql = *m_firstsStatement;
  // A last word that may go on as typed is matched whole first, and as a prefix only when
  // that leaves room: whole words rank above longer words they begin, and a short prefix of
  // a common word costs the index a merge of every word it begins.
  std::string prefixMatch;
  const auto addWords = [&](TKind kind) {
    if (!words.LastIsPrefix) {
      add(kind, wordsSql, words.Match);
      return;
    }
    add(kind, wordsSql, words.Match.substr(0, words.Match.size() - 1));
    if (words.Terms.back().size() >= 2) prefixMatch = words.Match;
  };
  TKind wordsKind = kWords;
  if (answer.Way == TFindWay::fwNative) {
    words = WordsQuery(text, true);
    wordsKind = kNative;
    addWords(kNative);
  } else {
    if (answer.Way == TFindWay::fwWords || FindsWordsToo(text, way)) {
      words = WordsQuery(text, false);
      addWords(kWords);
    }
    if (answer.Way == TFindWay::fwFirst) {
      initials = QueryInitials(text);
      if (initials.size() >= 3) add(kFirst, firstsSql, '"' + initials + '"');
    }
  }

  // The cursors' rows merged in row-id order, which is rank order: a song's first current
  // row is its best hit.
  std::vector<std::pair<std::int64_t, TKind>> best;
  std::set<int> songs;
  const auto collect = [&] {
    while (static_cast<int>(best.size()) < limit) {
      TCursor* next = nullptr;
      TKind kind = kWords;
      for (auto& [cursorKind, cursor] : cursors) {
        if (IsDamage(cursor->Code)) return false;
        if (cursor->Valid() && (!next || cursor->Id < next->Id)) {
          next = cursor.get();
          kind = cursorKind;
        }
      }
      if (!next) break;
      const int song = SongOfId(next->Id);
      if (GenerationOfId(next->Id) == m_generations[static_cast<std::size_t>(song)] &&
          songs.insert(song).second)
        best.emplace_back(next->Id, kind);
      next->Advance();
    }
    cursors.clear();
    return true;
  };
  bool sound = collect();
  if (sound && !prefixMatch.empty() && static_cast<int>(best.size()) < limit) {
    add(wordsKind, wordsSql, prefixMatch);
    sound = collect();
  }
  if (!sound) {
    answer.Damaged = true;
    return answer;
  }
  if (best.empty()) return answer;

  // The lines come from the catalogue, which the index was made from. Its songs are walked
  // once, their numbers read straight from their tags.
  std::vector<TVmSong*> found(kMaxSong + 1, nullptr);
  std::vector<bool> wanted(kMaxSong + 1, false);
  for (const int song : songs) wanted[static_cast<std::size_t>(song)] = true;
  TXMLNode* list = catalogue.Songs();
  for (int i = 0, count = list->Count(); i < count; ++i) {
    TXMLNode* node = list->Child(i);
    const std::string_view tag = node->Tag.view();
    if (tag.size() != 5 || tag[0] != 'n') continue;
    int number = 0;
    for (std::size_t d = 1; d < 5; ++d) {
      if (tag[d] < '0' || tag[d] > '9') number = -1;
      if (number >= 0) number = number * 10 + (tag[d] - '0');
    }
    if (number <= 0 || !wanted[static_cast<std::size_t>(number)] ||
        found[static_cast<std::size_t>(number)])
      continue;
    found[static_cast<std::size_t>(number)] = dynamic_cast<TVmSong*>(node);
  }
  for (const auto& [id, kind] : best) {
    TVmSong* song = found[static_cast<std::size_t>(SongOfId(id))];
    if (!song) continue;
    std::optional<std::string> text = FindLineText(*song, FieldOfId(id), LineOfId(id));
    if (!text) continue;
    TFindHit hit{SongOfId(id), FieldOfId(id), LineOfId(id), std::move(*text), {}};
    hit.Marks = kind == kFirst ? MarkInitials(hit.Text, initials)
                               : MarkWords(hit.Text, words, kind == kNative);
    answer.Hits.push_back(std::move(hit));
  }
  return answer;
}

bool TFindIndex::ReplaceSongs(const std::vector<TFindSongTexts>& songs, const TFindSource& source) {
  if (!m_db) return false;
  std::vector<int> generations = m_generations;
  for (const TFindSongTexts& song : songs) {
    if (song.Number < 1 || song.Number > kMaxSong) continue;
    int& generation = generations[static_cast<std::size_t>(song.Number)];
    if (generation == kMaxGeneration) return false;
    ++generation;
  }
  if (!Exec(m_db, "BEGIN IMMEDIATE")) return false;
  bool written = true;
  {
    TWriter writer(m_db);
    written = writer.Ready();
    for (std::size_t i = 0; written && i < songs.size(); ++i) {
      const int number = songs[i].Number;
      if (number < 1 || number > kMaxSong) continue;
      written = writer.Add(songs[i], generations[static_cast<std::size_t>(number)]);
    }
    written = written && WriteSource(m_db, source);
  }
  if (!written || !Exec(m_db, "COMMIT")) {
    Exec(m_db, "ROLLBACK");
    return false;
  }
  m_source = source;
  m_generations = std::move(generations);
  return true;
}
