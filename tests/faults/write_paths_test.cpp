// Every write path of the programs, crashed (with the data not yet synced thrown away) and
// failed with EIO and ENOSPC at each of its file calls in turn, through the preloaded fault
// layer. Afterwards each file the path writes holds its old or its new bytes, never anything
// else, and the program still reads it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "build_settings.h"
#include "fakes/env_guard.h"
#include "fakes/file_bytes.h"
#include "fakes/file_size_limit.h"
#include "fakes/loopback_http.h"
#include "fakes/program_files.h"
#include "fakes/run_program.h"
#include "fakes/server_process.h"
#include "fakes/signing_keys.h"
#include "fakes/temp_folder.h"
#include "faults/fault_runs.h"
#include "system/instance_lock.h"
#include "system/program_signature.h"
#include "system/vlm_system.h"
#include "util/text_utils.h"

namespace fs = std::filesystem;

namespace {

const fs::path kSample = VLM_SAMPLE_DIR;
// Up to this many calls every call gets every kind; above it every call is crashed and every
// fifth call (and the last ten) fails with each errno.
constexpr long kEveryCallLimit = 80;

using TCommand = std::vector<std::string>;
using TContent = std::optional<std::string>;  // none: no file

TContent Content(const fs::path& file) {
  if (!fs::is_regular_file(file)) return std::nullopt;
  return ReadBytes(file);
}

// Whether a data file that could not be read was renamed aside with its old bytes: the start of
// the window's program keeps an unreadable catalogue or settings file so ("NAME.damaged-TIME"),
// tells the user and starts afresh.
bool KeptAside(const fs::path& file, const TContent& old) {
  if (!old) return false;
  const std::string prefix = file.filename().string() + ".damaged-";
  for (const fs::directory_entry& entry : fs::directory_iterator(file.parent_path()))
    if (entry.path().filename().string().starts_with(prefix) && Content(entry.path()) == old)
      return true;
  return false;
}

std::string Shown(const TContent& content) {
  if (!content) return "(no file)";
  return std::to_string(content->size()) + " bytes";
}

TProgramRun RunVlmdb(const TCommand& args) {
  return RunProgram(VLMDB_PATH, args);
}

// One write path: the folder as it is before, the command that writes, the files it writes
// (relative to the folder) and how the program reads them afterwards.
struct TWritePath {
  std::string Name;
  std::function<void(const fs::path& folder)> Prepare;
  std::function<TCommand(const fs::path& folder)> Command;
  std::vector<std::string> Files;
  // Empty when the program reads the folder's files; else why not.
  std::function<std::string(const fs::path& folder)> Reads;
  // Whether the bytes are the path's new content, given those of a clean run; equality when
  // unset (a path whose new content holds the time compares the rest).
  std::function<bool(const std::string& bytes, const std::string& clean)> IsNew;
};

// How the command runs when it is not vlmdb's alone.
struct TRunner {
  // The program that runs the command; vlmdb when unset.
  std::function<fs::path(const fs::path& folder)> Program;
  // Further variables of the program's environment.
  TEnvironment Environment;
  // When set, the program can write no file beyond this size.
  std::optional<rlim_t> FileSizeLimit;
  // Runs after every run of the program, e.g. to end the programs it started.
  std::function<void()> AfterRun;
  // Starts the program and waits for its end; RunProgram when unset.
  std::function<TProgramRun(const fs::path& program, const TCommand& arguments,
                            const TEnvironment& environment)>
      Launch;
};

class TFaultedFolder {
 public:
  TFaultedFolder() : m_work(fs::canonical(m_temp.Path()) / "w") {}

  const fs::path& Work() const { return m_work; }

  void Keep() { Copy(m_work, Template()); }
  void Restore() const {
    fs::remove_all(m_work);
    Copy(Template(), m_work);
  }

  // The number of file calls a clean run makes in the folder, and the run.
  long CountCalls(const TWritePath& path, const TRunner& runner, TProgramRun& run) const {
    const fs::path count = m_temp / "count";
    run = Run(path, runner, CountingEnvironment(m_work, count));
    return TextToInt64(Trim(ReadBytes(count)), 0);
  }

  TProgramRun RunFaulted(const TWritePath& path, const TRunner& runner, long at,
                         const std::string& kind) const {
    return Run(path, runner, FaultingEnvironment(m_work, at, kind));
  }

