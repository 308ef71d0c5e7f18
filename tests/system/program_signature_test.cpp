#include "system/program_signature.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

#include "build_settings.h"
#include "fakes/file_bytes.h"
#include "fakes/program_files.h"
#include "fakes/signing_keys.h"
#include "fakes/temp_folder.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kAppId = "test.velmora.Player";
constexpr const char* kVersion = "3.1.30";

// The signature trailer of the earlier format, which named neither program nor version.
std::string OldFormatTrailer(std::size_t contentLength) {
  std::string trailer(64, 's');
  for (int i = 0; i < 8; ++i) trailer += static_cast<char>((contentLength >> (8 * i)) & 0xFF);
  return trailer + "VLMSIGN1";
}

class ProgramSignatureTest : public ::testing::Test {
 protected:
  ProgramSignatureTest() {
    WriteBytes(m_program, m_content);
    fs::permissions(m_program,
                    fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  }

  // The program signed with the key, as bytes.
  std::string Signed(const fs::path& key, const std::string& appId = kAppId,
                     const std::string& version = kVersion) {
    const fs::path out = m_folder / "signed";
    SignProgramFile(key, m_program, out, appId, version);
    return ReadBytes(out);
  }

  TProgramCheck Check(const fs::path& path, const TProgramRequirements& requirements) {
    return VerifyProgramSignature(path, m_publicKey, requirements);
  }

  TTempFolder m_folder;
  const fs::path m_keyFile = m_folder / "key.pem";
  const std::string m_publicKey = MakeSigningKey(m_keyFile);
  const fs::path m_otherKeyFile = m_folder / "other.pem";
  const std::string m_otherPublicKey = MakeSigningKey(m_otherKeyFile);
  const std::string m_content = ProgramBytes(200000);
  const fs::path m_program = m_folder / "program";
  const TProgramRequirements m_anyVersion{kAppId, std::nullopt, std::nullopt};
};

struct TSignatureCase {
  std::string Name;
  // Makes the file under test at the path; it may make no file.
  std::function<void(const fs::path&)> Make;
  TSignatureStatus Status;
};

TEST_F(ProgramSignatureTest, OnlyTheUntouchedFileSignedWithTheKeyForThisProgramPasses) {
  const std::string good = Signed(m_keyFile);
  const std::size_t trailerSize = SignatureTrailerSize(kAppId, kVersion);
  ASSERT_EQ(good.size(), m_content.size() + trailerSize);
  EXPECT_EQ(good.substr(0, m_content.size()), m_content);
  const std::string other = Signed(m_otherKeyFile);
  const std::string anotherProgram = Signed(m_keyFile, "test.velmora.Tool");
  const auto bytes = [](std::string value) {
    return [value](const fs::path& path) { WriteBytes(path, value); };
  };
  const auto flipped = [&](std::size_t at) {
    std::string value = good;
    value[at] = static_cast<char>(value[at] ^ 1);
    return value;
  };
  // The length field says one byte more, and the content is one byte longer to match.
  std::string longer = good;
  longer.insert(m_content.size(), 1, 'x');
  longer[longer.size() - 16] = static_cast<char>(longer[longer.size() - 16] + 1);
  // The signed version's last digit, 0, made 1: "3.1.31".
  const std::size_t versionAt = m_content.size() + std::string(kAppId).size();
  std::string newerVersion = good;
  newerVersion[versionAt + 5] = '1';
  std::string letterInVersion = good;
  letterInVersion[versionAt] = 'v';

  const TSignatureCase cases[] = {
      {"good", bytes(good), ssOk},
      {"truncated by one byte", bytes(good.substr(0, good.size() - 1)), ssUnsigned},
      {"truncated at the front", bytes(good.substr(1)), ssDamaged},
      {"unsigned", bytes(m_content), ssUnsigned},
      {"signed with another key", bytes(other), ssWrongKey},
      {"signed for another program", bytes(anotherProgram), ssOtherProgram},
      {"appended to", bytes(good + "x"), ssUnsigned},
      {"signed twice over", bytes(good + other.substr(other.size() - trailerSize)), ssDamaged},
      {"content changed", bytes(flipped(100)), ssWrongKey},
      {"application id changed", bytes(flipped(m_content.size() + 2)), ssWrongKey},
      {"version changed", bytes(newerVersion), ssWrongKey},
      {"signature changed", bytes(flipped(good.size() - 84 + 3)), ssWrongKey},
      {"content and length grown", bytes(longer), ssWrongKey},
      {"version with a letter", bytes(letterInVersion), ssDamaged},
      {"the earlier format", bytes(m_content + OldFormatTrailer(m_content.size())), ssOldFormat},
      {"trailer only", bytes(good.substr(m_content.size())), ssDamaged},
      {"empty", bytes(""), ssUnsigned},
      {"missing", [](const fs::path&) {}, ssUnreadable},
      {"a folder", [](const fs::path& path) { fs::create_directory(path); }, ssUnreadable},
      {"a pipe", [](const fs::path& path) { mkfifo(path.c_str(), 0600); }, ssUnreadable},
  };
  int index = 0;
  for (const TSignatureCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const fs::path path = m_folder / ("case" + std::to_string(index++));
    c.Make(path);
    const TProgramCheck check = Check(path, m_anyVersion);
    EXPECT_EQ(check.Status, c.Status);
    EXPECT_EQ(static_cast<bool>(check), c.Status == ssOk);
    EXPECT_EQ(check.Reason.empty(), c.Status == ssOk) << check.Reason;
  }
}

TEST_F(ProgramSignatureTest, AnAcceptedFileTellsItsProgramAndVersion) {
  WriteBytes(m_folder / "good", Signed(m_keyFile));
  const TProgramCheck check = Check(m_folder / "good", m_anyVersion);
  EXPECT_TRUE(check.Ok());
  EXPECT_EQ(check.AppId, kAppId);
  EXPECT_EQ(check.Version, kVersion);

  WriteBytes(m_folder / "tool", Signed(m_keyFile, "test.velmora.Tool"));
  const TProgramCheck tool = Check(m_folder / "tool", m_anyVersion);
  EXPECT_EQ(tool.AppId, "test.velmora.Tool");
  EXPECT_EQ(tool.Reason, "the file is signed for another program (test.velmora.Tool)");
}

TEST_F(ProgramSignatureTest, TheSignedVersionMustBeNewerAndAgreeWithTheFileName) {
  const fs::path path = m_folder / "signed 3.1.30";
  WriteBytes(path, Signed(m_keyFile));
  const struct {
    std::optional<std::string> NewerThan;
    std::optional<std::string> NamedVersion;
    TSignatureStatus Status;
  } cases[] = {
      {"3.1.29.364", std::nullopt, ssOk},
      {"N/A", std::nullopt, ssOk},
      {"3.1.30", std::nullopt, ssNotNewer},
      {"3.1.30.0", std::nullopt, ssNotNewer},
      {"3.2", std::nullopt, ssNotNewer},
      {std::nullopt, "3.1.30", ssOk},
      {std::nullopt, "3.1.30.0", ssOk},
      {std::nullopt, "3.1.31", ssVersionDisagrees},
      {std::nullopt, "3.1.3", ssVersionDisagrees},
      {std::nullopt, "", ssVersionDisagrees},
      {"3.1.29", "3.1.30", ssOk},
      {"3.1.31", "3.1.31", ssNotNewer},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.NewerThan.value_or("-") + " / " + c.NamedVersion.value_or("-"));
    const TProgramCheck check = Check(path, {kAppId, c.NewerThan, c.NamedVersion});
    EXPECT_EQ(check.Status, c.Status);
    EXPECT_EQ(check.Version, kVersion);
  }
  EXPECT_EQ(Check(path, {kAppId, "3.2", std::nullopt}).Reason,
            "the file holds version 3.1.30, which is not newer than the running version 3.2");
  EXPECT_EQ(Check(path, {kAppId, std::nullopt, "3.1.31"}).Reason,
            "the file holds version 3.1.30, but its name gives version 3.1.31");
  EXPECT_EQ(Check(path, {kAppId, std::nullopt, ""}).Reason,
            "the file holds version 3.1.30, but its name gives no version");
  // Another program's file is refused as such, whatever its version.
  EXPECT_EQ(Check(path, {"test.velmora.Tool", "4", "1"}).Status, ssOtherProgram);
}

