#include "publisher/rollback.h"

#include <cstdio>

#include "publisher/command_line.h"
#include "publisher/file_tree.h"
#include "publisher/hooks.h"
#include "publisher/output.h"
#include "publisher/release_store.h"
#include "publisher/signing.h"
#include "publisher/system/system.h"

namespace publisher {

namespace {

constexpr const char* kUsage =
    "zelmora-publisher rollback [--key PRIVATE_KEY_FILE] [--hook COMMAND]... OUTPUT_FOLDER";

constexpr const char* kHelp =
    "Serves the publish before the current one again, in one step, its files with the times\n"
    "(and so the entity tags) they had. A second rollback serves the newer one again.\n"
    "\n"
    "Options:\n"
    "  --hook COMMAND  tell a caching edge what changed, as publish does (repeatable)\n"
    "  --key FILE      sign the previous publish again with the private key in FILE, with a\n"
    "                  serial above the served one's: launchers built with the public key\n"
    "                  never go back to a lower serial. Needed when the served publish is\n"
    "                  signed; without it such a rollback is refused\n"
    "  --help          this text\n";

}  // namespace

int runRollback(const std::vector<std::string>& words) {
  CommandLine line(words, kUsage, kHelp);
  if (line.helpAsked()) return kDone;
  std::vector<std::string> hooks;
  std::string keyPath;
  std::string option;
  while (line.nextOption(option)) {
    if (option == "--key") {
      if (!line.value(keyPath) || keyPath.empty()) return line.badUsage("--key needs a file");
      continue;
    }
    std::string hook;
    if (option != "--hook") return line.badUsage("unknown option '" + option + "'");
    if (!line.value(hook) || hook.empty()) return line.badUsage("--hook needs a command");
    hooks.push_back(hook);
  }
  const std::vector<std::string> operands = line.operands();
  if (operands.size() != 1) {
    return line.badUsage("rollback takes one operand, the OUTPUT_FOLDER a publish wrote; " +
                         std::to_string(operands.size()) + " given");
  }
  sys::FileInfo output;
  std::string problem;
  if (sys::inspect(operands[0], output, false, problem) && output.type == sys::FileInfo::Missing) {
    std::fprintf(messages(),
                 "rollback: '%s' does not exist; name the output folder a publish wrote; nothing "
                 "was changed\n",
                 operands[0].c_str());
    return kRefused;
  }
  ReleaseStore store(operands[0]);
  FileTree before;
  FileTree after;
  std::uint64_t serial = 0;
  const bool locked = store.lock(false, problem);
  if (locked && store.state() == ReleaseStore::State::Ours && !store.previous().empty()) {
    const std::uint64_t served = signedSerial(store.current());
    const std::uint64_t previous = signedSerial(store.previous());
    if (served > 0 && keyPath.empty()) {
      std::fprintf(messages(),
                   "rollback: the served publish is signed (serial %llu); launchers built with "
                   "the publisher key refuse a lower serial, so the previous publish must be "
                   "signed again: give --key PRIVATE_KEY_FILE; nothing was changed\n",
                   static_cast<unsigned long long>(served));
      return kRefused;
    }
    if (!keyPath.empty() && !signRelease(store.previous(), store.current(), keyPath,
                                         served > previous ? served : previous, serial, problem)) {
      std::fprintf(messages(), "rollback: %s; nothing was changed\n", problem.c_str());
      return kRefused;
    }
  }
  if (!locked ||
      (store.state() == ReleaseStore::State::Ours && !store.previous().empty() &&
       !(readFileTree(store.current(), before) && readFileTree(store.previous(), after))) ||
      !store.rollback(problem)) {
    std::fprintf(messages(), "rollback: %s; nothing was changed\n",
                 problem.empty() ? "cannot read the releases" : problem.c_str());
    return kRefused;
  }
  std::fprintf(reports(), "rollback: %s serves the previous publish again\n",
               store.output().c_str());
  if (serial > 0) {
    std::fprintf(reports(), "rollback: signed again as serial %llu\n",
                 static_cast<unsigned long long>(serial));
  }
  std::fflush(reports());
  return tellHooks(hooks, changedFiles(before, after), "rollback") ? kDone : kHookFailed;
}

}  // namespace publisher
