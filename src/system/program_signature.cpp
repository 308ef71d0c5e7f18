/*
 * Decides whether a program file carries the publisher's signature and fits what the caller asks
 * of it, and writes such signatures. Both sources, a file descriptor and bytes in memory, are
 * turned into a read function, so one sequence of checks serves both: the trailer is parsed from
 * the end of the file, the content it delimits is hashed, the signature is tested over the rebuilt
 * message, and only then are id and version compared with the requirements. Signing strips an
 * earlier trailer, builds the message with the same function and appends the fields in the order
 * the parser expects.
 */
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
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>

#include "build_settings.h"
#include "util/codecs.h"
#include "util/files.h"
#include "util/text_utils.h"

namespace {

// Both magics are 8 bytes long, so ReadTrailer tells the formats apart with a single read of the
// file's end.
constexpr std::string_view kMagic = "VLMSIGN2";
constexpr std::string_view kOldMagic = "VLMSIGN1";
// Opens the signed message but is not stored in the file. It ties a signature to this purpose and
// format: one made by the same key over a message with another beginning does not verify here.
constexpr std::string_view kDomain = "VLM-PROGRAM-SIG2";
constexpr std::size_t kSignatureSize = 64;
constexpr std::size_t kFieldLengthSize = 2;
constexpr std::size_t kLengthSize = 8;
// The part of the trailer with a fixed size, 64 + 2 * 2 + 8 + 8 = 84 bytes. It comes last, so it
// can be read before the lengths of the id and the version are known.
constexpr std::size_t kFooterSize =
    kSignatureSize + 2 * kFieldLengthSize + kLengthSize + kMagic.size();
constexpr std::size_t kMaxAppIdSize = 255;
constexpr std::size_t kMaxVersionSize = 64;
constexpr std::size_t kPublicKeySize = 32;
constexpr std::size_t kDigestSize = 64;

using TDigest = std::array<unsigned char, kDigestSize>;
// Reads exactly `size` bytes at `offset` of the file under check; false on an error or a short
// file.
using TReadAt = std::function<bool(std::uint64_t offset, char* buffer, std::size_t size)>;

// The reader keeps the view, not a copy, so the bytes must outlive it.
TReadAt MemoryReader(std::string_view bytes) {
  return [bytes](std::uint64_t offset, char* buffer, std::size_t size) {
    // The offset is tested first, so the subtraction cannot wrap; adding offset and size instead
    // could overflow and let a bad range through.
    if (offset > bytes.size() || size > bytes.size() - offset) return false;
    bytes.copy(buffer, size, offset);
    return true;
  };
}

struct TPkeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct TMdCtxFree {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
using TPkey = std::unique_ptr<EVP_PKEY, TPkeyFree>;
using TMdCtx = std::unique_ptr<EVP_MD_CTX, TMdCtxFree>;

// Owns the descriptor and closes it on every return path. A negative one, from a failed open, is
// kept but not closed; copying is deleted because two owners would close the same number twice.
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

// Appends the lowest `size` bytes of the value, least significant first: 300 in 2 bytes becomes
// 0x2C 0x01. Higher bytes are dropped, so the value must fit.
void PutNumber(std::uint64_t value, std::size_t size, std::string& out) {
  for (std::size_t i = 0; i < size; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// The inverse of PutNumber, for at most 8 bytes: 0x2C 0x01 gives 0x2C + (0x01 << 8) = 300. The
// cast to unsigned char keeps bytes from 0x80 up from being taken as negative.
std::uint64_t GetNumber(std::string_view bytes) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i)
    value |= std::uint64_t{static_cast<unsigned char>(bytes[i])} << (8 * i);
  return value;
}

bool ValidAppId(std::string_view id) {
  if (id.empty() || id.size() > kMaxAppIdSize) return false;
  return std::none_of(id.begin(), id.end(), [](char c) {
    // Where char is signed, the bytes of non-ASCII UTF-8 letters are negative and would count as
    // below 0x20; the cast lets them pass.
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
  });
}

// Numbers joined by single dots, such as "3.1.30".
bool ValidVersion(std::string_view version) {
  if (version.empty() || version.size() > kMaxVersionSize) return false;
  if (version.front() == '.' || version.back() == '.' || version.find("..") != version.npos)
    return false;
  return version.find_first_not_of("0123456789.") == version.npos;
}

// Signing and checking both build the message here, so any change to it invalidates the signatures
// already made. The lengths fix where each name ends: without them id "app1" with version "2.0"
// and id "app" with version "12.0" would both join to "app12.0".
std::string SignedMessage(std::uint64_t contentLength, std::string_view appId,
                          std::string_view version, const TDigest& digest) {
  std::string message(kDomain);
  PutNumber(contentLength, kLengthSize, message);
  PutNumber(appId.size(), kFieldLengthSize, message);
  message += appId;
  PutNumber(version.size(), kFieldLengthSize, message);
  message += version;
  message.append(reinterpret_cast<const char*>(digest.data()), digest.size());
  return message;
}

// The parts of a well-formed trailer at the end of a file of that size.
struct TTrailer {
  std::uint64_t ContentLength = 0;
  std::string AppId;
  std::string Version;
  std::string Signature;
};

// Reads the trailer; the status says what is wrong with it when it is not well formed.
TSignatureStatus ReadTrailer(const TReadAt& readAt, std::uint64_t fileSize, TTrailer& trailer) {
  std::string magic(kMagic.size(), '\0');
  // A file too short to hold a magic counts as unsigned; ssDamaged is kept for files that do end
  // in the current magic.
  if (fileSize < magic.size()) return ssUnsigned;
  if (!readAt(fileSize - magic.size(), magic.data(), magic.size())) return ssUnreadable;
  if (magic == kOldMagic) return ssOldFormat;
  if (magic != kMagic) return ssUnsigned;
  if (fileSize < kFooterSize) return ssDamaged;
  std::string footer(kFooterSize, '\0');
  if (!readAt(fileSize - kFooterSize, footer.data(), footer.size())) return ssUnreadable;
  const std::string_view fields = std::string_view(footer).substr(kSignatureSize);
  const std::uint64_t idSize = GetNumber(fields.substr(0, kFieldLengthSize));
  const std::uint64_t versionSize = GetNumber(fields.substr(kFieldLengthSize, kFieldLengthSize));
  const std::uint64_t contentLength = GetNumber(fields.substr(2 * kFieldLengthSize, kLengthSize));
  // These limits come before the sum below: they hold the trailer to at most 255 + 64 + 84 = 403
  // bytes, so the sum cannot overflow and the buffer for the names stays small whatever the file
  // claims.
  if (idSize == 0 || idSize > kMaxAppIdSize || versionSize == 0 || versionSize > kMaxVersionSize)
    return ssDamaged;
  const std::uint64_t trailerSize = idSize + versionSize + kFooterSize;
  // The stored content length must match the file exactly. With a 10-byte id and version "3.1.30"
  // the trailer is 10 + 6 + 84 = 100 bytes, so a file of 1100 bytes must state 1000. The size test
  // before it keeps the subtraction from wrapping.
  if (fileSize < trailerSize || contentLength != fileSize - trailerSize) return ssDamaged;
  std::string names(idSize + versionSize, '\0');
  if (!readAt(contentLength, names.data(), names.size())) return ssUnreadable;
  trailer.ContentLength = contentLength;
  trailer.AppId = names.substr(0, idSize);
  trailer.Version = names.substr(idSize);
  trailer.Signature = footer.substr(0, kSignatureSize);
  if (!ValidAppId(trailer.AppId) || !ValidVersion(trailer.Version)) return ssDamaged;
  return ssOk;
}

// The SHA-512 digest of the first `length` bytes, read block by block.
bool DigestOfContent(const TReadAt& readAt, std::uint64_t length, TDigest& digest) {
  const TMdCtx context(EVP_MD_CTX_new());
  if (!context || EVP_DigestInit_ex(context.get(), EVP_sha512(), nullptr) != 1) return false;
  // Memory use stays at one block for any length: 150000 bytes are read as 65536, 65536 and 18928.
  // For length 0 the loop is skipped and the digest is that of empty input.
  std::array<char, 65536> block;
  for (std::uint64_t done = 0; done < length;) {
    const std::size_t size =
        static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), length - done));
    if (!readAt(done, block.data(), size)) return false;
    if (EVP_DigestUpdate(context.get(), block.data(), size) != 1) return false;
    done += size;
  }
  unsigned int digestSize = 0;
  return EVP_DigestFinal_ex(context.get(), digest.data(), &digestSize) == 1 &&
         digestSize == digest.size();
}

