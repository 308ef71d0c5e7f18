/*
 * Turns the words after a command into options, numbers, open files and songs. Words that cannot
 * be used throw TUsageError, while a file or song that cannot be had throws std::runtime_error,
 * and the exit status follows from that type. TOptions sorts its words once, when built, and its
 * lookups search what was kept. SongNumber checks only the range, so SongOf must still find out
 * whether the catalogue holds the song.
 */
#include "options.h"

#include <algorithm>
#include <charconv>
#include <stdexcept>
#include <system_error>

#include "catalogue/vm_data.h"
#include "catalogue/vm_song.h"
#include "nodestore/xml_file.h"
#include "util/files.h"

TOptions::TOptions(const std::vector<std::string>& args, std::size_t first,
                   const std::vector<std::string>& withValue,
                   const std::vector<std::string>& flags) {
  for (std::size_t i = first; i < args.size(); ++i) {
    const std::string& name = args[i];
    if (std::find(flags.begin(), flags.end(), name) != flags.end()) {
      m_flags.push_back(name);
    } else if (std::find(withValue.begin(), withValue.end(), name) != withValue.end()) {
      // Checked before the index moves on. The word after the option is taken whatever it looks
      // like, so in "--out --server" the second word is the value.
      if (i + 1 == args.size()) throw TUsageError(name + " needs a value");
      m_values.emplace_back(name, args[++i]);
    } else {
      // A word that is no option here is most often one moved in front of the positions.
      throw TUsageError(name.starts_with("-") ? "unknown option " + name
                                              : "unexpected argument " + name +
                                                    ": options come after the other arguments");
    }
  }
}

bool TOptions::Has(const std::string& name) const {
  return std::find(m_flags.begin(), m_flags.end(), name) != m_flags.end();
}

std::optional<std::string> TOptions::Value(const std::string& name) const {
  // With a repeated option the first pair wins: "--rate 1 --rate 2" gives "1".
  for (const auto& [key, value] : m_values) {
    if (key == name) return value;
  }
  return std::nullopt;
}

std::int64_t ParseNumber(const std::string& text, std::int64_t low, std::int64_t high,
                         const std::string& what) {
  std::int64_t number = 0;
  const char* end = text.data() + text.size();
  // std::from_chars would take a leading minus and stop without an error at the x of "12x"; the
  // digit test refuses both, and empty text. A number too large for 64 bits leaves number at 0, so
  // only the error code keeps it from passing where low is 0.
  const bool digits = !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
  const auto [stop, error] = std::from_chars(text.data(), end, number);
  if (digits && error == std::errc() && stop == end && number >= low && number <= high)
    return number;
  if (high == kNoLimit)
    throw TUsageError("the " + what + " must be a whole number of at least " + std::to_string(low));
  throw TUsageError("the " + what + " must be between " + std::to_string(low) + " and " +
                    std::to_string(high));
}

void OpenExisting(TXmlFile& file, const std::filesystem::path& path) {
  if (!FileExists(path))
    throw std::runtime_error("cannot read " + path.string() + ": no such file");
  TLoadResult loaded;
  try {
    loaded = file.Open(path);
  } catch (const std::exception& error) {
    throw std::runtime_error("cannot read " + path.string() + ": " + error.what());
  }
  if (!loaded.Ok())
    throw std::runtime_error("cannot read " + path.string() + ": " + loaded.Message);
}

int SongNumber(const std::string& text) {
  return static_cast<int>(ParseNumber(text, 1, MaxSongNumber, "song number"));
}

TVmSong& SongOf(TVmData& catalogue, int number) {
  TVmSong* song = catalogue.FindSongByNumber(number);
  if (song == nullptr)
    throw std::runtime_error("no song " + std::to_string(number) + " in the catalogue");
  return *song;
}
