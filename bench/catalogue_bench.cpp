// Benchmarks of the catalogue on the synthetic full-size vm.db, each beside the reference it is
// judged against, measured in the same run. Usage: catalogue_bench VM_DB [benchmark flags].
#include <benchmark/benchmark.h>
#include <isa-l/igzip_lib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>

#include "catalogue/search_keys.h"
#include "catalogue/song_page.h"
#include "catalogue/vm_data.h"
#include "nodestore/xml_file.h"
#include "util/files.h"

namespace {

std::filesystem::path g_catalogueFile;

// A text of common letters that no song holds in any of its keys.
const std::string kAbsentText = "sarana mukunda gopala";

// Timed runs of each of the search and page benchmarks, shuffled among those of the others so
// that a measurement and its reference meet the same load; the summary takes the fastest, the one
// least disturbed by other work on the machine.
constexpr int kRepetitions = 10;

std::string ReadBytes(const std::filesystem::path& path) {
  std::string bytes;
  if (!LoadTextFile(path, bytes)) throw std::runtime_error("cannot read " + path.string());
  return bytes;
}

// Reads the whole file into a buffer of its size.
void ReadInto(const std::filesystem::path& path, std::string& bytes) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) throw std::runtime_error("cannot open " + path.string());
  const std::size_t got = std::fread(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
  if (got != bytes.size()) throw std::runtime_error("cannot read " + path.string());
}

// The catalogue's text, as the file holds it.
const std::string& CatalogueText() {
  static const std::string text = DecompressText(ReadBytes(g_catalogueFile));
  return text;
}

// The catalogue, loaded once for the benchmarks that do not measure the load.
TVmData& Catalogue() {
  static TVmData catalogue;
  if (catalogue.FileName.empty() && !catalogue.Open(g_catalogueFile).Ok())
    throw std::runtime_error("the catalogue breaks off: " + g_catalogueFile.string());
  return catalogue;
}

std::filesystem::path ScratchFile(const char* name) {
  return std::filesystem::temp_directory_path() / name;
}

// ---- open and save, each timed interleaved with its reference ----

// A time by the clock and by the process's CPU time, in milliseconds.
struct TTimes {
  double Wall = -1;
  double Cpu = -1;
};

double Median(std::vector<double> times) {
  std::sort(times.begin(), times.end());
  const std::size_t middle = times.size() / 2;
  return times.size() % 2 ? times[middle] : (times[middle - 1] + times[middle]) / 2;
}

// Opening inflates on one core while it parses on the other, so it is timed by the clock.
void OpenOnce() {
  auto catalogue = std::make_unique<TVmData>();
  if (!catalogue->Open(g_catalogueFile).Ok()) throw std::runtime_error("the catalogue breaks off");
  benchmark::DoNotOptimize(catalogue->SongCount());
}

// Reference: reading the file and inflating it with ISA-L into a buffer of the text's size,
// nothing else; both buffers are made before the clock starts.
class TIsalInflate {
 public:
  TIsalInflate()
      : m_compressed(static_cast<std::size_t>(std::filesystem::file_size(g_catalogueFile)), '\0'),
        m_text(CatalogueText().size(), '\0') {}
  void operator()() {
    ReadInto(g_catalogueFile, m_compressed);
    inflate_state inflater;
    isal_inflate_init(&inflater);
    inflater.crc_flag = ISAL_ZLIB;
    inflater.next_in = reinterpret_cast<std::uint8_t*>(m_compressed.data());
    inflater.avail_in = static_cast<std::uint32_t>(m_compressed.size());
    inflater.next_out = reinterpret_cast<std::uint8_t*>(m_text.data());
    inflater.avail_out = static_cast<std::uint32_t>(m_text.size());
    if (isal_inflate(&inflater) != ISAL_DECOMP_OK || inflater.block_state != ISAL_BLOCK_FINISH)
      throw std::runtime_error("inflate failed");
    benchmark::DoNotOptimize(m_text.data());
  }

