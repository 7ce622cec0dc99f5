// One server answer read as it arrives, with a bound on its bytes: the head by the launcher's
// own reader, the body counted and hashed as it streams, never stored beyond what is asked.
#pragma once

#include <cstdint>
#include <string>

#include "protocol/response_head.h"
#include "trust/sha256.h"

namespace publisher {

// The digest of what `hash` was given, in hex, and `hash` starts again; empty when the system
// failed.
std::string finishHex(trust::Sha256& hash);

class AnswerReader {
 public:
  enum class Fault {
    None,
    HeadTooLarge,         // no end of the head within ResponseHead::kMaxBytes
    LongerThanAnnounced,  // more body bytes than Content-Length (or any after a HEAD's head)
    OverLimit,            // more body bytes than the limit, or a kept body announced past it
  };

  // `forHead`: the answer to a HEAD, which has no body. `bodyLimit`: the most body bytes
  // taken without a Content-Length. `keepBody`: keep the body's bytes (up to the limit).
  AnswerReader(bool forHead, std::uint64_t bodyLimit, bool keepBody);

  // Takes the next bytes; false once a fault ends the reading.
  bool feed(const char* data, std::size_t size);

  const protocol::ResponseHead& head() const { return head_; }
  // The head's bytes as they came, interim heads included.
  const std::string& headText() const { return headText_; }
  Fault fault() const { return fault_; }
  std::uint64_t bodyBytes() const { return bodyBytes_; }
  const std::string& body() const { return body_; }
  // The SHA-256 of the body in hex, once the answer has ended; empty when the system failed.
  std::string digest() { return finishHex(hash_); }
  // Whether the body is whole: as long as announced, or closed by the server when no length
  // was announced.
  bool announcedLength(std::uint64_t& length) const;

 private:
  protocol::ResponseHead head_;
  bool forHead_;
  std::uint64_t bodyLimit_;
  bool keepBody_;
  Fault fault_ = Fault::None;
  std::uint64_t bodyBytes_ = 0;
  std::string body_;
  std::string headText_;
  trust::Sha256 hash_;
};

}  // namespace publisher
