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

#include "nodestore/compressed_stream.h"
#include "util/files.h"

namespace {

constexpr char kFormat[] = "1";
// The tables as they are created; an index whose schema says anything else is not ours.
constexpr char kMetaTable[] = "CREATE TABLE meta(key TEXT PRIMARY KEY, value TEXT) WITHOUT ROWID";
constexpr char kSongsTable[] = "CREATE TABLE songs(number INTEGER PRIMARY KEY, lines BLOB)";
constexpr char kWordsTable[] =
    "CREATE VIRTUAL TABLE words USING fts5(t, content='', columnsize=0, "
    "tokenize='unicode61 remove_diacritics 2')";
constexpr char kFirstsTable[] =
    "CREATE VIRTUAL TABLE firsts USING fts5(t, content='', columnsize=0, tokenize='trigram')";
constexpr std::string_view kShadowTables[] = {"words_data",  "words_idx",  "words_config",
                                              "firsts_data", "firsts_idx", "firsts_config"};

// The largest value read from the file: a song's compressed lines stay far below it.
constexpr int kMaxValueBytes = 64 << 20;
constexpr int kMaxSong = 0xFFFF;
constexpr int kMaxLine = (1 << 20) - 1;

// An entry's row id orders hits by rank: tier, then song, field and line.
std::int64_t EntryId(int song, TFindField field, int line) {
  return (static_cast<std::int64_t>(FindTier(field, line)) << 40) |
         (static_cast<std::int64_t>(song) << 24) | (static_cast<std::int64_t>(field) << 20) | line;
}
int SongOfId(std::int64_t id) {
  return static_cast<int>((id >> 24) & kMaxSong);
}
TFindField FieldOfId(std::int64_t id) {
  return static_cast<TFindField>((id >> 20) & 0xF);
}
int LineOfId(std::int64_t id) {
  return static_cast<int>(id & kMaxLine);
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
  void Bind(int index, std::int64_t value) { sqlite3_bind_int64(m_statement, index, value); }
  void Bind(int index, const std::string& text) {
    sqlite3_bind_text(m_statement, index, text.data(), static_cast<int>(text.size()),
                      SQLITE_TRANSIENT);
  }
  void BindBlob(int index, const std::string& bytes) {
    sqlite3_bind_blob(m_statement, index, bytes.data(), static_cast<int>(bytes.size()),
                      SQLITE_TRANSIENT);
  }
  // One step; SQLITE_ROW, SQLITE_DONE or the error code.
  int Step() { return m_statement ? sqlite3_step(m_statement) : m_prepareCode; }
  // Runs a statement that returns no rows and makes it ready for new values.
  bool Run() {
    const int code = Step();
    sqlite3_reset(m_statement);
    sqlite3_clear_bindings(m_statement);
    return code == SQLITE_DONE;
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

bool Exec(sqlite3* db, const char* sql) {
  return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// A connection that a hostile file cannot turn against the program: no triggers or views,
// no functions from the schema, cell sizes checked, no memory mapping, values bounded.
sqlite3* OpenConnection(const std::filesystem::path& path, int flags) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, flags, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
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

std::string EncodeLines(const std::vector<TFindLine>& lines) {
  std::string text;
  for (const TFindLine& line : lines) {
    text += static_cast<char>('0' + static_cast<int>(line.Field));
    text += line.Text;
    text += '\n';
  }
  return CompressText(text);
}

// The lines of a song as EncodeLines stored them; none when the bytes are not such lines.
std::optional<std::vector<TFindLine>> DecodeLines(const std::string& bytes) {
  std::string text;
  try {
    text = DecompressText(bytes);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  std::vector<TFindLine> lines;
  std::array<int, kFindFieldCount> counts{};
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    if (end == std::string::npos) return std::nullopt;
    const int field = text[start] - '0';
    if (field < 0 || field >= kFindFieldCount) return std::nullopt;
    lines.push_back({static_cast<TFindField>(field), counts[static_cast<std::size_t>(field)]++,
                     text.substr(start + 1, end - start - 1)});
    start = end + 1;
  }
  return lines;
}

// The statements that add and take out a song's entries.
struct TWriter {
  explicit TWriter(sqlite3* db)
      : AddWords(db, "INSERT INTO words(rowid, t) VALUES(?1, ?2)"),
        AddFirsts(db, "INSERT INTO firsts(rowid, t) VALUES(?1, ?2)"),
        AddSong(db, "INSERT INTO songs(number, lines) VALUES(?1, ?2)"),
        DropWords(db, "INSERT INTO words(words, rowid, t) VALUES('delete', ?1, ?2)"),
        DropFirsts(db, "INSERT INTO firsts(firsts, rowid, t) VALUES('delete', ?1, ?2)"),
        DropSong(db, "DELETE FROM songs WHERE number = ?1"),
        ReadSong(db, "SELECT lines FROM songs WHERE number = ?1") {}

  bool Ready() const {
    return AddWords.Ready() && AddFirsts.Ready() && AddSong.Ready() && DropWords.Ready() &&
           DropFirsts.Ready() && DropSong.Ready() && ReadSong.Ready();
  }

  bool Add(const TFindSongTexts& song) {
    if (song.Number < 1 || song.Number > kMaxSong) return true;
    const std::vector<TFindLine> lines = FindLines(song);
    for (const TFindLine& line : lines) {
      if (line.Line > kMaxLine) continue;
      const std::int64_t id = EntryId(song.Number, line.Field, line.Line);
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
    AddSong.Bind(1, song.Number);
    AddSong.BindBlob(2, EncodeLines(lines));
    return AddSong.Run();
  }

  // Takes out the song's entries as they were indexed; true also when it had none.
  bool Drop(int number) {
    ReadSong.Bind(1, number);
    const int code = ReadSong.Step();
    const std::string bytes = code == SQLITE_ROW ? ReadSong.Text(0) : std::string();
    sqlite3_reset(*ReadSong);
    if (code == SQLITE_DONE) return true;
    if (code != SQLITE_ROW) return false;
    const auto lines = DecodeLines(bytes);
    if (!lines) return false;
    for (const TFindLine& line : *lines) {
      if (line.Line > kMaxLine) continue;
      const std::int64_t id = EntryId(number, line.Field, line.Line);
      DropWords.Bind(1, id);
      DropWords.Bind(2, WordsValue(line));
      if (!DropWords.Run()) return false;
      if (!HasInitials(line.Field)) continue;
      const std::string initials = LineInitials(line.Text);
      if (initials.empty()) continue;
      DropFirsts.Bind(1, id);
      DropFirsts.Bind(2, initials);
      if (!DropFirsts.Run()) return false;
    }
    DropSong.Bind(1, number);
    return DropSong.Run();
  }

  TStatement AddWords, AddFirsts, AddSong, DropWords, DropFirsts, DropSong, ReadSong;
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
struct TCursor {
  TCursor(sqlite3* db, const char* sql, const std::string& match) : Statement(db, sql) {
    Statement.Bind(1, match);
    Advance();
  }
  void Advance() {
    Code = Statement.Step();
    if (Code == SQLITE_ROW) Id = sqlite3_column_int64(*Statement, 0);
  }
  bool Valid() const { return Code == SQLITE_ROW; }

  TStatement Statement;
  int Code = SQLITE_DONE;
  std::int64_t Id = 0;
};

}  // namespace

TFindIndex::~TFindIndex() {
  Close();
}

void TFindIndex::Close() {
  sqlite3_close(m_db);
  m_db = nullptr;
  m_source = {};
}

TFindBuildResult TFindIndex::Build(const std::filesystem::path& path,
                                   const std::vector<TFindSongTexts>& songs,
                                   const TFindSource& source, std::atomic<int>* done,
                                   const std::atomic<bool>* cancel) {
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
  std::filesystem::remove(path.string() + "-journal", ignored);
  sqlite3* db = OpenConnection(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  if (!db) return {false, "cannot create " + path.string()};
  const auto fail = [&](const std::string& what) {
    const std::string reason = what + ": " + sqlite3_errmsg(db);
    sqlite3_close(db);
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
    for (const TFindSongTexts& song : songs) {
      if (cancel && cancel->load(std::memory_order_relaxed)) return fail("cancelled");
      if (!writer.Add(song)) return fail("cannot write the index");
      if (done) done->fetch_add(1, std::memory_order_relaxed);
    }
    if (!WriteSource(db, source)) return fail("cannot write the index");
  }
  if (!Exec(db, "COMMIT") || !Exec(db, "INSERT INTO words(words) VALUES('optimize')") ||
      !Exec(db, "INSERT INTO firsts(firsts) VALUES('optimize')"))
    return fail("cannot write the index");
  if (sqlite3_close(db) != SQLITE_OK) return fail("cannot close the index");
  if (!SyncFile(path)) {
    std::filesystem::remove(path, ignored);
    return {false, "cannot write " + path.string() + " to disk"};
  }
  return {true, {}};
}

TFindOpenResult TFindIndex::Open(const std::filesystem::path& path, const std::string& stamp) {
  Close();
  if (!FileExists(path)) return {TFindOpenStatus::fsMissing, "there is no index yet"};
  sqlite3* db = OpenConnection(path, SQLITE_OPEN_READWRITE);
  const auto damaged = [&](const std::string& reason) {
    sqlite3_close(db);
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
    sqlite3_close(db);
    return {TFindOpenStatus::fsStale, "the index was made from another catalogue"};
  }
  m_db = db;
  m_source = source;
  return {TFindOpenStatus::fsReady, {}};
}

TFindAnswer TFindIndex::Find(const std::string& text, TFindWay way, int limit) {
  TFindAnswer answer;
  answer.Way = DecideWay(text, way);
  if (!m_db || limit <= 0) return answer;

  enum TKind { kWords, kNative, kFirst };
  TFindQuery words;
  std::string initials;
  std::vector<std::pair<TKind, std::unique_ptr<TCursor>>> cursors;
  const auto add = [&](TKind kind, const char* sql, const std::string& match) {
    if (!match.empty()) cursors.emplace_back(kind, std::make_unique<TCursor>(m_db, sql, match));
  };
  constexpr char kWordsSql[] = "SELECT rowid FROM words WHERE words MATCH ?1 ORDER BY rowid";
  constexpr char kFirstsSql[] = "SELECT rowid FROM firsts WHERE firsts MATCH ?1 ORDER BY rowid";
  if (answer.Way == TFindWay::fwNative) {
    words = WordsQuery(text, true);
    add(kNative, kWordsSql, words.Match);
  } else {
    if (answer.Way == TFindWay::fwWords || FindsWordsToo(text, way)) {
      words = WordsQuery(text, false);
      add(kWords, kWordsSql, words.Match);
    }
    if (answer.Way == TFindWay::fwFirst) {
      initials = QueryInitials(text);
      if (initials.size() >= 3) add(kFirst, kFirstsSql, '"' + initials + '"');
    }
  }

  // The cursors' rows merged in row-id order, which is rank order: a song's first row is its
  // best hit.
  std::vector<std::pair<std::int64_t, TKind>> best;
  std::set<int> songs;
  while (static_cast<int>(best.size()) < limit) {
    TCursor* next = nullptr;
    TKind kind = kWords;
    for (auto& [cursorKind, cursor] : cursors) {
      if (IsDamage(cursor->Code)) {
        answer.Damaged = true;
        return answer;
      }
      if (cursor->Valid() && (!next || cursor->Id < next->Id)) {
        next = cursor.get();
        kind = cursorKind;
      }
    }
    if (!next) break;
    if (songs.insert(SongOfId(next->Id)).second) best.emplace_back(next->Id, kind);
    next->Advance();
  }
  cursors.clear();

  TStatement read(m_db, "SELECT lines FROM songs WHERE number = ?1");
  for (const auto& [id, kind] : best) {
    read.Bind(1, SongOfId(id));
    const int code = read.Step();
    const std::string bytes = code == SQLITE_ROW ? read.Text(0) : std::string();
    sqlite3_reset(*read);
    const auto lines = code == SQLITE_ROW ? DecodeLines(bytes) : std::nullopt;
    const auto line =
        lines ? std::find_if(lines->begin(), lines->end(),
                             [&](const TFindLine& l) {
                               return l.Field == FieldOfId(id) && l.Line == LineOfId(id);
                             })
              : std::vector<TFindLine>::const_iterator();
    if (!lines || line == lines->end()) {
      answer.Damaged = true;
      answer.Hits.clear();
      return answer;
    }
    TFindHit hit{SongOfId(id), line->Field, line->Line, line->Text, {}};
    hit.Marks = kind == kFirst ? MarkInitials(hit.Text, initials)
                               : MarkWords(hit.Text, words, kind == kNative);
    answer.Hits.push_back(std::move(hit));
  }
  return answer;
}

bool TFindIndex::ReplaceSongs(const std::vector<TFindSongTexts>& songs, const TFindSource& source) {
  if (!m_db || !Exec(m_db, "BEGIN IMMEDIATE")) return false;
  bool written = true;
  {
    TWriter writer(m_db);
    written = writer.Ready();
    for (std::size_t i = 0; written && i < songs.size(); ++i)
      written = writer.Drop(songs[i].Number) && writer.Add(songs[i]);
    written = written && WriteSource(m_db, source);
  }
  if (!written || !Exec(m_db, "COMMIT")) {
    Exec(m_db, "ROLLBACK");
    return false;
  }
  m_source = source;
  return true;
}
