// The node that holds the server's last version answer. The controller makes one for the whole
// run and hands it the data folder, where an unusable answer is left in "LastError.txt" under
// the time of the clock it is given.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "nodestore/app_xml.h"
#include "system/install_hand_over.h"
#include "system/vlm_system.h"
#include "util/files.h"

class TMemoryStream;

// The smallest body accepted as a program file; a smaller one is a failed download.
constexpr std::int64_t kMinProgramFileSize = 100000;

// The outcome of storing a downloaded program file; true when it was stored.
struct TStoredProgram {
  bool Stored = false;
  // Why it was not stored, as a sentence part for the user; empty when it was.
  std::string Reason;

  explicit operator bool() const { return Stored; }
};

class TVmUpdater : public TXMLNode {
 public:
  // The clock must outlive the node.
  TVmUpdater(std::filesystem::path dataFolder, IClock& clock, const std::string& tag = "x")
      : TXMLNode(tag), m_dataFolder(std::move(dataFolder)), m_clock(clock) {}

  // The version of the running program that the latest version is compared with.
  std::string CurrentVersion = ProgramVersion();
  // Whether the running program is a system install (IsSystemInstall), which the system's
  // package manager updates: the version check then offers no download and the download is
  // refused.
  bool SystemInstall = IsSystemInstall(ProgramFileName());

  // Replaces the content with the answer, which must begin exactly with "<vlm_server>" and
  // read without a parse error; a failed fetch or any other answer records the error instead.
  void LoadAnswer(const std::string& answer, bool failed);
  // Whether the child "error" holds a true value.
  bool HasError();
  // The server's path of the newest program file; empty when the answer names none.
  std::string LatestFileName();
  // The version in the latest file name: the digits after its first "/" with "_" read as ".",
  // e.g. "3.1.30" from "win/vlm_3_1_30.exe"; empty when there is no "/" after the first
  // character.
  std::string LatestVersion();
  // Whether the latest version is above CurrentVersion (CompareVersions).
  bool IsNewerAvailable();
  // "/download/" + the latest file name; empty when the answer named none.
  std::string DownloadAddress();
  // Stores the body as NewVersionFileName() of the data folder when it is signed by the
  // publisher for this program, with a version above CurrentVersion that agrees with
  // LatestVersion(); it replaces an earlier download only once written whole. A body that is
  // refused or cannot be written leaves an earlier download as it was.
  TStoredProgram SaveDownloadedProgram(const TMemoryStream& body);
  // Sets the child "error" to the message for the user and writes "LastError.txt" with the
  // date and the answer as received, at most its first kMaxTextAnswerBytes; a failure to write
  // the file is not reported.
  void RecordAnswerError(const std::string& answer);

  const std::filesystem::path& DataFolder() const { return m_dataFolder; }

 private:
  std::filesystem::path m_dataFolder;
  IClock& m_clock;
};
