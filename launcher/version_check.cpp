#include "launcher/version_check.h"

#include <cstdio>
#include <cstring>

#include "core/text_buffer.h"
#include "launcher/server.h"
#include "launcher/token_reader.h"
#include "net/exchange_problem.h"
#include "net/http11_request.h"

VersionCheck checkLauncherVersion() {
  net::Http11Request request;
  const bool started = request.request(net::Http11Request::Get, server::kVersionCheckUrl);
  if (started) request.finish();
  // Only a server that answered can call the launcher outdated: an error page, or no answer
  // at all, must not send the player off to reinstall.
  String problem;
  if (net::describeProblem(request, problem)) {
    std::fprintf(stderr, "[ERROR] %s\n", problem.chars());
    std::fprintf(stderr, started ? "[ERROR] failed to receive launcher version check!\n"
                                 : "[ERROR] failed to request launcher version check!\n");
    return VersionCheck::Failed;
  }
  return isCurrentVersionAnswer(request.response.length > 0 ? request.response.data : nullptr)
             ? VersionCheck::Current
             : VersionCheck::Outdated;
}

bool isCurrentVersionAnswer(const char* answer) {
  const char* first = answer != nullptr ? std::strchr(answer, '#') : nullptr;
  if (first == nullptr || first[1] == '\0') return false;
  TokenReader reader(first + 1);
  TextBuffer token;
  int value = reader.readInt(token);
  return value >= 0 && static_cast<unsigned>(value) == LAUNCHER_VERSION;
}
