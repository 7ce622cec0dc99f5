// `--verify`: every installed file of every game read whole against the publisher's signed
// manifest, and each one that differs mended the way an update is fetched. One line a file.
#pragma once

class GamesDirectory;
namespace protocol {
struct Manifest;
}  // namespace protocol
namespace trust {
using protocol::Manifest;
}  // namespace trust

// The data file, then the executable, of each game in the menu's order; a file that several
// games share once. With `expiredOn` (the signature is past its time, said as text), nothing
// is fetched: a file that differs is only named.
void verifyFiles(const GamesDirectory& games, const trust::Manifest& manifest,
                 const char* expiredOn);
