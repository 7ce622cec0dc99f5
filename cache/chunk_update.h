// An update of a signed file by chunks: the chunks that the installed copy already holds are
// copied from it, only the others are fetched, each checked against the signed chunk index
// before it goes into the partial, and the whole is installed by the usual transaction.
#pragma once

#include <cstdint>

#include "core/console_causes.h"

class RemoteFile;
namespace net {
class Http11Request;
}  // namespace net

// What an update by chunks did, for the console and --verify.
struct ChunkUpdate {
  bool used = false;  // the chunk path ran (else the whole-file GET of today)
  std::uint32_t chunksFetched = 0;
  std::uint64_t bytesFetched = 0;  // index + chunks, body bytes
};

// How many chunk GETs run at once, each on a connection of its own.
constexpr unsigned kChunkConnections = 4;

// Tries the update of `file` (signed, with a chunk index) by chunks. True when this decided
// the outcome, in `problem`: the file installed, the player's interrupt, or a failure of the
// data folder. False when the whole-file GET must do it instead: there is nothing local to
// copy, chunks would cost as much, or a chunk or the index could not be had (a line says
// why). The partial then holds at most bytes already checked against the index. `request`
// lends its cookies.
bool updateByChunks(RemoteFile& file, const net::Http11Request& request, ChunkUpdate& update,
                    Problem& problem);
