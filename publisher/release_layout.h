// The names of the served folder's layout (see release_store.h), once for both programs that
// keep it: ReleaseStore here, and the steps of a sync on an origin (origin_steps.sh), which
// are handed these names when they are started and hold none of their own.
#pragma once

#include <string>
#include <vector>

#include "protocol/chunk_index.h"

namespace publisher {
namespace layout {

// Beside the output PARENT/BASE, each name is "." BASE and one of these.
constexpr const char* kHidden = ".";
constexpr const char* kReleases = ".releases";
constexpr const char* kLock = ".publish-lock";
// Stems followed by a process id: a releases folder before its rename, a link (or an old
// site) before it is renamed over its place.
constexpr const char* kNewReleases = ".releases-new-";
constexpr const char* kLink = ".link-";
// After a temporary link's name: the old folder moved aside where no exchange is possible.
constexpr const char* kAside = ".old";
// After the output's own name, and a release id: files written into a replaced folder.
constexpr const char* kKept = ".kept-";

// In the releases folder, besides the releases.
constexpr const char* kMark = "made-by-zelmora-publisher";
// The mark's one line of text (the file ends it with a line break).
constexpr const char* kMarkLine =
    "Releases of a folder published by zelmora-publisher; it removes and replaces them.";
constexpr const char* kPrevious = "previous";
constexpr const char* kOlder = "older";
// Release ids: an old plain folder taken over becomes "before-" and the new release's id (or
// "before-recovered-" and a process id after a kill); a sync's hold release is the final
// release's id and "-hold".
constexpr const char* kBefore = "before-";
constexpr const char* kRecovered = "recovered-";
constexpr const char* kHold = "-hold";

// In a release, the folder of its chunks and chunk indexes.
constexpr const char* kChunks = protocol::kChunkFolder;

// PARENT/.BASE and `suffix`, for the output's `base`, as a name beside it.
inline std::string beside(const std::string& base, const char* suffix) {
  return kHidden + base + suffix;
}

// The names above, in the order origin_steps.sh takes them as its first arguments.
inline std::vector<std::string> scriptArguments() {
  return {kHidden,   kReleases, kLock,  kNewReleases, kLink,      kAside, kKept,  kMark,
          kMarkLine, kPrevious, kOlder, kBefore,      kRecovered, kHold,  kChunks};
}

}  // namespace layout
}  // namespace publisher
