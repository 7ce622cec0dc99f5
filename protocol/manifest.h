// The signed manifest: what a publish holds, signed by the publisher as one.
//
// Served beside the games directory as a plain static file (kManifestName), so every server
// and edge carries it unchanged. Text, one record a line, each ended by "\n":
//
//   zelmora-manifest 2
//   certificate <issued> <expires> <key> <root's signature>
//                                       only when a certified signing key signed it: the
//                                       certificate's fields (protocol/certificate.h), the key's
//                                       point and the signature as 128 hex digits each
//   serial <n>                          grows with every publish; a launcher never goes back
//   expires <n>                         seconds since 1970 until which it may be acted on
//   directory <size> <sha256>           the games directory's bytes, as served
//   file <size> <sha256> <name>         one per published file, names in rising byte order
//                                       (a name is last on its line and may hold blanks)
//   chunks <size> <sha256>              right after a file line, when the file has a chunk
//                                       index (protocol/chunk_index.h): the index's bytes
//   signature <r s>                     the last line: 128 hex digits
//
// Numbers are decimal without leading zeros, digests, keys and signatures lower-case hex. The
// signature is an ECDSA P-256 signature of the SHA-256 of every byte before the signature line,
// made by the certified key when there is a certificate line, else by the launcher's own key.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/string.h"
#include "protocol/certificate.h"
#include "protocol/chunk_index.h"
#include "protocol/digest.h"
#include "protocol/kept_names.h"
#include "protocol/key_point.h"
#include "protocol/limits.h"

namespace protocol {

// Longest name a file line may carry: the games directory's fields hold 255 characters.
constexpr std::size_t kNameLengthLimit = limits::kMaxFieldLength;

namespace manifest_size {

constexpr std::size_t decimalDigits(std::uint64_t value) {
  return value < 10 ? 1 : 1 + decimalDigits(value / 10);
}
constexpr std::size_t kNumber = decimalDigits(UINT64_MAX);
constexpr std::size_t kHex = 2 * KeyPoint::kSignatureSize;
constexpr std::size_t kHeader = 19;  // "zelmora-manifest 2\n"
constexpr std::size_t kCertificate =
    12 + kNumber + 1 + kNumber + 1 + 2 * KeyPoint::kPointSize + 1 + kHex + 1;
constexpr std::size_t kSerial = 7 + kNumber + 1;
constexpr std::size_t kExpires = 8 + kNumber + 1;
constexpr std::size_t kDirectory =
    10 + decimalDigits(limits::kMaxDirectorySize) + 1 + Digest::kHexSize + 1;
constexpr std::size_t kFile =
    5 + decimalDigits(limits::kMaxFileSize) + 1 + Digest::kHexSize + 1 + kNameLengthLimit + 1;
// The largest index: that of the largest file.
constexpr std::uint64_t kIndexLimit =
    17 + (5 + decimalDigits(limits::kMaxFileSize) + 1 + Digest::kHexSize + 1) +
    (limits::kMaxFileSize / kChunkSizes.min + 1) *
        (6 + decimalDigits(kChunkSizes.max) + 1 + Digest::kHexSize + 1);
constexpr std::size_t kChunks = 7 + decimalDigits(kIndexLimit) + 1 + Digest::kHexSize + 1;
// Every game's program and data file, and versioncheck.php.
constexpr std::size_t kFiles = 2 * static_cast<std::size_t>(limits::kMaxGames) + 1;
constexpr std::size_t kSignature = 10 + kHex + 1;

}  // namespace manifest_size

// The largest manifest of a publish within the shared limits: every game with two files at
// the longest names and sizes. What a server can make a reader hold, and what publish keeps to.
constexpr std::size_t kManifestSizeLimit =
    manifest_size::kHeader + manifest_size::kCertificate + manifest_size::kSerial +
    manifest_size::kExpires + manifest_size::kDirectory +
    manifest_size::kFiles * (manifest_size::kFile + manifest_size::kChunks) +
    manifest_size::kSignature;

struct SignedFile {
  String name;
  std::uint64_t size = 0;
  Digest digest;
  // The file's chunk index, when it has one.
  bool chunked = false;
  std::uint64_t indexSize = 0;
  Digest indexDigest;
};

struct Manifest {
  std::uint64_t serial = 0;
  std::uint64_t expires = 0;
  // Signed by certificate.key, which the root certified; else by the root itself.
  bool certified = false;
  Certificate certificate;
  std::uint64_t directorySize = 0;
  Digest directoryDigest;
  std::vector<SignedFile> files;

  // The file signed under exactly this name, or null.
  const SignedFile* find(const char* name) const;
};

// Reads the lines before the signature line (bytes need no terminator). Takes nothing on
// trust: every field is bounded and checked, file names are unique. Checks no signature.
bool parseManifestBody(const char* bytes, std::size_t size, Manifest& manifest);

// Finds the signature line that ends a manifest: the size of the body before it, and the
// signature. False when there is no signature line in form at the end.
bool splitSignedManifest(const char* bytes, std::size_t size, std::size_t& bodySize,
                         unsigned char* signature);

// Reads the header line and the certificate line after it, when there is one (bytes need no
// terminator): what names the key that signed the rest. Checks no signature.
bool parseManifestHead(const char* bytes, std::size_t size, Manifest& head);

// The publisher's side: the body text of manifest (with its certificate line when certified),
// and a whole manifest from a body and the signature of its digest.
std::string manifestBody(const Manifest& manifest);
std::string signedManifest(const std::string& body, const unsigned char* signature);

}  // namespace protocol
