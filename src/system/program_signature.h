// Program files signed by the publisher. A signed program file is the file as built followed by
// an 80-byte trailer; program loaders ignore bytes after the image, so the file stays runnable.
//
//   offset    size  field
//   0         N     content: the program file as built
//   N         64    Ed25519 signature
//   N + 64    8     N, unsigned, little-endian
//   N + 72    8     magic "VLMSIGN1"
//
// The signature is made over a message of 88 bytes: the text "VLM-PROGRAM-SIG1", N as above and
// the SHA-512 digest of the content. A file is signed only when it ends exactly after the
// trailer, so nothing can be cut off or appended without breaking the signature.
#pragma once

#include <filesystem>
#include <string_view>

// Whether the file carries a valid signature of the publisher's key, the build setting
// kSigningPublicKey. False for a missing, unreadable, unsigned or altered file, never throws.
// The file is read in blocks, so its size costs no memory.
bool VerifyProgramFile(const std::filesystem::path& path);
// The same check against another public key: 32 raw bytes of an Ed25519 key. False for a key
// of any other size.
bool VerifyProgramSignature(const std::filesystem::path& path, std::string_view publicKey);
// Writes `out` as `in` signed with the Ed25519 private key in the PEM file `privateKeyFile`,
// with the permissions of `in`. A file that is signed already is signed anew over its content.
// `out` is written beside its name and renamed, so it may be `in` itself. Throws
// std::runtime_error when the key or `in` cannot be read or `out` cannot be written.
void SignProgramFile(const std::filesystem::path& privateKeyFile, const std::filesystem::path& in,
                     const std::filesystem::path& out);
