// The publisher's key file and signatures on its Linux server: what keygen leaves on disk,
// and that what it signs is what the launcher's check takes.
#ifndef _WIN32
#include "platform/posix/signing_key.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include <vector>

#include "platform/posix/ecdsa_signature.h"
#include "tests/support/temp_folder.h"
#include "trust/publisher_key.h"

namespace {

using posix_signing::KeyFile;
namespace fs = std::filesystem;

// Each test works in its own temporary folder; at() gives a path inside it and write() puts text
// there.
class SigningKeyTest : public test_support::TempFolderTest {};

// Hashes the message without its terminating zero. A hash failure is recorded as a test failure,
// but the digest is still returned.
trust::Digest digestOf(const char* message) {
  trust::Digest digest;
  EXPECT_TRUE(trust::sha256(message, std::strlen(message), digest));
  return digest;
}

TEST_F(SigningKeyTest, KeygenWritesAnOwnerOnlyKeyWhoseSignaturesTheLauncherTakes) {
  const std::string path = at("publisher.key");
  unsigned char made[posix_signing::kPublicKeySize];
  ASSERT_EQ(posix_signing::generateKeyFile(path.c_str(), made), KeyFile::Done);
  // Masking with perms::all compares only the nine permission bits, so the key file must be
  // exactly owner read and write (0600).
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);

  const trust::Digest digest = digestOf("publish 1");
  unsigned char signature[posix_signing::kSignatureSize];
  unsigned char read[posix_signing::kPublicKeySize];
  // signDigest also hands back the public key it read from the file, which must match the one
  // keygen reported.
  ASSERT_EQ(posix_signing::signDigest(path.c_str(), digest.bytes, signature, read), KeyFile::Done);
  EXPECT_EQ(std::memcmp(made, read, sizeof made), 0) << "the key file gives the public key back";

  trust::PublisherKey key;
  std::memcpy(key.point, made, sizeof made);
  EXPECT_TRUE(key.verify(digest, signature));
  // The same signature must not pass for any other digest.
  EXPECT_FALSE(key.verify(digestOf("publish 2"), signature));

  // Another key pair: neither takes the other's signature.
  unsigned char other[posix_signing::kPublicKeySize];
  ASSERT_EQ(posix_signing::generateKeyFile(at("other.key").c_str(), other), KeyFile::Done);
  // Two keygens must give different points, or the cross-check below would prove nothing.
  EXPECT_NE(std::memcmp(made, other, sizeof made), 0);
  trust::PublisherKey otherKey;
  std::memcpy(otherKey.point, other, sizeof other);
  EXPECT_FALSE(otherKey.verify(digest, signature));
}

TEST_F(SigningKeyTest, KeygenNeverReplacesOrFollowsWhatIsThere) {
  unsigned char point[posix_signing::kPublicKeySize];
  write("taken.key", "a publisher's old key");
  // An existing plain file is reported as Exists, and its content must stay byte for byte.
  EXPECT_EQ(posix_signing::generateKeyFile(at("taken.key").c_str(), point), KeyFile::Exists);
  std::ifstream kept(at("taken.key"));
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "a publisher's old key");

  // A dangling link would otherwise have the key written wherever it points.
  fs::create_symlink(at("elsewhere.key"), at("link.key"));
  EXPECT_EQ(posix_signing::generateKeyFile(at("link.key").c_str(), point), KeyFile::Exists);
  // The link's target must still not exist afterwards, so nothing was written through the link.
  EXPECT_FALSE(fs::exists(at("elsewhere.key")));

  // A missing parent folder gives Failed, not Exists.
  EXPECT_EQ(posix_signing::generateKeyFile(at("no/such/folder.key").c_str(), point),
            KeyFile::Failed);
}

