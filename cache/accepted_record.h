// A value of a signed manifest held against the data folder's record of the highest one
// accepted (trust/accepted_serial.h), under the record's own lock, so that of several
// launchers at once none ever lowers it.
#pragma once

#include <cstdint>

#include "core/console_causes.h"

// None when `value` is no lower than the record `name`, which then holds the larger of the
// two; `older` when it is lower. A record that cannot be read or stored stops the caller:
// taking it for "nothing accepted" would let an older publish in.
Problem holdToAcceptedRecord(const char* name, std::uint64_t value, Cause older);

// For a manifest signed by a certified key: its certificate's time `issued` and its `serial`,
// held against both records as one value, the certificate's time first. An earlier certificate
// is OlderCertificate; else a lower serial is OlderPublish, but for a certificate later than
// one the folder accepted before, which is taken with its serial, whatever serial was held.
Problem holdToCertifiedRecords(std::uint64_t issued, std::uint64_t serial);
