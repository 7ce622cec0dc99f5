// A count of bytes as the console shows it to a player.
#pragma once

#include <cstdint>
#include <string>

// "512 B", "64.0 KiB", "12.4 MiB", "1.0 GiB": powers of 1024, one decimal, in the largest unit
// that keeps the figure under 1024.
std::string formatBytes(std::uint64_t bytes);
