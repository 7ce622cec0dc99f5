// Cryptography stand-ins under the names of Windows CNG (bcrypt.dll): SHA-256 and the
// verification of ECDSA P-256 signatures, built on OpenSSL's libcrypto.
//
// They keep CNG's forms, so the same calls run on both: a signature is r and s, each 32
// bytes big-endian (not DER); a public key is a BCRYPT_ECCKEY_BLOB followed by X and Y;
// BCryptVerifySignature takes the 32-byte digest, never the message.
#pragma once

#include <cstdint>

#include "platform/posix/types.h"

typedef long NTSTATUS;
typedef std::uint32_t ULONG;
typedef unsigned char UCHAR;
typedef UCHAR* PUCHAR;
typedef const wchar_t* LPCWSTR;
typedef void* BCRYPT_HANDLE;
typedef void* BCRYPT_ALG_HANDLE;
typedef void* BCRYPT_HASH_HANDLE;
typedef void* BCRYPT_KEY_HANDLE;

#define STATUS_SUCCESS ((NTSTATUS)0x00000000L)
#define STATUS_INVALID_HANDLE ((NTSTATUS)0xC0000008L)
#define STATUS_INVALID_PARAMETER ((NTSTATUS)0xC000000DL)
#define STATUS_NO_MEMORY ((NTSTATUS)0xC0000017L)
#define STATUS_NOT_SUPPORTED ((NTSTATUS)0xC00000BBL)
#define STATUS_NOT_FOUND ((NTSTATUS)0xC0000225L)
#define STATUS_INVALID_SIGNATURE ((NTSTATUS)0xC000A000L)
#define BCRYPT_SUCCESS(status) (((NTSTATUS)(status)) >= 0)

#define BCRYPT_SHA256_ALGORITHM L"SHA256"
#define BCRYPT_ECDSA_P256_ALGORITHM L"ECDSA_P256"
#define BCRYPT_ECCPUBLIC_BLOB L"ECCPUBLICBLOB"

#define BCRYPT_ECDSA_PUBLIC_P256_MAGIC 0x31534345
struct BCRYPT_ECCKEY_BLOB {
  ULONG dwMagic;
  ULONG cbKey;
};

// Only the two algorithms above, from the default provider, with no flags.
NTSTATUS BCryptOpenAlgorithmProvider(BCRYPT_ALG_HANDLE* algorithm, LPCWSTR algorithmId,
                                     LPCWSTR implementation, ULONG flags);
NTSTATUS BCryptCloseAlgorithmProvider(BCRYPT_ALG_HANDLE algorithm, ULONG flags);

// The hash object is always the function's own: hashObject must be null and its size 0, as
// Windows 7 and later allow. No secret (no HMAC).
NTSTATUS BCryptCreateHash(BCRYPT_ALG_HANDLE algorithm, BCRYPT_HASH_HANDLE* hash, PUCHAR hashObject,
                          ULONG hashObjectSize, PUCHAR secret, ULONG secretSize, ULONG flags);
NTSTATUS BCryptHashData(BCRYPT_HASH_HANDLE hash, PUCHAR input, ULONG inputSize, ULONG flags);
// The output must be exactly the digest's size; the hash cannot be used afterwards.
NTSTATUS BCryptFinishHash(BCRYPT_HASH_HANDLE hash, PUCHAR output, ULONG outputSize, ULONG flags);
NTSTATUS BCryptDestroyHash(BCRYPT_HASH_HANDLE hash);

// Public keys only: BCRYPT_ECCPUBLIC_BLOB with the P-256 ECDSA magic.
NTSTATUS BCryptImportKeyPair(BCRYPT_ALG_HANDLE algorithm, BCRYPT_KEY_HANDLE importKey,
                             LPCWSTR blobType, BCRYPT_KEY_HANDLE* key, PUCHAR input,
                             ULONG inputSize, ULONG flags);
// STATUS_SUCCESS for a valid signature, STATUS_INVALID_SIGNATURE for any other of the right
// size.
NTSTATUS BCryptVerifySignature(BCRYPT_KEY_HANDLE key, void* paddingInfo, PUCHAR hash,
                               ULONG hashSize, PUCHAR signature, ULONG signatureSize, ULONG flags);
NTSTATUS BCryptDestroyKey(BCRYPT_KEY_HANDLE key);
