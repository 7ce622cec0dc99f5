/*
 * Serves again the release kept for a rollback. When the served manifest carries a serial, a key
 * is needed: the kept release is signed again in place, with a serial above both trusted serials,
 * before the switch. Launchers that refuse lower serials therefore accept it. Both trees are read
 * before the switch so the hooks learn which files differ, and each refusal prints its reason with
 * "nothing was changed".
 */
#include "publisher/rollback.h"

#include <cstdio>
#include <utility>

#include "core/utc_text.h"
#include "publisher/command_line.h"
#include "publisher/file_tree.h"
#include "publisher/hooks.h"
#include "publisher/operand_paths.h"
#include "publisher/output.h"
#include "publisher/release_store.h"
#include "publisher/signing.h"
#include "publisher/system/system.h"

namespace publisher {

namespace {

constexpr const char* kUsage =
    "zelmora-publisher rollback [--key PRIVATE_KEY_FILE [--cert CERT_FILE] [--valid-for DAYS]] "
    "[--hook COMMAND]... OUTPUT_FOLDER";

constexpr const char* kHelp =
    "Serves the publish before the current one again, in one step, its files with the times\n"
    "(and so the entity tags) they had. A second rollback serves the newer one again.\n"
    "\n"
    "Options:\n"
    "  --hook COMMAND  tell a caching edge what changed, as publish does (repeatable)\n"
    "  --key FILE      sign the previous publish again with the private key in FILE, with a\n"
    "                  serial above the served one's: launchers built with the public key\n"
    "                  never go back to a lower serial. Needed when the served publish is\n"
    "                  signed; without it such a rollback is refused. A served serial counts\n"
    "                  only when this key signed it; else the serial comes from the clock\n"
    "  --cert FILE     the certificate of --key's key (made by certify), as for publish\n"
    "  --valid-for DAYS\n"
    "                  how long launchers act on the re-signed publish (default 30)\n"
    "  --help          this text\n";

}  // namespace

int runRollback(const std::vector<std::string>& words) {
  CommandLine line(words, kUsage, kHelp);
  if (line.helpAsked()) return kDone;
  ReleaseOptions options;
  const std::string unread = options.readAll(line);
  if (!unread.empty()) return line.badUsage(unread);
  const SigningOptions& signing = options.signing;
  const std::vector<std::string>& hooks = options.hooks;
  // --cert or --valid-for given without --key is a usage error, found before any file is touched.
  if (!signing.withoutKeyProblem().empty()) return line.badUsage(signing.withoutKeyProblem());
  const std::vector<std::string> operands = line.operands();
  if (operands.size() != 1) {
    return line.badUsage("rollback takes one operand, the OUTPUT_FOLDER a publish wrote; " +
                         std::to_string(operands.size()) + " given");
  }
  for (const auto& [path, what] :
       {std::make_pair(operands[0], "the output folder"),
        std::make_pair(signing.keyPath, "the private key file"),
        std::make_pair(signing.certificatePath, "the certificate file")}) {
    const std::string unsafe = controlCharacterProblem(path, what);
    if (!unsafe.empty()) {
      std::fprintf(messages(), "rollback: %s; nothing was changed\n", unsafe.c_str());
      return kRefused;
    }
  }
  sys::FileInfo output;
  std::string problem;
  // A missing output gets a clearer message here. If inspect itself fails, the run goes on and
  // lock reports the problem.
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
  std::uint64_t expires = 0;
  // The lock is taken before state, current and previous are read, so no other run can switch in
  // between.
  const bool locked = store.lock(false, problem);
  // Re-signing is considered only when there is a kept release to go back to. Otherwise
  // store.rollback below gives the reason for refusing.
  if (locked && store.state() == ReleaseStore::State::Ours && !store.previous().empty()) {
    // signedSerial reads the serial of any well-formed manifest without checking its signature, so
    // any served manifest with a serial calls for a key.
    const std::uint64_t served = signedSerial(store.current());
    if (served > 0 && signing.keyPath.empty()) {
      std::fprintf(messages(),
                   "rollback: the served publish is signed (serial %llu); launchers built with "
                   "the publisher key refuse a lower serial, so the previous publish must be "
                   "signed again: give --key PRIVATE_KEY_FILE; nothing was changed\n",
                   static_cast<unsigned long long>(served));
      return kRefused;
    }
    if (!signing.keyPath.empty()) {
      Signer signer;
      std::string warning;
      std::string why;
      if (!loadSigner(signing.keyPath, signing.certificatePath, signing.days, signer, problem,
                      warning)) {
        std::fprintf(messages(), "rollback: %s; nothing was changed\n", problem.c_str());
        return kRefused;
      }
      if (!warning.empty()) std::fprintf(messages(), "rollback: warning: %s\n", warning.c_str());
      // Only serials this key signed count: either release may hold a planted one.
      std::uint64_t above = trustedSerial(store.current(), signer, why);
      if (!why.empty()) std::fprintf(messages(), "rollback: %s\n", why.c_str());
      const std::uint64_t previous = trustedSerial(store.previous(), signer, why);
      if (!why.empty()) std::fprintf(messages(), "rollback: %s\n", why.c_str());
      // The new serial must pass both trusted serials: with current 1700000500 and previous
      // 1700000100, above is 1700000500, and signRelease gives at least 1700000501.
      if (previous > above) above = previous;
      // The kept release itself gets the new manifest. The current release is passed as the served
      // one, so chunks its manifest names stay reachable.
      if (!signRelease(store.previous(), store.current(), signer, above, serial, expires,
                       problem)) {
        std::fprintf(messages(), "rollback: %s; nothing was changed\n", problem.c_str());
        return kRefused;
      }
    }
  }
  // Refuses when the lock failed, when either tree of a rollback that can go ahead cannot be read,
  // or when store.rollback fails. Only the tree case leaves `problem` empty, and it gets the
  // generic message.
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
  // A serial is set only when the previous release was signed again.
  if (serial > 0) {
    std::fprintf(reports(), "rollback: signed again as serial %llu, valid until %s\n",
                 static_cast<unsigned long long>(serial), utcText(expires).c_str());
  }
  std::fflush(reports());
  // The hooks get the files that differ between the release served before and the one served now.
  return tellHooks(hooks, changedFiles(before, after), "rollback") ? kDone : kHookFailed;
}

}  // namespace publisher
