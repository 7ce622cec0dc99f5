// A moment as people read it, the same in every time zone: "2026-03-01 12:00:00 UTC".
#pragma once

#include <cstdint>
#include <string>

// `seconds` since 1970-01-01 00:00:00 UTC.
std::string utcText(std::uint64_t seconds);
