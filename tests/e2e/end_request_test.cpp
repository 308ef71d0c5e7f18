// The desktop's request to end the program (as at logout) while a box waits for an answer, with
// the real program file on a virtual display of its own.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "fakes/file_bytes.h"
#include "fakes/run_program.h"
#include "fakes/temp_folder.h"
#include "nodestore/xml_file.h"

namespace fs = std::filesystem;

namespace {

// Starts the program, waits until a second window of it is on view (the box over the main
// window), sends SIGTERM and gives the program 30 seconds to end; its exit status, 2 when no box
// came up, 137 when it had to be killed.
const char* const kEndWhileTheBoxShows =
    "\"$1\" & program=$!; "
    "if ! timeout 60 sh -c 'until [ \"$(xdotool search --onlyvisible --class \"^$0\\$\" "
    "| wc -l)\" -ge 2 ]; do sleep 0.1; done' \"$2\"; then kill -KILL $program; exit 2; fi; "
    "kill -TERM $program; "
    "(sleep 30; kill -KILL $program) & watchdog=$!; "
    "wait $program; status=$?; kill $watchdog; exit $status";

TEST(EndRequestTest, EndsWhileABoxIsOpenAndSavesAsAtANormalClose) {
  TTempFolder folder;
  const fs::path runtime = folder / "runtime";
  fs::create_directory(runtime);
  fs::permissions(runtime, fs::perms::owner_all);
  const fs::path data = folder / "programdata" / "Velmora Player" / "data";
  fs::create_directories(data);
  // Damaged settings: the program keeps them aside and says so in a box at its start.
  const std::string damaged = "<VlmSetup V=2>\r\n<LoopPL>1</LoopPL>\r\n<playl";
  WriteBytes(data / "setup.db", damaged);

  const TProgramRun run = RunProgram(
      "xvfb-run", {"-a", "sh", "-c", kEndWhileTheBoxShows, "sh", VLM_PLAYER_PATH, "velmora-player"},
      {{"PROGRAMDATA", (folder / "programdata").string()},
       {"XDG_RUNTIME_DIR", runtime.string()},
       {"QT_QPA_PLATFORM", "xcb"}});
  EXPECT_EQ(run.Status, 0) << run.Out << run.Err;

  TCompressedXmlFile settings;
  EXPECT_TRUE(settings.Open(data / "setup.db").Ok());
  EXPECT_EQ(settings.Tag, "VlmSetup");
  EXPECT_NE(settings.FindChild("main_form"), nullptr);
  EXPECT_NE(settings.FindChild("edSearch"), nullptr);
  EXPECT_NE(settings.FindChild("ViewSong"), nullptr);
  int kept = 0;
  for (const fs::directory_entry& entry : fs::directory_iterator(data)) {
    if (!entry.path().filename().string().starts_with("setup.db.damaged-")) continue;
    ++kept;
    EXPECT_EQ(ReadBytes(entry.path()), damaged);
  }
  EXPECT_EQ(kept, 1);
}

}  // namespace
