// The files that the launcher keeps beside a kept file <name>, and what each promises.
//
//   <name>.entity       the entity tag of the bytes in <name>; only ever put in place by a
//                       rename, together with the bytes it names.
//   <name>.part         the bytes of a download that has not been installed yet, from the
//                       start of the body. Never installed unless whole.
//   <name>.part.entity  the tag that the server sent the bytes of <name>.part under. Written
//                       before the first byte of <name>.part, so a <name>.part without it, or
//                       with another tag than the server's, holds bytes of unknown origin. A
//                       resume may keep <name>.part only while this equals the server's tag,
//                       and continues at its size.
//   <name>.lock         held open, shared with nobody, from the HEAD's answer until the file
//                       is installed or given up; the system removes it when its holder
//                       closes it or dies, so a killed launcher leaves none that blocks.
//
// Both .part files are touched only under the lock.
#pragma once

#include "core/string.h"

namespace working_files {

constexpr const char* kSideSuffix = ".entity";
constexpr const char* kPartSuffix = ".part";
constexpr const char* kPartSideSuffix = ".part.entity";
constexpr const char* kLockSuffix = ".lock";
// Bytes that the longest working file adds to a name.
constexpr unsigned kLongestSuffix = 12;

inline String named(const String& name, const char* suffix) {
  String path;
  path.format("%s%s", name.chars(), suffix);
  return path;
}

}  // namespace working_files
