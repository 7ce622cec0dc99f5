#include "launcher/server_answer.h"

#include <cstdio>
#include <cstring>

#include "core/console.h"
#include "net/exchange_problem.h"

bool fetchAnswer(net::Http11Request& request, const char* url, const char* what) {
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

TokenReader firstToken(const char* answer) {
  const char* first = answer != nullptr ? std::strchr(answer, '#') : nullptr;
  return TokenReader(first != nullptr ? first + 1 : nullptr);
}
