// The chunks of a signed release: each large file's chunk index and its chunks, as files named
// by their digests under the release's chunks folder (protocol/chunk_index.h), written beside
// the files when the release is signed. Never changed once written, so releases share them by
// hard links, and a release also holds what the release served before it names: a player who
// read the old manifest a moment before the switch still finds every chunk it names.
#pragma once

#include <set>
#include <string>

#include "trust/manifest.h"

namespace publisher {

// Whether `name` (relative to a release) is one a chunk or an index takes:
// "chunks/ab/<64 hex>" with "ab" its first two digits.
bool isChunkName(const std::string& name);

// Hashes `folder`/`file.name` as it streams and, when it is large enough to have an index,
// cuts it into chunks, each written under `folder`'s chunks folder unless it is there already
// (linked from `served`, the release served now, when that holds it), then its index: fills
// file's digest and chunk fields; `written` counts the files written. False with `problem`
// when it cannot. What is written is left for the system to put on the disk: sync the file
// system before a manifest names it.
bool writeChunks(const std::string& folder, const std::string& served, trust::SignedFile& file,
                 std::size_t& written, std::string& problem);

// Adds to `names` the path of every index and chunk that the signed manifest in `folder`
// names, as its indexes there tell them; indexes missing or unreadable add themselves only.
// The manifest is the release's own: its signature is not checked.
void namedChunks(const std::string& folder, std::set<std::string>& names);
// The same for a manifest already read.
void namedChunks(const std::string& folder, const trust::Manifest& manifest,
                 std::set<std::string>& names);

// Links every name of `names` that `from` holds and `to` lacks into `to`.
bool carryChunks(const std::string& from, const std::string& to, const std::set<std::string>& names,
                 std::string& problem);

// Removes every chunk or index of `folder` that `keep` does not name.
bool dropChunks(const std::string& folder, const std::set<std::string>& keep, std::string& problem);

}  // namespace publisher
