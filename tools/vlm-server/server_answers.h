// What the reference server answers: the version answer, batches of songs newer than a record
// number, and the files of its folder. Answers are node text that begins with "<vlm_server>".
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "nodestore/xml_file.h"

// The version answer naming the newest program file's path on the server.
std::string VersionAnswer(const std::string& programPath);

// The program file's path on the server: "program/" and the file's name. Without a program
// file, a name that carries the running build's version.
std::string ProgramPath(const std::filesystem::path& programFile);

// The server's catalogue: songs tagged and built like the program's, each with its record
// number "rn". Read-only once loaded, so answers may be built on several threads at once.
class TServerCatalogue {
 public:
  // Loads node text or a compressed node file; a missing file gives no songs. Throws when the
  // file cannot be read or does not parse.
  explicit TServerCatalogue(const std::filesystem::path& fileName);

  // The songs whose record number is above the given one, lowest numbers first: at least the
  // batch size when there are that many, and never ending between songs of one record number,
  // so that the client's next request (with its new highest number) misses none. "more" is 1
  // when songs remain after the batch.
  std::string UpdateAnswer(long long recordNumber, std::size_t batchSize) const;

  std::size_t SongCount() const { return m_songs.size(); }

 private:
  struct TEntry {
    long long RecordNumber = 0;
    const TXMLNode* Song = nullptr;
  };

  TCompressedXmlFile m_file{"vm"};
  std::vector<TEntry> m_songs;  // by record number, catalogue order within one number
};

// The file below the folder (a canonical path) that the relative request path names, or none
// when there is no such regular file or the path would lead outside the folder: an absolute
// path, a ".." or "." segment, an empty segment, a backslash or a NUL byte, or a link that
// points outside.
std::optional<std::filesystem::path> ServedFile(const std::filesystem::path& folder,
                                                const std::string& relativePath);