 private:
  std::string m_compressed;
  std::string m_text;
};

// The parse alone, from the text in memory: its share of the open beside the inflate's.
class TParseText {
 public:
  TParseText() : m_stream(CatalogueText()) {}
  void operator()() {
    auto catalogue = std::make_unique<TVmData>();
    m_stream.SetPosition(0);
    if (!catalogue->LoadFromStream(m_stream).Ok())
      throw std::runtime_error("the catalogue breaks off");
    benchmark::DoNotOptimize(catalogue->SongCount());
  }

 private:
  TMemoryStream m_stream;
};

// Saves the loaded catalogue to a scratch file, as every save of the program writes.
class TSave {
 public:
  TSave() : m_catalogue(Catalogue()), m_original(m_catalogue.FileName) {
    m_catalogue.FileName = ScratchFile("vlm_bench_save.db");
  }
  ~TSave() {
    std::filesystem::remove(m_catalogue.FileName);
    m_catalogue.FileName = m_original;
  }
  void operator()() { m_catalogue.Save(); }

 private:
  TVmData& m_catalogue;
  std::filesystem::path m_original;
};

// Reference: ISA-L level-1 compression with the zlib wrapper of the same text, whole, into a
// buffer made beforehand, and the write of the result made durable (fsync), as every save of the
// program is.
class TIsalDeflateAndWrite {
 public:
  TIsalDeflateAndWrite()
      : m_text(Catalogue().AsText("\t")),
        m_compressed(m_text.size() + m_text.size() / 8 + (1 << 20), '\0'),
        m_levelBuffer(std::make_unique<std::uint8_t[]>(ISAL_DEF_LVL1_DEFAULT)),
        m_file(ScratchFile("vlm_bench_reference.db")) {}
  ~TIsalDeflateAndWrite() { std::filesystem::remove(m_file); }
  void operator()() {
    isal_zstream deflater;
    isal_deflate_init(&deflater);
    deflater.level = 1;
    deflater.level_buf = m_levelBuffer.get();
    deflater.level_buf_size = ISAL_DEF_LVL1_DEFAULT;
    deflater.gzip_flag = IGZIP_ZLIB;
    deflater.end_of_stream = 1;
    deflater.next_in = reinterpret_cast<std::uint8_t*>(m_text.data());
    deflater.avail_in = static_cast<std::uint32_t>(m_text.size());
    deflater.next_out = reinterpret_cast<std::uint8_t*>(m_compressed.data());
    deflater.avail_out = static_cast<std::uint32_t>(m_compressed.size());
    if (isal_deflate(&deflater) != COMP_OK || deflater.internal_state.state != ZSTATE_END)
      throw std::runtime_error("deflate failed");
    std::FILE* out = std::fopen(m_file.c_str(), "wb");
    if (!out) throw std::runtime_error("cannot write " + m_file.string());
    std::fwrite(m_compressed.data(), 1, deflater.total_out, out);
    std::fflush(out);
    fsync(fileno(out));
    std::fclose(out);
  }

 private:
  std::string m_text;
  std::string m_compressed;
  std::unique_ptr<std::uint8_t[]> m_levelBuffer;
  std::filesystem::path m_file;
};

// The median clock and process CPU time of a step and of its reference, in milliseconds, timed
// in alternating rounds of the same process (which goes first alternates too), so that both meet
// the same load and the same state of the caches and the heap.
struct TPair {
  TTimes Measured;
  TTimes Reference;
};

constexpr int kInterleavedRounds = 21;

