/*
 * Computes SHA-256 through OpenSSL's EVP interface, with the OpenSSL context kept out of the
 * header. Bytes are fed with add, and finish returns the hex digest and resets the context, so one
 * object can hash several inputs in turn. ofFile streams a whole file in 64 KiB reads.
 */
#include "publisher/sha256.h"

#include <openssl/evp.h>

#include <fstream>

namespace publisher {

struct Sha256::Context {
  EVP_MD_CTX* digest = EVP_MD_CTX_new();
  ~Context() { EVP_MD_CTX_free(digest); }
};

Sha256::Sha256() : context_(new Context) {
  EVP_DigestInit_ex(context_->digest, EVP_sha256(), nullptr);
}

Sha256::~Sha256() = default;

void Sha256::add(const char* data, std::size_t size) {
  // A zero-length add changes nothing.
  if (size > 0) EVP_DigestUpdate(context_->digest, data, size);
}

std::string Sha256::finish() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(context_->digest, digest, &length);
  // The context is set up again after finishing, so the next add starts a new digest.
  EVP_DigestInit_ex(context_->digest, EVP_sha256(), nullptr);
  static const char kHex[] = "0123456789abcdef";
  std::string text;
  for (unsigned int i = 0; i < length; ++i) {
    // Each byte gives two hex digits, high half first: 0x3f gives "3f", so 32 bytes give 64
    // characters.
    text += kHex[digest[i] >> 4];
    text += kHex[digest[i] & 15];
  }
  return text;
}

std::string Sha256::ofFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::string();
  Sha256 hash;
  char buffer[1 << 16];
  while (file) {
    file.read(buffer, sizeof buffer);
    // The last read is usually short and sets the fail state, but gcount still counts its bytes,
    // so they are hashed before the loop ends.
    hash.add(buffer, static_cast<std::size_t>(file.gcount()));
  }
  // bad() tells a read error apart from reaching the end, which only sets eof and fail.
  if (file.bad()) return std::string();
  return hash.finish();
}

}  // namespace publisher
