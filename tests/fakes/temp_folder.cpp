/*
 * Makes a uniquely named folder in the system's temp directory and removes it with its content in
 * the destructor; FilesBelow lists a folder's files in a stable order.
 */
#include "fakes/temp_folder.h"

#include <stdlib.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <system_error>

TTempFolder::TTempFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "vlmtest-XXXXXX").string();
  // mkdtemp replaces the six X in place, so afterwards the pattern holds the real path.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot create a temp folder");
  m_path = pattern;
}

TTempFolder::~TTempFolder() {
  // With an error code a failed removal does not throw, which would end the program from a
  // destructor.
  std::error_code ignored;
  std::filesystem::remove_all(m_path, ignored);
}

std::vector<std::string> FilesBelow(const std::filesystem::path& folder) {
  std::vector<std::string> files;
  std::error_code error;
  // For a missing folder the error code overload gives the end iterator, so the loop does not run.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, error))
    if (entry.is_regular_file()) files.push_back(entry.path().lexically_relative(folder).string());
  std::sort(files.begin(), files.end());
  return files;
}
