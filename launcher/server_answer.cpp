#include "launcher/server_answer.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "core/console.h"
#include "net/exchange_problem.h"

namespace {

// Room for any head the request takes before the body.
constexpr std::size_t kHeadRoom = 1u << 20;

// A capacity the buffer reaches by doubling that holds `maxBody` after a head; never below
// the usual cap.
std::uint32_t capacityFor(std::size_t maxBody) {
  std::uint32_t capacity = net::GrowingCharBuffer::kMaxCapacity;
  while (capacity < maxBody + kHeadRoom && capacity < (1u << 31)) capacity *= 2;
  return capacity;
}

}  // namespace

bool fetchAnswer(net::Http11Request& request, const char* url, const char* what,
                 std::size_t maxBody) {
  request.answerCapacity = capacityFor(maxBody);
  request.maxBody = maxBody;
  request.wholeAnswerDeadline = true;
  const bool started = request.request(net::Http11Request::Get, url);
  if (started) request.finish();
  const Problem problem = net::problemOf(request);
  if (!problem) return true;
  consoleProblem(problem);
  consolePrint("[ERROR] failed to %s %s!\n", started ? "receive" : "request", what);
  return false;
}

const char* answerText(const net::Http11Request& request) {
  return request.response.length > 0 ? request.response.data : nullptr;
}

const char* answerBody(const net::Http11Request& request, std::size_t& size) {
  size = static_cast<std::size_t>(request.bodyReceived());
  if (request.response.data == nullptr) {
    size = 0;
    return "";
  }
  return request.response.data + (request.response.length - size);
}
