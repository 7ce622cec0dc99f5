/*
 * Reads and writes the manifest's line format. Lines hands out each "\n"-ended line of a buffer in
 * place, and the take helpers consume one field from the front of a Line, so a record is checked
 * left to right and accepted only when nothing is left over. readHead serves both the head-only
 * and the full parse. Each parse fills a local Manifest and assigns it only on success, so the
 * caller's value is untouched on failure. manifestBody and signedManifest write the lines in the
 * order the parser reads them.
 */
#include "protocol/manifest.h"

#include <cstring>

namespace protocol {

namespace {

constexpr const char* kHeaderLine = "zelmora-manifest 2";
constexpr const char* kSignatureTag = "signature ";
// "signature ", the digits and the line end.
constexpr std::size_t kSignatureLineSize = 10 + 2 * KeyPoint::kSignatureSize + 1;

// One line of the body without its "\n".
struct Line {
  const char* text;
  std::size_t length;
};

class Lines {
 public:
  Lines(const char* bytes, std::size_t size) : _next(bytes), _end(bytes + size) {}

  bool atEnd() const { return _next == _end; }
  // False at the end, and for a last line without its "\n".
  bool next(Line& line) {
    if (atEnd()) return false;
    // Bounded by _end, so the bytes need no terminator and a "\n" past the given size is never
    // seen.
    const void* found = std::memchr(_next, '\n', static_cast<std::size_t>(_end - _next));
    if (found == nullptr) return false;
    line.text = _next;
    line.length = static_cast<std::size_t>(static_cast<const char*>(found) - _next);
    _next = static_cast<const char*>(found) + 1;
    return true;
  }

