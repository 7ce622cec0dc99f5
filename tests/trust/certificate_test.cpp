// A signing key's certificate: its file read in one exact form, and the root's signature of it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/trust/fixtures.h"
#include "trust/certificate.h"

namespace {

// Parses a key text, failing the current test without stopping it when the text is refused; the
// key is returned either way.
trust::PublisherKey keyOf(const char* text) {
  trust::PublisherKey key;
  EXPECT_TRUE(key.parse(text));
  return key;
}

// The full certificate file: the body lines, then one "signature " line of hex and a line end,
// with nothing after it.
const std::string kFile =
    std::string(fixtures::kCertificateBody) + "signature " + fixtures::kCertificateByRoot + "\n";

// Passes the string's bytes and length rather than a C string, so every byte, line ends included,
// reaches the parser as it stands.
bool parse(const std::string& text, trust::Certificate& certificate) {
  return trust::parseCertificateFile(text.data(), text.size(), certificate);
}

// The parsed certificate must give back its body and its whole file byte for byte, and its
// signature must hold under the root key and not under the key it certifies.
TEST(Certificate, AFileReadsWholeAndVerifiesUnderTheRootOnly) {
  trust::Certificate certificate;
  ASSERT_TRUE(parse(kFile, certificate));
  EXPECT_EQ(certificate.issued, 1700000000u);
  EXPECT_EQ(certificate.expires, 1800000000u);
  EXPECT_EQ(std::memcmp(certificate.key.point, keyOf(fixtures::kOtherKey).point,
                        trust::PublisherKey::kPointSize),
            0);
  EXPECT_EQ(trust::certificateBody(certificate), fixtures::kCertificateBody);
  EXPECT_EQ(trust::certificateFile(certificate), kFile);
  EXPECT_TRUE(trust::verifyCertificate(certificate, keyOf(fixtures::kRootKey)));
  EXPECT_FALSE(trust::verifyCertificate(certificate, keyOf(fixtures::kOtherKey)));

  // The certified key signing for itself certifies nothing.
  trust::Certificate selfSigned;
  // The same body with the other key's own signature parses, since the form is right, but does not
  // verify under the root.
  ASSERT_TRUE(parse(
      std::string(fixtures::kCertificateBody) + "signature " + fixtures::kCertificateByOther + "\n",
      selfSigned));
  EXPECT_FALSE(trust::verifyCertificate(selfSigned, keyOf(fixtures::kRootKey)));
}

// Flips the lowest bit of every byte of the file in turn; each altered file must be refused by the
// parser or fail the root's signature.
TEST(Certificate, AnyChangedByteIsRefusedOrFailsTheRootsSignature) {
  const trust::PublisherKey root = keyOf(fixtures::kRootKey);
  for (std::size_t at = 0; at < kFile.size(); ++at) {
    std::string altered = kFile;
    // XOR 0x01 keeps some bytes valid, as '2' becomes '3', still a hex digit, so parsing alone may
    // succeed and only the signature check catches it; others, as 'a' becoming '`', break the
    // form.
    altered[at] = static_cast<char>(altered[at] ^ 0x01);
    trust::Certificate certificate;
    EXPECT_FALSE(parse(altered, certificate) && trust::verifyCertificate(certificate, root))
        << "byte " << at;
  }
}

TEST(Certificate, AFileOutOfFormIsRefused) {
  const std::string body = fixtures::kCertificateBody;
  const std::string signature = std::string("signature ") + fixtures::kCertificateByRoot + "\n";
  // A valid key line for the certified key, used to build cases that break only a later line.
  const std::string key = std::string("key ecdsa-p256:") + fixtures::kOtherPoint + "\n";
  const std::string head = "zelmora-certificate 1\n" + key;
  struct Case {
    const char* what;
    std::string text;
  };
  // Each case breaks one rule: version 1 only, LF line ends only, a key of 128 lower-case hex
  // digits after "ecdsa-p256:", issued then expires in that order with no leading zero, blank or
  // value past 64 bits, expires above zero, no extra line, a full signature with its line end and
  // nothing after it.
  const Case cases[] = {
      {"nothing", ""},
      {"the body alone", body},
      {"another version", "zelmora-certificate 2\n" + key + "issued 1\nexpires 2\n" + signature},
      {"CR LF", "zelmora-certificate 1\r\n" + key + "issued 1\nexpires 2\n" + signature},
      {"a short key",
       "zelmora-certificate 1\nkey ecdsa-p256:" + std::string(fixtures::kOtherPoint).substr(2) +
           "\nissued 1\nexpires 2\n" + signature},
      {"an upper-case key", "zelmora-certificate 1\nkey ecdsa-p256:" + std::string(128, 'A') +
                                "\nissued 1\nexpires 2\n" + signature},
      {"another kind of key",
       "zelmora-certificate 1\nkey ecdsa-p384:" + std::string(fixtures::kOtherPoint) +
           "\nissued 1\nexpires 2\n" + signature},
      {"no issued line", head + "expires 2\n" + signature},
      {"a leading zero", head + "issued 01\nexpires 2\n" + signature},
      {"a number past 64 bits", head + "issued 18446744073709551616\nexpires 2\n" + signature},
      {"expires zero", head + "issued 1\nexpires 0\n" + signature},
      {"a blank after a number", head + "issued 1 \nexpires 2\n" + signature},
      {"fields out of order", head + "expires 2\nissued 1\n" + signature},
      {"a line between", head + "issued 1\nexpires 2\nnote x\n" + signature},
      {"a short signature", body + signature.substr(0, signature.size() - 3) + "\n"},
      {"a signature without its end", body + signature.substr(0, signature.size() - 1)},
      {"bytes after the signature", body + signature + "\n"},
  };
  for (const Case& test : cases) {
    trust::Certificate certificate;
    // issued is preset to 42 so the next check can see that a refused file leaves the certificate
    // untouched.
    certificate.issued = 42;
    EXPECT_FALSE(parse(test.text, certificate)) << test.what;
    EXPECT_EQ(certificate.issued, 42u) << test.what << ": a refused file changes nothing";
  }
}

}  // namespace
