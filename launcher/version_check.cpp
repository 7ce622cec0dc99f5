#include "launcher/version_check.h"

#include "core/text_buffer.h"
#include "launcher/server.h"
#include "launcher/server_answer.h"

VersionCheck checkLauncherVersion() {
  net::Http11Request request;
  // Only a server that answered can call the launcher outdated: an error page, or no answer
  // at all, must not send the player off to reinstall.
  if (!fetchAnswer(request, server::kVersionCheckUrl, "launcher version check")) {
    return VersionCheck::Failed;
  }
  return isCurrentVersionAnswer(answerText(request)) ? VersionCheck::Current
                                                     : VersionCheck::Outdated;
}

bool isCurrentVersionAnswer(const char* answer) {
  TokenReader reader = firstToken(answer);
  TextBuffer token;
  int value = reader.readInt(token);
  return value >= 0 && static_cast<unsigned>(value) == LAUNCHER_VERSION;
}
