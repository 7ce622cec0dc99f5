// One file of the data folder kept in step with the server's copy, for one validation.
#pragma once

#include <cstdint>

#include "cache/chunk_update.h"
#include "cache/working_files.h"
#include "core/console_causes.h"
#include "core/string.h"

namespace net {
class Http11Request;
}  // namespace net
namespace protocol {
class ResponseHead;
struct SignedFile;
}  // namespace protocol
namespace trust {
using protocol::SignedFile;
}  // namespace trust

class RemoteFile {
 public:
  explicit RemoteFile(const char* fileName);

  // Asks the server for the file's tag and size. Says what went wrong when no whole,
  // successful answer came; otherwise fills `entity` and `contentLength` as far as the answer
  // carries them.
  Problem head(net::Http11Request& request);
  void parseETag(const protocol::ResponseHead& head);
  void parseContentLength(const protocol::ResponseHead& head);

  // What the side file holds for the bytes of `entity`: the tag, and with a signed file the
  // digest they were checked against, so a new signature for the same tag fetches again.
  String sideText() const;
  // The side file holds sideText() and the local file has the server's size. With a signed
  // file, the bytes must also still be the signed ones: while the file system shows the file
  // as the side file's record does, they are taken as they were; otherwise they are hashed
  // again, and with `mayRecord` (the caller holds the lock) the record is made anew.
  bool isCurrent(bool mayRecord = false);
  // The side file names the bytes of `entity`: it holds sideText(), and with a signed file
  // perhaps a record after it.
  bool entityMatches();
  // Replaces the side file at once with one that holds `entity`.
  void writeEntity();

  // Fetches the body into `<name>.part`, going on from bytes that an earlier run kept under
  // the same tag, and installs it with `entity` as its side file only when every byte
  // arrived. A failure leaves the previous copy as it was; so is its side file, unless the
  // failure came after the side file was removed for the rename (the copy then counts as
  // stale). Bytes that arrived framed as asked stay for the next run. The caller holds the
  // file's TargetLock.
  // With `signedFile`, the bytes are hashed as they arrive (kept ones of a resume included)
  // and installed only when they are the signed ones; other bytes are discarded, and when
  // kept bytes were among them the whole file is fetched once more from its start.
  // A signed file with a chunk index whose installed copy is there is first updated by
  // chunks (chunk_update.h), and fetched whole only when that cannot do it.
  Problem download(net::Http11Request& request);

  String name;
  // The paths of `name` and of its working files.
  const working_files::WorkingPaths paths;
  String url;
  String entity;
  std::uint64_t contentLength = 0;
  // The publisher's signature for this file, when the launcher checks signatures.
  const trust::SignedFile* signedFile = nullptr;
  // What the last download() did by chunks.
  ChunkUpdate chunks;

 private:
  // One GET; `resumed` tells whether it went on from kept bytes.
  Problem _download(net::Http11Request& request, bool& resumed);
};
