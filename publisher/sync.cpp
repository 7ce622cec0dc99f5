/*
 * Copies a published folder to one or more origins and switches them so that no origin shows a new
 * menu before every origin serves its files. runSync drives one Sync through its phases in a fixed
 * order: read options, judge the source and the origins, lock them, wait for settled file times,
 * stage a checked copy on each origin, find changed files, switch every origin to its held copy,
 * tell hooks of files, switch to the final releases, then tell hooks of menus. A phase that
 * returns false ends the run with status_; undo puts switched origins back and drops staged
 * copies. Origins turns each step into a run of the kOriginSteps script, locally through sh -c or
 * remotely through ssh, and copies with cp or rsync.
 */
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
#include "publisher/release_layout.h"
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

// One origin's state, filled phase by phase: given, remote, host, path and where by judgeOrigin;
// lock by lockOrigins; hold, release, current and kept by takeRelease. staged and switched tell
// undo what to reverse.
struct Origin {
  std::string given;  // as on the command line
  bool remote = false;
  std::string host;
  std::string path;
  // The running lock step, kept here so that it stays running for the whole run.
  std::unique_ptr<sys::Child> lock;
  std::string where;  // a local origin's path with its folder's links resolved
  // hold is the staged copy that still carries the current menu, release the final folder; current
  // is what the origin served before, empty when it served nothing.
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

  // Locally the script runs as sh -c with "zelmora-publisher" as its $0, then the layout names,
  // the step, the origin's path and the arguments as positional words. Remotely the same words are
  // each shell-quoted into one string after "--" and the host. For example, switch on local /srv/a
  // with hold H gives sh -c SCRIPT zelmora-publisher LAYOUT... switch /srv/a H.
  std::vector<std::string> command(const Origin& origin, const std::string& step,
                                   const std::vector<std::string>& arguments) const {
    std::vector<std::string> argv;
    if (!origin.remote) {
      argv = {"sh", "-c", kOriginSteps, "zelmora-publisher"};
      argv.insert(argv.end(), layout_.begin(), layout_.end());
      argv.insert(argv.end(), {step, origin.path});
      argv.insert(argv.end(), arguments.begin(), arguments.end());
      return argv;
    }
    // ssh hands the remote login shell one command line.
    std::string line = "sh -c " + shellQuoted(kOriginSteps) + " zelmora-publisher";
    for (const std::string& name : layout_) line += " " + shellQuoted(name);
    line += " " + shellQuoted(step) + " " + shellQuoted(origin.path);
    for (const std::string& argument : arguments) line += " " + shellQuoted(argument);
    argv = ssh_;
    argv.insert(argv.end(), {"--", origin.host, line});
    return argv;
  }

  // Returns the step's exit status; its output goes to `output` when given, else it is dropped.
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
    // ssh exits with 255 when it cannot connect, and the shell exits with 127 when a command is
    // not found.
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
      // The fraction is dropped: for "1700000000.5 42 a/b" seconds is "1700000000", size "42" and
      // the path "a/b". min() ignores a '.' that only appears past the first space.
      const std::string seconds = record.substr(0, std::min(first, record.find('.')));
      const std::string size = record.substr(first + 1, second - first - 1);
      const std::size_t sign = !seconds.empty() && seconds[0] == '-' ? 1 : 0;
      // At most 18 digits of seconds and 19 of size keep stoll and stoull in range; a leading '-'
      // is allowed only on seconds.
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

  // cp -a with "source/." copies the folder's contents, dotfiles too, keeping times. rsync's
  // trailing "/" on the source means the same, and -e passes the ssh words as one quoted line.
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
  // The script holds no name of the layout: it is given them first.
  std::vector<std::string> layout_ = layout::scriptArguments();
};

// An absolute path with the links of its folder resolved, the last name as it is: the link a
// run switches is that name itself.
std::string placeOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::string folder = sys::absolutePath(slash == 0 ? "/" : path.substr(0, slash));
  return (folder == "/" ? "" : folder) + "/" + path.substr(slash + 1);
}