TEST_F(ProgramSignatureTest, AKeyOfTheWrongSizeAcceptsNothing) {
  const fs::path path = m_folder / "good";
  WriteBytes(path, Signed(m_keyFile));
  EXPECT_TRUE(VerifyProgramSignature(path, m_publicKey, m_anyVersion));
  EXPECT_EQ(VerifyProgramSignature(path, m_publicKey.substr(1), m_anyVersion).Status, ssWrongKey);
  EXPECT_EQ(VerifyProgramSignature(path, "", m_anyVersion).Status, ssWrongKey);
}

TEST_F(ProgramSignatureTest, TheProgramAcceptsOnlyThePublishersKeyForItsOwnId) {
  if (BuildSigningKeyFile().empty()) GTEST_SKIP() << "the build was given no private key";
  const fs::path path = m_folder / "checked";
  const std::string publishers = Signed(BuildSigningKeyFile(), vlm::build::kAppId);
  WriteBytes(path, publishers);
  EXPECT_TRUE(VerifyProgramFile(path, ThisProgram()));
  EXPECT_TRUE(VerifyProgramBytes(publishers, ThisProgram()));
  EXPECT_EQ(VerifyProgramBytes(publishers + "x", ThisProgram()).Status, ssUnsigned);
  EXPECT_EQ(VerifyProgramBytes(publishers.substr(0, 100), ThisProgram()).Status, ssUnsigned);
  WriteBytes(path, Signed(BuildSigningKeyFile(), kAppId));
  EXPECT_EQ(VerifyProgramFile(path, ThisProgram()).Status, ssOtherProgram);
  WriteBytes(path, Signed(m_keyFile, vlm::build::kAppId));
  EXPECT_EQ(VerifyProgramFile(path, ThisProgram()).Status, ssWrongKey);
  WriteBytes(path, m_content);
  EXPECT_EQ(VerifyProgramFile(path, ThisProgram()).Status, ssUnsigned);
  EXPECT_EQ(VerifyProgramFile(m_folder / "missing", ThisProgram()).Status, ssUnreadable);
}