bool VerifyMessage(const std::string& message, std::string_view signature,
                   std::string_view publicKey) {
  // OpenSSL gets only a pointer and a length, so a wrong size is turned away first. This is also
  // where the empty key from KeyFromHex ends up, as a failed verification.
  if (publicKey.size() != kPublicKeySize) return false;
  const TPkey key(EVP_PKEY_new_raw_public_key(
      EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(publicKey.data()),
      publicKey.size()));
  const TMdCtx context(EVP_MD_CTX_new());
  if (!key || !context) return false;
  // Ed25519 hashes internally, so no digest type is given and the whole message goes through one
  // call. Only a result of 1 means valid; 0 and negative values are both failures.
  if (EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1) return false;
  return EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                          signature.size(), reinterpret_cast<const unsigned char*>(message.data()),
                          message.size()) == 1;
}

// Leaves AppId and Version empty, since the refusals made through it come before the signature is
// proven and the names in the trailer are still mere claims.
TProgramCheck Refused(TSignatureStatus status, std::string reason) {
  TProgramCheck check;
  check.Status = status;
  check.Reason = std::move(reason);
  return check;
}

// The whole check over a file of the size read through `readAt`.
TProgramCheck Verify(const TReadAt& readAt, std::uint64_t fileSize, std::string_view publicKey,
                     const TProgramRequirements& requirements) {
  TTrailer trailer;
  switch (ReadTrailer(readAt, fileSize, trailer)) {
    case ssOk:
      break;
    case ssUnsigned:
      return Refused(ssUnsigned, "the file is not signed");
    case ssOldFormat:
      return Refused(ssOldFormat,
                     "the file is signed in an old format that does not name the program and its "
                     "version");
    case ssDamaged:
      return Refused(ssDamaged, "the file's signature is damaged");
    default:
      return Refused(ssUnreadable, "the file cannot be read");
  }
  TDigest digest;
  if (!DigestOfContent(readAt, trailer.ContentLength, digest))
    return Refused(ssUnreadable, "the file cannot be read");
  // The message is rebuilt from the trailer's own fields and the digest just computed, so a change
  // to the content, the id or the version makes the verification fail.
  if (!VerifyMessage(SignedMessage(trailer.ContentLength, trailer.AppId, trailer.Version, digest),
                     trailer.Signature, publicKey))
    return Refused(ssWrongKey,
                   "the file is not signed by the publisher, or it was changed after signing");

  TProgramCheck check;
  check.AppId = trailer.AppId;
  check.Version = trailer.Version;
  // From here the id and version are covered by a valid signature, so they are reported even when
  // the file is refused. The first failing rule decides: with NewerThan "3.1.30", a file of that
  // same version gives ssNotNewer, whatever its name says.
  if (check.AppId != requirements.AppId) {
    check.Status = ssOtherProgram;
    check.Reason = "the file is signed for another program (" + check.AppId + ")";
  } else if (requirements.NewerThan &&
             CompareVersions(check.Version, *requirements.NewerThan) <= 0) {
    check.Status = ssNotNewer;
    check.Reason = "the file holds version " + check.Version +
                   ", which is not newer than the running version " + *requirements.NewerThan;
  } else if (requirements.NamedVersion &&
             (requirements.NamedVersion->empty() ||
              CompareVersions(check.Version, *requirements.NamedVersion) != 0)) {
    check.Status = ssVersionDisagrees;
    check.Reason = "the file holds version " + check.Version + ", but its name gives " +
                   (requirements.NamedVersion->empty() ? std::string("no version")
                                                       : "version " + *requirements.NamedVersion);
  } else {
    check.Status = ssOk;
  }
  return check;
}

