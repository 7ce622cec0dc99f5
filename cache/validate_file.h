// Keeps one named file in the data folder identical to the server's copy.
#pragma once

namespace protocol {
struct Manifest;
}  // namespace protocol
namespace trust {
using protocol::Manifest;
}  // namespace trust

// True when `name` is present in the current directory and current, downloaded now if
// needed. Prints its own console lines. With the publisher's signed `manifest`, only a file it
// signs is taken, and only with the very bytes it signs.
// With `expiredOn` (the manifest's signature is past its time, said as text), nothing is
// fetched: only a copy installed as the manifest signs it is taken.
bool validateFile(const char* name, const trust::Manifest* manifest = nullptr,
                  const char* expiredOn = nullptr);
