// Benchmarks of the full-text index on the synthetic full-size vm.db, each figure beside its
// reference measured in the same run: the build (its CPU time on the building thread, the
// longest pause of a window-like loop on the other thread meanwhile), the file's size beside
// the catalogue's text, 200 queries of each way beside a plain scan of all the texts for the
// same words, and the update after a translation update of 50 songs.
// Usage: find_bench VM_DB
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench_folder.h"
#include "catalogue/vm_data.h"
#include "find/find_service.h"
#include "nodestore/compressed_stream.h"
#include "util/files.h"

namespace {

using TClock = std::chrono::steady_clock;

double Milliseconds(TClock::duration duration) {
  return std::chrono::duration<double, std::milli>(duration).count();
}

double ThreadCpuMilliseconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
}

double LoadAverage() {
  double load[1] = {0};
  return getloadavg(load, 1) == 1 ? load[0] : -1;
}

struct TQuery {
  std::string Text;
  TFindWay Way;
  std::vector<std::string> Words;  // what the plain scan looks for: folded words or bare ones
};

// The texts as a scan without an index would read them: every line folded as the index folds
// it, native script bare.
std::vector<std::string> ScanTexts(const std::vector<TFindSongTexts>& songs) {
  std::vector<std::string> texts;
  for (const TFindSongTexts& song : songs) {
    std::string text;
    for (const TFindLine& line : FindLines(song)) {
      const bool native = line.Field == TFindField::ffN || line.Field == TFindField::ffN2;
      for (const TFindToken& token : FindTokens(line.Text)) {
        const std::string word = line.Text.substr(token.Begin, token.End - token.Begin);
        text += FoldWord(native ? BareNative(word) : word);
        text += ' ';
      }
      text += '\n';
    }
    texts.push_back(std::move(text));
  }
  return texts;
}

// The songs whose text holds every word: the reference of a query, which without an index
// reads every text to rank what it finds.
int Scan(const std::vector<std::string>& texts, const std::vector<std::string>& words) {
  int found = 0;
  for (const std::string& text : texts) {
    bool all = true;
    for (const std::string& word : words) all = all && text.find(word) != std::string::npos;
    found += all ? 1 : 0;
  }
  return found;
}

std::vector<std::string> WordsOf(const std::string& line, bool native) {
  std::vector<std::string> words;
  for (const TFindToken& token : FindTokens(line)) {
    const std::string word = line.substr(token.Begin, token.End - token.Begin);
    words.push_back(FoldWord(native ? BareNative(word) : word));
  }
  return words;
}

// 200 queries of each way made from lines of random songs: a word, a phrase of two words,
// the first letters of four to six words of a Roman line, two words of a native line typed
// without their signs.
std::vector<TQuery> MakeQueries(const std::vector<TFindSongTexts>& songs) {
  std::mt19937 random(42);
  const auto pick = [&](int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(random);
  };
  std::vector<TQuery> queries;
  for (int kind = 0; kind < 4; ++kind) {
    int made = 0;
    while (made < 200) {
      const TFindSongTexts& song = songs[static_cast<std::size_t>(pick(0, songs.size() - 1))];
      const std::vector<TFindLine> lines = FindLines(song);
      const TFindLine& line = lines[static_cast<std::size_t>(pick(0, lines.size() - 1))];
      const bool native = line.Field == TFindField::ffN || line.Field == TFindField::ffN2;
      const bool roman = line.Field == TFindField::ffR || line.Field == TFindField::ffR2;
      const std::vector<std::string> words = WordsOf(line.Text, native);
      if (words.size() < 6) continue;
      const std::size_t at = static_cast<std::size_t>(pick(0, words.size() - 6));
      TQuery query;
      if (kind == 0 && !native) {
        query = {words[at], TFindWay::fwWords, {words[at]}};
      } else if (kind == 1 && !native) {
        query = {'"' + words[at] + ' ' + words[at + 1] + '"',
                 TFindWay::fwWords,
                 {words[at] + ' ' + words[at + 1]}};
      } else if (kind == 2 && roman) {
        const std::string initials = LineInitials(line.Text);
        const std::size_t length = static_cast<std::size_t>(pick(4, 6));
        const std::size_t blank = initials.find(' ');
        const std::size_t end = blank == std::string::npos ? initials.size() : blank;
        if (end < length) continue;
        std::string letters = initials.substr(0, length);
        for (char& c : letters) c = static_cast<char>(c - 'A' + 'a');
        query = {letters, TFindWay::fwAuto, {}};
        // The scan a first-letters query needs: the initials of every line.
        query.Words = {initials.substr(0, length)};
      } else if (kind == 3 && native) {
        query = {
            words[at] + ' ' + words[at + 1], TFindWay::fwNative, {words[at] + ' ' + words[at + 1]}};
      } else {
        continue;
      }
      queries.push_back(std::move(query));
      ++made;
    }
  }
  return queries;
}

