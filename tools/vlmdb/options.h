// What the command groups share about their arguments: the options that follow the fixed ones,
// numbers, node files to read and songs named by number. An argument the command cannot use
// throws TUsageError; a failure of the work throws std::runtime_error. Both carry a message fit
// for the user.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

class TVmData;
class TVmSong;
class TXmlFile;

// Arguments the command cannot use, as opposed to a failure of its work: the dispatcher prints
// the reason and the command's usage on standard error and ends with kExitUsage.
class TUsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Options after the fixed arguments: "--name value" pairs and "--name" flags.
class TOptions {
 public:
  // Throws TUsageError for an unknown option or a missing value.
  TOptions(const std::vector<std::string>& args, std::size_t first,
           const std::vector<std::string>& withValue, const std::vector<std::string>& flags);

  bool Has(const std::string& name) const;
  std::optional<std::string> Value(const std::string& name) const;

 private:
  std::vector<std::string> m_flags;
  std::vector<std::pair<std::string, std::string>> m_values;
};

// The high bound of ParseNumber for a number without one.
constexpr std::int64_t kNoLimit = std::numeric_limits<std::int64_t>::max();

// The decimal number (digits only) between low and high; throws TUsageError naming what the
// number is for and its range ("the song number must be between 1 and 5018").
std::int64_t ParseNumber(const std::string& text, std::int64_t low, std::int64_t high,
                         const std::string& what);
// Opens a node file that must exist and must read without a parse error.
void OpenExisting(TXmlFile& file, const std::filesystem::path& path);
// The song number given as text, 1 to MaxSongNumber; throws TUsageError for any other text.
int SongNumber(const std::string& text);
// The song of the catalogue with the number; throws when the catalogue does not hold it.
TVmSong& SongOf(TVmData& catalogue, int number);
