#include "publisher/rollback.h"

#include <cstdio>

#include "publisher/command_line.h"
#include "publisher/file_tree.h"
#include "publisher/hooks.h"
#include "publisher/release_store.h"

namespace publisher {

namespace {

constexpr const char* kUsage = "zelmora-publisher rollback [--hook COMMAND]... OUTPUT_FOLDER";

constexpr const char* kHelp =
    "Serves the publish before the current one again, in one step, its files with the times\n"
    "(and so the entity tags) they had. A second rollback serves the newer one again.\n"
    "\n"
    "Options:\n"
    "  --hook COMMAND  tell a caching edge what changed, as publish does (repeatable)\n"
    "  --help          this text\n";

}  // namespace

int runRollback(const std::vector<std::string>& words) {
  CommandLine line(words, kUsage, kHelp);
  if (line.helpAsked()) return kDone;
  std::vector<std::string> hooks;
  std::string option;
  while (line.nextOption(option)) {
    std::string hook;
    if (option != "--hook") return line.badUsage("unknown option '" + option + "'");
    if (!line.value(hook) || hook.empty()) return line.badUsage("--hook needs a command");
    hooks.push_back(hook);
  }
  const std::vector<std::string> operands = line.operands();
  if (operands.size() != 1) return line.badUsage();
  ReleaseStore store(operands[0]);
  std::string problem;
  FileTree before;
  FileTree after;
  if (!store.lock(false, problem) ||
      (store.state() == ReleaseStore::State::Ours && !store.previous().empty() &&
       !(readFileTree(store.current(), before) && readFileTree(store.previous(), after))) ||
      !store.rollback(problem)) {
    std::fprintf(stderr, "rollback: %s; nothing was changed\n",
                 problem.empty() ? "cannot read the releases" : problem.c_str());
    return kRefused;
  }
  std::printf("rollback: %s serves the previous publish again\n", store.output().c_str());
  std::fflush(stdout);
  return tellHooks(hooks, changedFiles(before, after), "rollback") ? kDone : kHookFailed;
}

}  // namespace publisher
