// Program files for the software update's tests: bytes without a pattern, signed or not.
#pragma once

#include <cstddef>
#include <filesystem>
#include <random>
#include <string>

#include "fakes/file_bytes.h"
#include "fakes/temp_folder.h"
#include "system/program_signature.h"

// The size of the signature trailer that signing appends.
constexpr std::size_t kSignatureTrailerSize = 80;

// Bytes that stand for a program file; the seed gives other bytes.
inline std::string ProgramBytes(std::size_t size, unsigned seed = 7) {
  std::mt19937 generator(seed);
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = static_cast<char>(generator());
  return bytes;
}

// A program file of exactly the size, signature included, signed with the private key file.
inline std::string SignedProgramBytes(std::size_t size, const std::filesystem::path& keyFile) {
  const TTempFolder folder;
  WriteBytes(folder / "program", ProgramBytes(size - kSignatureTrailerSize));
  SignProgramFile(keyFile, folder / "program", folder / "signed");
  return ReadBytes(folder / "signed");
}
