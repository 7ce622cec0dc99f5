// Known answers for the system's SHA-256 and ECDSA P-256 check, from published vectors, so
// that CNG under Windows and the OpenSSL stand-in are held to the same results.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "trust/publisher_key.h"
#include "trust/sha256.h"

namespace {

// Renders a digest as lower-case hex text; the extra byte holds the terminating NUL that building
// the string from the array relies on.
std::string hexOf(const trust::Digest& digest) {
  char text[trust::Digest::kHexSize + 1];
  digest.toHex(text);
  return text;
}

// Decodes a hex string into half as many bytes; a refused decoding is reported against the current
// test and the vector is still returned.
std::vector<unsigned char> bytesOf(const char* hex) {
  std::vector<unsigned char> bytes(std::strlen(hex) / 2);
  EXPECT_TRUE(trust::fromHex(hex, std::strlen(hex), bytes.data(), bytes.size())) << hex;
  return bytes;
}

// FIPS 180-2, appendix B, and the NIST example values for SHA-256.
struct HashCase {
  // The message may contain any bytes, so it is a std::string rather than a C string.
  std::string message;
  const char* digest;
};

// The cases cover an empty message, a three-byte one, a 56-byte one whose padding spills into a
// second 64-byte block, a 112-byte one spanning two blocks, and a million bytes.
std::vector<HashCase> hashCases() {
  return {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqr"
       "lmnopqrsmnopqrstnopqrstu",
       "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
}

// Each message is hashed in one call and then fed to the incremental hasher in fixed-size pieces;
// every way must give the same published digest.
TEST(Sha256, PublishedVectorsInOneCallAndInPiecesOfEverySize) {
  for (const HashCase& test : hashCases()) {
    SCOPED_TRACE(test.message.substr(0, 16));
    trust::Digest whole;
    ASSERT_TRUE(trust::sha256(test.message.data(), test.message.size(), whole));
    EXPECT_EQ(hexOf(whole), test.digest);

    // Pieces that end inside, at and across the 64-byte block.
    for (std::size_t piece : {1u, 3u, 63u, 64u, 65u, 1000u}) {
      // One- and three-byte pieces are skipped only for the million-byte message, which would
      // otherwise take hundreds of thousands of update calls.
      if (test.message.size() > 100000 && piece < 63) continue;
      trust::Sha256 hash;
      // The last piece is cut short: 112 bytes in pieces of 65 are updates of 65 and 47, and in
      // pieces of 1000 a single update of 112.
      for (std::size_t at = 0; at < test.message.size(); at += piece) {
        hash.update(test.message.data() + at, std::min(piece, test.message.size() - at));
      }
      // count() is the number of bytes given so far, checked before finish.
      EXPECT_EQ(hash.count(), test.message.size());
      trust::Digest pieces;
      ASSERT_TRUE(hash.finish(pieces));
      EXPECT_EQ(hexOf(pieces), test.digest) << "in pieces of " << piece;
    }
  }
}

// finish both yields the digest and empties the hasher: its count is zero afterwards and a later
// "abc" gives the digest of "abc" alone, with no trace of "xyz".
TEST(Sha256, FinishStartsAgainFromNothing) {
  trust::Sha256 hash;
  hash.update("xyz", 3);
  trust::Digest first;
  ASSERT_TRUE(hash.finish(first));
  EXPECT_EQ(hash.count(), 0u);
  hash.update("abc", 3);
  trust::Digest second;
  ASSERT_TRUE(hash.finish(second));
  EXPECT_EQ(hexOf(second), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

// reset discards the pending bytes without producing a digest, with the same clean start as after
// finish.
TEST(Sha256, ResetForgetsTheBytesGivenSoFar) {
  trust::Sha256 hash;
  hash.update("xyz", 3);
  hash.reset();
  EXPECT_EQ(hash.count(), 0u);
  hash.update("abc", 3);
  trust::Digest digest;
  ASSERT_TRUE(hash.finish(digest));
  EXPECT_EQ(hexOf(digest), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

// fromHex takes exactly 64 characters from 0-9 and a-f: one short, one long, upper case, a 'g' and
// a trailing blank are all refused.
TEST(Digest, HexTakesExactlySixtyFourLowerCaseDigits) {
  trust::Digest digest;
  const std::string good(64, 'a');
  EXPECT_TRUE(digest.fromHex(good.data(), good.size()));
  for (const std::string& bad : {std::string(63, 'a'), std::string(65, 'a'), std::string(64, 'A'),
                                 std::string(63, 'a') + "g", std::string(63, 'a') + " "}) {
    EXPECT_FALSE(digest.fromHex(bad.data(), bad.size())) << bad;
  }
}

// RFC 6979, A.2.5: ECDSA on P-256 with SHA-256.
constexpr const char* kRfcKey =
    "ecdsa-p256:60fed4ba255a9d31c961eb74c6356d68c049b8923b61fa6ce669622e60f29fb6"
    "7903fe1008b8bc99a41ae9e95628bc64f2f1b20c2d7e9f5177a3c294d4462299";

// A signature is 64 raw bytes once decoded: the 32 of r followed by the 32 of s.
struct SignatureCase {
  const char* message;
  const char* signature;  // r then s
};

const SignatureCase kRfcSignatures[] = {
    {"sample",
     "efd48b2aacb6a8fd1140dd9cd45e81d69d2c877b56aaf991c34d0ea84eaf3716"
     "f7cb1c942d657c41d436c7a1b6e29f65f3e900dbb9aff4064dc4ab2f843acda8"},
    {"test",
     "f1abb023518351cd71d881567b1ea663ed3efcf6c5132b354f28d3b0b7d38367"
     "019f4113742a2b14bd25926b49c649155f267e60d3814b4c0cc84250e46f0083"},
};

// Digest of a C string, failing the current test if hashing reports an error.
trust::Digest digestOf(const char* message) {
  trust::Digest digest;
  EXPECT_TRUE(trust::sha256(message, std::strlen(message), digest));
  return digest;
}

// verify takes a digest and a pointer to the 64 signature bytes; each published signature must
// verify, and a neighbouring message must not.
TEST(PublisherKey, VerifiesThePublishedSignaturesAndNoAlteredOne) {
  trust::PublisherKey key;
  ASSERT_TRUE(key.parse(kRfcKey));
  for (const SignatureCase& test : kRfcSignatures) {
    SCOPED_TRACE(test.message);
    const std::vector<unsigned char> signature = bytesOf(test.signature);
    EXPECT_TRUE(key.verify(digestOf(test.message), signature.data()));

    // Another message, and each half of the signature changed by one bit.
    EXPECT_FALSE(key.verify(digestOf("samplf"), signature.data()));
    // Bytes 0 and 31 are the first and last of r, 32 and 63 the first and last of s.
    for (std::size_t at : {0u, 31u, 32u, 63u}) {
      std::vector<unsigned char> altered = signature;
      altered[at] ^= 0x01;
      EXPECT_FALSE(key.verify(digestOf(test.message), altered.data())) << "byte " << at;
    }
  }
  // The signatures swapped between the messages.
  EXPECT_FALSE(key.verify(digestOf("sample"), bytesOf(kRfcSignatures[1].signature).data()));
}

// r or s of zero, either equal to the order n, and all-ones bytes (both above n) must all be
// refused, however the key parses.
TEST(PublisherKey, RefusesSignaturesNoSignerCanMake) {
  trust::PublisherKey key;
  ASSERT_TRUE(key.parse(kRfcKey));
  const std::string zero(64, '0');
  // The group order n: r and s must lie below it.
  const std::string order = "ffffffff00000000ffffffffffffffffbce6faada7179e84f3b9cac2fc632551";
  // The first 64 hex digits are r and the next 64 are s, taken from the "sample" signature.
  const std::string r(kRfcSignatures[0].signature, 64);
  const std::string s(kRfcSignatures[0].signature + 64, 64);
  for (const std::string& bad :
       {zero + zero, r + zero, zero + s, order + s, r + order, std::string(128, 'f')}) {
    EXPECT_FALSE(key.verify(digestOf("sample"), bytesOf(bad.c_str()).data())) << bad;
  }
}

// The text keeps its form, so parse must accept it; the point must then fail at verify.
TEST(PublisherKey, AKeyOffTheCurveVerifiesNothing) {
  // Y changed by one: no point of P-256. Windows may take it at import, and refuses only then.
  std::string text = kRfcKey;
  text.back() = '8';
  trust::PublisherKey key;
  ASSERT_TRUE(key.parse(text.c_str()));
  EXPECT_FALSE(key.verify(digestOf("sample"), bytesOf(kRfcSignatures[0].signature).data()));
}

// toText writes the key's one-line text into a kTextSize buffer, read back as a C string equal to
// the parsed text.
TEST(PublisherKey, TextIsOneExactLine) {
  trust::PublisherKey key;
  ASSERT_TRUE(key.parse(kRfcKey));
  char text[trust::PublisherKey::kTextSize];
  key.toText(text);
  EXPECT_STREQ(text, kRfcKey);

  const std::string good = kRfcKey;
  // Refused: empty, one digit short, one extra, a trailing line end, a leading blank, the p384 or
  // upper-case prefix (substr(11) drops the 11 bytes of "ecdsa-p256:"), and a 'G' in the digits.
  for (const std::string& bad :
       {std::string(), good.substr(0, good.size() - 1), good + "0", good + "\n", " " + good,
        "ecdsa-p384:" + good.substr(11), "ECDSA-P256:" + good.substr(11),
        good.substr(0, 20) + "G" + good.substr(21)}) {
    // Each refused parse runs on a copy, whose point must come out unchanged.
    trust::PublisherKey unchanged = key;
    EXPECT_FALSE(unchanged.parse(bad.c_str())) << bad;
    EXPECT_EQ(std::memcmp(unchanged.point, key.point, sizeof key.point), 0);
  }
}

}  // namespace
