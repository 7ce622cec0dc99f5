/*
 * Publishes a game list into a served folder. runPublish reads options and paths and, with --key,
 * loads the signer and adds a signing step. publish checks the games folder, the list, the output
 * folder and every listed file, and refuses on any problem before writing anything. It then locks
 * the store, builds a release beside the output folder through Stager, syncs it, waits out the
 * settle time and switches the output link. Only after the switch are the changed files found and
 * the hooks told.
 */
#include "publisher/publish.h"

#include <cstdint>
#include <cstdio>
#include <utility>

#include "core/utc_text.h"
#include "protocol/limits.h"
#include "publisher/command_line.h"
#include "publisher/file_tree.h"
#include "publisher/game_list.h"
#include "publisher/hooks.h"
#include "publisher/operand_paths.h"
#include "publisher/output.h"
#include "publisher/release_store.h"
#include "publisher/signing.h"
#include "publisher/system/system.h"

namespace publisher {

namespace {

constexpr const char* kUsage =
    "zelmora-publisher publish [--parents] [--launcher-version N] [--key PRIVATE_KEY_FILE "
    "[--cert CERT_FILE] [--valid-for DAYS]] [--hook COMMAND]... GAMES_FOLDER GAME_LIST "
    "OUTPUT_FOLDER";

constexpr const char* kHelp =
    "Publishes the games of GAME_LIST (one a line: 'display name|executable|data file', the\n"
    "file names relative to GAMES_FOLDER) into OUTPUT_FOLDER, the folder the web server serves\n"
    "as /launcher/, with the two token answers directory.php and versioncheck.php. The whole\n"
    "list is checked first; any problem refuses the run and changes nothing. OUTPUT_FOLDER\n"
    "becomes a link to a release kept beside it and switches in one step; the release before\n"
    "is kept for `zelmora-publisher rollback`. Only a folder that a publish made is replaced.\n"
    "\n"
    "Options:\n"
    "  --hook COMMAND  tell a caching edge what changed, once the new files are served: run\n"
    "                  COMMAND through the shell with the changed files' URL paths, then with\n"
    "                  the two token answers' (repeatable)\n"
    "  --parents       make OUTPUT_FOLDER's missing parent folders\n"
    "  --launcher-version N\n"
    "                  the launcher version written into versioncheck.php (default 0):\n"
    "                  launchers of a lower version tell their players to update and stop\n"
    "  --key FILE      sign the publish with the private key in FILE (made by keygen): writes\n"
    "                  signed.manifest, which launchers built with the public key require,\n"
    "                  with a serial above the one served now (counted on only when this\n"
    "                  key signed it; else from the clock), and each file of 96 KiB or\n"
    "                  more cut into chunks under chunks/, from which keyed launchers\n"
    "                  update only what changed\n"
    "  --cert FILE     the certificate of --key's key by the root key (made by certify),\n"
    "                  carried in signed.manifest; without it --key must be the root key\n"
    "  --valid-for DAYS\n"
    "                  how long launchers act on this publish (default 30); renew it before\n"
    "                  then with `zelmora-publisher renew`. A month lets a failed renewal job\n"
    "                  be noticed (check warns at 7 days left) and fixed in time, and stops a\n"
    "                  mirror that keeps serving an old publish within that month\n"
    "  --help          this text\n";

// Apache httpd calls a tag weak while the file's time is within a second of the request, and
// the launcher cannot validate a weak tag: no time in a switched-in release is closer to the
// clock than this.
constexpr std::int64_t kSettleSeconds = 2;
// Waiting longer means the clock was set back or a file was given a time ahead: the release
// is switched in anyway, with a warning.
constexpr std::int64_t kMaxWaitSeconds = 10;

// Every message of this subcommand goes to the message stream with a 'publish:' prefix.
void say(const std::string& line) { std::fprintf(messages(), "publish: %s\n", line.c_str()); }

// Opens a listed file of the games folder as it will be copied; empty when it may be published.
std::string openSource(const std::string& games, const std::string& name, sys::SourceFile& source) {
  // Filled in by open for the NotRegular and Unreadable cases, to say what was found.
  std::string detail;
  switch (source.open(games, name, detail)) {
    case sys::SourceFile::Opened:
      break;
    case sys::SourceFile::Missing:
      return "'" + name + "' does not exist in " + games;
    case sys::SourceFile::Folder:
      return "'" + name + "' is a folder, not a file";
    case sys::SourceFile::NotRegular:
      return "'" + name + "' is not a regular file (it is " + detail + ")";
    case sys::SourceFile::Outside:
      return "'" + name + "' leads out of the games folder through a link; only files inside " +
             games + " are published (copy the file in, or make the link point inside)";
    case sys::SourceFile::Loop:
      return "'" + name + "' is a loop of links, naming no file";
    case sys::SourceFile::Unreadable:
      return "'" + name + "' cannot be read (" + detail + ")";
  }
  const std::uint64_t size = source.info().size;
  // Sizes of 0 and above limits::kMaxFileSize are both refused, being outside the launcher's
  // bounds.
  if (size == 0) return "'" + name + "' is empty; the launcher refuses files of 0 bytes";
  if (size > limits::kMaxFileSize) {
    return "'" + name + "' is " + std::to_string(size) + " bytes, over the launcher's " +
           std::to_string(limits::kMaxFileSize);
  }
  return std::string();
}

bool isInside(const std::string& inner, const std::string& outer) {
  // The trailing slash keeps '/a/bc' out of '/a/b', since '/a/bc/' and '/a/b/' differ in the fifth
  // character; equal paths count as inside, and every path is inside '/'.
  return (inner + "/").compare(0, outer.size() + 1, outer + "/") == 0 || outer == "/";
}

// Builds the new release from the published one: unchanged content keeps its time (and so
// its entity tag); changed content moves past every time its path had in the kept releases,
// since servers build the tag from the time in seconds and the size.
class Stager {
 public:
  // now_ is read once, so every new file's time derives from the same clock reading.
  Stager(const std::string& release, const ReleaseStore& store)
      : release_(release), now_(sys::now()) {
    // Trees of the current and previous releases, empty when the store has none; place and finish
    // look names up in them.
    if (!store.current().empty()) readFileTree(store.current(), current_);
    if (!store.previous().empty()) readFileTree(store.previous(), previous_);
    currentFolder_ = store.current();
  }