template <typename TMeasured, typename TReference>
TPair TimeInterleaved(TMeasured&& measured, TReference&& reference) {
  const auto cpuNow = [] {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
  };
  const auto timeOne = [&](auto& step, std::vector<double>& wall, std::vector<double>& cpu) {
    const double cpuStart = cpuNow();
    const auto start = std::chrono::steady_clock::now();
    step();
    wall.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count());
    cpu.push_back(cpuNow() - cpuStart);
  };
  measured();  // one of each first, to warm the caches and the heap
  reference();
  std::vector<double> wall[2], cpu[2];
  for (int round = 0; round < kInterleavedRounds; ++round) {
    if (round % 2 == 0) {
      timeOne(measured, wall[0], cpu[0]);
      timeOne(reference, wall[1], cpu[1]);
    } else {
      timeOne(reference, wall[1], cpu[1]);
      timeOne(measured, wall[0], cpu[0]);
    }
  }
  return {{Median(wall[0]), Median(cpu[0])}, {Median(wall[1]), Median(cpu[1])}};
}

// ---- search and page ----

void ClearAllKeys(TVmData& catalogue) {
  for (int i = 0; i < catalogue.SongCount(); ++i) {
    if (TVmSong* song = catalogue.SongAt(i)) song->ClearSearchKeys();
  }
}

void BM_FirstSearch(benchmark::State& state) {
  TVmData& catalogue = Catalogue();
  for (auto _ : state) {
    state.PauseTiming();
    ClearAllKeys(catalogue);
    state.ResumeTiming();
    benchmark::DoNotOptimize(catalogue.Search("khela").size());
  }
}

void BM_LaterSearchWorstCase(benchmark::State& state) {
  TVmData& catalogue = Catalogue();
  if (!catalogue.Search(kAbsentText).empty()) state.SkipWithError("the absent text was found");
  for (auto _ : state) benchmark::DoNotOptimize(catalogue.Search(kAbsentText).size());
}

// Reference: memmem of the same needles over the same keys, held in plain vectors.
void BM_MemmemScan(benchmark::State& state) {
  TVmData& catalogue = Catalogue();
  catalogue.Search(kAbsentText);
  std::vector<const TVmSong*> songs;
  for (int i = 0; i < catalogue.SongCount(); ++i) songs.push_back(catalogue.SongAt(i));
  const std::string letters = LowerLettersOnly(kAbsentText);
  const std::string key = PhoneticKeyUtf8(kAbsentText);
  const std::string consonants = StripVowels(key);
  for (auto _ : state) {
    int found = 0;
    for (const TVmSong* song : songs) {
      found +=
          memmem(song->RomanKey.data(), song->RomanKey.size(), key.data(), key.size()) != nullptr;
      found += memmem(song->EnglishKey.data(), song->EnglishKey.size(), letters.data(),
                      letters.size()) != nullptr;
    }
    for (const TVmSong* song : songs) {
      found += memmem(song->ConsonantKey.data(), song->ConsonantKey.size(), consonants.data(),
                      consonants.size()) != nullptr;
    }
    benchmark::DoNotOptimize(found);
  }
}

void BM_RenderLargestPage(benchmark::State& state) {
  TVmData& catalogue = Catalogue();
  TVmSong* largest = nullptr;
  std::size_t largestSize = 0;
  for (int i = 0; i < catalogue.SongCount(); ++i) {
    TVmSong* song = catalogue.SongAt(i);
    std::size_t size = 0;
    for (const char* tag : {"r", "n", "e", "o"}) size += song->ChildText(tag).size();
    if (size > largestSize) {
      largest = song;
      largestSize = size;
    }
  }
  // Every field shown and the editor open: the most a page can hold.
  auto settings = TXMLNode::CreateFromText(
      "<VlmSetup><layout_h>rneo-</layout_h><ShowLayout>1</ShowLayout></VlmSetup>");
  for (auto _ : state) {
    benchmark::DoNotOptimize(RenderHeader(*largest, settings.get()).size());
    benchmark::DoNotOptimize(RenderLyrics(*largest, settings.get()).size());
  }
  state.counters["page_bytes"] = static_cast<double>(largestSize);
}

double Fastest(const std::vector<double>& times) {
  return *std::min_element(times.begin(), times.end());
}