// The songs with a Roman line whose initials hold the letters: the reference of a
// first-letters query, which without an index reads every line's first letters.
int ScanInitials(const std::vector<std::string>& texts, const std::string& initials) {
  int found = 0;
  for (const std::string& text : texts) {
    std::size_t start = 0;
    while (start < text.size()) {
      std::size_t end = text.find_first_of("\r\n", start);
      if (end == std::string::npos) end = text.size();
      if (LineInitials(std::string_view(text).substr(start, end - start)).find(initials) !=
          std::string::npos) {
        ++found;
        break;
      }
      start = end + 1;
    }
  }
  return found;
}

double Percentile(std::vector<double> values, double share) {
  std::sort(values.begin(), values.end());
  const auto at = static_cast<std::size_t>(share * static_cast<double>(values.size() - 1) + 0.5);
  return values[at];
}

const char* Met(bool met) {
  return met ? "(met)" : "(NOT met)";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: find_bench VM_DB\n");
    return 2;
  }
  try {
    TBenchFolder folder;
    const std::filesystem::path db = folder.Path() / "vm.db";
    std::filesystem::copy_file(argv[1], db);
    TVmData catalogue;
    if (!catalogue.Open(db).Ok()) throw std::runtime_error("the catalogue breaks off");
    std::string compressed;
    if (!LoadTextFile(db, compressed)) throw std::runtime_error("cannot read the catalogue");
    const double textBytes = static_cast<double>(DecompressText(compressed).size());
    std::vector<TFindSongTexts> songs;
    for (int i = 0; i < catalogue.SongCount(); ++i)
      if (TVmSong* song = catalogue.SongAt(i)) songs.push_back(CopyFindTexts(*song));
    std::printf("full-text index of %zu songs, %.1f MB of text; load average %.1f at the start\n",
                songs.size(), textBytes / 1e6, LoadAverage());

    // The build on this thread: its CPU time is the time on one core.
    const std::filesystem::path index = folder.Path() / kFindIndexFileName;
    const TFindSource source = TFindService::CatalogueSource(catalogue);
    const double cpuBefore = ThreadCpuMilliseconds();
    const auto start = TClock::now();
    const TFindBuildResult built = TFindIndex::Build(index, songs, source);
    const double buildClock = Milliseconds(TClock::now() - start);
    const double buildCpu = ThreadCpuMilliseconds() - cpuBefore;
    if (!built.Built) throw std::runtime_error(built.Reason);
    const double indexBytes = static_cast<double>(std::filesystem::file_size(index));

    // The build as the program runs it: a worker builds while this thread turns like the
    // window's event loop, polling every 10 ms; the longest turn is the window's worst stall.
    std::filesystem::remove(index);
    double longestTurn = 0;
    double longestTurnCpu = 0;
    double serviceClock = 0;
    {
      TFindService service(catalogue, index);
      const auto serviceStart = TClock::now();
      auto turnStart = TClock::now();
      double turnCpu = ThreadCpuMilliseconds();
      service.Prepare();
      while (true) {
        const bool ended = service.Poll();
        const auto now = TClock::now();
        longestTurn = std::max(longestTurn, Milliseconds(now - turnStart));
        longestTurnCpu = std::max(longestTurnCpu, ThreadCpuMilliseconds() - turnCpu);
        if (ended) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        turnStart = TClock::now();
        turnCpu = ThreadCpuMilliseconds();
      }
      serviceClock = Milliseconds(TClock::now() - serviceStart);
      if (!service.Ready()) throw std::runtime_error(service.BuildError());
    }

    TFindService service(catalogue, index);
    service.Prepare();
    if (!service.Ready()) throw std::runtime_error("the built index does not open");
    const std::vector<TQuery> queries = MakeQueries(songs);
    const std::vector<std::string> scanTexts = ScanTexts(songs);
    std::vector<std::string> romanTexts;
    for (const TFindSongTexts& song : songs)
      romanTexts.push_back(song.Title + "\n" +
                           (song.Texts[0].empty() ? song.Texts[1] : song.Texts[0]));
    constexpr int kLimit = 50;
    const char* const kWays[] = {"words", "phrase", "first letters", "native"};
    std::printf("\n%-32s %12s %12s\n", "measure", "figure", "reference");
    std::printf("%-32s %9.0f ms %12s   clock %.0f ms  limit 10 s %s\n", "build, CPU on one core",
                buildCpu, "", buildClock, Met(buildCpu <= 10000));
    std::printf("%-32s %9.1f MB %9.1f MB   %.2f x the catalogue's text  limit 1.0 x %s\n",
                "index file / catalogue's text", indexBytes / 1e6, textBytes / 1e6,
                indexBytes / textBytes, Met(indexBytes <= textBytes));
    std::printf("%-32s %9.1f ms %12s   CPU %.1f ms; build on the worker %.0f ms  limit 50 ms %s\n",
                "longest event-loop turn", longestTurn, "", longestTurnCpu, serviceClock,
                Met(longestTurn <= 50));
    for (int way = 0; way < 4; ++way) {
      std::vector<double> times;
      std::vector<double> cpuTimes;
      std::vector<double> scans;
      int hits = 0;
      for (int i = 0; i < 200; ++i) {
        const TQuery& query = queries[static_cast<std::size_t>(way * 200 + i)];
        auto at = TClock::now();
        const double cpu = ThreadCpuMilliseconds();
        const TFindAnswer answer = service.Find(query.Text, query.Way, kLimit);
        times.push_back(Milliseconds(TClock::now() - at));
        cpuTimes.push_back(ThreadCpuMilliseconds() - cpu);
        hits += answer.Hits.empty() ? 0 : 1;
        at = TClock::now();
        volatile int found =
            way == 2 ? ScanInitials(romanTexts, query.Words[0]) : Scan(scanTexts, query.Words);
        (void)found;
        scans.push_back(Milliseconds(TClock::now() - at));
      }
      const double median = Percentile(times, 0.5);
      const double p99 = Percentile(times, 0.99);
      const double scanMedian = Percentile(scans, 0.5);
      std::printf(
          "%-32s %9.2f ms %9.2f ms   p99 %.2f ms; %.3f x the scan; CPU median %.2f ms, p99 %.2f "
          "ms; %d/200 found  limits 5 ms, 20 ms, 0.05 x %s\n",
          (std::string(kWays[way]) + ", median / scan").c_str(), median, scanMedian, p99,
          median / scanMedian, Percentile(cpuTimes, 0.5), Percentile(cpuTimes, 0.99), hits,
          Met(median <= 5 && p99 <= 20 && median <= 0.05 * scanMedian));
    }

    // A translation update of 50 songs: their texts change and their record numbers rise;
    // the catalogue is saved as the update saves it, then the index is brought up to date.
    int top = catalogue.MaxRecordNumber();
    for (int i = 0; i < 50; ++i) {
      TVmSong* song = catalogue.SongAt(i * 97 % catalogue.SongCount());
      song->ChildByPath("r")->SetText("navina gana " + std::to_string(i) + "\r\n" +
                                      song->ChildText("r"));
      song->ChildByPath("rn")->SetText(std::to_string(++top));
    }
    catalogue.Save();
    const auto refreshStart = TClock::now();
    const int refreshed = service.Refresh();
    const double refresh = Milliseconds(TClock::now() - refreshStart);
    const auto rebuildStart = TClock::now();
    songs.clear();
    for (int i = 0; i < catalogue.SongCount(); ++i)
      if (TVmSong* song = catalogue.SongAt(i)) songs.push_back(CopyFindTexts(*song));
    (void)TFindIndex::Build(folder.Path() / "rebuilt.sqlite", songs, source);
    const double rebuild = Milliseconds(TClock::now() - rebuildStart);
    std::printf("%-32s %9.1f ms %9.0f ms   %d songs; %.3f x a rebuild  limit 200 ms %s\n",
                "update after 50 merged / rebuild", refresh, rebuild, refreshed, refresh / rebuild,
                Met(refresh <= 200 && refreshed == 50));
    std::printf("load average %.1f at the end\n", LoadAverage());
  } catch (const std::exception& error) {
    std::fprintf(stderr, "find_bench: %s\n", error.what());
    return 1;
  }
  return 0;
}
