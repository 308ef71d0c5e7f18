#include "system/program_signature.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>

#include "build_settings.h"
#include "util/files.h"

namespace {

constexpr std::string_view kMagic = "VLMSIGN1";
constexpr std::string_view kDomain = "VLM-PROGRAM-SIG1";
constexpr std::size_t kSignatureSize = 64;
constexpr std::size_t kLengthSize = 8;
constexpr std::size_t kTrailerSize = kSignatureSize + kLengthSize + kMagic.size();
constexpr std::size_t kPublicKeySize = 32;
constexpr std::size_t kDigestSize = 64;

using TDigest = std::array<unsigned char, kDigestSize>;

struct TPkeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct TMdCtxFree {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
using TPkey = std::unique_ptr<EVP_PKEY, TPkeyFree>;
using TMdCtx = std::unique_ptr<EVP_MD_CTX, TMdCtxFree>;

class TFileHandle {
 public:
  explicit TFileHandle(int fd) : m_fd(fd) {}
  ~TFileHandle() {
    if (m_fd >= 0) ::close(m_fd);
  }
  TFileHandle(const TFileHandle&) = delete;
  TFileHandle& operator=(const TFileHandle&) = delete;
  int Get() const { return m_fd; }

 private:
  int m_fd;
};

void PutLength(std::uint64_t length, unsigned char* bytes) {
  for (std::size_t i = 0; i < kLengthSize; ++i)
    bytes[i] = static_cast<unsigned char>(length >> (8 * i));
}

std::uint64_t GetLength(const unsigned char* bytes) {
  std::uint64_t length = 0;
  for (std::size_t i = 0; i < kLengthSize; ++i) length |= std::uint64_t{bytes[i]} << (8 * i);
  return length;
}

std::string SignedMessage(std::uint64_t contentLength, const TDigest& digest) {
  std::string message(kDomain);
  unsigned char length[kLengthSize];
  PutLength(contentLength, length);
  message.append(reinterpret_cast<const char*>(length), kLengthSize);
  message.append(reinterpret_cast<const char*>(digest.data()), digest.size());
  return message;
}

// The content length that a well-formed trailer, the last bytes of a file of that size, names:
// the whole file less the trailer. None for any other tail.
std::optional<std::uint64_t> TrailerContentLength(std::string_view tail, std::uint64_t fileSize) {
  if (tail.size() != kTrailerSize || tail.substr(kTrailerSize - kMagic.size()) != kMagic)
    return std::nullopt;
  const std::uint64_t length =
      GetLength(reinterpret_cast<const unsigned char*>(tail.data()) + kSignatureSize);
  if (length != fileSize - kTrailerSize) return std::nullopt;
  return length;
}

// Reads exactly `size` bytes at `offset`; false on an error or a short file.
bool ReadAt(int fd, std::uint64_t offset, char* buffer, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t got = ::pread(fd, buffer + done, size - done, static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    done += static_cast<std::size_t>(got);
  }
  return true;
}

// The SHA-512 digest of the first `length` bytes, read block by block.
bool DigestOfContent(int fd, std::uint64_t length, TDigest& digest) {
  const TMdCtx context(EVP_MD_CTX_new());
  if (!context || EVP_DigestInit_ex(context.get(), EVP_sha512(), nullptr) != 1) return false;
  std::array<char, 65536> block;
  for (std::uint64_t done = 0; done < length;) {
    const std::size_t size =
        static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), length - done));
    if (!ReadAt(fd, done, block.data(), size)) return false;
    if (EVP_DigestUpdate(context.get(), block.data(), size) != 1) return false;
    done += size;
  }
  unsigned int digestSize = 0;
  return EVP_DigestFinal_ex(context.get(), digest.data(), &digestSize) == 1 &&
         digestSize == digest.size();
}

bool VerifyMessage(const std::string& message, std::string_view signature,
                   std::string_view publicKey) {
  const TPkey key(EVP_PKEY_new_raw_public_key(
      EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(publicKey.data()),
      publicKey.size()));
  const TMdCtx context(EVP_MD_CTX_new());
  if (!key || !context) return false;
  if (EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1) return false;
  return EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                          signature.size(), reinterpret_cast<const unsigned char*>(message.data()),
                          message.size()) == 1;
}

