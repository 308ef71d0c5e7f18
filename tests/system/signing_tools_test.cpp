// vlm-sign and "vlmdb verify", run as programs.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "build_settings.h"
#include "fakes/file_bytes.h"
#include "fakes/run_program.h"
#include "fakes/signing_keys.h"
#include "fakes/temp_folder.h"

namespace fs = std::filesystem;

namespace {

class SigningToolsTest : public ::testing::Test {
 protected:
  SigningToolsTest() { WriteBytes(m_program, std::string(150000, 'p')); }

  // Runs the program of the first argument with the others.
  static TProgramRun Run(const std::vector<std::string>& command) {
    return RunProgram(command[0], {command.begin() + 1, command.end()});
  }

  // Signs the program as `m_signed` with vlm-sign and the arguments after the files.
  TProgramRun Sign(const fs::path& key, const std::vector<std::string>& options) {
    std::vector<std::string> command = {VLM_SIGN_PATH, key.string(), m_program.string(),
                                        m_signed.string()};
    command.insert(command.end(), options.begin(), options.end());
    return Run(command);
  }

  TTempFolder m_folder;
  const fs::path m_program = m_folder / "program";
  const fs::path m_signed = m_folder / "signed";
};

TEST_F(SigningToolsTest, ASignedFileVerifiesWithItsIdAndVersion) {
  const fs::path key = BuildSigningKeyFile();
  if (key.empty()) GTEST_SKIP() << "the build was given no private key";

  const TProgramRun sign = Sign(key, {"--version", "9.2.0.7"});
  EXPECT_EQ(sign.Status, 0) << sign.Err;
  EXPECT_EQ(sign.Out + sign.Err, "");

  const TProgramRun good = Run({VLMDB_PATH, "verify", m_signed.string()});
  EXPECT_EQ(good.Status, 0);
  EXPECT_EQ(good.Out, "app " + std::string(vlm::build::kAppId) + " version 9.2.0.7\n");

  // The options may come first, and the id is the build's unless told otherwise.
  ASSERT_EQ(Run({VLM_SIGN_PATH, "--version", "9.3", "--app", vlm::build::kAppId, key.string(),
                 m_program.string(), m_signed.string()})
                .Status,
            0);
  EXPECT_EQ(Run({VLMDB_PATH, "verify", m_signed.string()}).Out,
            "app " + std::string(vlm::build::kAppId) + " version 9.3\n");
}

TEST_F(SigningToolsTest, VerifyTellsWhyAFileIsRefused) {
  const fs::path key = BuildSigningKeyFile();
  if (key.empty()) GTEST_SKIP() << "the build was given no private key";
  const fs::path otherKey = m_folder / "other.pem";
  MakeSigningKey(otherKey);
  struct TRefusal {
    std::string Name;
    std::vector<std::string> Sign;  // empty: the file is not signed
    fs::path Key;
    std::string Out;
  };
  const TRefusal cases[] = {
      {"unsigned", {}, key, "the file is not signed\n"},
      {"another key",
       {"--version", "9.2"},
       otherKey,
       "the file is not signed by the publisher, or it was changed after signing\n"},
      {"another program",
       {"--version", "9.2", "--app", "example.velmora.Tool"},
       key,
       "the file is signed for another program (example.velmora.Tool)\n"},
  };
  for (const TRefusal& c : cases) {
    SCOPED_TRACE(c.Name);
    if (c.Sign.empty())
      fs::copy_file(m_program, m_signed, fs::copy_options::overwrite_existing);
    else
      ASSERT_EQ(Sign(c.Key, c.Sign).Status, 0);
    const TProgramRun run = Run({VLMDB_PATH, "verify", m_signed.string()});
    EXPECT_EQ(run.Status, 1);
    EXPECT_EQ(run.Out, "");
    EXPECT_EQ(run.Err, "vlmdb: " + c.Out);
  }
  const TProgramRun missing = Run({VLMDB_PATH, "verify", (m_folder / "missing").string()});
  EXPECT_EQ(missing.Status, 1);
  EXPECT_EQ(missing.Err, "vlmdb: the file cannot be read\n");
}

TEST_F(SigningToolsTest, BadUsageOrABadKeyFailsWithOneLineAndWritesNothing) {
  WriteBytes(m_program, "program");
  const fs::path out = m_folder / "out";
  const std::string key = (m_folder / "key.pem").string();
  MakeSigningKey(key);
  const std::vector<std::vector<std::string>> failures = {
      {VLM_SIGN_PATH},
      {VLM_SIGN_PATH, m_program.string(), m_program.string(), "--version", "2"},
      {VLM_SIGN_PATH, key, m_program.string(), out.string()},
      {VLM_SIGN_PATH, key, m_program.string(), out.string(), "--version"},
      {VLM_SIGN_PATH, key, m_program.string(), out.string(), "--version", "2.x"},
      {VLM_SIGN_PATH, key, m_program.string(), out.string(), "--version", "2", "--app", ""},
      {VLM_SIGN_PATH, (m_folder / "missing.pem").string(), m_program.string(), out.string(),
       "--version", "2"},
      {VLM_SIGN_PATH, m_program.string(), m_program.string(), out.string(), "--version", "2"},
      {VLMDB_PATH, "verify"},
      {VLMDB_PATH, "verify", m_program.string(), m_program.string()},
  };
  for (const std::vector<std::string>& arguments : failures) {
    SCOPED_TRACE(testing::PrintToString(arguments));
    const TProgramRun run = Run(arguments);
    // vlmdb ends a usage error with 2.
    EXPECT_EQ(run.Status, arguments[0] == VLMDB_PATH ? 2 : 1);
    EXPECT_EQ(run.Out, "");
    EXPECT_FALSE(run.Err.empty());
  }
  const TProgramRun noKey = Run({VLM_SIGN_PATH, (m_folder / "missing.pem").string(),
                                 m_program.string(), out.string(), "--version", "2"});
  EXPECT_EQ(noKey.Err.find('\n'), noKey.Err.size() - 1) << noKey.Err;
  EXPECT_FALSE(fs::exists(out));
}

}  // namespace
