// The bounds that the launcher and the publisher's tool both hold, each stated once, so that
// every publish the tool writes is one that every launcher takes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace limits {

// More games than anyone could pick from a menu.
constexpr std::uint32_t kMaxGames = 100000;
// Longest display name or file name, in bytes: the launcher keeps 256-byte fields.
constexpr std::size_t kMaxFieldLength = 255;
// The largest game file: no file past 2 GiB has been proven through the launcher end to end.
constexpr std::uint64_t kMaxFileSize = 2147483647;

// One game of the games directory as the publisher writes it: "#name#\n#exe#\n#data#\n".
constexpr std::size_t kMaxDirectoryRecord = 3 * (kMaxFieldLength + 3);
// The largest games directory a launcher holds: every game at the longest values.
constexpr std::size_t kMaxDirectorySize = kMaxGames * kMaxDirectoryRecord;

}  // namespace limits
