/*
 * Implements the CNG calls the program uses for SHA-256 hashing and P-256 ECDSA signature checks,
 * on top of OpenSSL. Each handle is a heap object that owns at most one OpenSSL resource: an
 * algorithm handle only records which algorithm was opened, a hash handle owns a digest context,
 * and a key handle owns a public key. Hashing runs open, create, hash data, finish, destroy;
 * checking runs open, import key, verify, destroy key. Arguments beyond this subset, such as
 * caller memory, secrets, padding or flags, are refused rather than ignored.
 */
#include "platform/posix/bcrypt.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <cstring>
#include <cwchar>
#include <new>
#include <vector>

#include "platform/posix/ecdsa_signature.h"

namespace {

// A SHA-256 digest is 32 bytes, and BCryptFinishHash demands exactly this output size.
constexpr ULONG kSha256Size = 32;
// Each P-256 coordinate is 32 bytes, so a public blob is the header followed by 64 bytes of X then
// Y.
constexpr ULONG kCoordinateSize = 32;

enum class Algorithm { Sha256, EcdsaP256 };

// What an algorithm handle points to; BCryptCreateHash and BCryptImportKeyPair check this tag
// before acting.
struct AlgorithmObject {
  Algorithm algorithm;
};

struct HashObject {
  EVP_MD_CTX* context;
};

struct KeyObject {
  EVP_PKEY* key;
};

}  // namespace

NTSTATUS BCryptOpenAlgorithmProvider(BCRYPT_ALG_HANDLE* algorithm, LPCWSTR algorithmId,
                                     LPCWSTR implementation, ULONG flags) {
  // Only the default implementation with no flags is accepted; a named implementation is refused.
  if (algorithm == nullptr || algorithmId == nullptr || implementation != nullptr || flags != 0) {
    return STATUS_INVALID_PARAMETER;
  }
  Algorithm which;
  if (std::wcscmp(algorithmId, BCRYPT_SHA256_ALGORITHM) == 0) {
    which = Algorithm::Sha256;
  } else if (std::wcscmp(algorithmId, BCRYPT_ECDSA_P256_ALGORITHM) == 0) {
    which = Algorithm::EcdsaP256;
  } else {
    return STATUS_NOT_FOUND;
  }
  // nothrow new turns an allocation failure into STATUS_NO_MEMORY instead of an exception crossing
  // this C-style interface.
  auto* object = new (std::nothrow) AlgorithmObject{which};
  if (object == nullptr) return STATUS_NO_MEMORY;
  *algorithm = object;
  return STATUS_SUCCESS;
}

NTSTATUS BCryptCloseAlgorithmProvider(BCRYPT_ALG_HANDLE algorithm, ULONG flags) {
  if (algorithm == nullptr || flags != 0) return STATUS_INVALID_HANDLE;
  delete static_cast<AlgorithmObject*>(algorithm);
  return STATUS_SUCCESS;
}

NTSTATUS BCryptCreateHash(BCRYPT_ALG_HANDLE algorithm, BCRYPT_HASH_HANDLE* hash, PUCHAR hashObject,
                          ULONG hashObjectSize, PUCHAR secret, ULONG secretSize, ULONG flags) {
  if (algorithm == nullptr || hash == nullptr) return STATUS_INVALID_HANDLE;
  // Hashing on an ECDSA handle is reported as unsupported rather than as a bad parameter.
  if (static_cast<AlgorithmObject*>(algorithm)->algorithm != Algorithm::Sha256) {
    return STATUS_NOT_SUPPORTED;
  }
  // Caller-supplied object memory and HMAC secrets are not supported; the OpenSSL context is
  // allocated here instead.
  if (hashObject != nullptr || hashObjectSize != 0 || secret != nullptr || secretSize != 0 ||
      flags != 0) {
    return STATUS_INVALID_PARAMETER;
  }
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  if (context == nullptr) return STATUS_NO_MEMORY;
  // On a failure after EVP_MD_CTX_new the context is freed here, since no handle exists yet
  // through which it could be destroyed.
  if (EVP_DigestInit_ex(context, EVP_sha256(), nullptr) != 1) {
    EVP_MD_CTX_free(context);
    return STATUS_NO_MEMORY;
  }
  auto* object = new (std::nothrow) HashObject{context};
  if (object == nullptr) {
    EVP_MD_CTX_free(context);
    return STATUS_NO_MEMORY;
  }
  *hash = object;
  return STATUS_SUCCESS;
}

NTSTATUS BCryptHashData(BCRYPT_HASH_HANDLE hash, PUCHAR input, ULONG inputSize, ULONG flags) {
  if (hash == nullptr) return STATUS_INVALID_HANDLE;
  if ((input == nullptr && inputSize != 0) || flags != 0) return STATUS_INVALID_PARAMETER;
  // Zero bytes succeed without touching OpenSSL, so a null input with size 0 is allowed.
  if (inputSize == 0) return STATUS_SUCCESS;
  return EVP_DigestUpdate(static_cast<HashObject*>(hash)->context, input, inputSize) == 1
             ? STATUS_SUCCESS
             : STATUS_INVALID_PARAMETER;
}

NTSTATUS BCryptFinishHash(BCRYPT_HASH_HANDLE hash, PUCHAR output, ULONG outputSize, ULONG flags) {
  if (hash == nullptr) return STATUS_INVALID_HANDLE;
  // The size must be exactly 32; a 64-byte buffer, for example, is refused rather than partly
  // filled.
  if (output == nullptr || outputSize != kSha256Size || flags != 0) {
    return STATUS_INVALID_PARAMETER;
  }
  unsigned int size = 0;
  // Success also needs OpenSSL to report exactly 32 bytes written.
  return EVP_DigestFinal_ex(static_cast<HashObject*>(hash)->context, output, &size) == 1 &&
                 size == kSha256Size
             ? STATUS_SUCCESS
             : STATUS_INVALID_PARAMETER;
}

