/*
 * Reports a path's device and inode pair through stat, which follows symbolic links; a failed stat
 * yields {0, 0}.
 */
#include "tests/support/posix/file_identity.h"

#include <sys/stat.h>

namespace test_support {

std::pair<std::uint64_t, std::uint64_t> fileIdentity(const std::string& path) {
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) return {0, 0};
  return {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
}

}  // namespace test_support
