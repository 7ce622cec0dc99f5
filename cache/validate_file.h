// Keeps one named file in the data folder identical to the server's copy.
#pragma once

#include "cache/remote_file.h"
#include "core/console_causes.h"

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
//
// With `validation`, what it asks beyond the usual, and what the validation did.
struct Validation {
  // Fetches the file even when its side file calls it current: its bytes were found not to
  // be the signed ones.
  bool mend = false;

  // The file was downloaded and installed.
  bool downloaded = false;
  // How, when it was.
  ChunkUpdate chunks;
  // The first cause of a failure.
  Problem failure;
};
bool validateFile(const char* name, const trust::Manifest* manifest = nullptr,
                  const char* expiredOn = nullptr, Validation* validation = nullptr);