// True for the same path or one below it: "/a/b/c" is within "/a/b", "/a/bc" is not, since the
// character after the prefix must be '/'.
bool isWithin(const std::string& inner, const std::string& outer) {
  return inner == outer || (inner.size() > outer.size() && inner[outer.size()] == '/' &&
                            inner.compare(0, outer.size(), outer) == 0);
}

// Compares names, sizes and whole seconds only; list drops any fraction, so a finer difference in
// time goes unseen.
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

// The layout's path for an output at `path` (made absolute) and a name beside it.
std::string besideOf(const std::string& path, const char* suffix) {
  const std::size_t slash = path.rfind('/');
  return path.substr(0, slash + 1) + layout::beside(path.substr(slash + 1), suffix);
}

// One run, phase by phase: each answers false when the run ends there, with its status.
class Sync {
 public:
  explicit Sync(const std::vector<std::string>& words) : line_(words, kUsage, kHelp) {}

  int status() const { return status_; }

  bool readOptions();
  bool judgeSource();
  bool judgeOrigins();
  bool lockOrigins();
  void awaitSettledTimes();
  bool stageAll();
  bool findChanged();
  bool switchToHolds();
  void tellOfFiles();
  bool switchToReleases();
  void tellOfMenus();

 private:
  // Records the status and returns false, so that a phase can end with `return end(...)`.
  bool end(int status) {
    status_ = status;
    return false;
  }
  bool refuse(const std::string& why) {
    say(why);
    return end(kRefused);
  }
  bool judgeOrigin(std::size_t i);
  bool judgeLocalOrigin(Origin& origin);
  bool stage(Origin& origin);
  bool takeRelease(Origin& origin, const std::string& output);
  bool undo(const std::string& why);

  // source_ is the folder as given without trailing slashes, real_ its resolved path; sourcePlace_
  // resolves all but the last name. order_ points into origins_, which is sized once and never
  // resized after. changed_ merges names across origins; told_ holds the hooks that heard of
  // files, and only they hear of menus.
  CommandLine line_;
  std::vector<std::string> hooks_;
  std::vector<std::string> ssh_ = {"ssh", "-o", "BatchMode=yes"};
  bool parents_ = false;
  std::vector<std::string> operands_;
  std::string source_;
  std::string real_;
  sys::FileLock sourceLock_;
  FileTree published_;
  std::string sourcePlace_;
  std::string sourceReleases_;
  std::unique_ptr<Origins> steps_;
  std::vector<Origin> origins_;
  std::vector<Origin*> order_;
  std::set<std::string> changed_;
  std::vector<std::string> told_;
  int status_ = kDone;
};

// --help ends the run at once with kDone. Operands with control characters are refused so that
// each argument stays one origin. Trailing slashes go, but "/" stays "/".
bool Sync::readOptions() {
  if (line_.helpAsked()) return end(kDone);
  std::string option;
  while (line_.nextOption(option)) {
    std::string value;
    if (option == "--parents") {
      parents_ = true;
    } else if (option == "--hook") {
      if (!line_.value(value) || value.empty())
        return end(line_.badUsage("--hook needs a command"));
      hooks_.push_back(value);
    } else if (option == "--ssh") {
      std::string why;
      if (!line_.value(value)) return end(line_.badUsage("--ssh needs a command"));
      if (!splitWords(value, ssh_, why)) return end(line_.badUsage("--ssh: " + why));
    } else {
      return end(line_.badUsage("unknown option '" + option + "'"));
    }
  }
  operands_ = line_.operands();
  if (operands_.size() < 2) {
    return end(line_.badUsage("sync takes the PUBLISHED_FOLDER and at least one ORIGIN; " +
                              std::to_string(operands_.size()) + " operand(s) given"));
  }
  for (std::size_t i = 0; i < operands_.size(); ++i) {
    const std::string unsafe =
        controlCharacterProblem(operands_[i], i == 0 ? "the published folder" : "the origin");
    if (!unsafe.empty()) {
      return refuse(unsafe + (i == 0 ? "" : "; one origin per argument") + "; nothing was changed");
    }
  }
  source_ = operands_[0];
  while (source_.size() > 1 && source_.back() == '/') source_.pop_back();
  return true;
}

