// vlmdb cat, pack and unpack: node files shown as text and converted between the plain and the
// compressed form. An input file is only read; an output file is replaced only once its new
// content is complete.
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <system_error>

#include "commands.h"
#include "nodestore/xml_file.h"
#include "util/files.h"

namespace fs = std::filesystem;

namespace {

enum class TLoad { ldComplete, ldPartial };

// Opens a plain or compressed node file; throws why it cannot be read, and says on standard
// error where its text broke off.
TLoad Load(const std::string& name, TCompressedXmlFile& file) {
  if (!FileExists(name)) throw std::runtime_error("cannot read " + name + ": no such file");
  TLoadResult loaded;
  try {
    loaded = file.Open(name);
  } catch (const std::exception& error) {
    throw std::runtime_error("cannot read " + name + ": " + error.what());
  }
  const std::string& parseError = loaded.Message;
  if (loaded.Ok()) return TLoad::ldComplete;
  if (parseError.starts_with("Missing <tag> start tag"))
    throw std::runtime_error("cannot read " + name + ": no node text in it");
  std::cerr << "vlmdb: " << name << ": " << parseError << '\n';
  return TLoad::ldPartial;
}

bool SameFile(const std::string& a, const std::string& b) {
  std::error_code error;
  return fs::equivalent(a, b, error) && !error;
}

int Cat(const std::vector<std::string>& arguments) {
  TCompressedXmlFile file;
  const TLoad load = Load(arguments[0], file);
  const std::string text = file.AsText("\t");
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0)
    throw std::runtime_error("cannot write to standard output");
  return load == TLoad::ldPartial ? kExitFailure : kExitOk;
}

// Loads IN completely and hands it to the writer for OUT, which throws when it cannot write; a
// broken IN writes nothing.
int Convert(const std::vector<std::string>& arguments,
            const std::function<void(TCompressedXmlFile&, const std::string&)>& write) {
  const std::string& in = arguments[0];
  const std::string& out = arguments[1];
  if (SameFile(in, out)) throw std::runtime_error(out + " is the input file; it is left as it is");
  TCompressedXmlFile file;
  if (Load(in, file) == TLoad::ldPartial) {
    std::cerr << "vlmdb: " << out << " not written\n";
    return kExitFailure;
  }
  write(file, out);
  return kExitOk;
}

int Pack(const std::vector<std::string>& arguments) {
  return Convert(arguments,
                 [](TCompressedXmlFile& file, const std::string& out) { file.SaveCopy(out); });
}

int Unpack(const std::vector<std::string>& arguments) {
  return Convert(arguments, [](TCompressedXmlFile& file, const std::string& out) {
    if (!file.SaveTextToFile(out)) throw TStreamError("Cannot write file " + out);
  });
}

}  // namespace

std::vector<TCommand> FileCommands() {
  return {
      {"cat", "FILE", 1, 1, Cat, "Prints a plain or compressed node file as node text."},
      {"pack", "IN OUT", 2, 2, Pack, "Writes the node text IN as the compressed node file OUT."},
      {"unpack", "IN OUT", 2, 2, Unpack,
       "Writes the compressed node file IN as plain node text OUT."},
  };
}