 private:
  fs::path Template() const { return m_temp / "template"; }
  static void Copy(const fs::path& from, const fs::path& to) {
    fs::create_directories(to);
    fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  }

  TProgramRun Run(const TWritePath& path, const TRunner& runner, TEnvironment environment) const {
    for (const auto& [name, value] : runner.Environment) environment[name] = value;
    const fs::path program = runner.Program ? runner.Program(m_work) : fs::path(VLMDB_PATH);
    TProgramRun run;
    {
      std::optional<TFileSizeLimit> limit;
      if (runner.FileSizeLimit) limit.emplace(*runner.FileSizeLimit);
      run = runner.Launch ? runner.Launch(program, path.Command(m_work), environment)
                          : RunProgram(program, path.Command(m_work), environment);
    }
    if (runner.AfterRun) runner.AfterRun();
    return run;
  }

  TTempFolder m_temp;
  fs::path m_work;
};

std::vector<long> FaultPoints(long calls, const std::string& kind) {
  std::vector<long> points;
  for (long n = 1; n <= calls; ++n)
    if (kind == "crash" || calls <= kEveryCallLimit || n % 5 == 0 || n > calls - 10)
      points.push_back(n);
  return points;
}

// Runs the path clean, then once per file call and kind; every file must be old or new after
// each run and readable by the program. The figures go to standard output for the table of
// docs/reliability.md.
void CheckWritePath(const TWritePath& path, const TRunner& runner = {},
                    const std::function<std::string()>& skipReason = {}) {
  TFaultedFolder folder;
  fs::create_directories(folder.Work());
  path.Prepare(folder.Work());
  if (skipReason && !skipReason().empty()) GTEST_SKIP() << skipReason();
  folder.Keep();

  std::vector<TContent> before;
  for (const std::string& file : path.Files) before.push_back(Content(folder.Work() / file));
  TProgramRun clean;
  const long calls = folder.CountCalls(path, runner, clean);
  std::vector<TContent> after;
  for (const std::string& file : path.Files) after.push_back(Content(folder.Work() / file));
  ASSERT_GT(calls, 0) << path.Name << ": no file call was counted: " << clean.Out << clean.Err;
  ASSERT_NE(before, after) << path.Name
                           << ": the clean run changed none of its files: " << clean.Out
                           << clean.Err;
  ASSERT_EQ(path.Reads(folder.Work()), "") << path.Name << ": a clean run";

  const auto isNew = [&](const TContent& bytes, const TContent& clean) {
    if (!bytes || !clean) return bytes == clean;
    return path.IsNew ? path.IsNew(*bytes, *clean) : *bytes == *clean;
  };
  int tried = 0;
  int losses = 0;
  int keptAside = 0;
  for (const std::string kind : {"crash", "eio", "enospc"}) {
    for (const long at : FaultPoints(calls, kind)) {
      folder.Restore();
      const TProgramRun run = folder.RunFaulted(path, runner, at, kind);
      ++tried;
      const std::string where = path.Name + ", " + kind + " at call " + std::to_string(at) +
                                " of " + std::to_string(calls) + ": " + run.Err;
      if (kind == "crash") {
        EXPECT_EQ(run.Status, kFaultCrashStatus) << where;
      }
      for (std::size_t i = 0; i < path.Files.size(); ++i) {
        const TContent now = Content(folder.Work() / path.Files[i]);
        bool whole = now == before[i] || isNew(now, after[i]);
        if (!whole && KeptAside(folder.Work() / path.Files[i], before[i])) {
          ++keptAside;
          whole = true;
        }
        if (!whole) ++losses;
        EXPECT_TRUE(whole) << where << path.Files[i] << " holds " << Shown(now) << ", old "
                           << Shown(before[i]) << ", new " << Shown(after[i]);
      }
      const std::string reads = path.Reads(folder.Work());
      if (!reads.empty()) ++losses;
      EXPECT_EQ(reads, "") << where;
    }
  }
  std::cout << "[ write path ] " << path.Name << ": " << calls << " file calls, " << tried
            << " faulted runs, " << losses << " losses, " << keptAside << " files kept aside\n";
}

// The catalogue of the sample collection, and the settings with one playlist.
void SampleCatalogue(const fs::path& folder) {
  const TProgramRun pack = RunVlmdb({"pack", (kSample / "vm.txt").string(), folder / "vm.db"});
  ASSERT_EQ(pack.Status, 0) << pack.Err;
}

TCommand PlaylistCommand(const fs::path& folder, const TCommand& verb) {
  TCommand command = {"playlist", folder / "setup.db", folder / "vm.db", "--media",
                      folder / "media"};
  command.insert(command.end(), verb.begin(), verb.end());
  return command;
}

void CatalogueAndPlaylist(const fs::path& folder) {
  SampleCatalogue(folder);
  fs::create_directories(folder / "media");
  const TProgramRun made = RunVlmdb(PlaylistCommand(folder, {"new", "Evening"}));
  ASSERT_EQ(made.Status, 0) << made.Err;
}

std::string ReadsSettings(const fs::path& folder) {
  const TProgramRun shown = RunVlmdb(PlaylistCommand(folder, {"show"}));
  return shown.Status == 0 ? "" : "playlist show failed: " + shown.Err;
}

std::string ReadsCatalogue(const fs::path& folder) {
  const TProgramRun found = RunVlmdb({"search", folder / "vm.db", ""});
  return found.Status == 0 && !found.Out.empty() ? "" : "search failed: " + found.Err;
}

std::string ReadsNothingMore(const fs::path&) {
  return "";
}

class WritePathTest : public ::testing::Test {};

TEST_F(WritePathTest, SettingsSaveOfAPlaylistEdit) {
  CheckWritePath({.Name = "settings save (playlist edit)",
                  .Prepare = CatalogueAndPlaylist,
                  .Command =
                      [](const fs::path& f) {
                        return PlaylistCommand(f, {"new", "Morning"});
                      },
                  .Files = {"setup.db"},
                  .Reads = ReadsSettings,
                  .IsNew = {}});
}

TEST_F(WritePathTest, SettingsSaveOfALayoutChange) {
  CheckWritePath({.Name = "settings save (layout change)",
                  .Prepare = CatalogueAndPlaylist,
                  .Command =
                      [](const fs::path& f) {
                        return TCommand{"layout", f / "setup.db", "font+1"};
                      },
                  .Files = {"setup.db"},
                  .Reads = ReadsSettings,
                  .IsNew = {}});
}

TEST_F(WritePathTest, SettingsSaveOfOneSetting) {
  CheckWritePath({.Name = "settings save (one setting)",
                  .Prepare = CatalogueAndPlaylist,
                  .Command =
                      [](const fs::path& f) {
                        return TCommand{"setting", f / "setup.db", "url", "http://127.0.0.1:9"};
                      },
                  .Files = {"setup.db"},
                  .Reads = ReadsSettings,
                  .IsNew = {}});
}

TEST_F(WritePathTest, MergeOfATranslationUpdate) {
  CheckWritePath({.Name = "merge (translation update)",
                  .Prepare =
                      [](const fs::path& f) {
                        SampleCatalogue(f);
                        WriteBytes(f / "batch.txt",
                                   "<batch><n0300><r>Nava gana\nkhelo re</r><e>A new song</e>"
                                   "</n0300><n0007><e>Ever new, again</e></n0007></batch>");
                      },
                  .Command =
                      [](const fs::path& f) {
                        return TCommand{"merge", f / "vm.db", f / "batch.txt"};
                      },
                  .Files = {"vm.db"},
                  .Reads = ReadsCatalogue,
                  .IsNew = {}});
}

TEST_F(WritePathTest, PlaylistExport) {
  CheckWritePath({.Name = "playlist export",
                  .Prepare =
                      [](const fs::path& f) {
                        CatalogueAndPlaylist(f);
                        WriteBytes(f / "evening.m3u8", "#EXTM3U\r\nold.mp3\r\n");
                      },
                  .Command =
                      [](const fs::path& f) {
                        return PlaylistCommand(f, {"export", "1", f / "evening.m3u8"});
                      },
                  .Files = {"evening.m3u8", "setup.db"},
                  .Reads = ReadsSettings,
                  .IsNew = {}});
}

TEST_F(WritePathTest, RecordingDownload) {
  TServerProcess server(VLM_SERVER_PATH, {"--port", "0", "--folder", kSample.string()});
  ASSERT_FALSE(server.Url().empty());
  const std::string url = server.Url();
  const auto download = [url](const fs::path& f) {
    return TCommand{"download", f / "vm.db", "7",        "--media", f / "media",
                    "--data",   f / "data",  "--server", url};
  };
  // The next run takes up what the crash or the failure left and saves the recording whole.
  const auto downloadsAgain = [download](const fs::path& f) {
    const TProgramRun again = RunVlmdb(download(f));
    if (again.Status != 0) return "the next download failed: " + again.Err;
    const std::string saved = ReadBytes(f / "media/0001-0100/0007_ever_new_stream.mp3");
    if (saved != ReadBytes(kSample / "audio/0001-0100/Ever New Stream.mp3"))
      return "the next download saved " + std::to_string(saved.size()) + " other bytes";
    return ReadsCatalogue(f);
  };
  CheckWritePath({.Name = "recording download",
                  .Prepare =
                      [](const fs::path& f) {
                        SampleCatalogue(f);
                        fs::create_directories(f / "data");
                      },
                  .Command = download,
                  .Files = {"media/0001-0100/0007_ever_new_stream.mp3", "vm.db"},
                  .Reads = downloadsAgain,
                  .IsNew = {}});
}

// The node store's safe save of a node file over an older one, as sub-files are written.
TEST_F(WritePathTest, NodeStoreSafeSave) {
  TWritePath path;
  path.Name = "node store safe save (SaveToFileEx)";
  path.Prepare = [](const fs::path& f) {
    const TProgramRun old = RunProgram(VLM_NODE_SAVE, {f / "tree.xml", "the old text"});
    ASSERT_EQ(old.Status, 0) << old.Err;
  };
  path.Command = [](const fs::path& f) {
    return TCommand{f / "tree.xml", std::string(20000, 'n') + " the new text"};
  };
  path.Files = {"tree.xml"};
  path.Reads = [](const fs::path& f) {
    const TProgramRun shown = RunVlmdb({"cat", f / "tree.xml"});
    return shown.Status == 0 && shown.Out.find("text") != std::string::npos
               ? std::string()
               : "cat failed: " + shown.Err;
  };
  TRunner runner;
  runner.Program = [](const fs::path&) { return fs::path(VLM_NODE_SAVE); };
  CheckWritePath(path, runner);
}

// The program download of the update command, over an earlier download of an older version.
TEST_F(WritePathTest, ProgramDownload) {
  const fs::path key = BuildSigningKeyFile();
  if (key.empty()) GTEST_SKIP() << "the build was given no private key";
  TTempFolder served;
  // The name gives the version, as the publisher names its program files.
  const fs::path program = served / "velmora_player_9_0_0_1.bin";
  WriteBytes(program, SignedProgramBytes(300000, key));
  TServerProcess server(VLM_SERVER_PATH, {"--port", "0", "--program", program.string()});
  ASSERT_FALSE(server.Url().empty());
  const std::string url = server.Url();
  TWritePath path;
  path.Name = "program download (vlm.lib)";
  path.Prepare = [&](const fs::path& f) {
    fs::create_directories(f / "data");
    WriteBytes(f / "data/vlm.lib", SignedProgramBytes(200000, key, "8.0.0.1"));
  };
  path.Command = [url](const fs::path& f) { return TCommand{url, f / "data"}; };
  path.Files = {"data/vlm.lib"};
  path.Reads = [](const fs::path& f) {
    if (!fs::exists(f / "data/vlm.lib")) return std::string();
    const TProgramRun verified = RunVlmdb({"verify", f / "data/vlm.lib"});
    return verified.Status == 0 ? std::string() : "verify failed: " + verified.Out + verified.Err;
  };
  TRunner runner;
  runner.Program = [](const fs::path&) { return fs::path(VLM_PROGRAM_DOWNLOAD); };
  CheckWritePath(path, runner);
}

TEST_F(WritePathTest, LastErrorDatOfAFailedDownload) {
  TLoopbackServer server;
  TScriptedReply accepted;
  accepted.Status = 202;
  accepted.Body = "<html>the recording is being prepared</html>";
  server.Script("/audio/0001-0100/Ever%20New%20Stream.mp3", accepted);
  const std::string url = server.Url("");
  CheckWritePath({.Name = "_last_error.dat",
                  .Prepare =
                      [](const fs::path& f) {
                        SampleCatalogue(f);
                        fs::create_directories(f / "data");
                        WriteBytes(f / "data/_last_error.dat", "an older failure");
                      },
                  .Command =
                      [url](const fs::path& f) {
                        return TCommand{"download", f / "vm.db", "7",        "--media", f / "media",
                                        "--data",   f / "data",  "--server", url};
                      },
                  .Files = {"data/_last_error.dat"},
                  .Reads = ReadsNothingMore,
                  .IsNew = {}});
}

TEST_F(WritePathTest, LastErrorTxtOfAnUnusableVersionAnswer) {
  TLoopbackServer server;
  const std::string url = server.Url("");
  CheckWritePath({.Name = "LastError.txt",
                  .Prepare =
                      [](const fs::path& f) {
                        fs::create_directories(f / "data");
                        WriteBytes(f / "data/LastError.txt",
                                   "2020-01-01 00-00-00 API response:\r\n");
                      },
                  .Command =
                      [url](const fs::path& f) {
                        return TCommand{"check-version", "--server", url, "--data", f / "data"};
                      },
                  .Files = {"data/LastError.txt"},
                  .Reads = ReadsNothingMore,
                  // The first line begins with the time of the check.
                  .IsNew =
                      [](const std::string& bytes, const std::string& clean) {
                        const std::string tail = clean.substr(clean.find(" API response:"));
                        return bytes.size() == clean.size() && bytes.ends_with(tail);
                      }});
}

// The window's program on a data folder inside the folder under test, with an instance lock of
// its own; every program that a run leaves (this process is their subreaper) is ended after it.
class PlayerWritePathTest : public ::testing::Test {
 protected:
  PlayerWritePathTest() {
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    fs::create_directory(m_runtime);
    fs::permissions(m_runtime, fs::perms::owner_all);
    m_env.Set("XDG_RUNTIME_DIR", m_runtime.string());
  }
  ~PlayerWritePathTest() override {
    EndChildProcesses();
    prctl(PR_SET_CHILD_SUBREAPER, 0);
  }

