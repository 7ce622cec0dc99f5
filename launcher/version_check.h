// Asks the server whether this launcher may still be used.
#pragma once

constexpr unsigned LAUNCHER_VERSION = 0u;

enum class VersionCheck {
  Current,   // the server answered with LAUNCHER_VERSION
  Outdated,  // the server answered, with another number or none
  Failed,    // no whole, successful answer; the check has printed why
};

#include <string>

// With `signedBody`, only the answer's body counts, and its bytes are kept there to be held
// against the publisher's signature once the manifest is in: a header cannot speak for it.
VersionCheck checkLauncherVersion(std::string* signedBody = nullptr);

// True when a whole answer (status line and headers included) names LAUNCHER_VERSION as the
// token after its first '#'.
bool isCurrentVersionAnswer(const char* answer);
