/*
 * Keeps, after a side file's text, a record of the installed file's size and last-write time, so a
 * signed copy is rehashed only when the file system shows it changed. The text is the tag and
 * digest line, optionally followed by "\nstat <size> <modified>". stillSigned trusts the bytes
 * when the record matches the present stamp, hashes them otherwise, and with the lock rewrites the
 * record through recordVerified.
 */
#include "cache/side_record.h"

#include <cinttypes>
#include <cstdio>
#include <memory>
#include <vector>

#include "cache/part_file.h"
#include "cache/working_files.h"
#include "fs/file_system.h"
#include "platform/os.h"
#include "trust/manifest.h"
#include "trust/sha256.h"

namespace side_record {

namespace {

// split searches for the last occurrence, so a tag holding this text does not cut the record
// short.
constexpr char kRecord[] = "\nstat ";
// A tag of at most 2047 characters, the digest's line and the record.
constexpr std::int32_t kLargestSide = 4096;

// Decimal digits alone, without a sign or a leading zero, that fit 64 bits.
bool readNumber(const std::string& text, std::size_t from, std::size_t to, std::uint64_t& value) {
  // "0" passes, "007" fails, and so does anything over 20 digits.
  if (from >= to || to - from > 20 || (text[from] == '0' && to - from > 1)) return false;
  value = 0;
  for (std::size_t i = from; i < to; ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') return false;
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    // value*10+digit fits only while value is at most (UINT64_MAX-digit)/10.
    // "18446744073709551615" passes; "18446744073709551616" fails at its last digit.
    if (value > (UINT64_MAX - digit) / 10) return false;
    value = value * 10 + digit;
  }
  return true;
}

}  // namespace

bool stampOf(const char* path, Stamp& stamp) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  // Only a plain file gets a stamp.
  if (GetFileAttributesExA(path, GetFileExInfoStandard, &data) == FALSE ||
      (data.dwFileAttributes &
       (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) != 0) {
    return false;
  }
  stamp.size = (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  // The last write time as one 64-bit FILETIME count.
  stamp.modified = (static_cast<std::uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
                   data.ftLastWriteTime.dwLowDateTime;
  return true;
}

String withStamp(const String& body, const Stamp& stamp) {
  String text;
  // Size 10 and time 5 append "\nstat 10 5" to the body.
  text.format("%s%s%" PRIu64 " %" PRIu64, body.chars(), kRecord, stamp.size, stamp.modified);
  return text;
}

bool split(const std::string& text, std::string& body, Stamp& stamp) {
  // Without a valid record the whole text stays the body, and the caller compares that.
  body = text;
  const std::size_t at = text.rfind(kRecord);
  if (at == std::string::npos) return false;
  // sizeof counts the terminating NUL, hence the -1.
  const std::size_t numbers = at + sizeof kRecord - 1;
  const std::size_t space = text.find(' ', numbers);
  Stamp read;
  // The second number runs to the text's end, so any trailing character rejects the record.
  if (space == std::string::npos || !readNumber(text, numbers, space, read.size) ||
      !readNumber(text, space + 1, text.size(), read.modified)) {
    return false;
  }
  body = text.substr(0, at);
  stamp = read;
  return true;
}

bool namesDigest(const std::string& body, const trust::SignedFile& signedFile) {
  char digest[trust::Digest::kHexSize + 1];
  signedFile.digest.toHex(digest);
  const std::string line = std::string("\nsha256 ") + digest;
  // The strict > requires a tag before the digest line.
  return body.size() > line.size() &&
         body.compare(body.size() - line.size(), line.size(), line) == 0;
}

bool readSide(const String& path, std::string& text) {
  if (!working_files::isPlainFile(path.chars())) return false;
  std::unique_ptr<fs::IRead> reader(fs::actualFileSystem()->openRead(path.chars(), true));
  if (!reader) return false;
  const std::int32_t size = reader->getSize();
  // Empty side files are refused as well.
  if (size <= 0 || size > kLargestSide) return false;
  text.assign(static_cast<std::size_t>(size), '\0');
  return reader->read(&text[0], static_cast<std::uint32_t>(size));
}

bool holdsSignedBytes(const char* path, const trust::SignedFile& signedFile) {
  if (!working_files::isPlainFile(path)) return false;
  FILE* file = nullptr;
  if (fopen_s(&file, path, "rb") != 0 || file == nullptr) return false;
  // Large blocks keep the reads at the disk's pace.
  std::vector<char> buffer(1 << 20);
  trust::Sha256 hash;
  std::size_t got = 0;
  while ((got = std::fread(buffer.data(), 1, buffer.size(), file)) > 0) {
    hash.update(buffer.data(), got);
    // A file that grew past its size is not the signed one; no need to read on.
    if (hash.count() > signedFile.size) break;
  }
  // fread returns 0 both at the end and on an error; ferror tells them apart.
  const bool readWhole = std::ferror(file) == 0;
  std::fclose(file);
  const std::uint64_t count = hash.count();
  trust::Digest digest;
  // The count is taken before finish().
  return hash.finish(digest) && readWhole && count == signedFile.size &&
         digest == signedFile.digest;
}

bool stillSigned(const working_files::WorkingPaths& paths, const trust::SignedFile& signedFile,
                 const std::string* body, bool mayRecord) {
  std::string text;
  std::string named;
  Stamp recorded;
  if (!readSide(paths.side, text)) return false;
  const bool stamped = split(text, named, recorded);
  // With `body` the whole side text must match; without it, only the digest line at its end.
  if (body != nullptr ? named != *body : !namesDigest(named, signedFile)) return false;
  Stamp now;
  // A wrong size fails before any byte is read.
  if (!stampOf(paths.kept.chars(), now) || now.size != signedFile.size) return false;
  // A matching record skips the hash.
  if (stamped && recorded == now) return true;
  if (!holdsSignedBytes(paths.kept.chars(), signedFile)) return false;
  // Only a caller holding the lock may rewrite the side file.
  if (mayRecord) recordVerified(paths, signedFile, now);
  return true;
}

void recordVerified(const working_files::WorkingPaths& paths, const trust::SignedFile& signedFile,
                    const Stamp& stamp) {
  std::string text;
  std::string body;
  Stamp recorded;
  if (!readSide(paths.side, text)) return;
  const bool stamped = split(text, body, recorded);
  // Nothing is written when the side file no longer names this digest, or already holds this
  // stamp.
  if (!namesDigest(body, signedFile) || (stamped && recorded == stamp)) return;
  // A record that cannot be written costs only another hash at the next start.
  PartFile::replaceTag(paths, withStamp(String(body.c_str()), stamp));
}

}  // namespace side_record