  // The program data folder inside the folder under test; set before DataFolder() is used.
  void UseFolder(const fs::path& folder) {
    m_env.Set("PROGRAMDATA", (folder / "programdata").string());
  }

  static fs::path Installed(const fs::path& folder) { return folder / "app" / "velmora-player"; }

  // Lays out the folder as the first half of the install leaves it for the second, which the new
  // program runs from the data folder: the old program file named in "old.dat" is replaced by a
  // copy of the running one, which then starts the installed file. The old program is a script
  // that ends at once; the new one is the real program without its debugging sections (so its
  // copy takes few calls), signed with the build's key. False when the build has no key.
  bool HandedOver(const fs::path& folder) {
    UseFolder(folder);
    EnsureFolders(DataFolder(), MediaRootFolder());
    fs::create_directories(folder / "app");
    WriteBytes(Installed(folder), "#!/bin/sh\nexit 0\n");
    fs::permissions(Installed(folder), fs::perms::owner_all);
    const fs::path key = BuildSigningKeyFile();
    if (key.empty()) return false;
    const fs::path stripped = m_tools / "stripped";
    const TProgramRun strip =
        RunProgram("objcopy", {"--strip-debug", VLM_PLAYER_PATH, stripped.string()});
    EXPECT_EQ(strip.Status, 0) << strip.Err;
    const fs::path newProgram = DataFolder() / "vlm_new.exe";
    SignProgramFile(key, stripped, newProgram, vlm::build::kAppId, kNewerProgramVersion);
    fs::permissions(newProgram, fs::perms::owner_all);
    WriteBytes(DataFolder() / "old.dat", Installed(folder).string());
    return true;
  }

