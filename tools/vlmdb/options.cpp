#include "options.h"

#include <algorithm>
#include <stdexcept>

#include "catalogue/vm_data.h"
#include "catalogue/vm_song.h"
#include "nodestore/xml_file.h"
#include "util/files.h"
#include "util/text_utils.h"

TOptions::TOptions(const std::vector<std::string>& args, std::size_t first,
                   const std::vector<std::string>& withValue, const std::vector<std::string>& flags,
                   const std::string& usage) {
  for (std::size_t i = first; i < args.size(); ++i) {
    const std::string& name = args[i];
    if (std::find(flags.begin(), flags.end(), name) != flags.end()) {
      m_flags.push_back(name);
    } else if (std::find(withValue.begin(), withValue.end(), name) != withValue.end()) {
      if (i + 1 == args.size())
        throw std::runtime_error(name + " needs a value; usage: vlmdb " + usage);
      m_values.emplace_back(name, args[++i]);
    } else {
      throw std::runtime_error("unknown option " + name + "; usage: vlmdb " + usage);
    }
  }
}

bool TOptions::Has(const std::string& name) const {
  return std::find(m_flags.begin(), m_flags.end(), name) != m_flags.end();
}

std::optional<std::string> TOptions::Value(const std::string& name) const {
  for (const auto& [key, value] : m_values) {
    if (key == name) return value;
  }
  return std::nullopt;
}

int ParseNumber(const std::string& text, int low, int high, const std::string& what) {
  int number = 0;
  if (!TryTextToInt(text, number) || number < low || number > high) {
    throw std::runtime_error("not a valid " + what + ": " + text);
  }
  return number;
}

void OpenExisting(TXmlFile& file, const std::filesystem::path& path) {
  if (!FileExists(path))
    throw std::runtime_error("cannot read " + path.string() + ": no such file");
  try {
    file.Open(path);
  } catch (const std::exception& error) {
    throw std::runtime_error("cannot read " + path.string() + ": " + error.what());
  }
  if (!XmlParseError().empty()) {
    throw std::runtime_error("cannot read " + path.string() + ": " + XmlParseError());
  }
}

TVmSong& SongOf(TVmData& catalogue, const std::string& number) {
  TVmSong* song = catalogue.FindSongByNumber(ParseNumber(number, 1, MaxSongNumber, "song number"));
  if (song == nullptr) throw std::runtime_error("no song " + number + " in the catalogue");
  return *song;
}