// The raw key of 64 hexadecimal digits; empty when the text is anything else.
std::string KeyFromHex(std::string_view hex) {
  const auto value = [](char digit) -> int {
    if (digit >= '0' && digit <= '9') return digit - '0';
    if (digit >= 'a' && digit <= 'f') return digit - 'a' + 10;
    if (digit >= 'A' && digit <= 'F') return digit - 'A' + 10;
    return -1;
  };
  if (hex.size() != 2 * kPublicKeySize) return {};
  std::string key;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const int high = value(hex[i]);
    const int low = value(hex[i + 1]);
    if (high < 0 || low < 0) return {};
    key += static_cast<char>(high * 16 + low);
  }
  return key;
}

TPkey LoadPrivateKey(const std::filesystem::path& file) {
  std::FILE* stream = std::fopen(file.c_str(), "rb");
  if (!stream) throw std::runtime_error("cannot read the signing key " + file.string());
  TPkey key(PEM_read_PrivateKey(stream, nullptr, nullptr, nullptr));
  std::fclose(stream);
  if (!key || EVP_PKEY_get_id(key.get()) != EVP_PKEY_ED25519)
    throw std::runtime_error(file.string() + " holds no Ed25519 private key in PEM form");
  return key;
}

std::string Sign(EVP_PKEY* key, const std::string& message) {
  const TMdCtx context(EVP_MD_CTX_new());
  std::string signature(kSignatureSize, '\0');
  std::size_t size = signature.size();
  if (!context || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key) != 1 ||
      EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &size,
                     reinterpret_cast<const unsigned char*>(message.data()), message.size()) != 1 ||
      size != kSignatureSize)
    throw std::runtime_error("signing failed");
  return signature;
}

}  // namespace

bool VerifyProgramFile(const std::filesystem::path& path) {
  return VerifyProgramSignature(path, KeyFromHex(vlm::build::kSigningPublicKey));
}

bool VerifyProgramSignature(const std::filesystem::path& path, std::string_view publicKey) {
  if (publicKey.size() != kPublicKeySize) return false;
  // Not blocking on open: a pipe or device in the file's place must not hang the check.
  const TFileHandle file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  struct stat info {};
  if (file.Get() < 0 || ::fstat(file.Get(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  const auto fileSize = static_cast<std::uint64_t>(info.st_size);
  if (fileSize < kTrailerSize) return false;

  std::array<char, kTrailerSize> trailer;
  if (!ReadAt(file.Get(), fileSize - kTrailerSize, trailer.data(), trailer.size())) return false;
  const std::optional<std::uint64_t> contentLength =
      TrailerContentLength({trailer.data(), trailer.size()}, fileSize);
  TDigest digest;
  if (!contentLength || !DigestOfContent(file.Get(), *contentLength, digest)) return false;
  return VerifyMessage(SignedMessage(*contentLength, digest), {trailer.data(), kSignatureSize},
                       publicKey);
}

void SignProgramFile(const std::filesystem::path& privateKeyFile, const std::filesystem::path& in,
                     const std::filesystem::path& out) {
  const TPkey key = LoadPrivateKey(privateKeyFile);
  std::string bytes;
  std::error_code error;
  const std::filesystem::perms permissions = std::filesystem::status(in, error).permissions();
  if (error || !LoadTextFile(in, bytes)) throw std::runtime_error("cannot read " + in.string());

  if (bytes.size() >= kTrailerSize) {
    const std::string_view tail = std::string_view(bytes).substr(bytes.size() - kTrailerSize);
    if (const std::optional<std::uint64_t> length = TrailerContentLength(tail, bytes.size()))
      bytes.resize(*length);
  }
  TDigest digest;
  unsigned int digestSize = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &digestSize, EVP_sha512(), nullptr) !=
      1)
    throw std::runtime_error("signing failed");
  const std::uint64_t contentLength = bytes.size();
  bytes += Sign(key.get(), SignedMessage(contentLength, digest));
  unsigned char length[kLengthSize];
  PutLength(contentLength, length);
  bytes.append(reinterpret_cast<const char*>(length), kLengthSize);
  bytes += kMagic;

  if (!WriteTextFile(bytes, out)) throw std::runtime_error("cannot write " + out.string());
  std::filesystem::permissions(out, permissions, error);
  if (error) throw std::runtime_error("cannot set the permissions of " + out.string());
}
