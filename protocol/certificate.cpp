/*
 * Writes the text form of a certificate and reads it back strictly. certificateBody builds the
 * signed lines from the fields, and certificateFile appends the hex signature line to them.
 * parseCertificateFile checks the same lines in the same order, moving one cursor forward through
 * the bytes. Its helpers readNumber and takeField each take one "word number\n" line. Fields go
 * into a scratch Certificate that is copied out only once every check has passed.
 */
#include "protocol/certificate.h"

#include <cstring>

#include "protocol/digest.h"

namespace protocol {

namespace {

constexpr const char* kHeaderLine = "zelmora-certificate 1\n";
constexpr const char* kSignatureTag = "signature ";

// A decimal number without sign or leading zeros at text; the digits it took, 0 for none.
std::size_t readNumber(const char* text, std::size_t length, std::uint64_t& value) {
  std::size_t digits = 0;
  std::uint64_t number = 0;
  while (digits < length && text[digits] >= '0' && text[digits] <= '9') {
    const unsigned digit = static_cast<unsigned>(text[digits] - '0');
    // Rejects any digit that would push number*10+digit past UINT64_MAX. For example, number
    // 1844674407370955161 with digit 6 fails, because (UINT64_MAX-6)/10 is 1844674407370955160.
    if (number > (UINT64_MAX - digit) / 10) return 0;
    number = number * 10 + digit;
    ++digits;
  }
  // A lone "0" passes but "07" fails, so each value has only one spelling.
  if (digits > 1 && text[0] == '0') return 0;
  value = number;
  return digits;
}

// Takes "<word><number>\n" from the front of [text, end).
bool takeField(const char*& text, const char* end, const char* word, std::uint64_t& value) {
  const std::size_t length = std::strlen(word);
  if (static_cast<std::size_t>(end - text) < length || std::memcmp(text, word, length) != 0) {
    return false;
  }
  text += length;
  const std::size_t digits = readNumber(text, static_cast<std::size_t>(end - text), value);
  // text+digits==end is tested before text[digits] is read, so a number that runs to the end of
  // the input fails without reading past it.
  if (digits == 0 || text + digits == end || text[digits] != '\n') return false;
  text += digits + 1;
  return true;
}

}  // namespace

std::string certificateBody(const Certificate& certificate) {
  char key[KeyPoint::kTextSize];
  certificate.key.toText(key);
  return std::string(kHeaderLine) + "key " + key + "\nissued " +
         std::to_string(certificate.issued) + "\nexpires " + std::to_string(certificate.expires) +
         "\n";
}

bool parseCertificateFile(const char* bytes, std::size_t size, Certificate& certificate) {
  const char* text = bytes;
  const char* const end = bytes + size;
  const std::size_t headerLength = std::strlen(kHeaderLine);
  if (size < headerLength || std::memcmp(text, kHeaderLine, headerLength) != 0) return false;
  text += headerLength;

  Certificate read;
  // "key " and the key's text without its terminator, then the line end.
  constexpr std::size_t kKeyLine = 4 + KeyPoint::kTextSize - 1 + 1;
  if (static_cast<std::size_t>(end - text) < kKeyLine || std::memcmp(text, "key ", 4) != 0 ||
      text[kKeyLine - 1] != '\n') {
    return false;
  }
  char key[KeyPoint::kTextSize];
  // The key is copied into a terminated buffer because parse takes a C string.
  std::memcpy(key, text + 4, KeyPoint::kTextSize - 1);
  key[KeyPoint::kTextSize - 1] = '\0';
  if (!read.key.parse(key)) return false;
  text += kKeyLine;

  if (!takeField(text, end, "issued ", read.issued) ||
      !takeField(text, end, "expires ", read.expires) || read.expires == 0) {
    return false;
  }
  const std::size_t tagLength = std::strlen(kSignatureTag);
  const std::size_t signatureLine = tagLength + 2 * KeyPoint::kSignatureSize + 1;
  // The remaining bytes must be exactly one signature line, so any trailing bytes make the parse
  // fail.
  if (static_cast<std::size_t>(end - text) != signatureLine ||
      std::memcmp(text, kSignatureTag, tagLength) != 0 || end[-1] != '\n' ||
      !fromHex(text + tagLength, 2 * KeyPoint::kSignatureSize, read.signature,
               KeyPoint::kSignatureSize)) {
    return false;
  }
  // The caller's certificate is assigned only here, after every check has passed.
  certificate = read;
  return true;
}

std::string certificateFile(const Certificate& certificate) {
  char hex[2 * KeyPoint::kSignatureSize + 1];
  toHex(certificate.signature, KeyPoint::kSignatureSize, hex);
  return certificateBody(certificate) + kSignatureTag + hex + "\n";
}

}  // namespace protocol
