// vlmdb playlist: the playlists of a settings file over the code of the playlist pane, saved
// by the save the program uses once the verb has done its work.
#include <iostream>
#include <optional>
#include <stdexcept>

#include "catalogue/song_page.h"
#include "catalogue/vm_data.h"
#include "catalogue/vm_media.h"
#include "catalogue/vm_song.h"
#include "commands.h"
#include "controller/vm_setup.h"
#include "options.h"
#include "playlists/playlist_files.h"
#include "playlists/vm_playlists.h"
#include "util/codecs.h"
#include "util/files.h"
#include "util/text_utils.h"

namespace {

constexpr const char* kPlaylistUsage =
    "SETUP DB --media DIR show [N]\n"
    "  vlmdb playlist SETUP DB --media DIR new TITLE\n"
    "  vlmdb playlist SETUP DB --media DIR add N SONG [K]\n"
    "  vlmdb playlist SETUP DB --media DIR remove N I\n"
    "  vlmdb playlist SETUP DB --media DIR export N FILE\n"
    "  vlmdb playlist SETUP DB --media DIR import FILE";
constexpr int kAnyCount = 1000000;

// The settings file of one command: the saves that the playlists ask for are held until the
// verb has done its work, so that a verb that fails leaves the file as it was, and a missing
// one unmade.
class TCommandSetup : public TVmSetup {
 public:
  void SavePlaylists() override { m_changed = true; }
  // Saves the file when anything asked for a save since the last one.
  void SaveChanges() {
    if (m_changed) Save();
    m_changed = false;
  }

 private:
  bool m_changed = false;
};

// What the arguments ask for, checked before any file is read.
struct TPlaylistJob {
  std::string Setup;
  std::string Catalogue;
  std::string Media;
  std::string Verb;
  std::vector<std::string> Operands;
  std::vector<int> Numbers;  // the operands that are numbers, in order
};

TPlaylistJob ReadPlaylistArguments(const std::vector<std::string>& args) {
  TPlaylistJob job;
  std::vector<std::string> positional;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--media") {
      if (i + 1 == args.size()) throw TUsageError("--media needs a value");
      job.Media = args[++i];
    } else if (args[i].starts_with("--")) {
      throw TUsageError("unknown option " + args[i]);
    } else {
      positional.push_back(args[i]);
    }
  }
  if (job.Media.empty()) throw TUsageError("--media is needed");
  if (positional.size() < 3)
    throw TUsageError("a settings file, a catalogue and a verb are needed");
  job.Setup = positional[0];
  job.Catalogue = positional[1];
  job.Verb = positional[2];
  job.Operands.assign(positional.begin() + 3, positional.end());
  const std::size_t count = job.Operands.size();
  const auto needs = [&](std::size_t low, std::size_t high) {
    if (count < low || count > high) throw TUsageError("wrong number of arguments to " + job.Verb);
  };
  const auto number = [&](std::size_t index, int high, const std::string& what) {
    job.Numbers.push_back(static_cast<int>(ParseNumber(job.Operands[index], 1, high, what)));
  };
  const auto playlistFile = [&](std::size_t index) {
    if (!PlaylistFormatOf(job.Operands[index]))
      throw TUsageError("not a playlist file name (.m3u8, .m3u or .xspf): " + job.Operands[index]);
  };
  if (job.Verb == "show") {
    needs(0, 1);
    if (count == 1) number(0, kAnyCount, "playlist number");
  } else if (job.Verb == "new") {
    needs(1, 1);
    if (Trim(job.Operands[0]).empty()) throw TUsageError("the title is empty");
  } else if (job.Verb == "add") {
    needs(2, 3);
    number(0, kAnyCount, "playlist number");
    number(1, MaxSongNumber, "song number");
    if (count == 3) {
      number(2, kAnyCount, "recording number");
    } else {
      job.Numbers.push_back(1);
    }
  } else if (job.Verb == "remove") {
    needs(2, 2);
    number(0, kAnyCount, "playlist number");
    number(1, kAnyCount, "entry number");
  } else if (job.Verb == "export") {
    needs(2, 2);
    number(0, kAnyCount, "playlist number");
    playlistFile(1);
  } else if (job.Verb == "import") {
    needs(1, 1);
    playlistFile(0);
  } else {
    throw TUsageError("unknown verb " + job.Verb);
  }
  return job;
}

// Playlist N of the settings, counted from 1.
TVmPlaylist& PlaylistNumber(TVmPlaylists& playlists, int number) {
  const std::vector<TVmPlaylist*> all = playlists.Playlists();
  if (number > static_cast<int>(all.size())) {
    throw std::runtime_error("no playlist " + std::to_string(number) + "; there are " +
                             std::to_string(all.size()));
  }
  return *all[static_cast<std::size_t>(number - 1)];
}

