// Feeds arbitrary bytes to the program signature check as a downloaded program file, from
// memory and from a file on disk, with the key that signed the seeds and with the build's: the
// two readers must agree, a trailer refused as such must be refused alike under either key, and
// the outcome must be one the check documents (a reason exactly when refused; the signed id and
// version only when the signature itself holds, and then well formed). Nothing may crash, hang
// or grow without bound.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>

#include "build_settings.h"
#include "system/program_signature.h"

namespace {

// The public half of the throw-away key that signed the seed corpus (vlm-sign with a build's
// throw-away key); the build's own key is another one, so the seeds reach the checks behind
// the signature only through this key.
constexpr std::string_view kSeedKeyHex =
    "bfcae39b823f47a0ec452ec8ce28cc9ca95089b1ee6fa490afd8a751f0f4b56c";

std::string RawKey(std::string_view hex) {
  std::string key;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    key += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
  return key;
}

// One file for the whole run in a folder of the fuzzer's own; the bytes of each input
// replace it.
const std::filesystem::path& ProgramFile() {
  static const std::filesystem::path file = [] {
    std::string folder = (std::filesystem::temp_directory_path() / "vlmfuzz-XXXXXX").string();
    if (mkdtemp(folder.data()) == nullptr) throw std::runtime_error("cannot create a temp folder");
    return std::filesystem::path(folder) / "vlm.lib";
  }();
  return file;
}

bool SignatureHolds(TSignatureStatus status) {
  return status == ssOk || status == ssOtherProgram || status == ssNotNewer ||
         status == ssVersionDisagrees;
}

// Numbers joined by single dots.
bool WellFormedVersion(const std::string& version) {
  return !version.empty() && version.front() != '.' && version.back() != '.' &&
         version.find("..") == std::string::npos &&
         version.find_first_not_of("0123456789.") == std::string::npos;
}

void CheckOutcome(const TProgramCheck& check) {
  if (check.Ok() != check.Reason.empty()) std::abort();
  if (SignatureHolds(check.Status)) {
    if (check.AppId.empty() || !WellFormedVersion(check.Version)) std::abort();
  } else if (!check.AppId.empty() || !check.Version.empty()) {
    std::abort();
  }
}

void CheckSame(const TProgramCheck& a, const TProgramCheck& b) {
  if (a.Status != b.Status || a.AppId != b.AppId || a.Version != b.Version || a.Reason != b.Reason)
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string seedKey = RawKey(kSeedKeyHex);
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::ofstream(ProgramFile(), std::ios::binary | std::ios::trunc)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));

  // The requirements of a download: this program, newer than a running version, and the
  // version that the offered file's name gives (the seeds are signed for 9.0.0.1).
  TProgramRequirements requirements = ThisProgram();
  requirements.NewerThan = "3.1.29.364";
  requirements.NamedVersion = "9.0.0.1";

  const TProgramCheck fromMemory = VerifyProgramBytes(bytes, seedKey, requirements);
  CheckOutcome(fromMemory);
  CheckSame(fromMemory, VerifyProgramSignature(ProgramFile(), seedKey, requirements));

  // The build's own key reads the same trailer; it differs only in whose signature holds.
  const TProgramCheck built = VerifyProgramFile(ProgramFile(), ThisProgram());
  CheckOutcome(built);
  if (!SignatureHolds(fromMemory.Status) && fromMemory.Status != ssWrongKey &&
      built.Status != fromMemory.Status)
    std::abort();
  return 0;
}
