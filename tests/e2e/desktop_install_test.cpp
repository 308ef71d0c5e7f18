// The build's install into a prefix of the test's own: the programs and their manual pages, the
// launcher entry, the icons and the metainfo, checked by the desktop's own validators, and the
// installed programs run from there.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "build_settings.h"
#include "fakes/file_bytes.h"
#include "fakes/loopback_http.h"
#include "fakes/run_program.h"
#include "fakes/server_process.h"
#include "fakes/temp_folder.h"

namespace fs = std::filesystem;

namespace {

using namespace std::chrono_literals;

// Runs the build's install step once into a temporary prefix and tests what landed there. The
// suite set-up keeps the folder and the outcome of the install in static members; the set-up of
// each test asserts that outcome, so a failed install shows the installer's own output. The tests
// then read files, call validators or start the installed programs, all below that one prefix.
// Because the folder is shared and one test deletes a sample recording from it, other tests must
// not count on that recording.
const std::string kAppId = vlm::build::kAppId;

// Installs the build once for the whole suite.
class DesktopInstallTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_prefix = std::make_unique<TTempFolder>();
    s_install = RunProgram(VLM_CMAKE_COMMAND,
                           {"--install", VLM_BUILD_DIR, "--prefix", s_prefix->Path().string()});
  }
  // Ends the folder object with the suite instead of leaving it to static destruction at program
  // exit.
  static void TearDownTestSuite() { s_prefix.reset(); }

  // A fatal failure here makes GoogleTest skip the test body, so no test looks at a half-filled
  // prefix.
  void SetUp() override { ASSERT_EQ(s_install.Status, 0) << s_install.Out << s_install.Err; }

  // Valid only between the suite's set-up and tear-down, as it dereferences s_prefix.
  static fs::path Prefix() { return s_prefix->Path(); }
  static fs::path Share() { return Prefix() / "share"; }

  // A pointer, so that the folder is made when the suite starts and not while the program loads.
  static std::unique_ptr<TTempFolder> s_prefix;
  static TProgramRun s_install;
};

std::unique_ptr<TTempFolder> DesktopInstallTest::s_prefix;
TProgramRun DesktopInstallTest::s_install;

TEST_F(DesktopInstallTest, PutsTheProgramsTheLauncherEntryTheIconsAndTheMetainfoInPlace) {
  for (const std::string program : {"velmora-player", "vlmdb", "vlm-server", "vlm-sign"}) {
    const fs::path file = Prefix() / "bin" / program;
    EXPECT_TRUE(fs::is_regular_file(file)) << file;
    EXPECT_NE(fs::status(file).permissions() & fs::perms::owner_exec, fs::perms::none) << file;
    const fs::path manual = Share() / "man" / "man1" / (program + ".1.gz");
    // The two bytes open every gzip stream: a plain page that merely has the .gz name fails.
    EXPECT_TRUE(ReadBytes(manual).starts_with("\x1f\x8b")) << manual;
  }
  EXPECT_NE(ReadBytes(Share() / "doc" / "velmora-player" / "copyright").find("Format: "),
            std::string::npos);
  for (const char* size :
       {"16x16", "22x22", "24x24", "32x32", "48x48", "64x64", "128x128", "256x256"}) {
    const fs::path icon = Share() / "icons" / "hicolor" / size / "apps" / (kAppId + ".png");
    EXPECT_TRUE(ReadBytes(icon).starts_with("\x89PNG")) << icon;
  }
  const std::string entry = ReadBytes(Share() / "applications" / (kAppId + ".desktop"));
  // The line end belongs to each text, so "Exec=velmora-player --x" would not match.
  for (const char* line : {"Exec=velmora-player\n", "Categories=AudioVideo;Audio;Player;\n",
                           "StartupWMClass=velmora-player\n", "X-GNOME-SingleWindow=true\n"})
    EXPECT_NE(entry.find(line), std::string::npos) << line;
  // The icon is named without folder or ending; it must equal the base name of the PNG files
  // checked above.
  EXPECT_NE(entry.find("Icon=" + kAppId + "\n"), std::string::npos);
  EXPECT_TRUE(fs::is_regular_file(Share() / "metainfo" / (kAppId + ".metainfo.xml")));
}

TEST_F(DesktopInstallTest, TheDesktopsValidatorsAcceptTheLauncherEntryAndTheMetainfo) {
  const TProgramRun entry = RunProgram(
      "desktop-file-validate", {(Share() / "applications" / (kAppId + ".desktop")).string()});
  EXPECT_EQ(entry.Status, 0) << entry.Out << entry.Err;
  // The validator can print remarks and still exit with 0, so silence is required as well.
  EXPECT_EQ(entry.Out + entry.Err, "");
  // Without the network the result does not depend on whether the linked pages can be reached.
  const TProgramRun metainfo =
      RunProgram("appstreamcli", {"validate", "--no-net", "--no-color",
                                  (Share() / "metainfo" / (kAppId + ".metainfo.xml")).string()});
  EXPECT_EQ(metainfo.Status, 0) << metainfo.Out << metainfo.Err;
}

