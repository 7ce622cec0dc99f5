#include "publisher/sync.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <set>

#include "protocol/token_reader.h"
#include "publisher/command_line.h"
#include "publisher/file_tree.h"
#include "publisher/hooks.h"
#include "publisher/operand_paths.h"
#include "publisher/origin_steps.h"
#include "publisher/output.h"
#include "publisher/release_store.h"
#include "publisher/shell_words.h"
#include "publisher/system/system.h"

namespace publisher {

namespace {

constexpr const char* kUsage =
    "zelmora-publisher sync [--parents] [--ssh COMMAND] [--hook COMMAND]... PUBLISHED_FOLDER "
    "ORIGIN...";

constexpr const char* kHelp =
    "Copies PUBLISHED_FOLDER (what publish wrote, best a folder no server serves) to every\n"
    "ORIGIN, keeping each file's time (and so its entity tag), and switches them so that no\n"
    "player sees a menu before every origin serves its files. ORIGIN is the folder an origin\n"
    "serves as /launcher/: a local path (made absolute), or HOST:/ABSOLUTE/PATH (also\n"
    "USER@HOST:/PATH) reached with ssh and rsync; one origin per argument, with no line\n"
    "breaks. The source and every origin stay locked for the whole run.\n"
    "\n"
    "  1. Each origin gets a copy of the published files that still carries its current\n"
    "     directory.php and the files of games the new list withdraws; the copy is checked\n"
    "     against the published folder. A failure anywhere removes every copy, changes nothing.\n"
    "  2. Every origin switches to its copy (one rename of a link); if one fails, the origins\n"
    "     switched so far go back.\n"
    "  3. Then every origin switches to the published folder exactly, with the new menu. The\n"
    "     release each origin served before is kept for `zelmora-publisher rollback`.\n"
    "\n"
    "Options:\n"
    "  --hook COMMAND  tell caching edges what changed: with the files whose time or size\n"
    "                  changed on any origin, once every origin serves them; then with the\n"
    "                  two token answers, once every origin has the new menu (repeatable)\n"
    "  --parents       make an origin's missing parent folders\n"
    "  --ssh COMMAND   how to reach remote origins (default: ssh -o BatchMode=yes); rsync\n"
    "                  uses it too\n"
    "  --help          this text\n";

void say(const std::string& line) { std::fprintf(messages(), "sync: %s\n", line.c_str()); }

struct Origin {
  std::string given;  // as on the command line
  bool remote = false;
  std::string host;
  std::string path;
  std::unique_ptr<sys::Child> lock;
  std::string where;  // a local origin's path with its folder's links resolved
  std::string hold;
  std::string release;
  std::string current;
  std::string kept;  // the id of the release kept for a rollback before the run, or ""
  bool staged = false;
  bool switched = false;
};

class Origins {
 public:
  explicit Origins(std::vector<std::string> ssh) : ssh_(std::move(ssh)) {}

  std::vector<std::string> command(const Origin& origin, const std::string& step,
                                   const std::vector<std::string>& arguments) const {
    std::vector<std::string> argv;
    if (!origin.remote) {
      argv = {"sh", "-c", kOriginSteps, "zelmora-publisher", step, origin.path};
      argv.insert(argv.end(), arguments.begin(), arguments.end());
      return argv;
    }
    // ssh hands the remote login shell one command line.
    std::string line = "sh -c " + shellQuoted(kOriginSteps) + " zelmora-publisher " +
                       shellQuoted(step) + " " + shellQuoted(origin.path);
    for (const std::string& argument : arguments) line += " " + shellQuoted(argument);
    argv = ssh_;
    argv.insert(argv.end(), {"--", origin.host, line});
    return argv;
  }

  int step(const Origin& origin, const std::string& step, const std::vector<std::string>& arguments,
           std::string* output = nullptr) const {
    const std::vector<std::string> argv = command(origin, step, arguments);
    std::string ignored;
    return sys::runCapturing(argv, output != nullptr ? *output : ignored);
  }

