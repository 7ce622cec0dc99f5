// The publisher's signing key on its Linux server: an ECDSA P-256 key pair made and kept in a
// PEM file, and signatures made with it in CNG's form (r and s, 32 bytes each), so that the
// launcher's BCryptVerifySignature takes them on every platform.
#pragma once

#include <cstddef>

namespace posix_signing {

constexpr std::size_t kPublicKeySize = 64;  // X and Y, 32 bytes each, big-endian
constexpr std::size_t kSignatureSize = 64;  // r and s
constexpr std::size_t kDigestSize = 32;

enum class KeyFile {
  Done,
  Exists,   // keygen: something is at the path already; nothing was written
  Missing,  // sign: no file at the path
  TooOpen,  // sign: others than its owner may read it
  NotAKey,  // sign: no P-256 private key in it
  Failed,   // the system said no (see errno), or the library failed
};

// Makes a new key pair and writes the private key to a new file at path, readable by its
// owner only. Never replaces or follows anything already there.
KeyFile generateKeyFile(const char* path, unsigned char* publicKey);

// Signs a SHA-256 digest with the private key at path; gives its public key as well.
KeyFile signDigest(const char* path, const unsigned char* digest, unsigned char* signature,
                   unsigned char* publicKey);

}  // namespace posix_signing