 private:
  const char* _next;
  const char* _end;
};

// Takes expected from the start of line; false when the line does not start with it.
bool takeWord(Line& line, const char* expected) {
  const std::size_t length = std::strlen(expected);
  if (line.length < length || std::memcmp(line.text, expected, length) != 0) return false;
  line.text += length;
  line.length -= length;
  return true;
}

// A decimal number without sign or leading zeros.
bool takeNumber(Line& line, std::uint64_t& value) {
  std::size_t digits = 0;
  while (digits < line.length && line.text[digits] >= '0' && line.text[digits] <= '9') ++digits;
  // A lone "0" is taken; "07" and an empty run of digits are refused.
  if (digits == 0 || (digits > 1 && line.text[0] == '0')) return false;
  std::uint64_t number = 0;
  for (std::size_t i = 0; i < digits; ++i) {
    const unsigned digit = static_cast<unsigned>(line.text[i] - '0');
    // Refuses a value past UINT64_MAX before it wraps: after 1844674407370955161, the digit 5
    // gives exactly UINT64_MAX and 6 is refused.
    if (number > (UINT64_MAX - digit) / 10) return false;
    number = number * 10 + digit;
  }
  line.text += digits;
  line.length -= digits;
  value = number;
  return true;
}

bool takeDigest(Line& line, Digest& digest) {
  // The length check comes first so fromHex reads no byte past the line; exactly 64 digits are
  // taken and the rest stays for the next field.
  if (line.length < Digest::kHexSize || !digest.fromHex(line.text, Digest::kHexSize)) {
    return false;
  }
  line.text += Digest::kHexSize;
  line.length -= Digest::kHexSize;
  return true;
}

bool takeHex(Line& line, unsigned char* bytes, std::size_t count) {
  if (line.length < 2 * count || !fromHex(line.text, 2 * count, bytes, count)) return false;
  line.text += 2 * count;
  line.length -= 2 * count;
  return true;
}

// "certificate <issued> <expires> <point> <signature>" without its line end.
bool takeCertificate(Line line, Certificate& certificate) {
  // The line is taken by value, so the caller's stays whole, and parsed into a local, so a bad
  // certificate leaves the output as it was. An expiry of 0 is refused; an issue time of 0 is not.
  Certificate read;
  if (!takeWord(line, "certificate ") || !takeNumber(line, read.issued) || !takeWord(line, " ") ||
      !takeNumber(line, read.expires) || read.expires == 0 || !takeWord(line, " ") ||
      !takeHex(line, read.key.point, KeyPoint::kPointSize) || !takeWord(line, " ") ||
      !takeHex(line, read.signature, KeyPoint::kSignatureSize) || line.length != 0) {
    return false;
  }
  certificate = read;
  return true;
}

// The header line and the certificate line after it, when there is one.
bool readHead(Lines& lines, Manifest& read) {
  Line line;
  if (!lines.next(line) || line.length != std::strlen(kHeaderLine) ||
      std::memcmp(line.text, kHeaderLine, line.length) != 0) {
    return false;
  }
  // Looks ahead on a copy: a second line that is not a certificate stays unread for the serial,
  // and lines moves past it only once the certificate is taken. A body of the header alone fails
  // here.
  Lines ahead = lines;
  if (!ahead.next(line)) return false;
  Line word = line;
  if (!takeWord(word, "certificate ")) return true;
  // A line starting with "certificate " but malformed fails the head rather than passing as
  // another record.
  if (!takeCertificate(line, read.certificate)) return false;
  read.certified = true;
  lines = ahead;
  return true;
}

// Control bytes and 127 are refused; blanks and bytes above 127 are allowed, as the name runs to
// the line's end.
bool isNameByte(unsigned char c) { return c >= 32 && c != 127; }

// Names in strictly rising byte order: unique, and found by halving.
bool comesBefore(const char* left, const char* right) { return std::strcmp(left, right) < 0; }

}  // namespace

// Halving relies on files being in strictly rising strcmp order, which parseManifestBody enforces.
const SignedFile* Manifest::find(const char* name) const {
  std::size_t low = 0;
  std::size_t high = files.size();
  while (low < high) {
    const std::size_t middle = low + (high - low) / 2;
    const int order = std::strcmp(files[middle].name.chars(), name);
    if (order == 0) return &files[middle];
    if (order < 0) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return nullptr;
}

bool parseManifestHead(const char* bytes, std::size_t size, Manifest& head) {
  Lines lines(bytes, size);
  Manifest read;
  if (!readHead(lines, read)) return false;
  head = read;
  return true;
}

bool parseManifestBody(const char* bytes, std::size_t size, Manifest& manifest) {
  // Checked before any scan, so no input larger than the largest publish the shared limits allow
  // is read.
  if (size > kManifestSizeLimit) return false;
  Lines lines(bytes, size);
  Line line;
  Manifest read;
  if (!readHead(lines, read)) return false;
  if (!lines.next(line) || !takeWord(line, "serial ") || !takeNumber(line, read.serial) ||
      line.length != 0 || read.serial == 0) {
    return false;
  }
  if (!lines.next(line) || !takeWord(line, "expires ") || !takeNumber(line, read.expires) ||
      line.length != 0 || read.expires == 0) {
    return false;
  }
  if (!lines.next(line) || !takeWord(line, "directory ") || !takeNumber(line, read.directorySize) ||
      !takeWord(line, " ") || !takeDigest(line, read.directoryDigest) || line.length != 0) {
    return false;
  }
  // Each pass reads one file line and, when the next line starts with "chunks ", that line too;
  // any other record here fails the parse.
  while (!lines.atEnd()) {
    SignedFile file;
    if (!lines.next(line) || !takeWord(line, "file ") || !takeNumber(line, file.size) ||
        !takeWord(line, " ") || !takeDigest(line, file.digest) || !takeWord(line, " ")) {
      return false;
    }
    // 1 to 255 bytes, which is what the name buffer below holds with its terminator.
    if (line.length == 0 || line.length > kNameLengthLimit) return false;
    for (std::size_t i = 0; i < line.length; ++i) {
      if (!isNameByte(static_cast<unsigned char>(line.text[i]))) return false;
    }
    char name[kNameLengthLimit + 1];
    std::memcpy(name, line.text, line.length);
    name[line.length] = '\0';
    file.name = name;
    // Each name must sort strictly after the one before, which refuses duplicates and keeps find's
    // halving correct.
    if (!read.files.empty() && !comesBefore(read.files.back().name.chars(), file.name.chars())) {
      return false;
    }
    Lines ahead = lines;
    if (ahead.next(line) && takeWord(line, "chunks ")) {
      if (!takeNumber(line, file.indexSize) || file.indexSize == 0 ||
          file.indexSize > chunkIndexSizeLimit(file.size) || !takeWord(line, " ") ||
          !takeDigest(line, file.indexDigest) || line.length != 0) {
        return false;
      }
      file.chunked = true;
      lines = ahead;
    }
    read.files.push_back(file);
  }
  manifest = read;
  return true;
}

bool splitSignedManifest(const char* bytes, std::size_t size, std::size_t& bodySize,
                         unsigned char* signature) {
  // The signature line has a fixed size, so it is found by counting back from the end: in a
  // 500-byte input the body is bytes 0 to 360 and the signature line bytes 361 to 499.
  if (size > kManifestSizeLimit || size < kSignatureLineSize) return false;
  const std::size_t body = size - kSignatureLineSize;
  // The signature line starts the input or follows a line end, and is the input's end.
  Line line{bytes + body, kSignatureLineSize - 1};
  // An input that is only the signature line has an empty body; otherwise the body must end with a
  // line end. The line without its "\n" must be the tag and exactly 128 digits.
  if ((body > 0 && bytes[body - 1] != '\n') || bytes[size - 1] != '\n' ||
      !takeWord(line, kSignatureTag) ||
      !fromHex(line.text, line.length, signature, KeyPoint::kSignatureSize)) {
    return false;
  }
  bodySize = body;
  return true;
}

// Files are written in vector order, so parseManifestBody takes the result back only when the
// names are already in strictly rising byte order.
std::string manifestBody(const Manifest& manifest) {
  char hex[Digest::kHexSize + 1];
  std::string body = kHeaderLine;
  body += "\n";
  if (manifest.certified) {
    const Certificate& certificate = manifest.certificate;
    char point[2 * KeyPoint::kPointSize + 1];
    char signature[2 * KeyPoint::kSignatureSize + 1];
    toHex(certificate.key.point, KeyPoint::kPointSize, point);
    toHex(certificate.signature, KeyPoint::kSignatureSize, signature);
    body += "certificate " + std::to_string(certificate.issued) + " " +
            std::to_string(certificate.expires) + " " + point + " " + signature + "\n";
  }
  body += "serial " + std::to_string(manifest.serial) + "\n";
  body += "expires " + std::to_string(manifest.expires) + "\n";
  manifest.directoryDigest.toHex(hex);
  body += "directory " + std::to_string(manifest.directorySize) + " " + hex + "\n";
  for (const SignedFile& file : manifest.files) {
    file.digest.toHex(hex);
    body += "file " + std::to_string(file.size) + " " + hex + " " + file.name.chars() + "\n";
    if (file.chunked) {
      file.indexDigest.toHex(hex);
      body += "chunks " + std::to_string(file.indexSize) + " " + hex + "\n";
    }
  }
  return body;
}

// Appends a line of exactly kSignatureLineSize bytes, the form splitSignedManifest expects at the
// end.
std::string signedManifest(const std::string& body, const unsigned char* signature) {
  char hex[2 * KeyPoint::kSignatureSize + 1];
  toHex(signature, KeyPoint::kSignatureSize, hex);
  return body + kSignatureTag + hex + "\n";
}

}  // namespace protocol
