#include "trust/publisher_key.h"

#include <cstring>

#include "platform/os.h"
#include "trust/provider.h"

namespace trust {

bool PublisherKey::verify(const Digest& digest, const unsigned char* signature) const {
  static Provider provider(BCRYPT_ECDSA_P256_ALGORITHM);
  if (provider.handle == nullptr) return false;

  // CNG's public key blob: its header, then X and Y with no leading 0x04.
  unsigned char blob[sizeof(BCRYPT_ECCKEY_BLOB) + kPointSize];
  BCRYPT_ECCKEY_BLOB header;
  header.dwMagic = BCRYPT_ECDSA_PUBLIC_P256_MAGIC;
  header.cbKey = kPointSize / 2;
  std::memcpy(blob, &header, sizeof header);
  std::memcpy(blob + sizeof header, point, kPointSize);
  BCRYPT_KEY_HANDLE key = nullptr;
  if (!BCRYPT_SUCCESS(BCryptImportKeyPair(provider.handle, nullptr, BCRYPT_ECCPUBLIC_BLOB, &key,
                                          blob, sizeof blob, 0))) {
    return false;
  }
  // Copies, since CNG takes them as writable.
  Digest hashed = digest;
  unsigned char signed_[kSignatureSize];
  std::memcpy(signed_, signature, kSignatureSize);
  // Success only: Windows may add other non-failure codes, none of which means "valid".
  const NTSTATUS status =
      BCryptVerifySignature(key, nullptr, hashed.bytes, Digest::kSize, signed_, kSignatureSize, 0);
  BCryptDestroyKey(key);
  return status == STATUS_SUCCESS;
}

}  // namespace trust
