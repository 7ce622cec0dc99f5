/*
 * Builds the paths of a kept file's working files by appending each suffix to its name, and holds
 * the checks that every writer of those files shares: whether a path is a plain file, whether it
 * holds an exact text, clearing what is not a plain file out of the way, and turning the system's
 * last error into a Problem. writeProblem reads GetLastError, so it belongs right after the
 * failing call, before any other system call can overwrite that error.
 */
#include "cache/working_files.h"

#include <cstdint>
#include <cstring>
#include <memory>

#include "fs/file_system.h"
#include "platform/os.h"

namespace working_files {

namespace {

// The suffix is appended as it is, with no separator, so the working files always sit in the same
// folder as the kept file.
String named(const String& name, const char* suffix) {
  String path;
  path.format("%s%s", name.chars(), suffix);
  return path;
}

}  // namespace

// The five paths are made once here, so every user of one WorkingPaths sees the same names for one
// kept file.
WorkingPaths::WorkingPaths(const String& name)
    : kept(name),
      side(named(name, kSideSuffix)),
      part(named(name, kPartSuffix)),
      partSide(named(name, kPartSideSuffix)),
      lock(named(name, kLockSuffix)) {}

// A path whose attributes cannot be had (missing, or not reachable) is not plain either.
bool isPlainFile(const char* path) {
  const DWORD attributes = GetFileAttributesA(path);
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes &
          (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) == 0;
}

bool holdsExactly(const String& path, const String& text) {
  // An empty text never matches, so an empty file cannot pass for an empty expectation.
  if (text.length() == 0 || !isPlainFile(path.chars())) return false;
  std::unique_ptr<fs::IRead> reader(fs::actualFileSystem()->openRead(path.chars(), true));
  if (!reader) return false;
  // A file of another length cannot hold the text; it is not read at all, however big.
  const std::int32_t size = reader->getSize();
  if (size <= 0 || static_cast<std::uint32_t>(size) != text.length()) return false;
  // One byte more than the file for the terminator that strcmp needs.
  std::unique_ptr<char[]> bytes(new char[static_cast<std::size_t>(size) + 1]);
  if (!reader->read(bytes.get(), static_cast<std::uint32_t>(size))) return false;
  bytes[static_cast<std::size_t>(size)] = '\0';
  return std::strcmp(text.chars(), bytes.get()) == 0;
}

// Only the four working files are looked at; the kept file itself is never touched, and a plain
// file at any of these names stays where it is.
Problem clearWay(const WorkingPaths& paths) {
  for (const String* working : {&paths.side, &paths.part, &paths.partSide, &paths.lock}) {
    const String& path = *working;
    const DWORD attributes = GetFileAttributesA(path.chars());
    if (attributes == INVALID_FILE_ATTRIBUTES) continue;
    bool cleared = true;
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      // A link to a folder goes as a folder on Windows; only an empty folder goes at all.
      cleared = RemoveDirectoryA(path.chars()) != FALSE;
    } else if ((attributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) != 0) {
      cleared = DeleteFileA(path.chars()) != FALSE;
    }
    // The first name that stays in the way is returned at once; the names after it are not looked
    // at.
    if (!cleared) {
      Problem problem;
      problem.cause = Cause::InTheWay;
      problem.path = path.chars();
      return problem;
    }
  }
  return Problem();
}

Problem writeProblem(const String& path) {
  Problem problem;
  const DWORD error = GetLastError();
  // Both disk-full codes map to DiskFull; every other error, whatever its kind, is NotWritable.
  problem.cause = error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL ? Cause::DiskFull
                                                                              : Cause::NotWritable;
  problem.path = path.chars();
  return problem;
}

}  // namespace working_files