  TRunner NewProgramRunner() const {
    TRunner runner;
    runner.Program = [](const fs::path&) { return DataFolder() / "vlm_new.exe"; };
    runner.Environment = {{"QT_QPA_PLATFORM", "offscreen"}};
    runner.AfterRun = EndChildProcesses;
    return runner;
  }

  static std::string InstalledStarts(const fs::path& folder) {
    const TProgramRun run =
        RunProgram(Installed(folder), {"--version"}, {{"QT_QPA_PLATFORM", "offscreen"}});
    return run.Status == 0 ? "" : "the installed program does not start: " + run.Err;
  }

  TTempFolder m_tools;
  const fs::path m_runtime = m_tools / "runtime";
  TEnvGuard m_env;
};

TEST_F(PlayerWritePathTest, InstallHandOverReplacesTheInstalledProgram) {
  bool signable = true;
  TWritePath path;
  path.Name = "install hand-over (installed program replaced)";
  path.Prepare = [&](const fs::path& f) { signable = HandedOver(f); };
  path.Command = [](const fs::path&) { return TCommand{}; };
  path.Files = {"app/velmora-player"};
  path.Reads = InstalledStarts;
  TRunner runner = NewProgramRunner();
  // Known once the folder is prepared: without a key there is nothing to install.
  CheckWritePath(path, runner,
                 [&] { return signable ? "" : "the build was given no private key"; });
}

TEST_F(PlayerWritePathTest, InstallFailureNote) {
  bool signable = true;
  TWritePath path;
  path.Name = "install failure note";
  path.Prepare = [&](const fs::path& f) {
    signable = HandedOver(f);
    WriteBytes(DataFolder() / "install_failed.txt", "an older failure");
  };
  path.Command = [](const fs::path&) { return TCommand{}; };
  path.Files = {"programdata/Velmora Player/data/install_failed.txt", "app/velmora-player"};
  path.Reads = InstalledStarts;
  TRunner runner = NewProgramRunner();
  // The copy of the new program breaks off half way, as on a full disk.
  runner.FileSizeLimit = 512 * 1024;
  CheckWritePath(path, runner,
                 [&] { return signable ? "" : "the build was given no private key"; });
}

// The window's program, started without a display: once it holds the instance lock it is asked
// to end as the desktop asks, unless it ended by itself before.
TProgramRun RunUntilEndRequest(const fs::path& program, const TCommand& arguments,
                               const TEnvironment& environment) {
  using namespace std::chrono_literals;
  TProgramProcess process(program, arguments, environment);
  const auto patience = std::chrono::steady_clock::now() + 60s;
  std::optional<int> status;
  while (!(status = process.Wait(20ms))) {
    if (AnotherInstanceRunning(SystemClock())) {
      process.Signal(SIGTERM);
      status = process.Wait(60s);
      break;
    }
    if (std::chrono::steady_clock::now() > patience) break;
  }
  if (!status) process.Kill();
  return {status.value_or(-1), process.Out(), process.Err()};
}

// A start of the program and its end: the start writes the kept download queue anew without
// the entry the catalogue does not know, the end saves the settings with the window's place.
TEST_F(PlayerWritePathTest, SettingsSaveAtTheEndAndKeptQueueAtTheStart) {
  TWritePath path;
  path.Name = "settings save (end of the program) and kept queue";
  path.Prepare = [&](const fs::path& f) {
    UseFolder(f);
    EnsureFolders(DataFolder(), MediaRootFolder());
    SampleCatalogue(DataFolder());
    const TProgramRun made =
        RunVlmdb({"playlist", DataFolder() / "setup.db", DataFolder() / "vm.db", "--media",
                  MediaRootFolder(), "new", "Evening"});
    ASSERT_EQ(made.Status, 0) << made.Err;
    WriteBytes(DataFolder() / "downloads.lst",
               "Velmora Player download queue 1\n7\thttp://127.0.0.1:9/not-in-the-catalogue.mp3\n");
  };
  path.Command = [](const fs::path&) { return TCommand{}; };
  path.Files = {"programdata/Velmora Player/data/setup.db",
                "programdata/Velmora Player/data/downloads.lst",
                "programdata/Velmora Player/data/vm.db"};
  // A catalogue kept aside leaves none to list the queue with.
  path.Reads = [](const fs::path&) {
    const TProgramRun shown = RunVlmdb({"cat", DataFolder() / "setup.db"});
    if (shown.Status != 0) return "cat of the settings failed: " + shown.Err;
    if (!fs::exists(DataFolder() / "vm.db")) return std::string();
    const TProgramRun kept = RunVlmdb({"downloads", DataFolder()});
    return kept.Status == 0 ? std::string() : "downloads failed: " + kept.Err;
  };
  TRunner runner;
  runner.Program = [](const fs::path&) { return fs::path(VLM_PLAYER_PATH); };
  runner.Environment = {{"QT_QPA_PLATFORM", "offscreen"}};
  runner.Launch = RunUntilEndRequest;
  runner.AfterRun = EndChildProcesses;
  CheckWritePath(path, runner);
}

}  // namespace