// Every benchmark is repeated and timed both by the clock and by the CPU time of the whole
// process (the open's worker included); the summary takes the fastest run of each. The clock
// is what the targets judge: the open uses a second core and the save waits for the disk.
void Repeated(benchmark::internal::Benchmark* benchmark) {
  benchmark->Unit(benchmark::kMillisecond)
      ->UseRealTime()
      ->MeasureProcessCPUTime()
      ->Repetitions(kRepetitions)
      ->ComputeStatistics("min", Fastest);
}

BENCHMARK(BM_FirstSearch)->Apply(Repeated)->Iterations(5);
BENCHMARK(BM_LaterSearchWorstCase)->Apply(Repeated);
BENCHMARK(BM_MemmemScan)->Apply(Repeated);
BENCHMARK(BM_RenderLargestPage)->Apply(Repeated);

// Passes the runs on to the console and keeps each benchmark's fastest times for the summary.
class TCollectingReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "min")
        Times[run.run_name.function_name] = {run.GetAdjustedRealTime(), run.GetAdjustedCPUTime()};
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, TTimes> Times;
};

// What the catalogue's open costs a process that did nothing else before: the highest resident
// memory in bytes, and the clock time of the open in milliseconds, all its memory new to the
// process as at the program's start. Measured in a child made before the benchmarks grow this
// process; -1 for what could not be measured.
struct TFreshOpen {
  std::int64_t PeakBytes = -1;
  double Milliseconds = -1;
};

TFreshOpen OpenInFreshProcess() {
  int channel[2];
  if (pipe(channel) != 0) return {};
  const pid_t child = fork();
  if (child == 0) {
    close(channel[0]);
    TFreshOpen measured;
    try {
      TVmData catalogue;
      const auto start = std::chrono::steady_clock::now();
      if (!catalogue.Open(g_catalogueFile).Ok())
        throw std::runtime_error("the catalogue breaks off");
      measured.Milliseconds =
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
              .count();
      std::ifstream status("/proc/self/status");
      for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmHWM:")) measured.PeakBytes = std::stoll(line.substr(6)) * 1024;
      }
    } catch (const std::exception&) {
      measured = {};
    }
    (void)!write(channel[1], &measured, sizeof measured);
    _exit(0);
  }
  close(channel[1]);
  TFreshOpen measured;
  if (child < 0 || read(channel[0], &measured, sizeof measured) != sizeof measured) measured = {};
  close(channel[0]);
  if (child > 0) waitpid(child, nullptr, 0);
  return measured;
}

// The open, the save and the parse, each with its reference, timed interleaved.
struct TInterleaved {
  TPair Open;
  TPair Save;
  TPair Parse;
};

TInterleaved TimeOpenAndSave() {
  TIsalInflate inflate;
  TInterleaved times;
  times.Open = TimeInterleaved(OpenOnce, inflate);
  times.Parse = TimeInterleaved(TParseText(), inflate);
  times.Save = TimeInterleaved(TSave(), TIsalDeflateAndWrite());
  return times;
}

