// The switches that every program of the build answers alone: --version and --help, on
// standard output, ending at once.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "build_settings.h"
#include "fakes/run_program.h"
#include "fakes/temp_folder.h"

namespace {

TEST(ProgramSwitchesTest, EveryProgramPrintsItsVersionAndItsUsageAndEnds) {
  const struct {
    const char* Path;
    std::string Name;
    std::string Usage;
  } programs[] = {
      {VLM_PLAYER_PATH, "velmora-player", "usage: velmora-player\n"},
      {VLMDB_PATH, "vlmdb", "\n  vlmdb pack IN OUT\n"},
      {VLM_SERVER_PATH, "vlm-server", "usage: vlm-server [--port N]"},
      {VLM_SIGN_PATH, "vlm-sign", "usage: vlm-sign KEY IN OUT --version V [--app ID]\n"},
  };
  // The window system is told to use a display that does not exist, and the program's folders
  // lie in a folder that must stay empty: a window, an install hand-over or an instance lock
  // would fail the run or leave a file behind.
  TTempFolder folder;
  const TEnvironment environment{{"PROGRAMDATA", (folder / "programdata").string()},
                                 {"XDG_RUNTIME_DIR", folder.Path().string()},
                                 {"XDG_DATA_HOME", folder.Path().string()},
                                 {"QT_QPA_PLATFORM", "xcb"},
                                 {"DISPLAY", ":99999"},
                                 {"WAYLAND_DISPLAY", std::nullopt}};
  for (const auto& program : programs) {
    const TProgramRun version = RunProgram(program.Path, {"--version"}, environment);
    EXPECT_EQ(version.Status, 0) << program.Name << version.Err;
    EXPECT_EQ(version.Out, program.Name + " " + vlm::build::kVersion + "\n");
    EXPECT_EQ(version.Err, "") << program.Name;

    const TProgramRun help = RunProgram(program.Path, {"--help"}, environment);
    EXPECT_EQ(help.Status, 0) << program.Name << help.Err;
    EXPECT_NE(help.Out.find(program.Usage), std::string::npos) << help.Out;
    EXPECT_NE(help.Out.find("--version"), std::string::npos) << help.Out;
    EXPECT_EQ(help.Err, "") << program.Name;
  }
  EXPECT_TRUE(std::filesystem::is_empty(folder.Path()));
}

}  // namespace
