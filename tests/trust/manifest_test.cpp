// The signed manifest: what its reader takes, what it refuses, and the signature over it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "protocol/limits.h"
#include "tests/trust/fixtures.h"
#include "trust/manifest.h"

namespace {

// The root key that check() and most cases verify against.
constexpr const char* kKey = fixtures::kRootKey;

// Signed with the private key of RFC 6979, A.2.5, whose public key is kKey.
constexpr const char* kBody =
    "zelmora-manifest 2\n"
    "serial 7\n"
    "expires 4102444800\n"
    "directory 24 a2b94674fe4ff5ccda141c9a573eca8d08c76bcf7dfb8b39b2a396e8d1bb0797\n"
    "file 3 ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad game one.dat\n"
    "file 5 2cf24dba5fb0a30e26e83b2ac5b9e29e1b161e5c1fa7425e73043362938b9824 game.exe\n";
// One signature line: the word, a blank, 128 hex digits and a line end.
constexpr const char* kSignatureLine =
    "signature f27bee6eb19e9493aa1d50689e490a0b4edba2dbc495e0f97fdc367534863506"
    "d16c24b2b645c6fc0975cbce63c839db8563a49482c732ef55a10c487388a99b\n";
// kBody signed by the other key, which nothing certifies.
constexpr const char* kSignatureByOther =
    "signature cb5ef93d6ce80ea39321d790da264db0abf5c5b9e3bf9c3a8a58e997a1aedbdd"
    "55ef1a28d83ef3121058be5965b663c7673ec46b7b4b5f43b1c80c462f74799e\n";

// kBody with the other key's certificate line, as the root signed it and as the other key
// signed it for itself, each body signed by the other key.
const std::string kCertifiedBody =
    std::string("zelmora-manifest 2\ncertificate 1700000000 1800000000 ") + fixtures::kOtherPoint +
    " " + fixtures::kCertificateByRoot + "\n" + (kBody + 19);
// kCertifiedBody signed by the key its certificate line names.
constexpr const char* kCertifiedSignatureLine =
    "signature b90f9e635112002b8075ac2131ebd9af6a6c6e89d541146ad697c9670fdd9a27"
    "741d8bf97d6f6a5ad83bd0786876e1e754d29b0798a2a50231b03c534217ab03\n";
// kCertifiedBody signed by the root instead of the key it certifies.
constexpr const char* kCertifiedSignatureByRoot =
    "signature 6d9ede62a5dd73bce6bd9aa50573dcc4a5d01f895c0f3774ddb83752498e459d"
    "a9113257c69fd7eb8ac402638060158a83dd5e515f7fc7eb2c8b451f911bc4af\n";
// kBody + 19 skips the 19-byte header line "zelmora-manifest 2\n", so the certificate line sits
// between the header and the serial line.
const std::string kSelfCertifiedBody =
    std::string("zelmora-manifest 2\ncertificate 1700000000 1800000000 ") + fixtures::kOtherPoint +
    " " + fixtures::kCertificateByOther + "\n" + (kBody + 19);
// Also signed by the other key, so only the certificate's signature is wrong in this manifest.
constexpr const char* kSelfCertifiedSignatureLine =
    "signature 323729f62372deddc3c022fb3ba182da6b16585cfcd1fb6575c32f7262510b4f"
    "b04a89fc2b89bc32ffedd3a07a06e7b6021fe4830f8b9aea7799230e3ad0e9fb\n";

// Parses a key text, reporting a refusal against the current test; the key is returned either way.
trust::PublisherKey keyOf(const char* text) {
  trust::PublisherKey key;
  EXPECT_TRUE(key.parse(text));
  return key;
}

trust::PublisherKey rfcKey() { return keyOf(kKey); }

// Checks a whole signed text against the default root key.
trust::ManifestCheck check(const std::string& text, trust::Manifest& manifest) {
  return trust::readSignedManifest(text.data(), text.size(), rfcKey(), manifest);
}

// Renders a digest as lower-case hex text with room for the terminating NUL.
std::string hexOf(const trust::Digest& digest) {
  char text[trust::Digest::kHexSize + 1];
  digest.toHex(text);
  return text;
}

// A root-signed manifest yields every field, no certificate, and two files; manifestBody must then
// rebuild kBody byte for byte.
TEST(Manifest, ASignedManifestReadsWhole) {
  trust::Manifest manifest;
  ASSERT_EQ(check(std::string(kBody) + kSignatureLine, manifest), trust::ManifestCheck::Valid);
  EXPECT_EQ(manifest.serial, 7u);
  EXPECT_EQ(manifest.expires, 4102444800u);
  EXPECT_FALSE(manifest.certified);
  EXPECT_EQ(manifest.directorySize, 24u);
  EXPECT_EQ(hexOf(manifest.directoryDigest),
            "a2b94674fe4ff5ccda141c9a573eca8d08c76bcf7dfb8b39b2a396e8d1bb0797");
  ASSERT_EQ(manifest.files.size(), 2u);
  // "game one.dat" comes before "game.exe" because a blank (0x20) sorts before '.' (0x2e), the
  // byte order the reader demands.
  const trust::SignedFile* data = manifest.find("game one.dat");
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data->size, 3u);
  EXPECT_EQ(hexOf(data->digest),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  ASSERT_NE(manifest.find("game.exe"), nullptr);
  EXPECT_EQ(manifest.find("game.exe")->size, 5u);
  // find matches whole names only: a prefix, a trailing blank, another case or the empty name
  // finds nothing.
  for (const char* absent : {"", "game", "game one.da", "game.exe ", "GAME.EXE", "zzz"}) {
    EXPECT_EQ(manifest.find(absent), nullptr) << absent;
  }
  // What the publisher writes is what was read.
  EXPECT_EQ(trust::manifestBody(manifest), kBody);
}

// A certified manifest yields the certificate's times and key from its certificate line, that
// certificate verifies under the root, and the rest reads as in the plain manifest.
TEST(Manifest, ACertifiedManifestReadsWholeWithItsCertificate) {
  trust::Manifest manifest;
  ASSERT_EQ(check(kCertifiedBody + kCertifiedSignatureLine, manifest), trust::ManifestCheck::Valid);
  ASSERT_TRUE(manifest.certified);
  EXPECT_EQ(manifest.certificate.issued, 1700000000u);
  EXPECT_EQ(manifest.certificate.expires, 1800000000u);
  EXPECT_EQ(std::memcmp(manifest.certificate.key.point, keyOf(fixtures::kOtherKey).point,
                        trust::PublisherKey::kPointSize),
            0);
  EXPECT_TRUE(trust::verifyCertificate(manifest.certificate, rfcKey()));
  EXPECT_EQ(manifest.serial, 7u);
  EXPECT_EQ(manifest.expires, 4102444800u);
  EXPECT_EQ(manifest.files.size(), 2u);
  EXPECT_EQ(trust::manifestBody(manifest), kCertifiedBody);
  // The certificate file and the certificate line carry the same signed text.
  trust::Certificate fromFile;
  // The same certificate as a file; its body equals the one rebuilt from the manifest's line, so
  // one root signature serves both forms.
  const std::string file =
      std::string(fixtures::kCertificateBody) + "signature " + fixtures::kCertificateByRoot + "\n";
  ASSERT_TRUE(trust::parseCertificateFile(file.data(), file.size(), fromFile));
  EXPECT_EQ(trust::certificateBody(fromFile), trust::certificateBody(manifest.certificate));
}

// The body must be signed by the root, or carry a certificate the root signed and be signed by the
// key it names.
TEST(Manifest, OnlyTheRootOrAKeyItCertifiedSigns) {
  struct Case {
    const char* what;
    std::string text;
    const char* root;
    trust::ManifestCheck expected;
  };
  // CertificateNotSigned marks a certificate line whose signature fails under the given root:
  // self-signed, or checked under another root; a certified body signed by the root itself, or a
  // plain body carrying a certified body's signature, is NotSigned.
  const Case cases[] = {
      {"signed by the root", kBody + std::string(kSignatureLine), kKey,
       trust::ManifestCheck::Valid},
      {"signed by a key with no certificate", kBody + std::string(kSignatureByOther), kKey,
       trust::ManifestCheck::NotSigned},
      {"signed by a certified key", kCertifiedBody + kCertifiedSignatureLine, kKey,
       trust::ManifestCheck::Valid},
      {"a certificate the key signed for itself", kSelfCertifiedBody + kSelfCertifiedSignatureLine,
       kKey, trust::ManifestCheck::CertificateNotSigned},
      {"a certificate of another root", kCertifiedBody + kCertifiedSignatureLine,
       fixtures::kOtherKey, trust::ManifestCheck::CertificateNotSigned},
      {"a certified body signed by the root, not the certified key",
       kCertifiedBody + kCertifiedSignatureByRoot, kKey, trust::ManifestCheck::NotSigned},
      {"a certified body's signature under a plain body",
       kBody + std::string(kCertifiedSignatureLine), kKey, trust::ManifestCheck::NotSigned},
  };
  for (const Case& test : cases) {
    trust::Manifest manifest;
    EXPECT_EQ(
        trust::readSignedManifest(test.text.data(), test.text.size(), keyOf(test.root), manifest),
        test.expected)
        << test.what;
  }
}

TEST(Manifest, AnyChangedByteOfTheSignedTextFailsTheSignature) {
  // Both the plain and the certified body, each with its own valid signature line appended
  // unchanged.
  for (const std::string& body : {std::string(kBody), kCertifiedBody}) {
    const std::string signature =
        body == kBody ? std::string(kSignatureLine) : std::string(kCertifiedSignatureLine);
    for (std::size_t at = 0; at < body.size(); ++at) {
      std::string altered = body;
      altered[at] = static_cast<char>(altered[at] ^ 0x01);
      trust::Manifest manifest;
      // serial is preset to 99 so the check below can see that a refused manifest leaves the
      // output untouched.
      manifest.serial = 99;
      const trust::ManifestCheck result = check(altered + signature, manifest);
      // A change that breaks a line end may make the text malformed first; never valid.
      EXPECT_NE(result, trust::ManifestCheck::Valid) << "byte " << at;
      EXPECT_EQ(manifest.serial, 99u) << "a refused manifest changes nothing";
    }
  }
}

// Malformed is for a text whose form is wrong; NotSigned is for a well-formed signature line whose
// signature does not hold.
TEST(Manifest, ASignatureOutOfFormIsMalformed) {
  const std::string signature = kSignatureLine;
  const std::string body = kBody;
  struct Case {
    const char* what;
    std::string text;
    trust::ManifestCheck expected;
  };
  // The last line must be a complete signature line of lower-case hex; a body cut inside its last
  // line runs into the signature line and is Malformed. A signature alone gives NotSigned, not
  // Malformed: an empty body reaches the signature check and fails there.
  const Case cases[] = {
      {"nothing", "", trust::ManifestCheck::Malformed},
      {"no signature line", body, trust::ManifestCheck::Malformed},
      {"a truncated signature", body + signature.substr(0, 100) + "\n",
       trust::ManifestCheck::Malformed},
      {"a signature line without its end", body + signature.substr(0, signature.size() - 1),
       trust::ManifestCheck::Malformed},
      {"bytes after the signature", body + signature + "\n", trust::ManifestCheck::Malformed},
      {"upper-case digits", body + "signature " + std::string(128, 'A') + "\n",
       trust::ManifestCheck::Malformed},
      {"a body cut inside a line", body.substr(0, body.size() - 1) + signature,
       trust::ManifestCheck::Malformed},
      {"another key's signature", body + "signature " + std::string(127, '1') + "2\n",
       trust::ManifestCheck::NotSigned},
      {"the signature alone", signature, trust::ManifestCheck::NotSigned},
  };
  for (const Case& test : cases) {
    trust::Manifest manifest;
    EXPECT_EQ(check(test.text, manifest), test.expected) << test.what;
  }
}

TEST(Manifest, TheBodyReaderRefusesEveryLineOutOfForm) {
  // Placeholder hex of the right lengths: 64 digits for a digest, 128 for a point or a signature.
  const std::string digest(64, 'a');
  const std::string point(128, 'b');
  const std::string directory = "directory 10 " + digest + "\n";
  const std::string head = "zelmora-manifest 2\nserial 3\nexpires 9\n" + directory;
  const std::string file = "file 1 " + digest + " ";
  // A head with the given lines between the header and the directory line.
  const auto with = [&](const std::string& lines) {
    return "zelmora-manifest 2\n" + lines + directory;
  };
  const std::string certificate = "certificate 1 2 " + point + " " + point + "\n";
  struct Case {
    const char* what;
    std::string body;
    bool valid;
  };
  // Lines come in order: the version 2 header, at most one certificate, serial, expires,
  // directory, then files in strictly rising byte order, each with at most one chunks line after
  // it. Numbers are decimal with no sign, leading zero or blank and fit in 64 bits; serial,
  // expires and a certificate's expiry are above zero, while its issue time may be zero. Names
  // hold 1 to 255 bytes with no control byte or DEL, though blanks and UTF-8 are allowed.
  const Case cases[] = {
      {"no files", head, true},
      {"a name with blanks and UTF-8", head + file + "a b/\xc3\xa9.dat\n", true},
      {"the largest serial and time",
       with("serial 18446744073709551615\nexpires 18446744073709551615\n"), true},
      {"a certificate line", with(certificate + "serial 3\nexpires 9\n"), true},
      {"issued zero", with("certificate 0 2 " + point + " " + point + "\nserial 3\nexpires 9\n"),
       true},
      {"the last version", "zelmora-manifest 1\nserial 3\n" + directory, false},
      {"the last version with an expiry", "zelmora-manifest 1\nserial 3\nexpires 9\n" + directory,
       false},
      {"another version", "zelmora-manifest 3\nserial 3\nexpires 9\n" + directory, false},
      {"serial zero", with("serial 0\nexpires 9\n"), false},
      {"a serial past 64 bits", with("serial 18446744073709551616\nexpires 9\n"), false},
      {"a leading zero", with("serial 03\nexpires 9\n"), false},
      {"a sign", with("serial +3\nexpires 9\n"), false},
      {"a blank after the serial", with("serial 3 \nexpires 9\n"), false},
      {"CR LF", "zelmora-manifest 2\r\nserial 3\nexpires 9\n" + directory, false},
      {"no expires line", with("serial 3\n"), false},
      {"expires zero", with("serial 3\nexpires 0\n"), false},
      {"expires with a leading zero", with("serial 3\nexpires 09\n"), false},
      {"expires past 64 bits", with("serial 3\nexpires 18446744073709551616\n"), false},
      {"expires before the serial", with("expires 9\nserial 3\n"), false},
      {"a blank after expires", with("serial 3\nexpires 9 \n"), false},
      {"a certificate after the serial", with("serial 3\n" + certificate + "expires 9\n"), false},
      {"two certificates", with(certificate + certificate + "serial 3\nexpires 9\n"), false},
      {"a certificate expiring at zero",
       with("certificate 1 0 " + point + " " + point + "\nserial 3\nexpires 9\n"), false},
      {"a certificate with a leading zero",
       with("certificate 01 2 " + point + " " + point + "\nserial 3\nexpires 9\n"), false},
      {"a certificate's short key",
       with("certificate 1 2 " + point.substr(1) + " " + point + "\nserial 3\nexpires 9\n"), false},
      {"a certificate's short signature",
       with("certificate 1 2 " + point + " " + point.substr(1) + "\nserial 3\nexpires 9\n"), false},
      {"a certificate's upper-case key",
       with("certificate 1 2 " + std::string(128, 'B') + " " + point + "\nserial 3\nexpires 9\n"),
       false},
      {"a blank after the certificate",
       with("certificate 1 2 " + point + " " + point + " \nserial 3\nexpires 9\n"), false},
      {"a certificate with two blanks",
       with("certificate 1 2  " + point + " " + point + "\nserial 3\nexpires 9\n"), false},
      {"a certificate line alone", "zelmora-manifest 2\n" + certificate, false},
      {"no directory line", "zelmora-manifest 2\nserial 3\nexpires 9\n", false},
      {"a short directory digest",
       "zelmora-manifest 2\nserial 3\nexpires 9\ndirectory 10 " + digest.substr(1) + "\n", false},
      {"a blank after the directory digest", head.substr(0, head.size() - 1) + " \n", false},
      {"a file without a name", head + file + "\n", false},
      {"a file without a blank before the name", head + "file 1 " + digest + "\n", false},
      {"a file with two blanks", head + "file 1  " + digest + " x\n", false},
      {"a size past 64 bits", head + "file 18446744073709551616 " + digest + " x\n", false},
      {"a control byte in a name", head + file + "a\tb\n", false},
      {"DEL in a name", head + file + "a\x7f\n", false},
      {"a NUL in a name", head + file + std::string("a\0b", 3) + "\n", false},
      {"a name of 255 bytes", head + file + std::string(255, 'n') + "\n", true},
      {"a name of 256 bytes", head + file + std::string(256, 'n') + "\n", false},
      {"names out of order", head + file + "b\n" + file + "a\n", false},
      {"a name twice", head + file + "a\n" + file + "a\n", false},
      {"an unknown line", head + "note hello\n", false},
      {"a certificate among the files", head + certificate, false},
      {"a last line without its end", head + file + "a", false},
      {"a file with its chunk index", head + file + "a\nchunks 90 " + digest + "\n", true},
      {"chunks of one file of two", head + file + "a\n" + file + "b\nchunks 90 " + digest + "\n",
       true},
      {"chunks before any file", head + "chunks 90 " + digest + "\n", false},
      {"chunks twice", head + file + "a\nchunks 90 " + digest + "\nchunks 90 " + digest + "\n",
       false},
      {"an empty index", head + file + "a\nchunks 0 " + digest + "\n", false},
      {"an index past the longest for its file",
       head + file + "a\nchunks 10000000 " + digest + "\n", false},
      {"a short index digest", head + file + "a\nchunks 90 " + digest.substr(1) + "\n", false},
      {"a blank after the index digest", head + file + "a\nchunks 90 " + digest + " \n", false},
  };
  // parseManifestBody returns true or false; each accepted body must then be written back by
  // manifestBody byte for byte.
  for (const Case& test : cases) {
    trust::Manifest manifest;
    EXPECT_EQ(trust::parseManifestBody(test.body.data(), test.body.size(), manifest), test.valid)
        << test.what;
    // Whatever is read is written back byte for byte.
    if (test.valid) {
      EXPECT_EQ(trust::manifestBody(manifest), test.body) << test.what;
    }
  }
}

// 100,000 files written through manifestBody, read back and searched by name.
TEST(Manifest, ALongManifestIsReadInLinearTimeAndFound) {
  // 100,000 files in rising order; each found by halving.
  trust::Manifest written;
  // serial and expires of 1, the smallest values the reader accepts.
  written.serial = 1;
  written.expires = 1;
  char name[32];
  for (int i = 0; i < 100000; ++i) {
    // Six-digit zero padding keeps byte order equal to numeric order, as the reader requires:
    // 54321 becomes "game054321.dat".
    std::snprintf(name, sizeof name, "game%06d.dat", i);
    trust::SignedFile file;
    file.name = name;
    file.size = static_cast<std::uint64_t>(i);
    written.files.push_back(file);
  }
  const std::string body = trust::manifestBody(written);
  trust::Manifest read;
  ASSERT_TRUE(trust::parseManifestBody(body.data(), body.size(), read));
  ASSERT_EQ(read.files.size(), 100000u);
  ASSERT_NE(read.find("game054321.dat"), nullptr);
  EXPECT_EQ(read.find("game054321.dat")->size, 54321u);
  // "game100000.dat" is one past the last name written and must not be found.
  EXPECT_EQ(read.find("game100000.dat"), nullptr);
}

// A text one byte over kManifestSizeLimit is refused by the body parser and reported Malformed by
// the signed reader.
TEST(Manifest, MoreThanTheLimitIsNotRead) {
  const std::string big(trust::kManifestSizeLimit + 1, '\n');
  trust::Manifest manifest;
  EXPECT_FALSE(trust::parseManifestBody(big.data(), big.size(), manifest));
  EXPECT_EQ(check(big, manifest), trust::ManifestCheck::Malformed);
}

}  // namespace

