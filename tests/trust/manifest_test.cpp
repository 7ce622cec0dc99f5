// The signed manifest: what its reader takes, what it refuses, and the signature over it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "trust/manifest.h"

namespace {

constexpr const char* kKey =
    "ecdsa-p256:60fed4ba255a9d31c961eb74c6356d68c049b8923b61fa6ce669622e60f29fb6"
    "7903fe1008b8bc99a41ae9e95628bc64f2f1b20c2d7e9f5177a3c294d4462299";

// Signed with the private key of RFC 6979, A.2.5, whose public key is kKey.
constexpr const char* kBody =
    "zelmora-manifest 1\n"
    "serial 7\n"
    "directory 24 a2b94674fe4ff5ccda141c9a573eca8d08c76bcf7dfb8b39b2a396e8d1bb0797\n"
    "file 3 ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad game one.dat\n"
    "file 5 2cf24dba5fb0a30e26e83b2ac5b9e29e1b161e5c1fa7425e73043362938b9824 game.exe\n";
constexpr const char* kSignatureLine =
    "signature 0cd869f08b74e24867cb2eff52c1e8048dfbede635fa0dee928987c706958fe2"
    "b83b76f612dad41d441c23a2501ad8577533495272d72e7b04268b30f4effbec\n";

trust::PublisherKey rfcKey() {
  trust::PublisherKey key;
  EXPECT_TRUE(key.parse(kKey));
  return key;
}

trust::ManifestCheck check(const std::string& text, trust::Manifest& manifest) {
  return trust::readSignedManifest(text.data(), text.size(), rfcKey(), manifest);
}

std::string hexOf(const trust::Digest& digest) {
  char text[trust::Digest::kHexSize + 1];
  digest.toHex(text);
  return text;
}

TEST(Manifest, ASignedManifestReadsWhole) {
  trust::Manifest manifest;
  ASSERT_EQ(check(std::string(kBody) + kSignatureLine, manifest), trust::ManifestCheck::Valid);
  EXPECT_EQ(manifest.serial, 7u);
  EXPECT_EQ(manifest.directorySize, 24u);
  EXPECT_EQ(hexOf(manifest.directoryDigest),
            "a2b94674fe4ff5ccda141c9a573eca8d08c76bcf7dfb8b39b2a396e8d1bb0797");
  ASSERT_EQ(manifest.files.size(), 2u);
  const trust::SignedFile* data = manifest.find("game one.dat");
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data->size, 3u);
  EXPECT_EQ(hexOf(data->digest),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  ASSERT_NE(manifest.find("game.exe"), nullptr);
  EXPECT_EQ(manifest.find("game.exe")->size, 5u);
  for (const char* absent : {"", "game", "game one.da", "game.exe ", "GAME.EXE", "zzz"}) {
    EXPECT_EQ(manifest.find(absent), nullptr) << absent;
  }
  // What the publisher writes is what was read.
  EXPECT_EQ(trust::manifestBody(manifest), kBody);
}

TEST(Manifest, AnyChangedByteOfTheSignedTextFailsTheSignature) {
  const std::string body = kBody;
  for (std::size_t at = 0; at < body.size(); ++at) {
    std::string altered = body;
    altered[at] = static_cast<char>(altered[at] ^ 0x01);
    trust::Manifest manifest;
    manifest.serial = 99;
    const trust::ManifestCheck result = check(altered + kSignatureLine, manifest);
    // A change that breaks a line end may make the text malformed first; never valid.
    EXPECT_NE(result, trust::ManifestCheck::Valid) << "byte " << at;
    EXPECT_EQ(manifest.serial, 99u) << "a refused manifest changes nothing";
  }
}

TEST(Manifest, ASignatureOutOfFormIsMalformed) {
  const std::string signature = kSignatureLine;
  const std::string body = kBody;
  struct Case {
    const char* what;
    std::string text;
    trust::ManifestCheck expected;
  };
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
  const std::string digest(64, 'a');
  const std::string head = "zelmora-manifest 1\nserial 3\ndirectory 10 " + digest + "\n";
  const std::string file = "file 1 " + digest + " ";
  struct Case {
    const char* what;
    std::string body;
    bool valid;
  };
  const Case cases[] = {
      {"no files", head, true},
      {"a name with blanks and UTF-8", head + file + "a b/\xc3\xa9.dat\n", true},
      {"the largest serial",
       "zelmora-manifest 1\nserial 18446744073709551615\ndirectory 10 " + digest + "\n", true},
      {"another version", "zelmora-manifest 2\nserial 3\ndirectory 10 " + digest + "\n", false},
      {"serial zero", "zelmora-manifest 1\nserial 0\ndirectory 10 " + digest + "\n", false},
      {"a serial past 64 bits",
       "zelmora-manifest 1\nserial 18446744073709551616\ndirectory 10 " + digest + "\n", false},
      {"a leading zero", "zelmora-manifest 1\nserial 03\ndirectory 10 " + digest + "\n", false},
      {"a sign", "zelmora-manifest 1\nserial +3\ndirectory 10 " + digest + "\n", false},
      {"a blank after the serial", "zelmora-manifest 1\nserial 3 \ndirectory 10 " + digest + "\n",
       false},
      {"CR LF", "zelmora-manifest 1\r\nserial 3\ndirectory 10 " + digest + "\n", false},
      {"no directory line", "zelmora-manifest 1\nserial 3\n", false},
      {"a short directory digest",
       "zelmora-manifest 1\nserial 3\ndirectory 10 " + digest.substr(1) + "\n", false},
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
      {"a last line without its end", head + file + "a", false},
  };
  for (const Case& test : cases) {
    trust::Manifest manifest;
    EXPECT_EQ(trust::parseManifestBody(test.body.data(), test.body.size(), manifest), test.valid)
        << test.what;
  }
}

TEST(Manifest, ALongManifestIsReadInLinearTimeAndFound) {
  // 100,000 files in rising order; each found by halving.
  trust::Manifest written;
  written.serial = 1;
  char name[32];
  for (int i = 0; i < 100000; ++i) {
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
  EXPECT_EQ(read.find("game100000.dat"), nullptr);
}

TEST(Manifest, MoreThanTheLimitIsNotRead) {
  const std::string big(trust::kManifestSizeLimit + 1, '\n');
  trust::Manifest manifest;
  EXPECT_FALSE(trust::parseManifestBody(big.data(), big.size(), manifest));
  EXPECT_EQ(check(big, manifest), trust::ManifestCheck::Malformed);
}

}  // namespace
