#include "updates/vm_updater.h"

#include <exception>

#include "build_settings.h"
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
    LoadFromText(answer);
    // An answer that broke off would leave a part of the tree that looks whole.
    loaded = XmlParseError().empty();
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
  WriteTextFile(DateTimeSecondsText("-") + " API response:\r\n" + answer,
                m_dataFolder / "LastError.txt");
}