  // False with why: the origin's own words on standard error come before it.
  bool lock(Origin& origin, bool parents, std::string& why) const {
    origin.lock.reset(new sys::Child);
    std::string line;
    if (!origin.lock->start(command(origin, "lock", {parents ? "parents" : "-"}), true, true,
                            why)) {
      return false;
    }
    if (origin.lock->readUntil('\n', line) && line == "locked") return true;
    origin.lock->closeInput();
    const int status = origin.lock->wait();
    if (origin.remote && status == 255) {
      why = "'" + ssh_[0] + "' could not reach " + origin.host +
            " (exit status 255; its own words are above): check the host, the key and --ssh";
    } else if (origin.remote && status == 127) {
      why = "'" + ssh_[0] + "' or the origin's sh was not found (exit status 127)";
    } else {
      why = "the origin's lock step ended with exit status " + std::to_string(status) +
            (origin.remote ? " through '" + ssh_[0] + "'" : std::string()) +
            "; its own words, if any, are above";
    }
    return false;
  }

  // What an origin's folder holds, by the list step.
  bool list(const Origin& origin, const std::string& folder, FileTree& tree) const {
    std::string output;
    if (step(origin, "list", {folder}, &output) != 0) return false;
    tree.clear();
    std::size_t start = 0;
    while (start < output.size()) {
      const std::size_t end = output.find('\0', start);
      if (end == std::string::npos) return false;
      const std::string record = output.substr(start, end - start);
      start = end + 1;
      // "SECONDS[.FRACTION] SIZE PATH"; anything else is no listing.
      const std::size_t first = record.find(' ');
      const std::size_t second = record.find(' ', first + 1);
      if (first == std::string::npos || second == std::string::npos) return false;
      const std::string seconds = record.substr(0, std::min(first, record.find('.')));
      const std::string size = record.substr(first + 1, second - first - 1);
      const std::size_t sign = !seconds.empty() && seconds[0] == '-' ? 1 : 0;
      if (seconds.size() <= sign || seconds.size() > 18 || size.empty() || size.size() > 19 ||
          seconds.find_first_not_of("0123456789", sign) != std::string::npos ||
          size.find_first_not_of("0123456789") != std::string::npos) {
        return false;
      }
      sys::FileInfo info;
      info.type = sys::FileInfo::File;
      info.seconds = std::stoll(seconds);
      info.size = std::stoull(size);
      tree[record.substr(second + 1)] = info;
    }
    return true;
  }

  bool copy(const Origin& origin, const std::string& source) const {
    if (!origin.remote) return sys::run({"cp", "-a", "--", source + "/.", origin.hold + "/"}) == 0;
    std::string shell;
    for (const std::string& word : ssh_) shell += (shell.empty() ? "" : " ") + shellQuoted(word);
    std::vector<std::string> argv = {"rsync", "-a", "-e", shell};
    // Unchanged files are linked to the origin's current copies instead of sent again.
    if (!origin.current.empty()) argv.push_back("--link-dest=" + origin.current);
    argv.insert(argv.end(), {"--", source + "/", origin.host + ":" + origin.hold + "/"});
    return sys::run(argv) == 0;
  }

 private:
  std::vector<std::string> ssh_;
};

// An absolute path with the links of its folder resolved, the last name as it is: the link a
// run switches is that name itself.
std::string placeOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::string folder = sys::absolutePath(slash == 0 ? "/" : path.substr(0, slash));
  return (folder == "/" ? "" : folder) + "/" + path.substr(slash + 1);
}

bool isWithin(const std::string& inner, const std::string& outer) {
  return inner == outer || (inner.size() > outer.size() && inner[outer.size()] == '/' &&
                            inner.compare(0, outer.size(), outer) == 0);
}

bool sameFiles(const FileTree& want, const FileTree& have) {
  if (want.size() != have.size()) return false;
  for (const auto& [name, info] : want) {
    const auto found = have.find(name);
    if (found == have.end() || found->second.size != info.size ||
        found->second.seconds != info.seconds) {
      return false;
    }
  }
  return true;
}

}  // namespace

