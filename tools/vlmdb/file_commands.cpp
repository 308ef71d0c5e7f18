// vlmdb cat, pack and unpack: node files shown as text and converted between the plain and the
// compressed form. An input file is only read; an output file is replaced only once its new
// content is complete.
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <system_error>

#include "commands.h"
#include "nodestore/xml_file.h"
#include "util/files.h"

namespace fs = std::filesystem;

namespace {

enum class TLoad { ldComplete, ldPartial, ldUnreadable };

// Opens a plain or compressed node file; says on standard error why it cannot be read or where
// its text broke off.
TLoad Load(const std::string& name, TCompressedXmlFile& file) {
  if (!FileExists(name)) {
    std::cerr << "vlmdb: cannot read " << name << ": no such file\n";
    return TLoad::ldUnreadable;
  }
  try {
    file.Open(name);
  } catch (const std::exception& error) {
    std::cerr << "vlmdb: cannot read " << name << ": " << error.what() << '\n';
    return TLoad::ldUnreadable;
  }
  const std::string& parseError = XmlParseError();
  if (parseError.empty()) return TLoad::ldComplete;
  if (parseError.starts_with("Missing <tag> start tag")) {
    std::cerr << "vlmdb: cannot read " << name << ": no node text in it\n";
    return TLoad::ldUnreadable;
  }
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
  if (load == TLoad::ldUnreadable) return kExitFailure;
  const std::string text = file.AsText("\t");
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0) {
    std::cerr << "vlmdb: cannot write to standard output\n";
    return kExitFailure;
  }
  return load == TLoad::ldPartial ? kExitParseError : kExitOk;
}

// Loads IN completely and hands it to the writer for OUT, which throws when it cannot write; a
// broken IN writes nothing.
int Convert(const std::vector<std::string>& arguments,
            const std::function<void(TCompressedXmlFile&, const std::string&)>& write) {
  const std::string& in = arguments[0];
  const std::string& out = arguments[1];
  if (SameFile(in, out)) {
    std::cerr << "vlmdb: " << out << " is the input file; it is left as it is\n";
    return kExitFailure;
  }
  TCompressedXmlFile file;
  switch (Load(in, file)) {
    case TLoad::ldComplete:
      break;
    case TLoad::ldPartial:
      std::cerr << "vlmdb: " << out << " not written\n";
      return kExitParseError;
    case TLoad::ldUnreadable:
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
      {"cat", "FILE", 1, 1, Cat},
      {"pack", "IN OUT", 2, 2, Pack},
      {"unpack", "IN OUT", 2, 2, Unpack},
  };
}
