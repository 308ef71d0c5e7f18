// vlmdb search, key, page, layout, setting, recordings, merge and gen: the song catalogue and
// the settings that show it. A failure throws with a message that the dispatcher prints as one
// line; no file is changed then.
#include <cstdint>
#include <iostream>
#include <stdexcept>

#include "catalogue/layout_editor.h"
#include "catalogue/search_keys.h"
#include "catalogue/song_page.h"
#include "catalogue/vm_data.h"
#include "catalogue/vm_media.h"
#include "commands.h"
#include "options.h"
#include "synthetic_catalogue.h"
#include "util/files.h"
#include "util/text_utils.h"

namespace {

// Names the options that Page accepts, so a change to its option lists belongs here too.
constexpr const char* kPageUsage = "DB NUMBER [--setup SETUP] [--header] [--media DIR]";
constexpr const char* kRecordingsUsage = "DB NUMBER [--media DIR]";
constexpr const char* kGenUsage = "OUT [--songs N] [--seed S]";

// Prints one row per song in the order the search returns them; no match prints nothing and still
// ends with kExitOk.
int Search(const std::vector<std::string>& args) {
  TVmData catalogue;
  OpenExisting(catalogue, args[0]);
  for (TVmSong* song : catalogue.Search(args[1])) std::cout << SongRowText(*song) << '\n';
  return kExitOk;
}

// Prints three lines: the phonetic key, the lower-cased text reduced to its letters, and the
// phonetic key without vowels. The second comes from the text itself, the third from the key.
int Key(const std::vector<std::string>& args) {
  const std::string key = PhoneticKey(Utf8ToUtf16(args[0]));
  std::cout << key << '\n' << LettersOnly(LowerCase(args[0])) << '\n' << StripVowels(key) << '\n';
  return kExitOk;
}

// Options and song number are checked before the catalogue is opened. Without --setup the renderer
// still gets a settings object, an empty one, and without --media the media root is the empty
// text.
int Page(const std::vector<std::string>& args) {
  const TOptions options(args, 2, {"--setup", "--media"}, {"--header"});
  const int number = SongNumber(args[1]);
  TVmData catalogue;
  OpenExisting(catalogue, args[0]);
  TCompressedXmlFile setup;
  if (const auto setupFile = options.Value("--setup")) OpenExisting(setup, *setupFile);
  catalogue.MediaRoot = options.Value("--media").value_or(std::string());
  TVmSong& song = SongOf(catalogue, number);
  std::cout << (options.Has("--header") ? RenderHeader(song, &setup) : RenderLyrics(song, &setup));
  return kExitOk;
}

// A missing settings file is no failure: the settings start empty and take the given name for the
// later save.
int Layout(const std::vector<std::string>& args) {
  TCompressedXmlFile setup("VlmSetup");
  if (FileExists(args[0])) {
    OpenExisting(setup, args[0]);
  } else {
    setup.FileName = args[0];
  }
  // Every argument is tried on a detached copy first, so that an unknown one changes no file.
  TXMLNode trial;
  trial.CopyFrom(setup);
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (!LayoutCommand(trial, args[i])) throw TUsageError("unknown layout argument: " + args[i]);
  }
  // The same arguments run in the same order as on the trial, where each was accepted, so the
  // results are not checked again.
  for (std::size_t i = 1; i < args.size(); ++i) LayoutCommand(setup, args[i]);
  setup.Save();
  return kExitOk;
}

// Writes one setting, such as the server address "url", into a settings file (made when
// missing), as the program would read it.
int Setting(const std::vector<std::string>& args) {
  TCompressedXmlFile setup("VlmSetup");
  if (FileExists(args[0])) {
    // Loading the present file first keeps its other settings in what is saved.
    OpenExisting(setup, args[0]);
  } else {
    setup.FileName = args[0];
  }
  setup.ChildByPath(args[1])->SetText(args[2]);
  setup.Save();
  return kExitOk;
}

// Prints one line per recording with its fields separated by tabs. A song without an "mm" list
// prints nothing and still succeeds.
int Recordings(const std::vector<std::string>& args) {
  const TOptions options(args, 2, {"--media"}, {});
  const int number = SongNumber(args[1]);
  TVmData catalogue;
  OpenExisting(catalogue, args[0]);
  catalogue.MediaRoot = options.Value("--media").value_or(std::string());
  TVmSong& song = SongOf(catalogue, number);
  TXMLNode* list = song.FindChild("mm");
  for (int i = 0; list != nullptr && i < list->Count(); ++i) {
    TVmMedia* recording = song.RecordingAt(i);
    // An entry of the list that yields no recording is passed over, and the rest are still
    // printed.
    if (recording == nullptr) continue;
    std::cout << recording->Tag.view() << '\t' << recording->SingerName() << '\t'
              << recording->LocalFileName(TMediaLayout::mlCurrent).string() << '\n';
  }
  return kExitOk;
}

// A missing DB starts as an empty catalogue under that name, while BATCH is opened without such a
// check. Only the number that MergeSongs returns is printed.
int Merge(const std::vector<std::string>& args) {
  TVmData catalogue;
  if (FileExists(args[0])) {
    OpenExisting(catalogue, args[0]);
  } else {
    catalogue.FileName = args[0];
  }
  TCompressedXmlFile batch;
  OpenExisting(batch, args[1]);
  std::cout << catalogue.MergeSongs(batch) << '\n';
  return kExitOk;
}

int Gen(const std::vector<std::string>& args) {
  const TOptions options(args, 1, {"--songs", "--seed"}, {});
  // The default goes through the same parser as a given value; without --songs the count is the
  // highest song number allowed.
  const auto songs =
      static_cast<int>(ParseNumber(options.Value("--songs").value_or(std::to_string(MaxSongNumber)),
                                   0, MaxSongNumber, "song count"));
  // The seed defaults to 1, so runs without --seed share one seed. The lower bound of 0 keeps the
  // later cast to an unsigned type from changing the value.
  const std::int64_t seed = ParseNumber(options.Value("--seed").value_or("1"), 0, kNoLimit, "seed");
  TVmData catalogue("vm");
  FillSyntheticCatalogue(catalogue, songs, static_cast<std::uint64_t>(seed));
  catalogue.FileName = args[0];
  catalogue.Save();
  return kExitOk;
}

}  // namespace

// The functions index their fixed arguments without checking the size, so a minimum here must not
// fall below what its function reads: Setting reads args[2] and needs 3. Commands without an upper
// limit go through the remaining arguments themselves, page, recordings and gen as options, layout
// as layout arguments.
std::vector<TCommand> CatalogueCommands() {
  constexpr std::size_t kAny = SIZE_MAX;
  return {
      {"search", "DB TEXT", 2, 2, Search, "Prints the songs of the catalogue that a search finds."},
      {"key", "TEXT", 1, 1, Key, "Prints the search keys made of the text."},
      {"page", kPageUsage, 2, kAny, Page, "Prints the page, or the header, of a song."},
      {"layout", "SETUP ARG...", 2, kAny, Layout,
       "Applies the layout editor's arguments to the settings file."},
      {"setting", "SETUP NAME VALUE", 3, 3, Setting, "Writes one setting into the settings file."},
      {"recordings", kRecordingsUsage, 2, kAny, Recordings,
       "Prints the recordings of a song: tag, singer and file."},
      {"merge", "DB BATCH", 2, 2, Merge,
       "Merges the songs of a node file into the catalogue and prints how many."},
      {"gen", kGenUsage, 1, kAny, Gen, "Writes a synthetic catalogue."},
  };
}