int runSync(const std::vector<std::string>& words) {
  CommandLine line(words, kUsage, kHelp);
  if (line.helpAsked()) return kDone;
  std::vector<std::string> hooks;
  std::vector<std::string> ssh = {"ssh", "-o", "BatchMode=yes"};
  bool parents = false;
  std::string option;
  while (line.nextOption(option)) {
    std::string value;
    if (option == "--parents") {
      parents = true;
    } else if (option == "--hook") {
      if (!line.value(value) || value.empty()) return line.badUsage("--hook needs a command");
      hooks.push_back(value);
    } else if (option == "--ssh") {
      std::string why;
      if (!line.value(value)) return line.badUsage("--ssh needs a command");
      if (!splitWords(value, ssh, why)) return line.badUsage("--ssh: " + why);
    } else {
      return line.badUsage("unknown option '" + option + "'");
    }
  }
  std::vector<std::string> operands = line.operands();
  if (operands.size() < 2) {
    return line.badUsage("sync takes the PUBLISHED_FOLDER and at least one ORIGIN; " +
                         std::to_string(operands.size()) + " operand(s) given");
  }
  for (std::size_t i = 0; i < operands.size(); ++i) {
    const std::string unsafe =
        controlCharacterProblem(operands[i], i == 0 ? "the published folder" : "the origin");
    if (!unsafe.empty()) {
      say(unsafe + (i == 0 ? "" : "; one origin per argument") + "; nothing was changed");
      return kRefused;
    }
  }
  std::string source = operands[0];
  while (source.size() > 1 && source.back() == '/') source.pop_back();

  sys::FileInfo sourceInfo;
  std::string error;
  if (sys::inspect(source, sourceInfo, true, error) && sourceInfo.type == sys::FileInfo::Missing) {
    say("'" + source + "' does not exist; name the folder that publish wrote");
    return kRefused;
  }
  // The source stays as it is for the whole run: no publish into it meanwhile.
  sys::FileLock sourceLock;
  bool busy = false;
  if (!sourceLock.acquire(ReleaseStore(source).lockPath(), busy, error)) {
    say(busy ? "a publish into '" + source + "' is running" : error);
    return kRefused;
  }
  const std::string real = sys::absolutePath(source);
  FileTree published;
  std::string directory;
  sys::FileInfo version;
  if (!sys::readWholeFile(real + "/directory.php", directory, error) ||
      !sys::inspect(real + "/versioncheck.php", version, false, error) ||
      version.type != sys::FileInfo::File || !readFileTree(real, published)) {
    say("'" + source + "' holds no directory.php and versioncheck.php; is it a published folder?");
    return kRefused;
  }
  const std::vector<std::string> tokens = directoryTokens(directory);
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    if (i % 3 != 0 && published.count(tokens[i]) == 0) {
      say("'" + source + "' lacks '" + tokens[i] +
          "', which its directory.php names; it is no whole publish");
      return kRefused;
    }
  }

  const std::string sourcePlace = placeOf(madeAbsolute(source));
  const std::string sourceReleases = sourcePlace.substr(0, sourcePlace.rfind('/') + 1) + "." +
                                     sourcePlace.substr(sourcePlace.rfind('/') + 1) + ".releases";
  Origins steps(ssh);
  std::vector<Origin> origins(operands.size() - 1);
  for (std::size_t i = 0; i < origins.size(); ++i) {
    Origin& origin = origins[i];
    origin.given = operands[i + 1];
    const std::size_t colon = origin.given.find(':');
    origin.remote = colon != std::string::npos && origin.given.find('/') > colon;
    if (origin.remote) {
      origin.host = origin.given.substr(0, colon);
      origin.path = origin.given.substr(colon + 1);
      if (origin.path.empty() || origin.path[0] != '/') {
        say("give '" + origin.given + "' with an absolute path");
        return kRefused;
      }
      // One spelling per folder ("/a//b/." is "/a/b"), so that naming it twice is found.
      origin.path = madeAbsolute(origin.path);
    } else {
      // The steps on an origin change folders; a relative path would be taken from another.
      origin.path = madeAbsolute(origin.given);
      if (sys::absolutePath(origin.path) == real ||
          sys::absolutePath(origin.path) == sys::absolutePath(source)) {
        say("'" + origin.given + "' is the published folder itself");
        return kRefused;
      }
      // Where the origin's link and releases would live, whatever the spelling: inside the
      // published folder or its releases they would be copied along or pruned by its next
      // publish, and around it the source would be taken for an origin's old files.
      origin.where = placeOf(origin.path);
      if (isWithin(origin.where, real) || isWithin(origin.where, sourceReleases) ||
          isWithin(sourcePlace, origin.where)) {
        say("'" + origin.given + "' lies " +
            (isWithin(sourcePlace, origin.where) ? "around" : "inside") +
            " the published folder '" + source +
            "'; give an origin's folder apart from it; nothing was changed");
        return kRefused;
      }
    }
    while (origin.path.size() > 1 && origin.path.back() == '/') origin.path.pop_back();
    const std::string base = origin.path.substr(origin.path.rfind('/') + 1);
    if (base.empty() || base == "." || base == "..") {
      say("'" + origin.given + "' does not name a folder to sync into; nothing was changed");
      return kRefused;
    }
    for (std::size_t j = 0; j < i; ++j) {
      if (origins[j].remote == origin.remote && origins[j].host == origin.host &&
          (origin.remote ? origins[j].path == origin.path : origins[j].where == origin.where)) {
        say("'" + origin.given + "' is named twice; nothing was changed");
        return kRefused;
      }
    }
  }
  // Every origin is judged before any is reached.
  for (Origin& origin : origins) {
    std::string why;
    if (!steps.lock(origin, parents, why)) {
      say("could not lock '" + origin.given + "': " + why + "; nothing was changed");
      return kRefused;
    }
  }

  // Times that have not settled would make some servers call the tags weak.
  std::int64_t newest = 0;
  for (const auto& [name, info] : published) newest = std::max(newest, info.seconds);
  if (newest + 2 - sys::now() > 10) {
    say("warning: a file's modification time lies ahead of the clock; Apache httpd calls its "
        "entity tag weak until then");
  } else {
    while (sys::now() < newest + 2) sys::sleepMilliseconds(50);
  }

  const auto abandon = [&](const std::string& why) {
    std::vector<std::string> stuck;
    for (Origin& origin : origins) {
      if (origin.switched) {
        if (steps.step(origin, "undo",
                       {origin.current, origin.hold, origin.release, origin.kept}) != 0) {
          stuck.push_back(origin.given);
        }
      } else if (origin.staged) {
        steps.step(origin, "drop", {origin.hold, origin.release});
      }
    }
    if (stuck.empty()) {
      say(why + "; every origin is unchanged");
    } else {
      say(why);
      for (const std::string& given : stuck) {
        say("'" + given + "' could not be put back as it was; run sync again");
      }
    }
    return kRefused;
  };

  // 1. Stage: copy, prove the copy whole, then hold the current menu in it.
  for (Origin& origin : origins) {
    std::string output;
    if (steps.step(origin, "prepare", {}, &output) != 0) {
      return abandon("could not make a release beside '" + origin.given + "'");
    }
    // HOLD, FINAL, CURRENT and KEPT, each NUL-terminated; the releases must be the origin's
    // own, since a failed run removes them.
    std::vector<std::string> fields;
    for (std::size_t start = 0, end; (end = output.find('\0', start)) != std::string::npos;
         start = end + 1) {
      fields.push_back(output.substr(start, end - start));
    }
    const std::string releases = origin.path.substr(0, origin.path.rfind('/')) + "/." +
                                 origin.path.substr(origin.path.rfind('/') + 1) + ".releases/";
    const auto isRelease = [&](const std::string& path) {
      return path.size() > releases.size() && path.compare(0, releases.size(), releases) == 0 &&
             path.find('/', releases.size()) == std::string::npos;
    };
    if (fields.size() != 4 || !isRelease(fields[0]) || !isRelease(fields[1]) ||
        fields[0] != fields[1] + "-hold" ||
        !(fields[2].empty() || fields[2] == origin.path || isRelease(fields[2])) ||
        fields[3].find('/') != std::string::npos) {
      if (fields.size() >= 2 && isRelease(fields[0]) && isRelease(fields[1])) {
        origin.hold = fields[0];
        origin.release = fields[1];
        origin.staged = true;
      }
      return abandon("the steps on '" + origin.given + "' answered what no release is");
    }
    origin.hold = fields[0];
    origin.release = fields[1];
    origin.current = fields[2];
    origin.kept = fields[3];
    origin.staged = true;
    FileTree copied;
    if (!steps.copy(origin, real)) return abandon("could not copy to '" + origin.given + "'");
    if (!steps.list(origin, origin.hold, copied) || !sameFiles(published, copied)) {
      return abandon("the copy on '" + origin.given + "' is not the published folder");
    }
    if (steps.step(origin, "hold", {origin.hold, origin.release, origin.current}) != 0) {
      return abandon("could not prepare '" + origin.given + "'");
    }
  }
  FileTree after;
  if (!readFileTree(real, after) || !sameFiles(published, after)) {
    return abandon("'" + source + "' changed during the copy");
  }

  // What edges must hear of: files whose time or size differ from what any origin serves
  // now, and files that are gone.
  std::set<std::string> changed;
  if (!hooks.empty()) {
    for (const Origin& origin : origins) {
      FileTree served;
      if (!steps.list(origin, origin.path, served)) {
        return abandon("could not list '" + origin.given + "'");
      }
      for (const std::string& name : changedFiles(served, published)) changed.insert(name);
    }
  }

  // 2. Switch every origin to its held copy; one that served nothing shows the new menu at
  // once, so it goes last.
  std::vector<Origin*> order;
  for (Origin& origin : origins) {
    if (!origin.current.empty()) order.push_back(&origin);
  }
  for (Origin& origin : origins) {
    if (origin.current.empty()) order.push_back(&origin);
  }
  for (Origin* origin : order) {
    // Marked first: a switch that fails halfway is undone too.
    origin->switched = true;
    if (steps.step(*origin, "switch", {origin->hold}) != 0) {
      return abandon("could not switch '" + origin->given + "'");
    }
  }
  sys::killPoint("held");

  int status = kDone;
  std::vector<std::string> told;
  const std::vector<std::string> files(changed.begin(), changed.end());
  for (const std::string& hook : hooks) {
    if (files.empty() || tellOfFiles(hook, files, "sync")) {
      told.push_back(hook);
    } else {
      status = kHookFailed;
    }
  }

  // 3. The new menu everywhere; the held copies go.
  bool menus = true;
  for (Origin* origin : order) {
    if (steps.step(*origin, "switch", {origin->release}) != 0) {
      say("'" + origin->given + "' keeps its previous directory.php");
      menus = false;
      continue;
    }
    steps.step(*origin, "finish", {});
  }
  if (!menus) return kRefused;
  for (const std::string& hook : told) {
    if (!tellOfMenu(hook, "sync")) status = kHookFailed;
  }
  std::fprintf(reports(), "sync: %zu origin(s) now serve %s\n", origins.size(), source.c_str());
  std::fflush(reports());
  return status;
}

}  // namespace publisher
