/*
 * Vets a download answer's head against what was asked. Status, range use, framing, tag,
 * Content-Range and length are checked in turn, and the first that fails is returned. On success
 * `start` is set to where the body begins.
 */
#include "cache/answer_check.h"

#include <string_view>

#include "protocol/response_head.h"

namespace {

// "bytes <first>-<last>/<total>"; a multipart answer, "bytes */<total>" and the like fail.
bool readRange(std::string_view text, std::uint64_t& first, std::uint64_t& last,
               std::uint64_t& total) {
  // Example: "bytes 100-999/1000" gives first 100, last 999, total 1000. The text must have a dash
  // before the slash, or it is rejected.
  constexpr std::string_view kUnit = "bytes ";
  if (text.substr(0, kUnit.size()) != kUnit) return false;
  text.remove_prefix(kUnit.size());
  const std::size_t dash = text.find('-');
  const std::size_t slash = text.find('/');
  if (dash == std::string_view::npos || slash == std::string_view::npos || dash > slash) {
    return false;
  }
  return protocol::readNumber(text.substr(0, dash), first) &&
         protocol::readNumber(text.substr(dash + 1, slash - dash - 1), last) &&
         protocol::readNumber(text.substr(slash + 1), total);
}

bool isIdentity(std::string_view coding) { return protocol::sameName(coding, "identity"); }

}  // namespace

Cause checkAnswer(const protocol::ResponseHead& head, const Asked& asked, std::uint64_t& start) {
  if (!head.successful()) return Cause::Status;
  const bool partial = head.status() == 206;
  // A 206 is only valid when a Range was sent, which happens only when `asked.from` is above 0.
  if (partial && asked.from == 0) return Cause::UnaskedRange;
  std::string_view text;
  if (head.value("Transfer-Encoding", text)) return Cause::Chunked;
  if (head.value("Content-Encoding", text) && !isIdentity(text)) return Cause::Compressed;
  // A tag that is there but cannot be read (a weak one) vouches for nothing either.
  std::string tag;
  // A missing ETag passes. One that is present must parse and equal the asked tag.
  if (head.value("ETag", text) && (!head.entityTag(tag) || tag != asked.tag)) {
    return Cause::OtherTag;
  }
  start = 0;
  if (partial) {
    std::uint64_t first = 0;
    std::uint64_t last = 0;
    std::uint64_t total = 0;
    if (!head.value("Content-Range", text) || !readRange(text, first, last, total) ||
        first != asked.from || total != asked.size || last + 1 != asked.size) {
      return Cause::WrongRange;
    }
    start = asked.from;
  }
  std::uint64_t length = 0;
  const bool announced = head.value("Content-Length", text);
  if (!announced && partial) return Cause::WrongLength;
  // The length must be exactly the remaining bytes: 600 in the example above, or the whole size
  // for a 200.
  if (announced && (!head.contentLength(length) || length != asked.size - start)) {
    return Cause::WrongLength;
  }
  return Cause::None;
}