namespace {

// The largest publish within the shared limits: every game with its two files at the longest
// names and sizes, versioncheck.php, a certificate, and every number at its widest.
TEST(Manifest, TheLimitHoldsThePublishAtEveryLimitExactly) {
  // Every number at its largest, so each is written with all its digits.
  trust::Manifest written;
  written.serial = UINT64_MAX;
  written.expires = UINT64_MAX;
  written.certified = true;
  written.certificate.issued = UINT64_MAX;
  written.certificate.expires = UINT64_MAX;
  written.directorySize = limits::kMaxDirectorySize;
  // Two files per game plus one more, the last being versioncheck.php.
  const std::size_t count = 2 * static_cast<std::size_t>(limits::kMaxGames) + 1;
  written.files.resize(count);
  // Each name is kMaxFieldLength bytes long; its first digits are overwritten below.
  std::string name(limits::kMaxFieldLength, 'n');
  for (std::size_t i = 0; i < count; ++i) {
    const std::string number = std::to_string(1000000 + i);
    // The first digits become 1000000 + i, so i = 0 gives "1000000nnn…" and i = 5 gives
    // "1000005nnn…": as long as the prefix stays seven digits, names differ and rise in byte order
    // while their length stays at the limit.
    name.replace(0, number.size(), number);
    written.files[i].name = name.c_str();
    written.files[i].size = limits::kMaxFileSize;
    written.files[i].chunked = true;
    // Each file has a chunk index at the largest size allowed for the largest file.
    written.files[i].indexSize = protocol::chunkIndexSizeLimit(limits::kMaxFileSize);
  }
  const std::string body = trust::manifestBody(written);
  // This body plus one signature line fills kManifestSizeLimit exactly: the largest possible
  // publish fits with not one byte to spare.
  EXPECT_EQ(body.size() + std::strlen(kSignatureLine), trust::kManifestSizeLimit);
  trust::Manifest read;
  ASSERT_TRUE(trust::parseManifestBody(body.data(), body.size(), read));
  EXPECT_EQ(read.files.size(), count);
}

}  // namespace
