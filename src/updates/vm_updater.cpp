#include "updates/vm_updater.h"

#include <exception>

#include "build_settings.h"
#include "nodestore/node_stream.h"
#include "system/program_signature.h"
#include "updates/server_client.h"
#include "util/files.h"
#include "util/text_utils.h"

void TVmUpdater::LoadAnswer(const std::string& answer, bool failed) {
  Clear();
  if (failed || !answer.starts_with("<vlm_server>")) {
    RecordAnswerError(answer);
    return;
  }
  bool loaded = false;
  try {
    // An answer that broke off would leave a part of the tree that looks whole.
    loaded = LoadFromText(answer).Ok();
  } catch (const std::exception&) {
  }
  if (!loaded) {
    Clear();
    RecordAnswerError(answer);
  }
}

bool TVmUpdater::HasError() {
  return ChildBool("error", false);
}

std::string TVmUpdater::LatestFileName() {
  return ChildText("response > ver > win_update", "");
}

void TVmUpdater::RecordAnswerError(const std::string& answer) {
  ChildByPath("error")->SetText(
      std::string("There was a problem checking the latest version. <p>Check your internet "
                  "connection, or try again later. <p>If you think the problem on our side, "
                  "contact ") +
      vlm::build::kSupportEmail + " for help.");
  // A fetched answer is within the cap already; a longer text handed in directly is cut there,
  // so a diagnosis file never grows with what a server sends.
  WriteTextFile(DateTimeSecondsText(m_clock.Now(), "-") + " API response:\r\n" +
                    answer.substr(0, kMaxTextAnswerBytes),
                m_dataFolder / "LastError.txt");
}

std::string TVmUpdater::LatestVersion() {
  const std::string name = LatestFileName();
  const std::size_t slash = name.find('/');
  if (slash == std::string::npos || slash == 0) return std::string();
  const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
  std::size_t first = slash + 1;
  while (first < name.size() && !isDigit(name[first])) ++first;
  std::size_t end = name.size();
  while (end > first && !isDigit(name[end - 1])) --end;
  std::string version = name.substr(first, end - first);
  for (char& c : version) {
    if (c == '_') c = '.';
  }
  return version;
}

bool TVmUpdater::IsNewerAvailable() {
  return CompareVersions(CurrentVersion, LatestVersion()) < 0;
}

std::string TVmUpdater::DownloadAddress() {
  const std::string name = LatestFileName();
  return name.empty() ? std::string() : "/download/" + name;
}

TStoredProgram TVmUpdater::SaveDownloadedProgram(const TMemoryStream& body) {
  TProgramRequirements requirements = ThisProgram();
  requirements.NewerThan = CurrentVersion;
  requirements.NamedVersion = LatestVersion();
  // Checked before anything is written, so a verified earlier download is never lost to one
  // that fails; the bytes checked are the bytes written.
  const TProgramCheck check = VerifyProgramBytes(body.Bytes(), requirements);
  if (!check) return {false, check.Reason};
  if (!WriteTextFile(body.Bytes(), NewVersionFileName(m_dataFolder)))
    return {false, "the file could not be written into the folder " + m_dataFolder.string()};
  return {true, {}};
}
