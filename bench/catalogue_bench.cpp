// Benchmarks of the catalogue on the synthetic full-size vm.db, each beside the reference it is
// judged against, measured in the same run. Usage: catalogue_bench VM_DB [benchmark flags].
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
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

std::string ReadBytes(const std::filesystem::path& path) {
  std::string bytes;
  if (!LoadTextFile(path, bytes)) throw std::runtime_error("cannot read " + path.string());
  return bytes;
}

// The catalogue, loaded once for the benchmarks that do not measure the load.
TVmData& Catalogue() {
  static TVmData catalogue;
  if (catalogue.FileName.empty()) catalogue.Open(g_catalogueFile);
  return catalogue;
}

void BM_OpenCatalogue(benchmark::State& state) {
  for (auto _ : state) {
    auto catalogue = std::make_unique<TVmData>();
    catalogue->Open(g_catalogueFile);
    benchmark::DoNotOptimize(catalogue->SongCount());
    state.PauseTiming();  // freeing the tree is not part of opening it
    catalogue.reset();
    state.ResumeTiming();
  }
}

// Reference: reading the file and inflating it with zlib in 64 KiB blocks, nothing else.
void BM_InflateOnly(benchmark::State& state) {
  for (auto _ : state) {
    const std::string compressed = ReadBytes(g_catalogueFile);
    z_stream stream{};
    inflateInit(&stream);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
    stream.avail_in = static_cast<uInt>(compressed.size());
    std::string text;
    int result = Z_OK;
    while (result == Z_OK) {
      const std::size_t used = text.size();
      text.resize(used + 65536);
      stream.next_out = reinterpret_cast<Bytef*>(text.data() + used);
      stream.avail_out = 65536;
      result = inflate(&stream, Z_NO_FLUSH);
      text.resize(used + 65536 - stream.avail_out);
    }
    inflateEnd(&stream);
    if (result != Z_STREAM_END) state.SkipWithError("inflate failed");
    benchmark::DoNotOptimize(text.data());
  }
}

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

std::filesystem::path ScratchFile(const char* name) {
  return std::filesystem::temp_directory_path() / name;
}

void BM_Save(benchmark::State& state) {
  TVmData& catalogue = Catalogue();
  const std::filesystem::path original = catalogue.FileName;
  catalogue.FileName = ScratchFile("vlm_bench_save.db");
  for (auto _ : state) catalogue.Save();
  std::filesystem::remove(catalogue.FileName);
  catalogue.FileName = original;
}

// Reference: zlib level-1 compression of the same text into a new buffer, and the write of the
// result made durable (fsync), as every save of the program is.
void BM_CompressAndWrite(benchmark::State& state) {
  const std::string text = Catalogue().AsText("\t");
  const std::filesystem::path file = ScratchFile("vlm_bench_reference.db");
  for (auto _ : state) {
    uLongf size = compressBound(static_cast<uLong>(text.size()));
    std::string compressed(size, '\0');
    compress2(reinterpret_cast<Bytef*>(compressed.data()), &size,
              reinterpret_cast<const Bytef*>(text.data()), static_cast<uLong>(text.size()), 1);
    std::FILE* out = std::fopen(file.c_str(), "wb");
    std::fwrite(compressed.data(), 1, size, out);
    std::fflush(out);
    fsync(fileno(out));
    std::fclose(out);
  }
  std::filesystem::remove(file);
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

BENCHMARK(BM_OpenCatalogue)->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(BM_InflateOnly)->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(BM_FirstSearch)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_LaterSearchWorstCase)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemmemScan)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Save)->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(BM_CompressAndWrite)->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(BM_RenderLargestPage)->Unit(benchmark::kMillisecond);

// Passes the runs on to the console and keeps each one's time for the summary.
class TCollectingReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Iteration) Times[run.benchmark_name()] = run.GetAdjustedCPUTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double>
      Times;  // CPU milliseconds: steadier than wall time on a busy machine
};

void PrintSummary(const std::map<std::string, double>& times) {
  // By the function's name; the run's name may carry arguments after a "/".
  const auto time = [&](const std::string& function) {
    for (const auto& [name, ms] : times) {
      if (name == function || name.rfind(function + "/", 0) == 0) return ms;
    }
    return -1.0;
  };
  std::printf("\n%-26s %12s %12s %8s  %s\n", "target (CPU time)", "measured ms", "reference ms",
              "ratio", "limit");
  const auto relative = [&](const char* label, const std::string& name, const std::string& ref,
                            double limit) {
    if (time(name) < 0 || time(ref) < 0) return;
    const double ratio = time(name) / time(ref);
    std::printf("%-26s %12.3f %12.3f %8.2f  %.1f x %s\n", label, time(name), time(ref), ratio,
                limit, ratio <= limit ? "(met)" : "(MISSED)");
  };
  const auto absolute = [&](const char* label, const std::string& name, double limit) {
    if (time(name) < 0) return;
    std::printf("%-26s %12.3f %12s %8s  %.0f ms %s\n", label, time(name), "-", "-", limit,
                time(name) <= limit ? "(met)" : "(MISSED)");
  };
  relative("open vm.db / inflate", "BM_OpenCatalogue", "BM_InflateOnly", 1.3);
  absolute("first search", "BM_FirstSearch", 60);
  relative("later search / memmem", "BM_LaterSearchWorstCase", "BM_MemmemScan", 2.0);
  relative("save / compress+write", "BM_Save", "BM_CompressAndWrite", 1.2);
  absolute("largest page", "BM_RenderLargestPage", 2);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (argc != 2) {
    std::cerr << "usage: catalogue_bench VM_DB [benchmark flags]\n";
    return 1;
  }
  g_catalogueFile = argv[1];
  TCollectingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  PrintSummary(reporter.Times);
  return 0;
}
