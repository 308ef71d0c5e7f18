// The node that holds the server's last version answer. The controller makes one for the whole
// run and hands it the data folder, where an unusable answer is left in "LastError.txt".
#pragma once

#include <filesystem>
#include <string>

#include "nodestore/app_xml.h"

class TVmUpdater : public TXMLNode {
 public:
  explicit TVmUpdater(std::filesystem::path dataFolder, const std::string& tag = "x")
      : TXMLNode(tag), m_dataFolder(std::move(dataFolder)) {}

  // Replaces the content with the answer, which must begin exactly with "<vlm_server>" and
  // read without a parse error; a failed fetch or any other answer records the error instead.
  void LoadAnswer(const std::string& answer, bool failed);
  // Whether the child "error" holds a true value.
  bool HasError();
  // The server's path of the newest program file; empty when the answer names none.
  std::string LatestFileName();
  // Sets the child "error" to the message for the user and writes "LastError.txt" with the
  // date and the answer as received; a failure to write the file is not reported.
  void RecordAnswerError(const std::string& answer);

  const std::filesystem::path& DataFolder() const { return m_dataFolder; }

 private:
  std::filesystem::path m_dataFolder;
};