TEST_F(DesktopInstallTest, TheInstalledServerServesTheInstalledSampleCollection) {
  const fs::path sample = Share() / "velmora-player" / "sample";
  const fs::path kept = sample / "audio" / "0001-0100" / "Forest Paths.mp3";
  const fs::path removed = sample / "audio" / "0001-0100" / "Morning Call.mp3";
  ASSERT_TRUE(fs::exists(kept));
  // remove() returns false when there was nothing to delete, so this also proves that the file had
  // been installed.
  ASSERT_TRUE(fs::remove(removed));

  // Port 0 lets the system pick a free port; Url() then tells which one.
  TServerProcess server(Prefix() / "bin" / "vlm-server", {"--port", "0"});
  ASSERT_FALSE(server.Url().empty());
  const TRawAnswer found = RawGet(server.Url(), "/audio/0001-0100/Forest%20Paths.mp3");
  EXPECT_EQ(found.Status, 200);
  EXPECT_EQ(found.Body, ReadBytes(kept));
  // The source tree still holds this one: the server does not look there.
  EXPECT_EQ(RawGet(server.Url(), "/audio/0001-0100/Morning%20Call.mp3").Status, 404);
}

TEST_F(DesktopInstallTest, TheInstalledProgramsRunFromThePrefix) {
  // Called without arguments for its usage text, which may come on either stream; the exit status
  // is left open.
  const TProgramRun tool = RunProgram(Prefix() / "bin" / "vlmdb", {});
  EXPECT_NE((tool.Out + tool.Err).find("vlmdb pack"), std::string::npos) << tool.Out << tool.Err;

  TTempFolder folder;
  const fs::path runtime = folder / "runtime";
  fs::create_directory(runtime);
  // The XDG rules want the runtime folder open to its owner alone.
  fs::permissions(runtime, fs::perms::owner_all);
  TProgramProcess player(Prefix() / "bin" / "velmora-player", {},
                         {{"PROGRAMDATA", (folder / "programdata").string()},
                          {"XDG_RUNTIME_DIR", runtime.string()},
                          {"QT_QPA_PLATFORM", "offscreen"}});
  // It runs until the desktop asks it to end, and then saves its settings.
  EXPECT_EQ(player.Wait(1500ms), std::nullopt) << player.Err();
  player.Signal(SIGTERM);
  // A player still running after the minute yields nullopt, which is not equal to 0, so a hang
  // fails too.
  EXPECT_EQ(player.Wait(60s), 0) << player.Err();
  EXPECT_TRUE(fs::exists(folder / "programdata" / "Velmora Player" / "data" / "setup.db"));
}

TEST_F(DesktopInstallTest, TheWindowCarriesTheClassThatTheLauncherEntryNames) {
  const std::string entry = ReadBytes(Share() / "applications" / (kAppId + ".desktop"));
  // The leading line break ties the key to the start of a line.
  const std::size_t key = entry.find("\nStartupWMClass=");
  ASSERT_NE(key, std::string::npos);
  const std::size_t start = key + std::string("\nStartupWMClass=").size();
  const std::string windowClass = entry.substr(start, entry.find('\n', start) - start);

  TTempFolder folder;
  fs::create_directory(folder / "runtime");
  fs::permissions(folder / "runtime", fs::perms::owner_all);
  // On a virtual display of its own: the installed program, and a search for a window of the
  // class, which prints the window's number once it shows.
  const char* const script =
      "\"$1\" & program=$!; "
      "timeout 60 xdotool search --sync --class \"^$2\\$\"; found=$?; "
      "kill $program; wait $program; exit $found";
  // The word after the script becomes $0, so the program is $1 and the class $2. The script exits
  // with the search's status, after it has ended the program and waited for it.
  const TProgramRun run = RunProgram(
      "xvfb-run",
      {"-a", "sh", "-c", script, "sh", (Prefix() / "bin" / "velmora-player").string(), windowClass},
      {{"PROGRAMDATA", (folder / "programdata").string()},
       {"XDG_RUNTIME_DIR", (folder / "runtime").string()},
       {"QT_QPA_PLATFORM", "xcb"}});
  EXPECT_EQ(run.Status, 0) << run.Out << run.Err;
  EXPECT_FALSE(run.Out.empty());
}

}  // namespace