  // Places the listed file `source` as `name`.
  bool place(const std::string& name, sys::SourceFile& source, const std::function<void()>& midway,
             std::string& problem) {
    const std::string to = release_ + "/" + name;
    if (!makeFolders(name, problem)) return false;
    const auto published = current_.find(name);
    const std::string publishedPath = currentFolder_ + "/" + name;
    // Size first, then the bytes against the published copy; only a file identical to the served
    // one takes the link path.
    if (published != current_.end() && source.info().size == published->second.size &&
        source.sameBytesAs(publishedPath)) {
      // The source is checked for changes before it is linked in place of being copied.
      if (!unchanged(name, source, problem)) return false;
      std::string ignored;
      // A hard link shares the published file and its time; when linking fails, the error is
      // dropped and the file is copied below.
      if (sys::hardLink(publishedPath, to, ignored)) {
        note(published->second.seconds);
        return sys::setMode(to, 0644, problem);
      }
    }
    // The change check runs after the copy, so a write during the copy is caught.
    if (!source.copyTo(to, problem, midway) || !unchanged(name, source, problem)) return false;
    return finish(name, to, problem);
  }

  // Places `bytes` as `name`.
  bool place(const std::string& name, const std::string& bytes, std::string& problem) {
    const std::string to = release_ + "/" + name;
    if (!makeFolders(name, problem) || !sys::writeNewFile(to, bytes, problem)) return false;
    return finish(name, to, problem);
  }

