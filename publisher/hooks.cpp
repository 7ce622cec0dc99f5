#include "publisher/hooks.h"

#include <cstdio>

#include "core/string.h"
#include "publisher/system/system.h"

namespace publisher {

namespace {

// A word as the shell reads it back.
std::string shellQuoted(const std::string& word) {
  if (!word.empty() && word.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                              "0123456789/._%+=:,@-") == std::string::npos) {
    return word;
  }
  std::string quoted = "'";
  for (const char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

bool runHook(const std::string& hook, const std::vector<std::string>& paths) {
  std::vector<std::string> argv = {"sh", "-c", hook + " \"$@\"", hook};
  argv.insert(argv.end(), paths.begin(), paths.end());
  return sys::run(argv) == 0;
}

}  // namespace

std::string launcherPath(const std::string& name) {
  return std::string("/launcher/") + encodeSpaces(name.c_str());
}

bool tellHooks(const std::vector<std::string>& hooks, const std::vector<std::string>& changed,
               const std::string& me) {
  std::vector<std::string> paths;
  for (const std::string& name : changed) paths.push_back(launcherPath(name));
  const std::vector<std::string> tokens = {"/launcher/directory.php", "/launcher/versioncheck.php"};
  bool allTold = true;
  const auto failed = [&](const std::string& hook, const std::vector<std::string>& asked) {
    std::string retry = hook;
    for (const std::string& path : asked) retry += " " + shellQuoted(path);
    if (&asked != &tokens) retry += " && " + hook + " " + tokens[0] + " " + tokens[1];
    std::fprintf(stderr,
                 "%s: warning: the hook '%s' failed; players behind it get the old files until "
                 "their edge lets them go. Once the edge answers, run: %s\n",
                 me.c_str(), hook.c_str(), retry.c_str());
    allTold = false;
  };
  std::vector<std::string> told;
  for (const std::string& hook : hooks) {
    if (paths.empty() || runHook(hook, paths)) {
      told.push_back(hook);
    } else {
      failed(hook, paths);
    }
  }
  for (const std::string& hook : told) {
    if (!runHook(hook, tokens)) failed(hook, tokens);
  }
  return allTold;
}

}  // namespace publisher
