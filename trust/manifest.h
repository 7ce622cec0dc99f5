// The signed manifest: what a publish holds, signed by the publisher as one.
//
// Served beside the games directory as a plain static file (kManifestName), so every server
// and edge carries it unchanged. Text, one record a line, each ended by "\n":
//
//   zelmora-manifest 1
//   serial <n>                          grows with every publish; a launcher never goes back
//   directory <size> <sha256>           the games directory's bytes, as served
//   file <size> <sha256> <name>         one per published file, name last (it may hold blanks)
//   signature <r s>                     the last line: 128 hex digits
//
// Numbers are decimal without leading zeros, digests and the signature lower-case hex. The
// signature is the publisher's ECDSA P-256 signature of the SHA-256 of every byte before the
// signature line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/string.h"
#include "trust/publisher_key.h"
#include "trust/sha256.h"

namespace trust {

// The manifest's name in the server's folder. No game file may take it, nor the name of the
// launcher's record of the serial it accepted.
constexpr const char* kManifestName = "signed.manifest";

// Far more than a publish of 100,000 games needs; a bound on what a server can make us hold.
constexpr std::size_t kManifestSizeLimit = 64u << 20;
// Longest name a file line may carry: the games directory's fields hold 255 characters.
constexpr std::size_t kNameLengthLimit = 255;

struct SignedFile {
  String name;
  std::uint64_t size = 0;
  Digest digest;
};

struct Manifest {
  std::uint64_t serial = 0;
  std::uint64_t directorySize = 0;
  Digest directoryDigest;
  std::vector<SignedFile> files;

  // The file signed under exactly this name, or null.
  const SignedFile* find(const char* name) const;
};

enum class ManifestCheck {
  Valid,
  Malformed,  // not a manifest: cut, too long, a line out of form, or no signature line
  NotSigned,  // well formed, but not signed by the key
};

// Reads the lines before the signature line (bytes need no terminator). Takes nothing on
// trust: every field is bounded and checked, file names are unique.
bool parseManifestBody(const char* bytes, std::size_t size, Manifest& manifest);

// Finds the signature line that ends a manifest: the size of the body before it, and the
// signature. False when there is no signature line in form at the end.
bool splitSignedManifest(const char* bytes, std::size_t size, std::size_t& bodySize,
                         unsigned char* signature);

// Checks the signature with key first, then reads the body into manifest.
ManifestCheck readSignedManifest(const char* bytes, std::size_t size, const PublisherKey& key,
                                 Manifest& manifest);

// The publisher's side: the body text of manifest, and a whole manifest from a body and the
// signature of its digest.
std::string manifestBody(const Manifest& manifest);
std::string signedManifest(const std::string& body, const unsigned char* signature);

}  // namespace trust
