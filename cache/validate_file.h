// Keeps one named file in the data folder identical to the server's copy.
#pragma once

namespace trust {
struct Manifest;
}  // namespace trust

// True when `name` is present in the current directory and current, downloaded now if
// needed. Prints its own console lines. With the publisher's signed `manifest`, only a file it
// signs is taken, and only with the very bytes it signs.
bool validateFile(const char* name, const trust::Manifest* manifest = nullptr);
