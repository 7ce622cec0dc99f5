// A signing key certified by the key built into the launcher (the root), so that the root can
// stay offline and a stolen signing key can be retired without a new launcher.
//
// The root signs the SHA-256 of exactly this text, each line ended by "\n":
//
//   zelmora-certificate 1
//   key ecdsa-p256:<128 hex digits>      the certified signing key, as a key's text
//   issued <n>                           seconds since 1970; a later one retires earlier ones
//   expires <n>                          seconds since 1970, after which it certifies nothing
//
// A certificate file is that text followed by "signature <128 hex digits>\n". Inside a
// manifest the same fields travel as one line (see protocol/manifest.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "protocol/key_point.h"

namespace protocol {

struct Certificate {
  std::uint64_t issued = 0;
  std::uint64_t expires = 0;
  KeyPoint key;
  unsigned char signature[KeyPoint::kSignatureSize] = {};
};

// The text the root signs.
std::string certificateBody(const Certificate& certificate);

// Reads a certificate file: the body and its signature line, byte for byte in the one form
// that certificateFile writes. Checks no signature. False, leaving certificate as it was,
// for anything else.
bool parseCertificateFile(const char* bytes, std::size_t size, Certificate& certificate);
std::string certificateFile(const Certificate& certificate);

}  // namespace protocol
