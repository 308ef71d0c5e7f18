#include "system/program_signature.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>

#include "fakes/file_bytes.h"
#include "fakes/signing_keys.h"
#include "fakes/temp_folder.h"

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kTrailerSize = 80;

// Bytes that stand for a program file: several read blocks long, no pattern.
std::string ProgramBytes(std::size_t size) {
  std::mt19937 generator(7);
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = static_cast<char>(generator());
  return bytes;
}

class ProgramSignatureTest : public ::testing::Test {
 protected:
  ProgramSignatureTest() {
    WriteBytes(m_program, m_content);
    fs::permissions(m_program,
                    fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  }

  // The program signed with the key, as bytes.
  std::string Signed(const fs::path& key) {
    const fs::path out = m_folder / "signed";
    SignProgramFile(key, m_program, out);
    return ReadBytes(out);
  }

  TTempFolder m_folder;
  const fs::path m_keyFile = m_folder / "key.pem";
  const std::string m_publicKey = MakeSigningKey(m_keyFile);
  const fs::path m_otherKeyFile = m_folder / "other.pem";
  const std::string m_otherPublicKey = MakeSigningKey(m_otherKeyFile);
  const std::string m_content = ProgramBytes(200000);
  const fs::path m_program = m_folder / "program";
};

struct TSignatureCase {
  std::string Name;
  // Makes the file under test at the path; it may leave the path empty or make no file.
  std::function<void(ProgramSignatureTest&, const fs::path&)> Make;
  bool Accepted;
};

TEST_F(ProgramSignatureTest, OnlyTheUntouchedFileSignedWithTheKeyPasses) {
  const std::string good = Signed(m_keyFile);
  ASSERT_EQ(good.size(), m_content.size() + kTrailerSize);
  EXPECT_EQ(good.substr(0, m_content.size()), m_content);
  const std::string other = Signed(m_otherKeyFile);
  const auto bytes = [](std::string value) {
    return [value](ProgramSignatureTest&, const fs::path& path) { WriteBytes(path, value); };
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

  const TSignatureCase cases[] = {
      {"good", bytes(good), true},
      {"truncated by one byte", bytes(good.substr(0, good.size() - 1)), false},
      {"truncated at the front", bytes(good.substr(1)), false},
      {"unsigned", bytes(m_content), false},
      {"signed with another key", bytes(other), false},
      {"appended to", bytes(good + "x"), false},
      {"signed twice over", bytes(good + other.substr(other.size() - kTrailerSize)), false},
      {"content changed", bytes(flipped(100)), false},
      {"signature changed", bytes(flipped(m_content.size() + 3)), false},
      {"content and length grown", bytes(longer), false},
      {"trailer only", bytes(good.substr(good.size() - kTrailerSize)), false},
      {"empty", bytes(""), false},
      {"missing", [](ProgramSignatureTest&, const fs::path&) {}, false},
      {"a folder", [](ProgramSignatureTest&, const fs::path& path) { fs::create_directory(path); },
       false},
      {"a pipe", [](ProgramSignatureTest&, const fs::path& path) { mkfifo(path.c_str(), 0600); },
       false},
  };
  int index = 0;
  for (const TSignatureCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const fs::path path = m_folder / ("case" + std::to_string(index++));
    c.Make(*this, path);
    EXPECT_EQ(VerifyProgramSignature(path, m_publicKey), c.Accepted);
  }
}

TEST_F(ProgramSignatureTest, AKeyOfTheWrongSizeAcceptsNothing) {
  const fs::path path = m_folder / "good";
  WriteBytes(path, Signed(m_keyFile));
  EXPECT_TRUE(VerifyProgramSignature(path, m_publicKey));
  EXPECT_FALSE(VerifyProgramSignature(path, m_publicKey.substr(1)));
  EXPECT_FALSE(VerifyProgramSignature(path, ""));
}

TEST_F(ProgramSignatureTest, TheProgramAcceptsOnlyThePublishersKey) {
  if (BuildSigningKeyFile().empty()) GTEST_SKIP() << "the build was given no private key";
  const fs::path path = m_folder / "checked";
  WriteBytes(path, Signed(BuildSigningKeyFile()));
  EXPECT_TRUE(VerifyProgramFile(path));
  WriteBytes(path, Signed(m_keyFile));
  EXPECT_FALSE(VerifyProgramFile(path));
  WriteBytes(path, m_content);
  EXPECT_FALSE(VerifyProgramFile(path));
  EXPECT_FALSE(VerifyProgramFile(m_folder / "missing"));
}

TEST_F(ProgramSignatureTest, SigningKeepsTheInputAndItsPermissions) {
  const fs::path out = m_folder / "out";
  SignProgramFile(m_keyFile, m_program, out);
  EXPECT_EQ(ReadBytes(m_program), m_content);
  EXPECT_EQ(fs::status(out).permissions(), fs::status(m_program).permissions());
  EXPECT_TRUE(VerifyProgramSignature(out, m_publicKey));
}

TEST_F(ProgramSignatureTest, ASignedFileIsSignedAnewOverItsContent) {
  const std::string once = Signed(m_keyFile);
  // In place, with another key, then back: the signature of the content alone each time.
  SignProgramFile(m_otherKeyFile, m_program, m_program);
  EXPECT_TRUE(VerifyProgramSignature(m_program, m_otherPublicKey));
  EXPECT_FALSE(VerifyProgramSignature(m_program, m_publicKey));
  SignProgramFile(m_keyFile, m_program, m_program);
  EXPECT_EQ(ReadBytes(m_program), once);
}

TEST_F(ProgramSignatureTest, SigningFailsWithoutAKeyOrAnInputAndWritesNothing) {
  const fs::path notAKey = m_folder / "not-a-key.pem";
  WriteBytes(notAKey, "-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n");
  const fs::path out = m_folder / "out";
  EXPECT_THROW(SignProgramFile(m_folder / "missing.pem", m_program, out), std::runtime_error);
  EXPECT_THROW(SignProgramFile(notAKey, m_program, out), std::runtime_error);
  EXPECT_THROW(SignProgramFile(m_program, m_program, out), std::runtime_error);
  EXPECT_THROW(SignProgramFile(m_keyFile, m_folder / "missing", out), std::runtime_error);
  EXPECT_THROW(SignProgramFile(m_keyFile, m_program, m_program / "out"), std::runtime_error);
  EXPECT_FALSE(fs::exists(out));
}

}  // namespace
