// Which file a path names on its file system: hard links to one file share it.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

namespace test_support {

// The device and inode numbers of the file at `path` (links followed); {0, 0} when none.
std::pair<std::uint64_t, std::uint64_t> fileIdentity(const std::string& path);

}  // namespace test_support
