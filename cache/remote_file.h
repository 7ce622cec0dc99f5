// One file of the data folder kept in step with the server's copy, for one validation.
#pragma once

#include <cstdint>

#include "core/string.h"

namespace net {
class Http11Request;
class ResponseHead;
}  // namespace net

class RemoteFile {
 public:
  explicit RemoteFile(const char* fileName);

  // Fills `entity` and `contentLength` from a whole, successful HEAD answer, when it
  // carries them.
  void head(net::Http11Request& request);
  void parseETag(const net::ResponseHead& head);
  void parseContentLength(const net::ResponseHead& head);

  // The side file holds the tag and the local file has the server's size.
  bool isCurrent();
  bool entityMatches();
  // Replaces the side file at once with one that holds `entity`.
  void writeEntity();

  // Fetches the body into `<name>.part` and installs it, with `entity` as its side file, only
  // when every byte arrived and was written; a failure leaves the previous copy and its side
  // file as they were. The caller holds the file's TargetLock.
  bool download(net::Http11Request& request);

  // The GET's own head vouches for the bytes that follow it: a success, and where it names a
  // tag or a size, the HEAD's. Anything else would store one file's bytes under another's tag.
  bool answersTheHead(const net::ResponseHead& head) const;

  String name;
  String url;
  String entity;
  std::uint64_t contentLength = 0;
};
