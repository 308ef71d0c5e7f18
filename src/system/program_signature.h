// Program files signed by the publisher. A signed program file is the file as built followed by
// a trailer that names the program and its version; program loaders ignore bytes after the
// image, so the file stays runnable.
//
//   offset          size  field
//   0               N     content: the program file as built
//   N               I     application id, UTF-8 (1 to 255 bytes)
//   N + I           V     version, digits and dots (1 to 64 bytes)
//   N + I + V       64    Ed25519 signature
//   N + I + V + 64  2     I, unsigned, little-endian
//   N + I + V + 66  2     V, unsigned, little-endian
//   N + I + V + 68  8     N, unsigned, little-endian
//   N + I + V + 76  8     magic "VLMSIGN2"
//
// The signature is made over the message: the text "VLM-PROGRAM-SIG2", N (8 bytes), I (2 bytes),
// the application id, V (2 bytes), the version and the SHA-512 digest of the content, the
// numbers little-endian. A file is signed only when it ends exactly after the trailer, so
// nothing can be cut off, appended or renamed to another program or version without breaking
// the signature. Files of the earlier trailer ("VLMSIGN1", which named neither) are refused.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// The outcome of a check, the first rule a file breaks in this order.
enum TSignatureStatus {
  ssOk,
  ssUnreadable,        // missing, not a regular file, or a read failed
  ssUnsigned,          // no trailer
  ssOldFormat,         // the earlier trailer, which does not name program and version
  ssDamaged,           // a trailer whose lengths or fields do not fit the file
  ssWrongKey,          // the signature is not the key's over this content, id and version
  ssOtherProgram,      // signed for another application id
  ssNotNewer,          // the signed version is not above the running one
  ssVersionDisagrees,  // the signed version is not the one the file's name gives
};

// What a program file must be, besides signed with the key.
struct TProgramRequirements {
  // The application id it must be signed for; the build's VLM_APP_ID.
  std::string AppId;
  // When given, the signed version must be above it (CompareVersions).
  std::optional<std::string> NewerThan;
  // When given, the signed version must equal it (CompareVersions); an empty one never does.
  std::optional<std::string> NamedVersion;
};

struct TProgramCheck {
  TSignatureStatus Status = ssUnreadable;
  // As signed; both empty unless the signature itself is valid.
  std::string AppId;
  std::string Version;
  // Why the file is refused, as a sentence part for the user ("the file is not signed"); empty
  // when it is accepted.
  std::string Reason;

  bool Ok() const { return Status == ssOk; }
  explicit operator bool() const { return Ok(); }
};

// The requirements of this build: its own application id, and nothing about the version.
TProgramRequirements ThisProgram();
// Checks the file against the publisher's key, the build setting kSigningPublicKey, and the
// requirements. Never throws; the file is read in blocks, so its size costs no memory.
TProgramCheck VerifyProgramFile(const std::filesystem::path& path,
                                const TProgramRequirements& requirements);
// The same check of bytes held in memory.
TProgramCheck VerifyProgramBytes(std::string_view bytes, const TProgramRequirements& requirements);
// The check of bytes held in memory against another public key, as VerifyProgramSignature.
TProgramCheck VerifyProgramBytes(std::string_view bytes, std::string_view publicKey,
                                 const TProgramRequirements& requirements);
// The same check of a file against another public key: 32 raw bytes of an Ed25519 key. A key of
// any other size accepts nothing (ssWrongKey).
TProgramCheck VerifyProgramSignature(const std::filesystem::path& path, std::string_view publicKey,
                                     const TProgramRequirements& requirements);
// Writes `out` as `in` signed with the Ed25519 private key in the PEM file `privateKeyFile`
// for the application id and the version, with the permissions of `in`. A file that is signed
// already (in either format) is signed anew over its content. `out` is written beside its name
// and renamed, so it may be `in` itself. Throws std::runtime_error when the id or the version
// is not valid, the key or `in` cannot be read, or `out` cannot be written.
void SignProgramFile(const std::filesystem::path& privateKeyFile, const std::filesystem::path& in,
                     const std::filesystem::path& out, const std::string& appId,
                     const std::string& version);
