#include "launcher/version_check.h"

#include "core/text_buffer.h"
#include "launcher/server.h"
#include "launcher/server_answer.h"

VersionCheck checkLauncherVersion(std::string* signedBody) {
  net::Http11Request request;
  // Only a server that answered can call the launcher outdated: an error page, or no answer
  // at all, must not send the player off to reinstall.
  if (!fetchAnswer(request, server::kVersionCheckUrl, "launcher version check")) {
    return VersionCheck::Failed;
  }
  const char* answer = answerText(request);
  if (signedBody != nullptr) {
    std::size_t size = 0;
    const char* body = answerBody(request, size);
    signedBody->assign(body, size);
    // Read up to the first NUL like any answer; the signature check sees every byte.
    answer = signedBody->c_str();
  }
  return isCurrentVersionAnswer(answer) ? VersionCheck::Current : VersionCheck::Outdated;
}

bool isCurrentVersionAnswer(const char* answer) {
  TokenReader reader = firstToken(answer);
  TextBuffer token;
  int value = reader.readInt(token);
  return value >= 0 && static_cast<unsigned>(value) == LAUNCHER_VERSION;
}
