/*
 * Signs the served publish again without changing any served file. It loads the signer, takes the
 * output's lock, and builds a new release of hard links to every served file except the manifest
 * and chunks. It then signs that release with a serial above the served one, when the signer's key
 * signed it. The release is switched in so the rollback target stays as it was. Leftover releases
 * are then pruned, and the hooks are told which files differ between the served tree and the
 * renewed one.
 */
#include "publisher/renew.h"

#include <cstdio>
#include <utility>

#include "core/utc_text.h"
#include "publisher/chunk_store.h"
#include "publisher/command_line.h"
#include "publisher/file_tree.h"
#include "publisher/hooks.h"
#include "publisher/operand_paths.h"
#include "publisher/output.h"
#include "publisher/publish.h"
#include "publisher/release_store.h"
#include "publisher/signing.h"
#include "publisher/system/system.h"
#include "trust/manifest.h"

namespace publisher {

namespace {

constexpr const char* kUsage =
    "zelmora-publisher renew --key PRIVATE_KEY_FILE [--cert CERT_FILE] [--valid-for DAYS] "
    "[--hook COMMAND]... OUTPUT_FOLDER";

constexpr const char* kHelp =
    "Signs the publish served from OUTPUT_FOLDER again, with a higher serial and a new time\n"
    "until which launchers act on it, changing no other file: a new release of links to the\n"
    "served files and a new signed.manifest, switched in in one step like a publish. Run it\n"
    "from cron well within the validity (see server/README.md), so that players are never\n"
    "stopped by an expired publish, while a mirror frozen on an old one is.\n"
    "\n"
    "Options:\n"
    "  --key FILE        the private key that signs (made by keygen); a served serial counts\n"
    "                    only when this key signed it, else the serial comes from the clock\n"
    "  --cert FILE       the certificate of --key's key (made by certify), as for publish\n"
    "  --valid-for DAYS  how long launchers act on it from now (default 30)\n"
    "  --hook COMMAND    tell a caching edge that signed.manifest changed, as publish does\n"
    "                    (repeatable)\n"
    "  --help            this text\n";

void say(const std::string& line) { std::fprintf(messages(), "renew: %s\n", line.c_str()); }

// Links every file of `from` into `to` under the same name: the same bytes, time and tag.
bool linkFiles(const std::string& from, const FileTree& files, const std::string& to,
               std::string& problem) {
  // The manifest and chunks are left out because signRelease writes a fresh manifest and brings
  // over the chunks it needs.
  for (const auto& [name, info] : files) {
    // The chunks come with the signing, which carries what the served manifest names.
    if (name == trust::kManifestName || isChunkName(name)) continue;
    // Makes each parent folder of the name, shortest first: for "a/b/c.txt" it makes to/a and then
    // to/a/b, each with mode 0755.
    for (std::size_t slash = name.find('/'); slash != std::string::npos;
         slash = name.find('/', slash + 1)) {
      const std::string folder = to + "/" + name.substr(0, slash);
      if (!sys::makeFolder(folder, problem) || !sys::setMode(folder, 0755, problem)) return false;
    }
    if (!sys::hardLink(from + "/" + name, to + "/" + name, problem)) return false;
  }
  return true;
}

}  // namespace

int runRenew(const std::vector<std::string>& words) {
  CommandLine line(words, kUsage, kHelp);
  if (line.helpAsked()) return kDone;
  ReleaseOptions options;
  const std::string unread = options.readAll(line);
  if (!unread.empty()) return line.badUsage(unread);
  const SigningOptions& signing = options.signing;
  const std::vector<std::string>& hooks = options.hooks;
  if (signing.keyPath.empty()) return line.badUsage("--key PRIVATE_KEY_FILE is needed");
  const std::vector<std::string> operands = line.operands();
  // The single operand must hold some character other than '/', so "/" or "//" is a usage error.
  if (operands.size() != 1 || operands[0].find_first_not_of('/') == std::string::npos) {
    return line.badUsage();
  }

  // Used for every failure before a new release exists; after that, abandon removes the release
  // first.
  const auto refuse = [](const std::string& why) {
    say(why + "; nothing was changed");
    return kRefused;
  };
  for (const auto& [path, what] :
       {std::make_pair(operands[0], "the output folder"),
        std::make_pair(signing.keyPath, "the private key file"),
        std::make_pair(signing.certificatePath, "the certificate file")}) {
    const std::string unsafe = controlCharacterProblem(path, what);
    if (!unsafe.empty()) return refuse(unsafe);
  }
  Signer signer;
  std::string problem;
  std::string warning;
  if (!loadSigner(signing.keyPath, signing.certificatePath, signing.days, signer, problem,
                  warning)) {
    return refuse(problem);
  }
  if (!warning.empty()) say("warning: " + warning);
  ReleaseStore store(operands[0]);
  // Passing false means a missing parent is reported as a problem and not created.
  if (!store.lock(false, problem)) return refuse(problem);
  // Renewing needs an output that links into this tool's releases and a served folder to copy.
  if (store.state() != ReleaseStore::State::Ours || store.current().empty()) {
    return refuse("'" + store.output() + "' serves no publish of this tool to renew");
  }
  std::string why;
  // This is zero when the served manifest was not signed by this key, and `why` then says so;
  // signRelease then takes the serial from the clock.
  const std::uint64_t above = trustedSerial(store.current(), signer, why);
  if (!why.empty()) say(why);

  FileTree before;
  std::vector<std::string> other;
  if (!readFileTree(store.current(), before, &other)) {
    return refuse("cannot read the served release " + store.current());
  }
  // linkFiles hard-links only files and makes folders, so anything else in the served tree stops
  // the renew before a release is made.
  if (!other.empty()) {
    return refuse("the served release holds '" + other.front() +
                  "', which is neither a file nor a folder");
  }
  std::string release;
  if (!store.newRelease(release, problem)) return refuse(problem);
  // Removes the half-built release, ignoring any error in doing so, so a failed renew leaves only
  // what was served.
  const auto abandon = [&](const std::string& failure) {
    std::string ignored;
    sys::removeTree(release, ignored);
    return refuse(failure);
  };
  std::uint64_t serial = 0;
  std::uint64_t expires = 0;
  // Order matters: the links and the signed manifest go in first, then the mode, then a sync of
  // the release's folders and of the releases folder, so the new release is on disk before the
  // switch names it.
  if (!linkFiles(store.current(), before, release, problem) ||
      !signRelease(release, store.current(), signer, above, serial, expires, problem) ||
      !sys::setMode(release, 0755, problem) || !syncFolders(release, problem) ||
      !sys::syncFolder(store.releasesPath(), problem)) {
    return abandon(problem);
  }
  std::string twoSteps;
  // The same publish, signed again: what a rollback brings back stays the publish before it.
  if (!store.switchTo(release, twoSteps, problem, true)) {
    return abandon("could not switch to the renewed release: " + problem);
  }
  if (!twoSteps.empty()) say("warning: " + twoSteps);
  FileTree now;
  // The renewed tree is read after the switch, only to compare with `before` for the hooks.
  readFileTree(release, now);
  // Pruning runs only after the switch, so the release served before it is never among those
  // removed.
  store.prune();
  std::fprintf(reports(), "renew: %s signed again as serial %llu, valid until %s\n",
               store.output().c_str(), static_cast<unsigned long long>(serial),
               utcText(expires).c_str());
  std::fflush(reports());
  // A hook failure gives kHookFailed even though the renewed release is already served.
  return tellHooks(hooks, changedFiles(before, now), "renew") ? kDone : kHookFailed;
}

}  // namespace publisher
