/*
 * Makes an Ed25519 key pair with OpenSSL, writes the private key unencrypted to a file and returns
 * the public one as raw bytes; a second function gives the path of the key file set for the build.
 */
#include "fakes/signing_keys.h"

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstdio>
#include <memory>
#include <stdexcept>

namespace {

struct TPkeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};

}  // namespace

std::string MakeSigningKey(const std::filesystem::path& privateKeyFile) {
  const std::unique_ptr<EVP_PKEY, TPkeyFree> key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"));
  std::string publicKey(32, '\0');
  // Goes in as the room in the buffer and comes back as the number of bytes written, so a key of
  // another length is noticed below.
  std::size_t size = publicKey.size();
  if (!key ||
      EVP_PKEY_get_raw_public_key(key.get(), reinterpret_cast<unsigned char*>(publicKey.data()),
                                  &size) != 1 ||
      size != publicKey.size())
    throw std::runtime_error("cannot make a signing key");
  std::FILE* file = std::fopen(privateKeyFile.c_str(), "wb");
  if (!file) throw std::runtime_error("cannot write " + privateKeyFile.string());
  const bool written =
      PEM_write_PrivateKey(file, key.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1;
  // fclose stands first so that the file is closed also after a failed PEM write; its own result
  // counts because buffered bytes may reach the file only here.
  if (std::fclose(file) != 0 || !written)
    throw std::runtime_error("cannot write " + privateKeyFile.string());
  return publicKey;
}

std::filesystem::path BuildSigningKeyFile() {
  return VLM_SIGNING_KEY_FILE;
}