// The raw key of 64 hexadecimal digits; empty when the text is anything else.
std::string KeyFromHex(std::string_view hex) {
  if (hex.size() != 2 * kPublicKeySize) return {};
  return HexDecoded(hex).value_or(std::string());
}

TPkey LoadPrivateKey(const std::filesystem::path& file) {
  std::FILE* stream = std::fopen(file.c_str(), "rb");
  if (!stream) throw std::runtime_error("cannot read the signing key " + file.string());
  // With no passphrase callback given, OpenSSL asks at the terminal when the key is encrypted.
  TPkey key(PEM_read_PrivateKey(stream, nullptr, nullptr, nullptr));
  std::fclose(stream);
  if (!key || EVP_PKEY_get_id(key.get()) != EVP_PKEY_ED25519)
    throw std::runtime_error(file.string() + " holds no Ed25519 private key in PEM form");
  return key;
}

std::string Sign(EVP_PKEY* key, const std::string& message) {
  const TMdCtx context(EVP_MD_CTX_new());
  std::string signature(kSignatureSize, '\0');
  // In and out: the room in the buffer before the call, the bytes written after it.
  std::size_t size = signature.size();
  if (!context || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key) != 1 ||
      EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &size,
                     reinterpret_cast<const unsigned char*>(message.data()), message.size()) != 1 ||
      size != kSignatureSize)
    throw std::runtime_error("signing failed");
  return signature;
}

