// A size as the console shows it to players.
#pragma once

#include <cstdint>
#include <string>

// "512 B" under 1 KiB, else one decimal in the largest binary unit that keeps the number at 1
// or more: "64.0 KiB", "12.4 MiB", "1.0 GiB".
std::string formatBytes(std::uint64_t bytes);