// The source is a whole publish, and stays as it is for the whole run: no publish into it
// meanwhile.
bool Sync::judgeSource() {
  sys::FileInfo sourceInfo;
  std::string error;
  if (sys::inspect(source_, sourceInfo, true, error) && sourceInfo.type == sys::FileInfo::Missing) {
    return refuse("'" + source_ + "' does not exist; name the folder that publish wrote");
  }
  bool busy = false;
  if (!sourceLock_.acquire(ReleaseStore(source_).lockPath(), busy, error)) {
    return refuse(busy ? "a publish into '" + source_ + "' is running" : error);
  }
  real_ = sys::absolutePath(source_);
  std::string directory;
  sys::FileInfo version;
  if (!sys::readWholeFile(real_ + "/directory.php", directory, error) ||
      !sys::inspect(real_ + "/versioncheck.php", version, false, error) ||
      version.type != sys::FileInfo::File || !readFileTree(real_, published_)) {
    return refuse("'" + source_ +
                  "' holds no directory.php and versioncheck.php; is it a published folder?");
  }
  const std::vector<std::string> tokens = directoryTokens(directory);
  // In each group of three tokens only the first goes unchecked; the second and third must name
  // files of the published tree.
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    if (i % 3 != 0 && published_.count(tokens[i]) == 0) {
      return refuse("'" + source_ + "' lacks '" + tokens[i] +
                    "', which its directory.php names; it is no whole publish");
    }
  }
  return true;
}

// steps_ is made here, after readOptions, so it carries the final --ssh words.
bool Sync::judgeOrigins() {
  sourcePlace_ = placeOf(madeAbsolute(source_));
  sourceReleases_ = besideOf(sourcePlace_, layout::kReleases);
  steps_.reset(new Origins(ssh_));
  origins_.resize(operands_.size() - 1);
  for (std::size_t i = 0; i < origins_.size(); ++i) {
    if (!judgeOrigin(i)) return false;
  }
  return true;
}

// An origin is remote when it has a colon and no '/' before it: "user@h:/srv/x/" gives host
// "user@h" and path "/srv/x", while "./a:b" stays local. "a:b" counts as remote and is then
// refused for its relative path.
bool Sync::judgeOrigin(std::size_t i) {
  Origin& origin = origins_[i];
  origin.given = operands_[i + 1];
  const std::size_t colon = origin.given.find(':');
  origin.remote = colon != std::string::npos && origin.given.find('/') > colon;
  if (origin.remote) {
    origin.host = origin.given.substr(0, colon);
    origin.path = origin.given.substr(colon + 1);
    if (origin.path.empty() || origin.path[0] != '/') {
      return refuse("give '" + origin.given + "' with an absolute path");
    }
    // One spelling per folder ("/a//b/." is "/a/b"), so that naming it twice is found.
    origin.path = madeAbsolute(origin.path);
  } else if (!judgeLocalOrigin(origin)) {
    return false;
  }
  while (origin.path.size() > 1 && origin.path.back() == '/') origin.path.pop_back();
  // A path of "/" leaves an empty base and is refused, as are "." and "..".
  const std::string base = origin.path.substr(origin.path.rfind('/') + 1);
  if (base.empty() || base == "." || base == "..") {
    return refuse("'" + origin.given +
                  "' does not name a folder to sync into; nothing was changed");
  }
  // Remote origins count as the same when host and normalized path match; local ones (with empty
  // host) when their resolved places match, so two spellings of one folder are caught.
  for (std::size_t j = 0; j < i; ++j) {
    if (origins_[j].remote == origin.remote && origins_[j].host == origin.host &&
        (origin.remote ? origins_[j].path == origin.path : origins_[j].where == origin.where)) {
      return refuse("'" + origin.given + "' is named twice; nothing was changed");
    }
  }
  return true;
}

