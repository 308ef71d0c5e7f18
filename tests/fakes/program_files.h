// Program files for the software update's tests: bytes without a pattern, signed or not.
#pragma once

#include <cstddef>
#include <filesystem>
#include <random>
#include <string>

#include "build_settings.h"
#include "fakes/file_bytes.h"
#include "fakes/temp_folder.h"
#include "system/program_signature.h"

// A version above the build's own, which the servers of the tests offer.
constexpr const char* kNewerProgramVersion = "9.0.0.1";

// The size of the signature trailer that signing for the id and the version appends.
inline std::size_t SignatureTrailerSize(const std::string& appId, const std::string& version) {
  return appId.size() + version.size() + 84;
}

// Bytes that stand for a program file; the seed gives other bytes.
inline std::string ProgramBytes(std::size_t size, unsigned seed = 7) {
  std::mt19937 generator(seed);
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = static_cast<char>(generator());
  return bytes;
}

// A program file of exactly the size, signature included, signed with the private key file for
// the version and the application id.
inline std::string SignedProgramBytes(std::size_t size, const std::filesystem::path& keyFile,
                                      const std::string& version = kNewerProgramVersion,
                                      const std::string& appId = vlm::build::kAppId) {
  const TTempFolder folder;
  WriteBytes(folder / "program", ProgramBytes(size - SignatureTrailerSize(appId, version)));
  SignProgramFile(keyFile, folder / "program", folder / "signed", appId, version);
  return ReadBytes(folder / "signed");
}
