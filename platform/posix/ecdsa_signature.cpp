/*
 * Converts ECDSA signatures between the fixed 64-byte r-then-s layout and DER, with OpenSSL's
 * ECDSA_SIG as the go-between in both directions. The Signature pointer releases that structure on
 * every return path.
 */
#include "platform/posix/ecdsa_signature.h"

#include <openssl/bn.h>
#include <openssl/ecdsa.h>

#include <memory>

namespace posix_ecdsa {

namespace {

constexpr int kValueSize = 32;

struct SignatureFree {
  void operator()(ECDSA_SIG* signature) const { ECDSA_SIG_free(signature); }
};
using Signature = std::unique_ptr<ECDSA_SIG, SignatureFree>;

}  // namespace

bool rawToDer(const unsigned char* raw, std::vector<unsigned char>& der) {
  Signature signature(ECDSA_SIG_new());
  if (!signature) return false;
  // BN_bin2bn reads big-endian and drops leading zero bytes, so 31 zero bytes then 0x01 become the
  // number 1.
  BIGNUM* r = BN_bin2bn(raw, kValueSize, nullptr);
  BIGNUM* s = BN_bin2bn(raw + kValueSize, kValueSize, nullptr);
  if (r == nullptr || s == nullptr || BN_is_zero(r) || BN_is_zero(s) ||
      ECDSA_SIG_set0(signature.get(), r, s) != 1) {
    // Reached only when ECDSA_SIG_set0 did not take ownership; once it succeeds, r and s belong to
    // the signature and are freed with it.
    BN_free(r);
    BN_free(s);
    return false;
  }
  // The first call, with no output, only measures; DER length varies with the values, so the
  // vector is sized before the second call writes and advances out.
  const int size = i2d_ECDSA_SIG(signature.get(), nullptr);
  if (size <= 0) return false;
  der.resize(static_cast<std::size_t>(size));
  unsigned char* out = der.data();
  return i2d_ECDSA_SIG(signature.get(), &out) == size;
}

bool derToRaw(const unsigned char* der, std::size_t size, unsigned char* raw) {
  const unsigned char* in = der;
  Signature signature(d2i_ECDSA_SIG(nullptr, &in, static_cast<long>(size)));
  // Trailing bytes would make two encodings of one signature.
  if (!signature || in != der + size) return false;
  const BIGNUM* r = ECDSA_SIG_get0_r(signature.get());
  const BIGNUM* s = ECDSA_SIG_get0_s(signature.get());
  // BN_bn2binpad left-pads with zeros to 32 bytes and fails when a value needs more, so an r of 33
  // bytes is rejected.
  return BN_bn2binpad(r, raw, kValueSize) == kValueSize &&
         BN_bn2binpad(s, raw + kValueSize, kValueSize) == kValueSize;
}

}  // namespace posix_ecdsa