TEST_F(SigningKeyTest, SigningRefusesKeysItCannotTrust) {
  unsigned char point[posix_signing::kPublicKeySize];
  const std::string good = at("good.key");
  ASSERT_EQ(posix_signing::generateKeyFile(good.c_str(), point), KeyFile::Done);
  std::ifstream in(good);
  const std::string pem((std::istreambuf_iterator<char>(in)), {});

  // Each file is set to owner read and write only, so each case differs from a good key in just
  // the one way it names.
  const auto privateFile = [&](const std::string& name, const std::string& content) {
    write(name, content);
    fs::permissions(at(name), fs::perms::owner_read | fs::perms::owner_write);
    return at(name);
  };
  const std::string readable = privateFile("readable.key", pem);
  // The content is the good key; adding only group read must be enough for TooOpen.
  fs::permissions(readable, fs::perms::group_read, fs::perm_options::add);

  struct Case {
    const char* what;
    std::string path;
    KeyFile expected;
  };
  // The cut key is the first half of a real PEM text, and the huge file is 1 MiB of 'k'.
  const Case cases[] = {
      {"no file", at("missing.key"), KeyFile::Missing},
      {"a key others may read", readable, KeyFile::TooOpen},
      {"not a key", privateFile("text.key", "hello\n"), KeyFile::NotAKey},
      {"a cut key", privateFile("cut.key", pem.substr(0, pem.size() / 2)), KeyFile::NotAKey},
      {"a huge file", privateFile("huge.key", std::string(1 << 20, 'k')), KeyFile::NotAKey},
  };
  const trust::Digest digest = digestOf("x");
  for (const Case& test : cases) {
    unsigned char signature[posix_signing::kSignatureSize];
    EXPECT_EQ(posix_signing::signDigest(test.path.c_str(), digest.bytes, signature, point),
              test.expected)
        << test.what;
  }
}

// raw is r then s, 32 bytes each, big-endian.
TEST(EcdsaSignature, RawAndDerAgreeWhateverTheLeadingBytes) {
  // r and s with high bits set (DER adds a zero byte), with leading zero bytes (DER drops them)
  // and at 1.
  std::vector<unsigned char> cases[3];
  // Every byte 0xff: both r and s have the high bit set, so DER needs a leading zero byte, making
  // 33 content bytes each.
  cases[0].assign(64, 0xff);
  cases[1].assign(64, 0x00);
  // r's first nonzero byte is at index 5, so DER drops five leading zeros; 0x7f has no high bit,
  // so no zero byte is added.
  cases[1][5] = 0x7f;
  // s starts at index 32, so its first nonzero byte is its ninth. DER drops eight zeros, then adds
  // one because 0x80 has the high bit set.
  cases[1][40] = 0x80;
  cases[2].assign(64, 0x00);
  cases[2][31] = 1;
  // Indices 31 and 63 are the last bytes of r and s, so both equal 1, the shortest DER integer.
  cases[2][63] = 1;
  for (const std::vector<unsigned char>& raw : cases) {
    std::vector<unsigned char> der;
    ASSERT_TRUE(posix_ecdsa::rawToDer(raw.data(), der));
    unsigned char back[64];
    ASSERT_TRUE(posix_ecdsa::derToRaw(der.data(), der.size(), back));
    EXPECT_EQ(std::memcmp(back, raw.data(), 64), 0);
    // One encoding only: trailing bytes are refused.
    der.push_back(0);
    EXPECT_FALSE(posix_ecdsa::derToRaw(der.data(), der.size(), back));
  }
  std::vector<unsigned char> zero(64, 0x00), der;
  // An all-zero r and s cannot be encoded.
  EXPECT_FALSE(posix_ecdsa::rawToDer(zero.data(), der));
  // An r of 33 significant bytes does not fit CNG's form.
  const unsigned char wide[] = {0x30, 0x26, 0x02, 0x21, 0x01, 1,  2,  3,    4,    5,
                                6,    7,    8,    9,    10,   11, 12, 13,   14,   15,
                                16,   17,   18,   19,   20,   21, 22, 23,   24,   25,
                                26,   27,   28,   29,   30,   31, 32, 0x02, 0x01, 0x01};
  unsigned char back[64];
  // The sequence length is 0x26 = 38, and r's INTEGER length is 0x21 = 33 with a nonzero first
  // byte (0x01), followed by s = 1. The DER is well formed, but r needs 33 bytes, more than 32, so
  // it has no raw form.
  EXPECT_FALSE(posix_ecdsa::derToRaw(wide, sizeof wide, back));
}

}  // namespace
#endif