bool Sync::judgeLocalOrigin(Origin& origin) {
  // The steps on an origin change folders; a relative path would be taken from another.
  origin.path = madeAbsolute(origin.given);
  // Both the operand's resolved path and the source's are compared, so that a link naming the
  // source is refused too.
  if (sys::absolutePath(origin.path) == real_ ||
      sys::absolutePath(origin.path) == sys::absolutePath(source_)) {
    return refuse("'" + origin.given + "' is the published folder itself");
  }
  // Where the origin's link and releases would live, whatever the spelling: inside the
  // published folder or its releases they would be copied along or pruned by its next
  // publish, and around it the source would be taken for an origin's old files.
  origin.where = placeOf(origin.path);
  if (isWithin(origin.where, real_) || isWithin(origin.where, sourceReleases_) ||
      isWithin(sourcePlace_, origin.where)) {
    return refuse("'" + origin.given + "' lies " +
                  (isWithin(sourcePlace_, origin.where) ? "around" : "inside") +
                  " the published folder '" + source_ +
                  "'; give an origin's folder apart from it; nothing was changed");
  }
  return true;
}

// Every origin is judged before any is reached.
bool Sync::lockOrigins() {
  for (Origin& origin : origins_) {
    std::string why;
    if (!steps_->lock(origin, parents_, why)) {
      return refuse("could not lock '" + origin.given + "': " + why + "; nothing was changed");
    }
  }
  return true;
}

// Times that have not settled would make some servers call the tags weak.
void Sync::awaitSettledTimes() {
  std::int64_t newest = 0;
  for (const auto& [name, info] : published_) newest = std::max(newest, info.seconds);
  if (newest + 2 - sys::now() > 10) {
    say("warning: a file's modification time lies ahead of the clock; Apache httpd calls its "
        "entity tag weak until then");
  } else {
    while (sys::now() < newest + 2) sys::sleepMilliseconds(50);
  }
}

// 1. Stage: copy, prove the copy whole, then hold the current menu in it.
bool Sync::stageAll() {
  for (Origin& origin : origins_) {
    if (!stage(origin)) return false;
  }
  FileTree after;
  if (!readFileTree(real_, after) || !sameFiles(published_, after)) {
    return undo("'" + source_ + "' changed during the copy");
  }
  return true;
}

// Order: prepare, takeRelease, copy, list the copy and compare it with the published tree, then
// hold. Every failure goes through undo, which drops what takeRelease marked as staged.
bool Sync::stage(Origin& origin) {
  std::string output;
  if (steps_->step(origin, "prepare", {}, &output) != 0) {
    return undo("could not make a release beside '" + origin.given + "'");
  }
  if (!takeRelease(origin, output)) {
    return undo("the steps on '" + origin.given + "' answered what no release is");
  }
  FileTree copied;
  if (!steps_->copy(origin, real_)) return undo("could not copy to '" + origin.given + "'");
  if (!steps_->list(origin, origin.hold, copied) || !sameFiles(published_, copied)) {
    return undo("the copy on '" + origin.given + "' is not the published folder");
  }
  if (steps_->step(origin, "hold", {origin.hold, origin.release, origin.current}) != 0) {
    return undo("could not prepare '" + origin.given + "'");
  }
  return true;
}

// The prepare step's answer: HOLD, FINAL, CURRENT and KEPT, each NUL-terminated; the releases
// must be the origin's own, since a failed run removes them.
bool Sync::takeRelease(Origin& origin, const std::string& output) {
  std::vector<std::string> fields;
  for (std::size_t start = 0, end; (end = output.find('\0', start)) != std::string::npos;
       start = end + 1) {
    fields.push_back(output.substr(start, end - start));
  }
  const std::string releases = besideOf(origin.path, layout::kReleases) + "/";
  const auto isRelease = [&](const std::string& path) {
    return path.size() > releases.size() && path.compare(0, releases.size(), releases) == 0 &&
           path.find('/', releases.size()) == std::string::npos;
  };
  if (fields.size() != 4 || !isRelease(fields[0]) || !isRelease(fields[1]) ||
      fields[0] != fields[1] + layout::kHold ||
      !(fields[2].empty() || fields[2] == origin.path || isRelease(fields[2])) ||
      fields[3].find('/') != std::string::npos) {
    // A bad answer that still names two releases marks them staged, so undo drops them.
    if (fields.size() >= 2 && isRelease(fields[0]) && isRelease(fields[1])) {
      origin.hold = fields[0];
      origin.release = fields[1];
      origin.staged = true;
    }
    return false;
  }
  origin.hold = fields[0];
  origin.release = fields[1];
  origin.current = fields[2];
  origin.kept = fields[3];
  origin.staged = true;
  return true;
}