  std::int64_t latest() const { return latest_; }

 private:
  // A file written to while it is read would be served torn, or cut short.
  static bool unchanged(const std::string& name, sys::SourceFile& source, std::string& problem) {
    if (!source.changedSinceOpened()) return true;
    problem = "'" + name +
              "' changed while it was copied (its size or modification time moved); publish "
              "again once nothing writes to it";
    return false;
  }

  bool finish(const std::string& name, const std::string& to, std::string& problem) {
    if (!sys::setMode(to, 0644, problem)) return false;
    const auto published = current_.find(name);
    const std::string publishedPath = currentFolder_ + "/" + name;
    // For example, with now_ at 1000 a new file gets 998; if the current release held it at 1005
    // and the previous one at 1010, it gets 1011, past both. Bytes identical to the published file
    // keep the published time.
    std::int64_t time = now_ - kSettleSeconds;
    if (published != current_.end() && sys::sameBytes(to, publishedPath)) {
      time = published->second.seconds;
    } else {
      for (const FileTree* kept : {&current_, &previous_}) {
        const auto old = kept->find(name);
        if (old != kept->end() && old->second.seconds + 1 > time) time = old->second.seconds + 1;
      }
    }
    note(time);
    return sys::setModificationTime(to, time, problem);
  }

  bool makeFolders(const std::string& name, std::string& problem) {
    // Makes each parent folder in order ('a', then 'a/b' for 'a/b/c'), each with mode 0755.
    for (std::size_t slash = name.find('/'); slash != std::string::npos;
         slash = name.find('/', slash + 1)) {
      const std::string folder = release_ + "/" + name.substr(0, slash);
      if (!sys::makeFolder(folder, problem) || !sys::setMode(folder, 0755, problem)) return false;
    }
    return true;
  }
  // latest_ ends as the greatest time given to any file, and publish waits on it before the
  // switch.
  void note(std::int64_t time) {
    if (time > latest_) latest_ = time;
  }