void PrintSummary(const std::map<std::string, TTimes>& times, const TInterleaved& interleaved,
                  const TFreshOpen& fresh) {
  const auto time = [&](const std::string& function) {
    const auto found = times.find(function);
    return found == times.end() ? TTimes() : found->second;
  };
  double load[1] = {-1};
  getloadavg(load, 1);
  std::printf(
      "\nThe open, the save and the parse: medians of %d rounds, each timed alternately with its\n"
      "reference in this process; the rest: fastest of %d runs. Load average %.1f. The clock\n"
      "decides; the CPU time of the whole process is shown beside it.\n",
      kInterleavedRounds, kRepetitions, load[0]);
  std::printf("%-28s %10s %10s %6s   %10s %10s %6s   %s\n", "target", "clock", "reference", "ratio",
              "cpu", "reference", "ratio", "limit");
  const auto compared = [&](const char* label, const TTimes& measured, const TTimes& reference,
                            double limit) {
    if (measured.Wall < 0 || reference.Wall < 0) return;
    const double ratio = measured.Wall / reference.Wall;
    std::printf("%-28s %7.1f ms %7.1f ms %6.2f   %7.1f ms %7.1f ms %6.2f   %.2f x %s\n", label,
                measured.Wall, reference.Wall, ratio, measured.Cpu, reference.Cpu,
                measured.Cpu / reference.Cpu, limit, ratio <= limit ? "(met)" : "(MISSED)");
  };
  const auto absolute = [&](const char* label, const std::string& name, double limit) {
    const TTimes measured = time(name);
    if (measured.Wall < 0) return;
    std::printf("%-28s %7.1f ms %10s %6s   %7.1f ms %10s %6s   %.0f ms %s\n", label, measured.Wall,
                "-", "-", measured.Cpu, "-", "-", limit,
                measured.Wall <= limit ? "(met)" : "(MISSED)");
  };
  const auto relative = [&](const char* label, const std::string& name, const std::string& ref,
                            double limit) { compared(label, time(name), time(ref), limit); };
  compared("open vm.db / ISA-L inflate", interleaved.Open.Measured, interleaved.Open.Reference,
           1.1);
  compared("save / ISA-L deflate+write", interleaved.Save.Measured, interleaved.Save.Reference,
           1.15);
  if (fresh.PeakBytes > 0) {
    constexpr double kPeakLimit = 1.4;
    const double peak = static_cast<double>(fresh.PeakBytes) / 1e6;
    const double text = static_cast<double>(CatalogueText().size()) / 1e6;
    std::printf("%-28s %7.1f MB %7.1f MB %6.2f   %10s %10s %6s   %.2f x %s\n",
                "peak memory / text size", peak, text, peak / text, "", "", "", kPeakLimit,
                peak / text <= kPeakLimit ? "(met)" : "(MISSED)");
  }
  absolute("first search", "BM_FirstSearch", 30);
  relative("later search / memmem", "BM_LaterSearchWorstCase", "BM_MemmemScan", 1.5);
  absolute("largest page", "BM_RenderLargestPage", 2);
  const TTimes warmOpen = interleaved.Open.Measured;
  if (fresh.Milliseconds >= 0 && warmOpen.Wall >= 0) {
    std::printf("%-28s %7.1f ms %7.1f ms %6.2f   %47s\n", "open in a fresh process / warm",
                fresh.Milliseconds, warmOpen.Wall, fresh.Milliseconds / warmOpen.Wall,
                "(memory new to the process, as at start)");
  }
  const TTimes parse = interleaved.Parse.Measured;
  const TTimes inflate = interleaved.Parse.Reference;
  if (parse.Wall >= 0 && inflate.Wall >= 0) {
    std::printf(
        "%-28s %7.1f ms %7.1f ms %6.2f   %7.1f ms %7.1f ms %6.2f   (share beside the inflate)\n",
        "parse alone / inflate alone", parse.Wall, inflate.Wall, parse.Wall / inflate.Wall,
        parse.Cpu, inflate.Cpu, parse.Cpu / inflate.Cpu);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> arguments(argv, argv + argc);
  std::string interleaving = "--benchmark_enable_random_interleaving=true";
  arguments.insert(arguments.begin() + 1, interleaving.data());
  argc = static_cast<int>(arguments.size());
  argv = arguments.data();
  benchmark::Initialize(&argc, argv);
  if (argc != 2) {
    std::cerr << "usage: catalogue_bench VM_DB [benchmark flags]\n";
    return 1;
  }
  g_catalogueFile = argv[1];
  const TFreshOpen fresh = OpenInFreshProcess();
  const TInterleaved interleaved = TimeOpenAndSave();
  TCollectingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  PrintSummary(reporter.Times, interleaved, fresh);
  return 0;
}
