// vlm-sign and "vlmdb verify", run as programs.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fakes/file_bytes.h"
#include "fakes/run_program.h"
#include "fakes/signing_keys.h"
#include "fakes/temp_folder.h"

namespace fs = std::filesystem;

namespace {

class SigningToolsTest : public ::testing::Test {
 protected:
  // Runs the program of the first argument with the others.
  static TProgramRun Run(const std::vector<std::string>& command) {
    return RunProgram(command[0], {command.begin() + 1, command.end()});
  }

  TTempFolder m_folder;
  const fs::path m_program = m_folder / "program";
};

TEST_F(SigningToolsTest, ASignedFileVerifiesAndAnUnsignedOneDoesNot) {
  const fs::path key = BuildSigningKeyFile();
  if (key.empty()) GTEST_SKIP() << "the build was given no private key";
  WriteBytes(m_program, std::string(150000, 'p'));
  const fs::path signedProgram = m_folder / "signed";

  const TProgramRun sign =
      Run({VLM_SIGN_PATH, key.string(), m_program.string(), signedProgram.string()});
  EXPECT_EQ(sign.Status, 0) << sign.Err;
  EXPECT_EQ(sign.Out + sign.Err, "");

  const TProgramRun good = Run({VLMDB_PATH, "verify", signedProgram.string()});
  EXPECT_EQ(good.Status, 0);
  EXPECT_EQ(good.Out, "signed by the publisher\n");
  for (const fs::path& bad : {m_program, m_folder / "missing"}) {
    const TProgramRun run = Run({VLMDB_PATH, "verify", bad.string()});
    EXPECT_EQ(run.Status, 1) << bad;
    EXPECT_EQ(run.Out, "not signed by the publisher\n");
  }
}

TEST_F(SigningToolsTest, AFileSignedWithAnotherKeyFailsTheCheck) {
  const fs::path otherKey = m_folder / "other.pem";
  MakeSigningKey(otherKey);
  WriteBytes(m_program, std::string(150000, 'p'));
  const fs::path signedProgram = m_folder / "signed";
  ASSERT_EQ(
      Run({VLM_SIGN_PATH, otherKey.string(), m_program.string(), signedProgram.string()}).Status,
      0);
  EXPECT_EQ(Run({VLMDB_PATH, "verify", signedProgram.string()}).Status, 1);
}

TEST_F(SigningToolsTest, BadUsageOrABadKeyFailsWithOneLineAndWritesNothing) {
  WriteBytes(m_program, "program");
  const fs::path out = m_folder / "out";
  const std::vector<std::vector<std::string>> failures = {
      {VLM_SIGN_PATH},
      {VLM_SIGN_PATH, m_program.string(), m_program.string()},
      {VLM_SIGN_PATH, (m_folder / "missing.pem").string(), m_program.string(), out.string()},
      {VLM_SIGN_PATH, m_program.string(), m_program.string(), out.string()},
      {VLMDB_PATH, "verify"},
      {VLMDB_PATH, "verify", m_program.string(), m_program.string()},
  };
  for (const std::vector<std::string>& arguments : failures) {
    SCOPED_TRACE(testing::PrintToString(arguments));
    const TProgramRun run = Run(arguments);
    EXPECT_EQ(run.Status, 1);
    EXPECT_EQ(run.Out, "");
    EXPECT_FALSE(run.Err.empty());
  }
  const TProgramRun noKey =
      Run({VLM_SIGN_PATH, (m_folder / "missing.pem").string(), m_program.string(), out.string()});
  EXPECT_EQ(noKey.Err.find('\n'), noKey.Err.size() - 1) << noKey.Err;
  EXPECT_FALSE(fs::exists(out));
}

}  // namespace