  std::string release_;
  std::string currentFolder_;
  std::int64_t now_;
  std::int64_t latest_ = 0;
  FileTree current_;
  FileTree previous_;
};

}  // namespace

// Depth first: each subfolder is synced before the folder that lists it, and the first failure
// stops the walk.
bool syncFolders(const std::string& folder, std::string& problem) {
  std::vector<std::string> names;
  if (!sys::listFolder(folder, names, problem)) return false;
  for (const std::string& name : names) {
    sys::FileInfo info;
    if (!sys::inspect(folder + "/" + name, info, false, problem)) return false;
    if (info.type == sys::FileInfo::Folder && !syncFolders(folder + "/" + name, problem)) {
      return false;
    }
  }
  return sys::syncFolder(folder, problem);
}

int publish(const PublishSettings& settings) {
  std::vector<std::string> problems;
  sys::FileInfo games;
  std::string error;
  sys::inspect(settings.games, games, true, error);
  if (games.type != sys::FileInfo::Folder) {
    problems.push_back("the games folder '" + settings.games + "' is not a folder");
  }
  std::string listText;
  if (!sys::readWholeFile(settings.list, listText, error)) {
    problems.push_back("the game list '" + settings.list + "' cannot be read");
  }
  // A path with a line break names another folder than the one meant: nothing else is said.
  const std::string unsafe = controlCharacterProblem(settings.output, "the output folder");
  if (!unsafe.empty()) {
    say(unsafe);
    say("refused; nothing was written");
    return kRefused;
  }
  ReleaseStore store(settings.output);
  std::string problem;
  if (!store.examine(settings.makeParents, problem)) problems.push_back(problem);
  // The releases live beside the output folder and a link takes its place: a mount point
  // could only be found out at the switch, after the whole copy.
  sys::FileInfo output;
  sys::FileInfo parent;
  // The device of the folder and that of its '..' differ only at a mount point.
  if (sys::inspect(settings.output, output, false, error) && output.type == sys::FileInfo::Folder &&
      sys::inspect(settings.output + "/..", parent, true, error) &&
      parent.device != output.device) {
    problems.push_back("the output folder '" + settings.output +
                       "' is on another file system than the folder that holds it (a mount "
                       "point); publish keeps its releases beside it and puts a link in its "
                       "place, so mount the folder above it instead, or publish into a folder "
                       "inside it");
  }
  // Only with a real games folder; both paths are made absolute first, and nesting in either
  // direction is refused.
  if (games.type == sys::FileInfo::Folder) {
    const std::string realGames = sys::absolutePath(settings.games);
    const std::string realOutput = sys::absolutePath(store.output());
    if (isInside(realOutput, realGames)) {
      problems.push_back("the output folder '" + settings.output +
                         "' lies inside the games folder");
    }
    if (isInside(realGames, realOutput)) {
      problems.push_back("the games folder '" + settings.games + "' lies inside the output folder");
    }
  }
  GameList list;
  // The list is parsed and its files opened only once the folders and the list file have passed.
  if (problems.empty()) {
    list = parseGameList(listText, settings.list);
    problems.insert(problems.end(), list.problems.begin(), list.problems.end());
    // The launcher's limits, so that every launcher takes what is published.
    if (list.games.size() > limits::kMaxGames) {
      problems.push_back(settings.list + ": " + std::to_string(list.games.size()) +
                         " games, over the " + std::to_string(limits::kMaxGames) +
                         " a launcher shows");
    }
    std::size_t directorySize = 0;
    for (const Game& game : list.games) {
      // Nine bytes per game beyond its three fields: 'Tetris' with 't.exe' and 't.dat' counts 6 +
      // 5 + 5 + 9 = 25.
      directorySize += game.name.size() + game.executable.size() + game.data.size() + 9;
    }
    if (directorySize > limits::kMaxDirectorySize) {
      problems.push_back(settings.list + ": directory.php would be " +
                         std::to_string(directorySize) + " bytes, over the " +
                         std::to_string(limits::kMaxDirectorySize) + " a launcher reads");
    }
    // Every listed file is opened now, and each problem is prefixed with the place in the list
    // that named it.
    for (std::size_t i = 0; i < list.files.size(); ++i) {
      sys::SourceFile source;
      const std::string why = openSource(settings.games, list.files[i], source);
      if (!why.empty()) problems.push_back(list.filePlaces[i] + ": " + why);
    }
  }
  // The lock is taken only when nothing else has failed.
  if (problems.empty() && !store.lock(settings.makeParents, problem)) problems.push_back(problem);
  if (!problems.empty()) {
    for (const std::string& line : problems) say(line);
    say("refused; nothing was written");
    return kRefused;
  }
  // An empty list is still published, with a warning.
  if (list.games.empty())
    say("warning: no games listed; the launcher will show that none are available");
  for (const std::string& warning : store.warnings()) say("warning: " + warning);
  // What killed runs left goes before this run needs the room.
  store.prune();

  std::string release;
  if (!store.newRelease(release, problem)) {
    say(problem + "; the published folder is unchanged");
    return kRefused;
  }
  // Every failure after newRelease goes through here, removing the staged release before returning
  // kRefused.
  const auto abandon = [&](const std::string& why) {
    std::string ignored;
    sys::removeTree(release, ignored);
    say(why + "; the published folder is unchanged");
    return kRefused;
  };
  Stager stager(release, store);
  for (const std::string& name : list.files) {
    // Opened again: the file may have been replaced since the check.
    sys::SourceFile source;
    const std::string why = openSource(settings.games, name, source);
    if (!why.empty()) return abandon(why);
    // duringCopy, when set, is handed to the copy as a callback that receives the file's name.
    const std::function<void()> midway =
        settings.duringCopy ? [&] { settings.duringCopy(name); } : std::function<void()>();
    if (!stager.place(name, source, midway, problem)) {
      return abandon("could not copy '" + name + "': " + problem);
    }
  }
  // The token answers are placed after the games' files under the same time rules; with
  // --launcher-version 7, versioncheck.php holds '#7#' and a line break.
  if (!stager.place("directory.php", directoryText(list.games), problem)) {
    return abandon("could not write directory.php: " + problem);
  }
  if (!stager.place("versioncheck.php", "#" + std::to_string(settings.launcherVersion) + "#\n",
                    problem)) {
    return abandon("could not write versioncheck.php: " + problem);
  }
  // Steps run in the order added, on the whole staged release before it is synced; runPublish adds
  // the signing step here.
  for (const auto& step : settings.afterStaging) {
    if (!step(release, problem)) return abandon(problem);
  }
  // Files and folders first, then the releases folder, so the new release is on disk before the
  // link points at it.
  if (!sys::setMode(release, 0755, problem) || !syncFolders(release, problem) ||
      !sys::syncFolder(store.releasesPath(), problem)) {
    return abandon(problem);
  }

  // With latest() at 1011, waitUntil is 1013. At clock 1000, ahead is 13, over 10, so the warning
  // says 11 s and nothing waits. At 1008 the loop sleeps in 50 ms steps until 1013.
  const std::int64_t waitUntil = stager.latest() + kSettleSeconds;
  const std::int64_t ahead = waitUntil - sys::now();
  if (ahead > kMaxWaitSeconds) {
    say("warning: a file's modification time lies " + std::to_string(ahead - kSettleSeconds) +
        " s ahead of the clock; Apache httpd calls its entity tag weak until then");
  } else {
    while (sys::now() < waitUntil) sys::sleepMilliseconds(50);
  }

  // The tree served before the switch, compared with the new release afterwards.
  FileTree before;
  if (!store.current().empty()) readFileTree(store.current(), before);
  std::string warning;
  if (!store.switchTo(release, warning, problem)) {
    return abandon("could not switch to the new release: " + problem);
  }
  if (!warning.empty()) say("warning: " + warning);
  FileTree now;
  readFileTree(release, now);
  const std::vector<std::string> changed = changedFiles(before, now);
  store.prune();
  std::fprintf(reports(), "publish: published %zu game(s), %zu file(s) into %s\n",
               list.games.size(), list.files.size(), store.output().c_str());
  // Flushed so the report line comes out before anything a hook writes.
  std::fflush(reports());
  // kHookFailed still means the publish itself went through.
  return tellHooks(settings.hooks, changed, "publish") ? kDone : kHookFailed;
}

int runPublish(const std::vector<std::string>& words) {
  CommandLine line(words, kUsage, kHelp);
  if (line.helpAsked()) return kDone;
  PublishSettings settings;
  ReleaseOptions options;
  std::string option;
  // Signing and hook options are offered to ReleaseOptions first; only what it does not take is
  // read here.
  while (line.nextOption(option)) {
    std::string why;
    const SigningOptions::Read read = options.take(line, option, why);
    if (read == SigningOptions::Read::Bad) return line.badUsage(why);
    if (read == SigningOptions::Read::Taken) continue;
    std::string value;
    if (option == "--parents") {
      settings.makeParents = true;
    } else if (option == "--launcher-version") {
      // What the launcher reads as a version: a number that fits its int.
      if (!line.value(value) || value.empty() || value.size() > 10 ||
          value.find_first_not_of("0123456789") != std::string::npos ||
          (value.size() > 1 && value[0] == '0') || std::stoull(value) > 2147483647) {
        return line.badUsage("--launcher-version needs a number from 0 to 2147483647");
      }
      // Reached only for at most ten digits with no leading zero, so stoull cannot overflow: '0'
      // and '2147483647' pass, while '007' and '2147483648' do not.
      settings.launcherVersion = std::stoul(value);
    } else {
      return line.badUsage("unknown option '" + option + "'");
    }
  }
  const SigningOptions& signing = options.signing;
  settings.hooks = options.hooks;
  if (!signing.withoutKeyProblem().empty()) return line.badUsage(signing.withoutKeyProblem());
  const std::vector<std::string> operands = line.operands();
  if (operands.size() != 3) {
    return line.badUsage("publish takes three operands, GAMES_FOLDER GAME_LIST OUTPUT_FOLDER; " +
                         std::to_string(operands.size()) + " given");
  }
  settings.games = operands[0];
  settings.list = operands[1];
  settings.output = operands[2];
  // Empty and all-slash operands, such as '/' or '//', are refused here.
  if (settings.output.find_first_not_of('/') == std::string::npos) {
    return line.badUsage("the output folder cannot be '" + settings.output +
                         "'; name the folder the web server serves as /launcher/");
  }
  // Every path is data: one with a line break or another control character was meant as
  // another (output is checked with the rest in publish).
  for (const auto& [path, what] :
       {std::make_pair(settings.games, "the games folder"),
        std::make_pair(settings.list, "the game list"),
        std::make_pair(signing.keyPath, "the private key file"),
        std::make_pair(signing.certificatePath, "the certificate file")}) {
    // An unset key or certificate path is empty and passes.
    const std::string unsafe = controlCharacterProblem(path, what);
    if (!unsafe.empty()) {
      say(unsafe);
      say("refused; nothing was written");
      return kRefused;
    }
  }
  if (!signing.keyPath.empty()) {
    // Found out now, not after the whole copy.
    sys::FileInfo key;
    std::string error;
    sys::inspect(signing.keyPath, key, true, error);
    std::string why;
    if (key.type == sys::FileInfo::Missing) {
      why = "no private key file '" + signing.keyPath + "'";
    } else if (key.type != sys::FileInfo::File) {
      why = "the private key file '" + signing.keyPath + "' is not a file";
    } else if ((key.mode & 077) != 0) {
      // Any permission bit for group or others refuses the key.
      why = "the private key file '" + signing.keyPath +
            "' may be read by others than its owner; chmod 600 it (and make a new key if "
            "others may have read it)";
    }
    if (!why.empty()) {
      say(why);
      say("refused; nothing was written");
      return kRefused;
    }
  }
  std::uint64_t serial = 0;
  std::uint64_t expires = 0;
  Signer signer;
  std::uint64_t servedSerial = 0;
  if (!signing.keyPath.empty()) {
    std::string unusable;
    std::string warning;
    if (!loadSigner(signing.keyPath, signing.certificatePath, signing.days, signer, unusable,
                    warning)) {
      say(unusable);
      say("refused; nothing was written");
      return kRefused;
    }
    if (!warning.empty()) say("warning: " + warning);
    // The served manifest counts serials on; launchers refuse one lower than they accepted.
    std::string why;
    // trustedSerial reads the serial served now under this signer; any message it leaves in why is
    // said but does not stop the run.
    servedSerial = trustedSerial(settings.output, signer, why);
    if (!why.empty()) say(why);
    // The step captures signer, servedSerial, serial and expires by reference, and they stay in
    // scope until publish returns.
    settings.afterStaging.push_back([&](const std::string& release, std::string& problem) {
      return signRelease(release, settings.output, signer, servedSerial, serial, expires, problem);
    });
  } else if (signedSerial(settings.output) > 0) {
    // Only a warning: an unsigned publish over a signed one still goes ahead.
    say("warning: the publish served now is signed and this one is not; launchers built with "
        "a publisher key will refuse it (sign it with --key)");
  }
  const int status = publish(settings);
  // serial stays 0 unless the signing step sets it, so this line shows only for a signed run that
  // reached the switch.
  if (serial > 0 && (status == kDone || status == kHookFailed)) {
    std::fprintf(reports(), "publish: signed as serial %llu, valid until %s\n",
                 static_cast<unsigned long long>(serial), utcText(expires).c_str());
  }
  return status;
}

}  // namespace publisher
