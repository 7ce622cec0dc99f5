// ECDSA signatures between CNG's form (r and s, each 32 bytes big-endian) and the DER form
// that OpenSSL reads and writes. The one place where the two meet.
#pragma once

#include <cstddef>
#include <vector>

namespace posix_ecdsa {

constexpr std::size_t kRawSignatureSize = 64;

// False when r or s is zero: no valid signature holds one, and DER cannot say it as sent.
bool rawToDer(const unsigned char* raw, std::vector<unsigned char>& der);
// False unless der is one well-formed signature whose r and s each fit 32 bytes.
bool derToRaw(const unsigned char* der, std::size_t size, unsigned char* raw);

}  // namespace posix_ecdsa
