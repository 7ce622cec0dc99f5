#include "cache/validate_file.h"

#include <cinttypes>
#include <cstring>

#include "cache/file_name_safety.h"
#include "cache/remote_file.h"
#include "cache/target_lock.h"
#include "core/console.h"
#include "net/exchange_problem.h"
#include "net/http11_request.h"
#include "platform/os.h"

namespace {

// The data folder's own length counts where the platform limits whole paths.
std::size_t currentFolderLength() {
  char folder[1024];
  return _getcwd(folder, sizeof folder) != nullptr ? std::strlen(folder) : sizeof folder;
}

// A name that cannot be kept with its working files would fail, or download again, on every run.
bool isKeepableName(const char* name) {
  return isSafeFileName(name) && fitsNameLimits(name, currentFolderLength(), platformNameLimits());
}

}  // namespace

bool validateFile(const char* name) {
  // The name comes from the server; it must not reach outside the data folder.
  if (!isKeepableName(name)) {
    consolePrint("[ERROR] unsafe file name %s!\n", ConsoleText(name).chars());
    return false;
  }
  // One request for the HEAD and the GET, so cookies set by the first go out with the second.
  net::Http11Request request;
  const ConsoleText shownName(name);
  consolePrint("[NETWORK] checking %s...\n", shownName.chars());
  RemoteFile file(name);
  file.head(request);
  String problem;
  if (file.entity.length() == 0) {
    if (net::describeProblem(request, problem)) {
      consolePrint("[ERROR] %s\n", ConsoleText(problem.chars()).chars());
    }
    consolePrint("[ERROR] failed to resolve entity for %s!\n", shownName.chars());
    return false;
  }
  if (file.contentLength == 0) {
    consolePrint("[ERROR] 0 content length for %s!\n", shownName.chars());
    return false;
  }
  // Another launcher may be fetching this very file: the check waits for it, and then finds
  // the file current when it fetched the same copy.
  TargetLock lock;
  const bool locked = lock.acquire(file.name);
  if (file.isCurrent()) return true;

  const ConsoleText shownTag(file.entity.chars());
  consolePrint("[NETWORK] cache miss for %s...\n", shownTag.chars());
  if (!locked || !file.download(request)) {
    if (net::describeProblem(request, problem)) {
      consolePrint("[ERROR] %s\n", ConsoleText(problem.chars()).chars());
    }
    consolePrint("[ERROR] failed to download %s!\n", shownTag.chars());
    return false;
  }
  consolePrint("\n[NETWORK] downloaded %s [%" PRIu64 "]...\n", shownTag.chars(),
               file.contentLength);
  return true;
}
