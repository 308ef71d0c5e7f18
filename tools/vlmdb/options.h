// What the command groups share about their arguments: the options that follow the fixed ones,
// numbers, node files to read and songs named by number. Each throws std::runtime_error with a
// message fit for the user.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class TVmData;
class TVmSong;
class TXmlFile;

// Options after the fixed arguments: "--name value" pairs and "--name" flags.
class TOptions {
 public:
  // Throws for an unknown option or a missing value; the usage goes into the message.
  TOptions(const std::vector<std::string>& args, std::size_t first,
           const std::vector<std::string>& withValue, const std::vector<std::string>& flags,
           const std::string& usage);

  bool Has(const std::string& name) const;
  std::optional<std::string> Value(const std::string& name) const;

 private:
  std::vector<std::string> m_flags;
  std::vector<std::pair<std::string, std::string>> m_values;
};

// The decimal number between low and high; throws naming what the number is for.
int ParseNumber(const std::string& text, int low, int high, const std::string& what);
// Opens a node file that must exist and must read without a parse error.
void OpenExisting(TXmlFile& file, const std::filesystem::path& path);
// The song of the catalogue with the number given as text.
TVmSong& SongOf(TVmData& catalogue, const std::string& number);
