/*
 * Runs the shell's Open on a real script and on targets it must refuse. Open answers above 32 when
 * the program was started and 2 when the target is refused.
 */
#include "shell/qt_shell.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QTest>
#include <fstream>
#include <string>

#include "fakes/temp_folder.h"
#include "util/files.h"

namespace {

TEST(QtShellTest, StartsAProgramWithItsParametersInTheWorkingFolder) {
  TTempFolder folder;
  const std::filesystem::path program = folder / "program";
  // The script writes under another name and renames at the end, so the wait below cannot read a
  // half-written file.
  std::ofstream(program)
      << "#!/bin/sh\nfor a in \"$@\"; do echo \"[$a]\"; done > \"$PWD/out.tmp\"\n"
         "mv \"$PWD/out.tmp\" \"$PWD/out\"\n";
  chmod(program.c_str(), 0700);

  TQtShell shell;
  // Quotes group words, but ; and $HOME arrive literally, as no shell expands them.
  EXPECT_GT(shell.Open(program.string(), "-final \"two words\" ;rm $HOME", folder.Path().string()),
            32);
  std::string out;
  EXPECT_TRUE(QTest::qWaitFor([&] { return LoadTextFile(folder / "out", out); }, 10000));
  EXPECT_EQ(out, "[-final]\n[two words]\n[;rm]\n[$HOME]\n");
}

TEST(QtShellTest, TargetThatIsNeitherAnAddressNorAFileFails) {
  TTempFolder folder;
  TQtShell shell;
  for (const std::string& target :
       {std::string(), (folder / "missing").string(), folder.Path().string(),
        std::string("javascript:alert(1)"), std::string("file:///etc/passwd")})
    EXPECT_EQ(shell.Open(target, "", ""), 2) << target;
}

}  // namespace