TEST_F(ProgramSignatureTest, SigningKeepsTheInputAndItsPermissions) {
  const fs::path out = m_folder / "out";
  SignProgramFile(m_keyFile, m_program, out, kAppId, kVersion);
  EXPECT_EQ(ReadBytes(m_program), m_content);
  EXPECT_EQ(fs::status(out).permissions(), fs::status(m_program).permissions());
  EXPECT_TRUE(Check(out, m_anyVersion));
}

TEST_F(ProgramSignatureTest, ASignedFileIsSignedAnewOverItsContent) {
  const std::string once = Signed(m_keyFile);
  // In place, with another key and version, then back: the signature of the content alone.
  SignProgramFile(m_otherKeyFile, m_program, m_program, kAppId, "4.0");
  EXPECT_TRUE(VerifyProgramSignature(m_program, m_otherPublicKey, m_anyVersion));
  EXPECT_FALSE(Check(m_program, m_anyVersion));
  SignProgramFile(m_keyFile, m_program, m_program, kAppId, kVersion);
  EXPECT_EQ(ReadBytes(m_program), once);
  // A file of the earlier format loses its old trailer.
  WriteBytes(m_program, m_content + OldFormatTrailer(m_content.size()));
  SignProgramFile(m_keyFile, m_program, m_program, kAppId, kVersion);
  EXPECT_EQ(ReadBytes(m_program), once);
}

TEST_F(ProgramSignatureTest, SigningFailsWithoutAKeyAnInputAnIdOrAVersionAndWritesNothing) {
  const fs::path notAKey = m_folder / "not-a-key.pem";
  WriteBytes(notAKey, "-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n");
  const fs::path out = m_folder / "out";
  const auto sign = [&](const fs::path& key, const fs::path& in, const fs::path& to,
                        const std::string& appId, const std::string& version) {
    SignProgramFile(key, in, to, appId, version);
  };
  EXPECT_THROW(sign(m_folder / "missing.pem", m_program, out, kAppId, kVersion),
               std::runtime_error);
  EXPECT_THROW(sign(notAKey, m_program, out, kAppId, kVersion), std::runtime_error);
  EXPECT_THROW(sign(m_program, m_program, out, kAppId, kVersion), std::runtime_error);
  EXPECT_THROW(sign(m_keyFile, m_folder / "missing", out, kAppId, kVersion), std::runtime_error);
  EXPECT_THROW(sign(m_keyFile, m_program, m_program / "out", kAppId, kVersion), std::runtime_error);
  const std::string badVersions[] = {
      "", "3..1", ".3", "3.", "v3", "3.1 beta", std::string(65, '1')};
  for (const std::string& version : badVersions)
    EXPECT_THROW(sign(m_keyFile, m_program, out, kAppId, version), std::runtime_error) << version;
  const std::string badAppIds[] = {"", "a\nb", std::string(256, 'a')};
  for (const std::string& appId : badAppIds)
    EXPECT_THROW(sign(m_keyFile, m_program, out, appId, kVersion), std::runtime_error) << appId;
  EXPECT_FALSE(fs::exists(out));
}

}  // namespace
