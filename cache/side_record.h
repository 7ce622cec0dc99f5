// The record that the side file of a keyed install keeps after the tag and the digest:
// "stat <size> <time>", the installed file's size and last write time as the file system
// showed them once its bytes were last known to be the signed ones. While both still show
// the same, the bytes are taken as they were; once either changes (a crash, a bad sector, a
// program that wrote into the file) they are hashed again before they count as current.
#pragma once

#include <cstdint>
#include <string>

#include "cache/working_files.h"
#include "core/string.h"

namespace protocol {
struct SignedFile;
}  // namespace protocol
namespace trust {
using protocol::SignedFile;
}  // namespace trust

namespace side_record {

struct Stamp {
  std::uint64_t size = 0;
  std::uint64_t modified = 0;  // the file system's last write time, in 100 ns ticks

  bool operator==(const Stamp& other) const {
    return size == other.size && modified == other.modified;
  }
  bool operator!=(const Stamp& other) const { return !(*this == other); }
};

// The stamp of the plain file at `path` as it is now; false when there is none to be had.
bool stampOf(const char* path, Stamp& stamp);

// `body` (the tag and the digest line) followed by the record of `stamp`.
String withStamp(const String& body, const Stamp& stamp);

// A side file's text cut into its body and its record. False when it ends in no record (a
// side file written before there were records, or by a launcher without a key): then `body`
// is the whole text.
bool split(const std::string& text, std::string& body, Stamp& stamp);

// The body names the bytes `signedFile` signs, whatever tag they came under.
bool namesDigest(const std::string& body, const trust::SignedFile& signedFile);

// The text of the side file at `path`, read whole; false when it is not a plain file of a
// side file's size.
bool readSide(const String& path, std::string& text);

// The plain file at `path` holds exactly the bytes `signedFile` signs, read in blocks: the
// memory it takes is the same for a file of any size.
bool holdsSignedBytes(const char* path, const trust::SignedFile& signedFile);

// The install at `paths` still holds the bytes `signedFile` signs, under a side file whose body
// is `body` (any body that names the digest, when null). Taken from the record while the file
// system shows the file as the record does; hashed again otherwise, and then, with `mayRecord`
// (the caller holds the file's lock), the record is made anew.
bool stillSigned(const working_files::WorkingPaths& paths, const trust::SignedFile& signedFile,
                 const std::string* body, bool mayRecord);

// The bytes at `paths.kept` were just found to be the ones `signedFile` signs, the file
// system showing `stamp` before they were read: a side file that names them gets it as its
// record, unless it has it already. The caller holds the file's lock.
void recordVerified(const working_files::WorkingPaths& paths, const trust::SignedFile& signedFile,
                    const Stamp& stamp);

}  // namespace side_record