// What edges must hear of: files whose time or size differ from what any origin serves now,
// and files that are gone.
bool Sync::findChanged() {
  if (hooks_.empty()) return true;
  for (const Origin& origin : origins_) {
    FileTree served;
    if (!steps_->list(origin, origin.path, served)) {
      return undo("could not list '" + origin.given + "'");
    }
    for (const std::string& name : changedFiles(served, published_)) changed_.insert(name);
  }
  return true;
}

// 2. Switch every origin to its held copy; one that served nothing shows the new menu at once,
// so it goes last.
bool Sync::switchToHolds() {
  for (Origin& origin : origins_) {
    if (!origin.current.empty()) order_.push_back(&origin);
  }
  for (Origin& origin : origins_) {
    if (origin.current.empty()) order_.push_back(&origin);
  }
  for (Origin* origin : order_) {
    // Marked first: a switch that fails halfway is undone too.
    origin->switched = true;
    if (steps_->step(*origin, "switch", {origin->hold}) != 0) {
      return undo("could not switch '" + origin->given + "'");
    }
  }
  sys::killPoint("held");
  return true;
}

// A hook with no changed files counts as told without being run. A failing hook sets kHookFailed
// without ending the run, and is left out of told_, so it hears of no menu.
void Sync::tellOfFiles() {
  const std::vector<std::string> files(changed_.begin(), changed_.end());
  for (const std::string& hook : hooks_) {
    if (files.empty() || publisher::tellOfFiles(hook, files, "sync")) {
      told_.push_back(hook);
    } else {
      status_ = kHookFailed;
    }
  }
}

// 3. The new menu everywhere; the held copies go.
bool Sync::switchToReleases() {
  bool menus = true;
  for (Origin* origin : order_) {
    if (steps_->step(*origin, "switch", {origin->release}) != 0) {
      say("'" + origin->given + "' keeps its previous directory.php");
      menus = false;
      continue;
    }
    steps_->step(*origin, "finish", {});
  }
  return menus || end(kRefused);
}

// The report counts every origin named, after the hooks in told_ hear of the menus.
void Sync::tellOfMenus() {
  for (const std::string& hook : told_) {
    if (!tellOfMenu(hook, "sync")) status_ = kHookFailed;
  }
  std::fprintf(reports(), "sync: %zu origin(s) now serve %s\n", origins_.size(), source_.c_str());
  std::fflush(reports());
}

// Puts every origin back as it was before the run, saying why the run ends.
bool Sync::undo(const std::string& why) {
  std::vector<std::string> stuck;
  for (Origin& origin : origins_) {
    if (origin.switched) {
      if (steps_->step(origin, "undo",
                       {origin.current, origin.hold, origin.release, origin.kept}) != 0) {
        stuck.push_back(origin.given);
      }
    } else if (origin.staged) {
      steps_->step(origin, "drop", {origin.hold, origin.release});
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
  return end(kRefused);
}

}  // namespace

// awaitSettledTimes and tellOfFiles never end the run. A kHookFailed from tellOfFiles stands
// unless switchToReleases then ends with kRefused.
int runSync(const std::vector<std::string>& words) {
  Sync sync(words);
  if (!sync.readOptions() || !sync.judgeSource() || !sync.judgeOrigins() || !sync.lockOrigins()) {
    return sync.status();
  }
  sync.awaitSettledTimes();
  if (!sync.stageAll() || !sync.findChanged() || !sync.switchToHolds()) return sync.status();
  sync.tellOfFiles();
  if (!sync.switchToReleases()) return sync.status();
  sync.tellOfMenus();
  return sync.status();
}

}  // namespace publisher
