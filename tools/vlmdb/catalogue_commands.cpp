#include "catalogue_commands.h"

#include <iostream>
#include <optional>
#include <stdexcept>

#include "catalogue/layout_editor.h"
#include "catalogue/search_keys.h"
#include "catalogue/song_page.h"
#include "catalogue/vm_data.h"
#include "playback/vm_media.h"
#include "synthetic_catalogue.h"
#include "util/app_utils.h"

namespace {

void Require(bool condition, const std::string& usage) {
  if (!condition) throw std::runtime_error("usage: vlmdb " + usage);
}

// Options after the fixed arguments: "--name value" pairs and "--name" flags.
class TOptions {
 public:
  TOptions(const std::vector<std::string>& args, std::size_t first,
           const std::vector<std::string>& withValue, const std::vector<std::string>& flags,
           const std::string& usage) {
    for (std::size_t i = first; i < args.size(); ++i) {
      const std::string& name = args[i];
      if (std::find(flags.begin(), flags.end(), name) != flags.end()) {
        m_flags.push_back(name);
      } else if (std::find(withValue.begin(), withValue.end(), name) != withValue.end()) {
        Require(i + 1 < args.size(), usage);
        m_values.emplace_back(name, args[++i]);
      } else {
        Require(false, usage);
      }
    }
  }

  bool Has(const std::string& name) const {
    return std::find(m_flags.begin(), m_flags.end(), name) != m_flags.end();
  }
  std::optional<std::string> Value(const std::string& name) const {
    for (const auto& [key, value] : m_values) {
      if (key == name) return value;
    }
    return std::nullopt;
  }

 private:
  std::vector<std::string> m_flags;
  std::vector<std::pair<std::string, std::string>> m_values;
};

// Opens a node file that must exist and must read without a parse error.
void OpenExisting(TXmlFile& file, const std::filesystem::path& path) {
  if (!FileExists(path)) throw std::runtime_error(path.string() + ": no such file");
  file.Open(path);
  if (!XmlParseError().empty()) throw std::runtime_error(path.string() + ": " + XmlParseError());
}

int ParseNumber(const std::string& text, int low, int high, const std::string& what) {
  int number = 0;
  if (!TryTextToInt(text, number) || number < low || number > high) {
    throw std::runtime_error("not a valid " + what + ": " + text);
  }
  return number;
}

TVmSong& SongOf(TVmData& catalogue, const std::string& number) {
  TVmSong* song = catalogue.FindSongByNumber(ParseNumber(number, 1, MaxSongNumber, "song number"));
  if (song == nullptr) throw std::runtime_error("no song " + number + " in the catalogue");
  return *song;
}

}  // namespace

int CmdSearch(const std::vector<std::string>& args) {
  Require(args.size() == 2, "search DB TEXT");
  TVmData catalogue;
  OpenExisting(catalogue, args[0]);
  for (TVmSong* song : catalogue.Search(args[1])) std::cout << SongRowText(*song) << '\n';
  return 0;
}

int CmdKey(const std::vector<std::string>& args) {
  Require(args.size() == 1, "key TEXT");
  const std::string key = PhoneticKey(Utf8ToUtf16(args[0]));
  std::cout << key << '\n' << LettersOnly(LowerCase(args[0])) << '\n' << StripVowels(key) << '\n';
  return 0;
}

int CmdPage(const std::vector<std::string>& args) {
  const std::string usage = "page DB NUMBER [--setup SETUP] [--header] [--media DIR]";
  Require(args.size() >= 2, usage);
  const TOptions options(args, 2, {"--setup", "--media"}, {"--header"}, usage);
  TVmData catalogue;
  OpenExisting(catalogue, args[0]);
  TCompressedXmlFile setup;
  if (const auto setupFile = options.Value("--setup")) OpenExisting(setup, *setupFile);
  catalogue.MediaRoot = options.Value("--media").value_or(std::string());
  TVmSong& song = SongOf(catalogue, args[1]);
  std::cout << (options.Has("--header") ? RenderHeader(song, &setup) : RenderLyrics(song, &setup));
  return 0;
}

int CmdLayout(const std::vector<std::string>& args) {
  Require(args.size() >= 2, "layout SETUP ARG...");
  TCompressedXmlFile setup;
  if (FileExists(args[0])) {
    OpenExisting(setup, args[0]);
  } else {
    setup.FileName = args[0];
  }
  // Every argument is tried on a detached copy first, so that an unknown one changes no file.
  TXMLNode trial;
  trial.CopyFrom(setup);
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (!LayoutCommand(trial, args[i]))
      throw std::runtime_error("unknown layout argument: " + args[i]);
  }
  for (std::size_t i = 1; i < args.size(); ++i) LayoutCommand(setup, args[i]);
  setup.Save();
  return 0;
}

int CmdRecordings(const std::vector<std::string>& args) {
  const std::string usage = "recordings DB NUMBER [--media DIR]";
  Require(args.size() >= 2, usage);
  const TOptions options(args, 2, {"--media"}, {}, usage);
  TVmData catalogue;
  OpenExisting(catalogue, args[0]);
  catalogue.MediaRoot = options.Value("--media").value_or(std::string());
  TVmSong& song = SongOf(catalogue, args[1]);
  TXMLNode* list = song.FindChild("mm");
  for (int i = 0; list != nullptr && i < list->Count(); ++i) {
    TVmMedia* recording = song.RecordingAt(i);
    if (recording == nullptr) continue;
    std::cout << recording->Tag << '\t' << recording->SingerName() << '\t'
              << recording->LocalFileName(TMediaLayout::mlCurrent).string() << '\n';
  }
  return 0;
}

int CmdMerge(const std::vector<std::string>& args) {
  Require(args.size() == 2, "merge DB BATCH");
  TVmData catalogue;
  if (FileExists(args[0])) {
    OpenExisting(catalogue, args[0]);
  } else {
    catalogue.FileName = args[0];
  }
  TCompressedXmlFile batch;
  OpenExisting(batch, args[1]);
  std::cout << catalogue.MergeSongs(batch) << '\n';
  return 0;
}

int CmdGen(const std::vector<std::string>& args) {
  const std::string usage = "gen OUT [--songs N] [--seed S]";
  Require(!args.empty(), usage);
  const TOptions options(args, 1, {"--songs", "--seed"}, {}, usage);
  const int songs = ParseNumber(options.Value("--songs").value_or(std::to_string(MaxSongNumber)), 0,
                                MaxSongNumber, "song count");
  const std::int64_t seed = TextToInt64(options.Value("--seed").value_or("1"), -1);
  if (seed < 0) throw std::runtime_error("not a valid seed: " + options.Value("--seed").value());
  TVmData catalogue("vm");
  FillSyntheticCatalogue(catalogue, songs, static_cast<std::uint64_t>(seed));
  catalogue.FileName = args[0];
  catalogue.Save();
  return 0;
}
