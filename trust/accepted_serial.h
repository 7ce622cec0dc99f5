// The highest manifest serial a data folder has accepted, so that a launcher never goes back
// to an older publish, however validly it was signed. Kept in the current folder (the data
// folder) as decimal digits and a line end.
#pragma once

#include <cstdint>

namespace trust {

constexpr const char* kSerialRecordName = "signed.serial";

// 0 when there is no record, or none that reads as one.
std::uint64_t readAcceptedSerial();

// Replaces the record at once (a new file renamed over it), so a crash never leaves it torn.
bool storeAcceptedSerial(std::uint64_t serial);

}  // namespace trust