int NumberOf(TVmPlaylists& playlists, const TVmPlaylist* playlist) {
  const std::vector<TVmPlaylist*> all = playlists.Playlists();
  for (std::size_t i = 0; i < all.size(); ++i)
    if (all[i] == playlist) return static_cast<int>(i) + 1;
  return 0;
}

int Show(TCommandSetup& setup, TVmPlaylists& playlists, const TPlaylistJob& job) {
  TVmPlaylist* open = job.Numbers.empty() ? nullptr : &PlaylistNumber(playlists, job.Numbers[0]);
  // Entries are relinked (and saved) before the page is chosen, so that the save of a
  // relinked entry never stores the page shown here as the open one.
  for (TVmPlaylist* playlist : playlists.Playlists()) playlist->EntryRecordings();
  setup.SaveChanges();
  playlists.SetOpenPlaylist(open);
  std::vector<std::string> lines;
  playlists.RenderPlaylistPane(TPlaylistPlay{}, lines);
  std::cout << JoinLines(lines) << '\n';
  return kExitOk;
}

int Add(TVmData& catalogue, TVmPlaylists& playlists, const TPlaylistJob& job) {
  TVmPlaylist& playlist = PlaylistNumber(playlists, job.Numbers[0]);
  TVmSong& song = SongOf(catalogue, job.Numbers[1]);
  const int index = job.Numbers[2];
  TVmMedia* recording = song.RecordingAt(index - 1);
  if (recording == nullptr) {
    throw std::runtime_error("song " + job.Operands[1] + " has no recording " +
                             std::to_string(index));
  }
  if (!recording->IsDownloaded()) {
    throw std::runtime_error("the file of the recording is not on disk: " +
                             recording->LocalFileName(TMediaLayout::mlCurrent).string());
  }
  if (!playlist.AddRecording(*recording)) {
    std::cout << "playlist " << job.Numbers[0] << " holds the recording already\n";
  }
  return kExitOk;
}

int Remove(TCommandSetup& setup, TVmPlaylists& playlists, const TPlaylistJob& job) {
  TVmPlaylist& playlist = PlaylistNumber(playlists, job.Numbers[0]);
  const int index = job.Numbers[1];
  if (index > playlist.EntryCount()) {
    throw std::runtime_error("playlist " + std::to_string(job.Numbers[0]) + " has no entry " +
                             std::to_string(index));
  }
  playlist.Entries()->Child(index - 1)->DeleteSelf();
  setup.SavePlaylists();
  return kExitOk;
}

// The verb's work on the settings, which holds every save back.
int RunVerb(TVmData& catalogue, TCommandSetup& setup, const TPlaylistJob& job) {
  TVmPlaylists& playlists = *setup.Playlists();
  playlists.EnsureFavorites();
  if (job.Verb == "show") return Show(setup, playlists, job);
  if (job.Verb == "new") {
    const TVmPlaylist* playlist = playlists.AddPlaylist(Trim(job.Operands[0]));
    std::cout << NumberOf(playlists, playlist) << '\n';
    return kExitOk;
  }
  if (job.Verb == "add") return Add(catalogue, playlists, job);
  if (job.Verb == "remove") return Remove(setup, playlists, job);
  if (job.Verb == "export") {
    ExportPlaylist(PlaylistNumber(playlists, job.Numbers[0]), job.Operands[1]);
    return kExitOk;
  }
  const TPlaylistImport import = ImportPlaylist(playlists, job.Operands[0]);
  std::cout << NumberOf(playlists, import.Playlist) << '\n' << ImportReport(import, "\n");
  return kExitOk;
}

// Exits 0 when done, 1 when a file cannot be read or written or names no such playlist, song,
// recording or entry (or the recording's file is not on disk), 2 for unusable arguments. The
// arguments are checked before any file is read; the settings file is saved only when the verb
// did its work.
int Playlist(const std::vector<std::string>& args) {
  const TPlaylistJob job = ReadPlaylistArguments(args);
  TVmData catalogue;
  OpenExisting(catalogue, job.Catalogue);
  catalogue.MediaRoot = WithTrailingBackslash(job.Media);
  TCommandSetup setup;
  if (FileExists(job.Setup)) {
    OpenExisting(setup, job.Setup);
  } else {
    setup.FileName = job.Setup;
  }
  setup.Catalogue = &catalogue;
  const int status = RunVerb(catalogue, setup, job);
  setup.SaveChanges();
  return status;
}

}  // namespace

std::vector<TCommand> PlaylistCommands() {
  return {
      {"playlist", kPlaylistUsage, 0, SIZE_MAX, Playlist,
       "Shows, changes, exports and imports the playlists of a settings file."},
  };
}
