/*
 * Reads one answer in pieces. Bytes go first to a ResponseHead until the head completes, and the
 * rest are body: bounded, hashed and, when asked, kept. The head's bytes are copied into headText_
 * as the head takes them. Once a fault is set, every later feed is refused, so the fault names the
 * first bound that was broken.
 */
#include "publisher/answer_reader.h"

namespace publisher {

AnswerReader::AnswerReader(bool forHead, std::uint64_t bodyLimit, bool keepBody)
    : forHead_(forHead), bodyLimit_(bodyLimit), keepBody_(keepBody) {}

std::string finishHex(trust::Sha256& hash) {
  trust::Digest digest;
  // A failed finish gives the empty string, which callers read as a system failure.
  if (!hash.finish(digest)) return std::string();
  char text[trust::Digest::kHexSize + 1];
  digest.toHex(text);
  return text;
}

bool AnswerReader::announcedLength(std::uint64_t& length) const {
  return head_.complete() && head_.contentLength(length);
}

bool AnswerReader::feed(const char* data, std::size_t size) {
  if (fault_ != Fault::None) return false;
  std::size_t used = 0;
  // One feed may end the head and start the body. The head's feed returns how many bytes it took,
  // and the rest of the same buffer goes on as body.
  if (!head_.complete()) {
    used = head_.feed(data, size);
    headText_.append(data, used);
    if (head_.overflowed()) {
      fault_ = Fault::HeadTooLarge;
      return false;
    }
    if (!head_.complete()) return true;
  }
  std::size_t rest = size - used;
  if (rest == 0) return true;
  const char* body = data + used;
  std::uint64_t allowed = bodyLimit_;
  std::uint64_t announced = 0;
  const bool hasLength = head_.contentLength(announced);
  // After a HEAD, or for a status that has no body, no body byte is allowed.
  if (forHead_ || !head_.hasBody()) {
    allowed = 0;
  } else if (hasLength) {
    // A kept body is held in memory: no announced length takes it past the limit.
    if (keepBody_ && announced > bodyLimit_) {
      fault_ = Fault::OverLimit;
      return false;
    }
    allowed = announced;
  }
  // One byte past what is allowed decides, and is never kept.
  const std::uint64_t room = allowed - bodyBytes_;
  const bool over = rest > room;
  if (over) rest = static_cast<std::size_t>(room);
  hash_.update(body, rest);
  if (keepBody_) body_.append(body, rest);
  bodyBytes_ += rest;
  if (over) {
    // Without an announced length and with a body allowed, the bound that broke is the limit
    // itself.
    fault_ =
        hasLength || forHead_ || !head_.hasBody() ? Fault::LongerThanAnnounced : Fault::OverLimit;
    return false;
  }
  return true;
}

}  // namespace publisher