NTSTATUS BCryptDestroyHash(BCRYPT_HASH_HANDLE hash) {
  // Frees the digest context and then the wrapper; the handle must not be used afterwards.
  if (hash == nullptr) return STATUS_INVALID_HANDLE;
  auto* object = static_cast<HashObject*>(hash);
  EVP_MD_CTX_free(object->context);
  delete object;
  return STATUS_SUCCESS;
}

NTSTATUS BCryptImportKeyPair(BCRYPT_ALG_HANDLE algorithm, BCRYPT_KEY_HANDLE importKey,
                             LPCWSTR blobType, BCRYPT_KEY_HANDLE* key, PUCHAR input,
                             ULONG inputSize, ULONG flags) {
  if (algorithm == nullptr || key == nullptr) return STATUS_INVALID_HANDLE;
  if (static_cast<AlgorithmObject*>(algorithm)->algorithm != Algorithm::EcdsaP256) {
    return STATUS_NOT_SUPPORTED;
  }
  // Only a public P-256 blob is accepted, and its size must be exact: the header plus 64 bytes.
  if (importKey != nullptr || blobType == nullptr ||
      std::wcscmp(blobType, BCRYPT_ECCPUBLIC_BLOB) != 0 || input == nullptr || flags != 0 ||
      inputSize != sizeof(BCRYPT_ECCKEY_BLOB) + 2 * kCoordinateSize) {
    return STATUS_INVALID_PARAMETER;
  }
  BCRYPT_ECCKEY_BLOB header;
  // Copied out rather than cast, since the input bytes carry no alignment guarantee for the header
  // struct.
  std::memcpy(&header, input, sizeof header);
  // The magic must name an ECDSA P-256 public key and cbKey the 32-byte coordinate length, so a
  // key of another curve or kind is refused.
  if (header.dwMagic != BCRYPT_ECDSA_PUBLIC_P256_MAGIC || header.cbKey != kCoordinateSize) {
    return STATUS_INVALID_PARAMETER;
  }

  // OpenSSL takes the point in its uncompressed encoding: 0x04, then X and Y.
  unsigned char point[1 + 2 * kCoordinateSize];
  point[0] = 0x04;
  std::memcpy(point + 1, input + sizeof header, 2 * kCoordinateSize);
  // Non-const because OSSL_PARAM_construct_utf8_string takes a char buffer; the size 0 passed with
  // it lets OpenSSL take the string's length itself.
  char group[] = "prime256v1";
  OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, group, 0),
      OSSL_PARAM_construct_octet_string(OSSL_PKEY_PARAM_PUB_KEY, point, sizeof point),
      OSSL_PARAM_construct_end()};
  EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr);
  EVP_PKEY* made = nullptr;
  // The builder context is freed on every path; only made survives, owned from here on by the new
  // key handle.
  const bool imported = context != nullptr && EVP_PKEY_fromdata_init(context) == 1 &&
                        EVP_PKEY_fromdata(context, &made, EVP_PKEY_PUBLIC_KEY, params) == 1;
  EVP_PKEY_CTX_free(context);
  if (!imported) return STATUS_INVALID_PARAMETER;
  auto* object = new (std::nothrow) KeyObject{made};
  if (object == nullptr) {
    EVP_PKEY_free(made);
    return STATUS_NO_MEMORY;
  }
  *key = object;
  return STATUS_SUCCESS;
}

NTSTATUS BCryptVerifySignature(BCRYPT_KEY_HANDLE key, void* paddingInfo, PUCHAR hash,
                               ULONG hashSize, PUCHAR signature, ULONG signatureSize, ULONG flags) {
  if (key == nullptr) return STATUS_INVALID_HANDLE;
  if (paddingInfo != nullptr || hash == nullptr || hashSize == 0 || signature == nullptr ||
      flags != 0) {
    return STATUS_INVALID_PARAMETER;
  }
  // The signature comes in raw form, while OpenSSL verifies DER, so it is re-encoded first; a
  // wrong length or a failed conversion reads as an invalid signature, not a bad parameter.
  if (signatureSize != posix_ecdsa::kRawSignatureSize) return STATUS_INVALID_SIGNATURE;
  std::vector<unsigned char> der;
  if (!posix_ecdsa::rawToDer(signature, der)) return STATUS_INVALID_SIGNATURE;

  // A fresh verify context per call, so one key handle can check any number of signatures.
  EVP_PKEY_CTX* context = EVP_PKEY_CTX_new(static_cast<KeyObject*>(key)->key, nullptr);
  if (context == nullptr) return STATUS_NO_MEMORY;
  // 1 is valid; 0 invalid and -1 an error, both of which must read as "not signed".
  const bool valid = EVP_PKEY_verify_init(context) == 1 &&
                     EVP_PKEY_verify(context, der.data(), der.size(), hash, hashSize) == 1;
  EVP_PKEY_CTX_free(context);
  return valid ? STATUS_SUCCESS : STATUS_INVALID_SIGNATURE;
}

NTSTATUS BCryptDestroyKey(BCRYPT_KEY_HANDLE key) {
  if (key == nullptr) return STATUS_INVALID_HANDLE;
  // Frees the OpenSSL key and then the wrapper; the handle must not be used afterwards.
  auto* object = static_cast<KeyObject*>(key);
  EVP_PKEY_free(object->key);
  delete object;
  return STATUS_SUCCESS;
}
