// A node tree bound to a file: the plain text file and the zlib-compressed file.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "nodestore/app_xml.h"
#include "nodestore/compressed_stream.h"

class TXmlFile : public TXMLNode {
 public:
  explicit TXmlFile(const std::string& tag = std::string()) : TXMLNode(tag) {}

  std::filesystem::path FileName;

  // Gives the tree the services of the program around it (see TXMLNode::Services); the
  // services must outlive the file.
  void SetServices(const TPlatform& services) { m_services = services; }
  const TPlatform* Services() const override {
    return m_services ? &*m_services : TXMLNode::Services();
  }

  // Loads the file (missing: empty tree) and remembers its name; LoadFromFile's result. Throws
  // when the file cannot be opened or decoded; FileName is then unchanged.
  virtual TLoadResult Open(const std::filesystem::path& fileName);
  // Writes the tree to FileName; nothing when it is empty. Throws when the write fails.
  virtual void Save();
  // Saves under another name through the virtual Save; keeps that name only with adopt (never
  // after a failure).
  void SaveAs(const std::filesystem::path& fileName, bool adopt);
  void SaveCopy(const std::filesystem::path& fileName) { SaveAs(fileName, false); }

  // Writes AsText with a tab unit to the file (creating its folder), replacing it only when the
  // write completed; false for an empty name or a failed write, the old file then intact.
  bool SaveTextToFile(const std::filesystem::path& fileName) const;

 private:
  std::optional<TPlatform> m_services;
};

// Stores the tree's text as one zlib stream at level 1; reads that or plain text, telling them
// apart by the first bytes.
class TCompressedXmlFile : public TXmlFile {
 public:
  explicit TCompressedXmlFile(const std::string& tag = std::string()) : TXmlFile(tag) {}

  // The file itself for plain text, else its text inflated on a worker as it is read
  // (TInflatingStream).
  std::unique_ptr<TStream> OpenReadStream(const std::filesystem::path& fileName) override;
  // Compresses AsText (tab), piece by piece, and replaces FileName with it only when the write
  // completed. Throws when the file cannot be written; the old file is then intact.
  void Save() override;
};
