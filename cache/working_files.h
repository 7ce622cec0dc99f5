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
//                       is installed or given up. Windows removes it when its holder closes
//                       it or dies; elsewhere a killed holder may leave it behind, no longer
//                       held, and the next launcher takes it over. Either way none blocks.
//
// Both .part files are touched only under the lock. Something other than a plain file at any
// of these names (a folder, a link, a device) was never made by a launcher: it is cleared
// away when it can be, and named when it cannot.
#pragma once

#include "core/console_causes.h"
#include "core/string.h"
#include "protocol/kept_names.h"

namespace working_files {

using protocol::kLockSuffix;
using protocol::kLongestSuffix;
using protocol::kPartSideSuffix;
using protocol::kPartSuffix;
using protocol::kSideSuffix;

// The paths of one kept file and of its working files, each made once from the name.
struct WorkingPaths {
  explicit WorkingPaths(const String& name);

  String kept;      // <name>
  String side;      // <name>.entity
  String part;      // <name>.part
  String partSide;  // <name>.part.entity
  String lock;      // <name>.lock
};

// A plain file: not a folder, a link or a device.
bool isPlainFile(const char* path);
// True when the plain file at `path` holds exactly `text`, which is not empty.
bool holdsExactly(const String& path, const String& text);
// Removes a link, a device or an empty folder at each working-file name of `paths`; names the
// first that stays in the way (Cause::InTheWay).
Problem clearWay(const WorkingPaths& paths);
// The cause for a file that could not be made or written, from the system's last error.
Problem writeProblem(const String& path);

}  // namespace working_files