// The content of a file that may be signed already: the bytes before a trailer of either
// format, else all of them.
std::string_view UnsignedContent(std::string_view bytes) {
  const TReadAt readAt = MemoryReader(bytes);
  TTrailer trailer;
  if (ReadTrailer(readAt, bytes.size(), trailer) == ssOk)
    return bytes.substr(0, trailer.ContentLength);
  // The earlier format: signature, content length and magic after the content.
  constexpr std::size_t kOldTrailerSize = kSignatureSize + kLengthSize + kOldMagic.size();
  if (bytes.size() >= kOldTrailerSize && bytes.ends_with(kOldMagic)) {
    const std::uint64_t length =
        GetNumber(bytes.substr(bytes.size() - kOldMagic.size() - kLengthSize, kLengthSize));
    // The old trailer is 64 + 8 + 8 = 80 bytes, so a file of 1080 bytes must state 1000. Without
    // this test, content that merely ends in the same 8 characters would be cut.
    if (length == bytes.size() - kOldTrailerSize) return bytes.substr(0, length);
  }
  return bytes;
}

}  // namespace

TProgramRequirements ThisProgram() {
  return {vlm::build::kAppId, std::nullopt, std::nullopt};
}

TProgramCheck VerifyProgramFile(const std::filesystem::path& path,
                                const TProgramRequirements& requirements) {
  // The decoded key is a temporary that lives until the call returns, long enough for the view
  // passed on.
  return VerifyProgramSignature(path, KeyFromHex(vlm::build::kSigningPublicKey), requirements);
}

TProgramCheck VerifyProgramBytes(std::string_view bytes, const TProgramRequirements& requirements) {
  return VerifyProgramBytes(bytes, KeyFromHex(vlm::build::kSigningPublicKey), requirements);
}

TProgramCheck VerifyProgramBytes(std::string_view bytes, std::string_view publicKey,
                                 const TProgramRequirements& requirements) {
  const TReadAt readAt = MemoryReader(bytes);
  return Verify(readAt, bytes.size(), publicKey, requirements);
}

TProgramCheck VerifyProgramSignature(const std::filesystem::path& path, std::string_view publicKey,
                                     const TProgramRequirements& requirements) {
  // Not blocking on open: a pipe or device in the file's place must not hang the check.
  const TFileHandle file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  // The type and size are taken from the open descriptor, not from the path, so they belong to the
  // very file that is read below.
  struct stat info {};
  if (file.Get() < 0 || ::fstat(file.Get(), &info) != 0 || !S_ISREG(info.st_mode))
    return Refused(ssUnreadable, "the file cannot be read");
  const TReadAt readAt = [fd = file.Get()](std::uint64_t offset, char* buffer, std::size_t size) {
    std::size_t done = 0;
    // pread may deliver less than asked, so the loop goes on from where it stopped, and a signal
    // only causes another try. A result of 0 means the file ended early, which counts as a failed
    // read.
    while (done < size) {
      const ssize_t got =
          ::pread(fd, buffer + done, size - done, static_cast<off_t>(offset + done));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return false;
      done += static_cast<std::size_t>(got);
    }
    return true;
  };
  return Verify(readAt, static_cast<std::uint64_t>(info.st_size), publicKey, requirements);
}

void SignProgramFile(const std::filesystem::path& privateKeyFile, const std::filesystem::path& in,
                     const std::filesystem::path& out, const std::string& appId,
                     const std::string& version) {
  // The id and version pass the same tests that ReadTrailer applies, so a file is not signed with
  // names that would later be refused as damaged.
  if (!ValidAppId(appId))
    throw std::runtime_error(
        "the application id must be 1 to 255 bytes without control characters");
  if (!ValidVersion(version))
    throw std::runtime_error("the version must be numbers joined by dots, such as 3.1.30, not \"" +
                             version + "\"");
  const TPkey key = LoadPrivateKey(privateKeyFile);
  std::string bytes;
  std::error_code error;
  // Read before anything is written, because `out` may replace `in`.
  const std::filesystem::perms permissions = std::filesystem::status(in, error).permissions();
  if (error || !LoadTextFile(in, bytes)) throw std::runtime_error("cannot read " + in.string());
  // Only the size of the returned view is used, since it points into the string being shortened.
  bytes.resize(UnsignedContent(bytes).size());

  TDigest digest;
  unsigned int digestSize = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &digestSize, EVP_sha512(), nullptr) !=
      1)
    throw std::runtime_error("signing failed");
  const std::uint64_t contentLength = bytes.size();
  const std::string signature =
      Sign(key.get(), SignedMessage(contentLength, appId, version, digest));
  // The order must mirror ReadTrailer, which works back from the end: names of variable size
  // first, then the 84 bytes of signature, lengths and magic.
  bytes += appId;
  bytes += version;
  bytes += signature;
  PutNumber(appId.size(), kFieldLengthSize, bytes);
  PutNumber(version.size(), kFieldLengthSize, bytes);
  PutNumber(contentLength, kLengthSize, bytes);
  bytes += kMagic;

  if (!WriteTextFile(bytes, out)) throw std::runtime_error("cannot write " + out.string());
  std::filesystem::permissions(out, permissions, error);
  if (error) throw std::runtime_error("cannot set the permissions of " + out.string());
}
