/*
 * Tells caching edges what a publish changed by running hook commands through sh. Each hook first
 * gets the URL paths of the changed files. Every hook whose file run succeeded, or was skipped
 * because nothing changed, then runs again with the two token answers' paths. A failing hook does
 * not stop the others, and each failure is reported with a command line to run by hand.
 */
#include "publisher/hooks.h"

#include <cstdio>

#include "core/string.h"
#include "publisher/output.h"
#include "publisher/shell_words.h"
#include "publisher/system/system.h"

namespace publisher {

namespace {

const char* const kMenuPaths = "/launcher/directory.php /launcher/versioncheck.php";

bool tell(const std::string& hook, const std::vector<std::string>& paths, bool menu,
          const std::string& me) {
  // The hook text is parsed by the shell and the hook itself becomes $0, so each path reaches it
  // as its own argument ($1, $2, ...) and is never parsed.
  std::vector<std::string> argv = {"sh", "-c", hook + " \"$@\"", hook};
  argv.insert(argv.end(), paths.begin(), paths.end());
  if (sys::run(argv) == 0) return true;
  // A later run would not name files that are unchanged by then, so the warning says what to
  // run by hand.
  std::string retry = hook;
  for (const std::string& path : paths) retry += " " + shellQuoted(path);
  // tellHooks leaves a hook whose file run failed out of the menu run, so the retry line for such
  // a hook carries both runs.
  if (!menu) retry += " && " + hook + " " + kMenuPaths;
  std::fprintf(messages(),
               "%s: warning: the hook '%s' failed; players behind it get the old files until "
               "their edge lets them go. Once the edge answers, run: %s\n",
               me.c_str(), hook.c_str(), retry.c_str());
  return false;
}

}  // namespace

std::string launcherPath(const std::string& name) {
  return std::string("/launcher/") + encodeSpaces(name.c_str());
}

bool tellOfFiles(const std::string& hook, const std::vector<std::string>& changed,
                 const std::string& me) {
  std::vector<std::string> paths;
  for (const std::string& name : changed) paths.push_back(launcherPath(name));
  return tell(hook, paths, false, me);
}

bool tellOfMenu(const std::string& hook, const std::string& me) {
  return tell(hook, {"/launcher/directory.php", "/launcher/versioncheck.php"}, true, me);
}

bool tellHooks(const std::vector<std::string>& hooks, const std::vector<std::string>& changed,
               const std::string& me) {
  std::vector<std::string> told;
  bool all = true;
  for (const std::string& hook : hooks) {
    // With nothing changed, no file run happens and the hook still counts as told.
    if (changed.empty() || tellOfFiles(hook, changed, me)) {
      told.push_back(hook);
    } else {
      all = false;
    }
  }
  // The call comes before &&, so every told hook hears of the menu even after an earlier one has
  // failed.
  for (const std::string& hook : told) all = tellOfMenu(hook, me) && all;
  return all;
}

}  // namespace publisher
