// The highest values a data folder has accepted from signed manifests, so that a launcher
// never goes back: the manifest's serial (an older publish) and the issue time of the
// certificate of the key that signed it (a retired signing key). Each is kept in the current
// folder (the data folder) as decimal digits and a line end.
#pragma once

#include <cstdint>

#include "protocol/kept_names.h"

namespace trust {

using protocol::kCertificateRecordName;
using protocol::kSerialRecordName;

enum class RecordState {
  Missing,     // nothing accepted yet
  Held,        // the value read
  Unreadable,  // something else is there: never taken as "nothing accepted"
};

RecordState readAcceptedRecord(const char* name, std::uint64_t& value);

// Replaces the record at once (name + ".part" renamed over it), so a crash never leaves it
// torn. The caller clears the way and holds the record's lock.
bool storeAcceptedRecord(const char* name, std::uint64_t value);

}  // namespace trust
