/*
 * Keeps a served output path as a symbolic link into a releases folder beside it, and switches
 * that link between release folders. lock takes the lock file, recover clears what killed runs
 * left beside the output, and examine sorts the output into Missing, Ours, OldFolder or
 * EmptyFolder while filling current_ and previous_. newRelease, switchTo, rollback and prune read
 * that state, so they come after a successful lock. The `previous` and `older` links inside the
 * releases folder name the releases kept for rollback, and prune deletes the other releases.
 */
#include "publisher/release_store.h"

#include <cstring>
#include <set>

#include "protocol/kept_names.h"
#include "protocol/token_reader.h"
#include "publisher/file_tree.h"
#include "publisher/operand_paths.h"

namespace publisher {

namespace {

using layout::kMark;
using layout::kOlder;
using layout::kPrevious;

// The mark file's contents, written by newRelease, are the mark line and a line break.
std::string markText() { return std::string(layout::kMarkLine) + "\n"; }

// "/srv/site" gives parent "/srv" and base "site", "/site" gives "/" and "site", and "site" gives
// "." and "site". A path ending in '/' gives an empty base, which examine refuses.
void split(const std::string& path, std::string& parent, std::string& base) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    parent = ".";
    base = path;
  } else {
    parent = slash == 0 ? "/" : path.substr(0, slash);
    base = path.substr(slash + 1);
  }
}

// Up to a few names of a folder, folders with a '/', for a message.
std::string someNames(const std::string& folder) {
  std::vector<std::string> names;
  std::string error;
  // The phrase fills the "(it holds ...)" slot of examine's refusal message.
  if (!sys::listFolder(folder, names, error)) return "what cannot be read";
  std::string text;
  std::size_t shown = 0;
  for (const std::string& name : names) {
    // With eight names, five are shown and then ", and 3 more" is added.
    if (shown == 5) {
      text += ", and " + std::to_string(names.size() - shown) + " more";
      break;
    }
    sys::FileInfo info;
    sys::inspect(folder + "/" + name, info, false, error);
    text += (shown > 0 ? ", " : "") + name + (info.type == sys::FileInfo::Folder ? "/" : "");
    ++shown;
  }
  return text;
}

// The link target is relative to the parent, where the link sits. Base "site" and id "x" give
// ".site.releases/x". An empty id gives the prefix that examine strips from a link's target.
std::string linkTarget(const std::string& base, const std::string& id) {
  return layout::beside(base, layout::kReleases) + "/" + id;
}

}  // namespace

namespace {

// Rejects names that would leave the releases folder and the names of its bookkeeping entries.
bool isReleaseId(const std::string& id) {
  return !id.empty() && id != "." && id != ".." && id.find('/') == std::string::npos &&
         id != kPrevious && id != kOlder && id != kMark;
}

}  // namespace

// shown_ keeps the given spelling for messages, with trailing slashes trimmed ("out//" becomes
// "out", "/" stays). output_ is the path used for disk work.
ReleaseStore::ReleaseStore(const std::string& output)
    : shown_(output), output_(madeAbsolute(output)) {
  while (shown_.size() > 1 && shown_.back() == '/') shown_.pop_back();
  split(output_, parent_, base_);
}

// Checks `previous` before `older`. It returns the first one whose target is a valid id, is not
// the served release, and is an existing folder. It returns an empty string when neither
// qualifies.
std::string ReleaseStore::keptId(const std::string& servedId) {
  for (const char* name : {kPrevious, kOlder}) {
    std::string id;
    if (!sys::readSymbolicLink(releasesPath() + "/" + name, id) || !isReleaseId(id) ||
        id == servedId) {
      continue;
    }
    sys::FileInfo kept;
    std::string error;
    if (sys::inspect(releasesPath() + "/" + id, kept, false, error) &&
        kept.type == sys::FileInfo::Folder) {
      return id;
    }
  }
  return std::string();
}

// Runs under the lock, so anything bearing this process's or another's temporary stems was left by
// a killed run. Entries that cannot be inspected or listed are skipped and wait for a later run.
void ReleaseStore::recover() {
  std::vector<std::string> names;
  std::string error;
  if (!sys::listFolder(parent_, names, error)) return;
  const std::string linkStem = layout::beside(base_, layout::kLink);
  const std::string madeStem = layout::beside(base_, layout::kNewReleases);
  for (const std::string& name : names) {
    const std::string path = parent_ + "/" + name;
    // A name matches a stem when the stem is its prefix.
    const bool link = name.compare(0, linkStem.size(), linkStem) == 0;
    const bool made = name.compare(0, madeStem.size(), madeStem) == 0;
    if (!link && !made) continue;
    sys::FileInfo info;
    if (!sys::inspect(path, info, false, error)) continue;
    std::vector<std::string> inside;
    if (info.type == sys::FileInfo::Folder && !sys::listFolder(path, inside, error)) continue;
    if (made) {
      // A releases folder killed before its rename: the mark and nothing else.
      if (info.type == sys::FileInfo::Folder &&
          (inside.empty() || (inside.size() == 1 && inside[0] == kMark))) {
        sys::removeTree(path, error);
      }
      continue;
    }
    // A temporary link killed before its rename. The output still has its old target, so the link
    // only has to go.
    if (info.type == sys::FileInfo::Link) {
      sys::removeFile(path, error);
      continue;
    }
    if (info.type != sys::FileInfo::Folder) continue;
    // An empty folder under the link stem holds nothing, so it is removed.
    if (inside.empty()) {
      bool notEmpty = false;
      sys::removeEmptyFolder(path, notEmpty, error);
      continue;
    }
    // The old site a takeover exchanged out of the output, killed before it was kept: it goes
    // where `previous` already names it, or under a name of its own.
    std::vector<std::string> stray;
    sys::FileInfo mark;
    // The leftover is taken over only if it looks published and the releases folder carries the
    // mark.
    if (isPublishedFolder(path, stray) &&
        sys::inspect(releasesPath() + "/" + kMark, mark, false, error) &&
        mark.type == sys::FileInfo::File) {
      std::string id;
      sys::FileInfo there;
      // switchTo points `previous` at "before-" and the id before the exchange. That id is reused
      // only when its folder is still missing, which is the case the reservation was made for.
      // Otherwise a new id is built from the process id and `previous` is pointed at it, and if
      // that fails the folder stays where it is.
      if (!sys::readSymbolicLink(releasesPath() + "/" + kPrevious, id) || !isReleaseId(id) ||
          id.compare(0, std::strlen(layout::kBefore), layout::kBefore) != 0 ||
          !sys::inspect(releasesPath() + "/" + id, there, false, error) ||
          there.type != sys::FileInfo::Missing) {
        id = std::string(layout::kBefore) + layout::kRecovered + std::to_string(sys::processId());
        if (!keepForRollback(id, error)) continue;
      }
      sys::renamePath(path, releasesPath() + "/" + id, error);
      continue;
    }
    // Anything else is left untouched and is only reported.
    warnings_.push_back("'" + path +
                        "' is left from a killed run and holds files that no publish wrote; it "
                        "was kept");
  }
}

bool ReleaseStore::isPublishedFolder(const std::string& folder, std::vector<std::string>& stray) {
  FileTree files;
  if (!readFileTree(folder, files, &stray) || !stray.empty()) return false;
  std::string directory;
  std::string error;
  sys::FileInfo info;
  if (!sys::inspect(folder + "/versioncheck.php", info, false, error) ||
      info.type != sys::FileInfo::File ||
      !sys::readWholeFile(folder + "/directory.php", directory, error)) {
    return false;
  }
  const std::vector<std::string> tokens = directoryTokens(directory);
  const std::set<std::string> listed(tokens.begin(), tokens.end());
  for (const auto& [file, fileInfo] : files) {
    if (file != protocol::kDirectoryName && file != protocol::kVersionAnswerName &&
        listed.count(file) == 0) {
      stray.push_back(file);
    }
  }
  return stray.empty();
}

bool ReleaseStore::examine(bool makeParents, std::string& problem) {
  // Resets the state first, so a refusal leaves nothing from an earlier examine.
  state_ = State::Missing;
  current_.clear();
  previous_.clear();
  // An output such as "/srv/." or "/srv/.." gives these bases.
  if (base_.empty() || base_ == "." || base_ == "..") {
    problem = "'" + shown_ + "' does not name a folder to publish into";
    return false;
  }
  std::string error;
  sys::FileInfo info;
  if (!sys::inspect(output_, info, false, error)) {
    problem = error;
    return false;
  }
  sys::FileInfo releases;
  if (!sys::inspect(releasesPath(), releases, false, error)) {
    problem = error;
    return false;
  }
  sys::FileInfo mark;
  const bool marked = releases.type == sys::FileInfo::Folder &&
                      sys::inspect(releasesPath() + "/" + kMark, mark, false, error) &&
                      mark.type == sys::FileInfo::File;
  // An empty folder of that name is what a kill before the mark was written left; it holds
  // nothing to lose.
  std::vector<std::string> inside;
  const bool empty = releases.type == sys::FileInfo::Folder &&
                     sys::listFolder(releasesPath(), inside, error) && inside.empty();
  // A releases folder that is neither marked nor empty might belong to someone else, so it is
  // never adopted.
  if (releases.type != sys::FileInfo::Missing && !marked && !empty) {
    problem = "'" + releasesPath() + "' is in the way: zelmora-publisher did not make it; refused";
    return false;
  }
  // Every switch is a rename beside the output, and the releases are hard links of each other.
  sys::FileInfo above;
  if (!sys::inspect(parent_, above, true, error)) {
    problem = error;
    return false;
  }
  // Renames fail across file systems. Both the output and the releases folder must share the
  // parent's device.
  for (const sys::FileInfo* beside : {&info, &releases}) {
    if (beside->type == sys::FileInfo::Folder && above.type == sys::FileInfo::Folder &&
        beside->device != above.device) {
      problem = "'" + (beside == &info ? shown_ : releasesPath()) +
                "' is on another file system than the folder '" + parent_ +
                "' that holds it, where the releases live; a publish switches by renaming "
                "there: give a folder on the same file system (mount the file system on '" +
                parent_ + "' instead); refused, nothing was changed";
      return false;
    }
  }
  switch (info.type) {
    case sys::FileInfo::Missing: {
      // With --parents, lock has already made the parent before this runs.
      if (above.type != sys::FileInfo::Folder && !makeParents) {
        problem = "the folder '" + parent_ +
                  "' that would hold the output does not exist; give --parents to make it";
        return false;
      }
      return true;
    }
    case sys::FileInfo::Link: {
      std::string target;
      // If the link cannot be read, the target stays empty, matches no prefix, and is refused.
      sys::readSymbolicLink(output_, target);
      const std::string prefix = linkTarget(base_, "");
      // For base "site", target ".site.releases/500-42" gives id "500-42". An absolute target does
      // not match the prefix and is refused.
      const std::string id = target.compare(0, prefix.size(), prefix) == 0
                                 ? target.substr(prefix.size())
                                 : std::string();
      if (!marked || !isReleaseId(id)) {
        problem = "'" + shown_ + "' is a symbolic link to '" + target +
                  "', not one that zelmora-publisher made; refused, nothing was changed";
        return false;
      }
      state_ = State::Ours;
      sys::FileInfo served;
      // A link whose release is gone serves nothing: there is nothing to keep.
      if (!sys::inspect(releasesPath() + "/" + id, served, false, error)) {
        problem = error;
        return false;
      }
      // State is Ours but current_ stays empty, so switchTo keeps no previous and rollback
      // refuses.
      if (served.type != sys::FileInfo::Folder) return true;
      current_ = releasesPath() + "/" + id;
      const std::string kept = keptId(id);
      if (!kept.empty()) previous_ = releasesPath() + "/" + kept;
      return true;
    }
    case sys::FileInfo::Folder: {
      std::vector<std::string> names;
      if (!sys::listFolder(output_, names, error)) {
        problem = error;
        return false;
      }
      if (names.empty()) {
        state_ = State::EmptyFolder;
        return true;
      }
      std::vector<std::string> stray;
      // A plain folder is taken over only if a publish could have made it. current_ is then the
      // output itself.
      if (!isPublishedFolder(output_, stray)) {
        problem = "'" + shown_ + "' is not a folder that a publish made (it holds " +
                  someNames(output_) + "); refused, nothing was changed";
        return false;
      }
      state_ = State::OldFolder;
      current_ = output_;
      return true;
    }
    default:
      problem = "the output '" + shown_ + "' exists and is not a folder";
      return false;
  }
}

bool ReleaseStore::lock(bool makeParents, std::string& problem) {
  if (makeParents) {
    std::string error;
    // For parent "/a/b/c", the prefixes made are "/a", "/a/b" and then "/a/b/c" once find returns
    // npos.
    for (std::size_t slash = parent_.find('/', 1);; slash = parent_.find('/', slash + 1)) {
      const std::string folder = parent_.substr(0, slash);
      if (!folder.empty() && !sys::makeFolder(folder, error)) {
        problem = error;
        return false;
      }
      if (slash == std::string::npos) break;
    }
  }
  bool busy = false;
  std::string error;
  if (!lock_.acquire(lockPath(), busy, error)) {
    // busy tells another holder of the lock apart from a failure to take it.
    problem = busy ? "another publish, sync or rollback into '" + shown_ + "' is running" : error;
    return false;
  }
  // Every run that changes the output holds the lock: what is left now, a kill left.
  recover();
  // recover runs before examine so that leftovers are cleared before the output is judged.
  return examine(makeParents, problem);
}

// Keeps the mark, both links, and the current_ and previous_ release folders. Everything else in
// the releases folder is deleted, including a release that `older` names when it is neither of
// those. Removal errors are ignored.
void ReleaseStore::prune() {
  std::vector<std::string> names;
  std::string error;
  if (!sys::listFolder(releasesPath(), names, error)) return;
  for (const std::string& name : names) {
    const std::string path = releasesPath() + "/" + name;
    if (name == kMark || name == kPrevious || name == kOlder || path == current_ ||
        path == previous_) {
      continue;
    }
    sys::removeTree(path, error);
  }
}

bool ReleaseStore::newRelease(std::string& path, std::string& problem) {
  const std::string markPath = releasesPath() + "/" + kMark;
  sys::FileInfo releases;
  if (!sys::inspect(releasesPath(), releases, false, problem)) return false;
  if (releases.type == sys::FileInfo::Missing) {
    // Made beside, marked, then renamed: no kill leaves a releases folder without its mark.
    const std::string made = parent_ + "/" + layout::beside(base_, layout::kNewReleases) +
                             std::to_string(sys::processId());
    std::string error;
    // A folder of this same process id can only be a stale one, so it is cleared before making a
    // new one.
    sys::removeTree(made, error);
    if (!sys::makeFolder(made, problem) ||
        !sys::writeNewFile(made + "/" + kMark, markText(), problem)) {
      return false;
    }
    sys::killPoint("releases-made");
    if (!sys::renamePath(made, releasesPath(), problem)) return false;
  }
  sys::FileInfo mark;
  // examine accepts an empty releases folder, so its mark may still have to be written here.
  if (sys::inspect(markPath, mark, false, problem) && mark.type == sys::FileInfo::Missing &&
      !sys::writeNewFile(markPath, markText(), problem)) {
    return false;
  }
  // The id is the time and the process id, for example "500-42". If that is taken, the attempts go
  // on as "500-42.1", "500-42.2" and so on. The loop ends only through a return.
  const std::string stem = std::to_string(sys::now()) + "-" + std::to_string(sys::processId());
  for (int attempt = 0;; ++attempt) {
    path = releasesPath() + "/" + stem + (attempt > 0 ? "." + std::to_string(attempt) : "");
    sys::FileInfo info;
    if (!sys::inspect(path, info, false, problem)) return false;
    if (info.type == sys::FileInfo::Missing) return sys::makeFolder(path, problem);
  }
}

// For "/srv/site" this gives "/srv/.site.link-42", which matches recover's link stem. For a link
// inside the releases folder, the temporary name lands there too.
std::string ReleaseStore::temporaryName(const std::string& at) const {
  const std::size_t slash = at.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : at.substr(0, slash);
  const std::string name = slash == std::string::npos ? at : at.substr(slash + 1);
  return folder + "/" + layout::beside(name, layout::kLink) + std::to_string(sys::processId());
}

// A symbolic link cannot be made over an existing name. It is made under a temporary name and then
// renamed over `at`, replacing it in one step. A stale temporary from a killed run is removed
// first.
bool ReleaseStore::linkInto(const std::string& target, const std::string& at,
                            std::string& problem) {
  const std::string temporary = temporaryName(at);
  std::string error;
  sys::removeFile(temporary, error);
  return sys::makeSymbolicLink(target, temporary, problem) &&
         sys::renamePath(temporary, at, problem);
}

// Suppose release A is served and `previous` names B. Then keepForRollback("A") points `older` at
// B and `previous` at A. `older` is left alone when the kept release is `id` itself.
bool ReleaseStore::keepForRollback(const std::string& id, std::string& problem) {
  const std::string served =
      current_.empty() ? std::string() : current_.substr(current_.rfind('/') + 1);
  const std::string old = keptId(served);
  if (!old.empty() && old != id && !linkInto(old, releasesPath() + "/" + kOlder, problem)) {
    return false;
  }
  return linkInto(id, releasesPath() + "/" + kPrevious, problem);
}

bool ReleaseStore::switchTo(const std::string& release, std::string& warning, std::string& problem,
                            bool replacing) {
  // The release's id is the last part of its path.
  const std::string id = release.substr(release.rfind('/') + 1);
  std::string error;
  switch (state_) {
    case State::Missing:
      if (!linkInto(linkTarget(base_, id), output_, problem)) return false;
      break;
    case State::Ours: {
      // `previous` moves first: a kill between the two renames leaves the old release served,
      // and `older` still names the one to roll back to. A sync's hold release only ever
      // stands between two switches of a killed run; the one before it stays the previous.
      const std::string servedId = current_.substr(current_.rfind('/') + 1);
      const std::size_t holdSize = std::strlen(layout::kHold);
      // A replacing switch, or one away from a "-hold" release, leaves `previous` and previous_ as
      // they are.
      const bool hold =
          replacing || (servedId.size() > holdSize &&
                        servedId.compare(servedId.size() - holdSize, holdSize, layout::kHold) == 0);
      if (!current_.empty() && !hold && !keepForRollback(servedId, problem)) return false;
      sys::killPoint("previous-moved");
      if (!linkInto(linkTarget(base_, id), output_, problem)) return false;
      if (!current_.empty() && !hold) previous_ = current_;
      break;
    }
    case State::OldFolder:
    case State::EmptyFolder: {
      // A plain folder cannot be renamed over; it is exchanged with the link in one step, so
      // no request finds the path missing, and then kept as the previous release. `previous`
      // names it before it is there: a kill after the exchange leaves it beside the output,
      // and the next run's lock puts it there (see recover).
      const std::string kept = layout::kBefore + id;
      // An empty folder holds nothing to roll back to, so `previous` is pointed at it only after
      // it turns out to hold a published site.
      if (state_ == State::OldFolder && !keepForRollback(kept, problem)) return false;
      const std::string temporary = temporaryName(output_);
      sys::removeFile(temporary, error);
      if (!sys::makeSymbolicLink(linkTarget(base_, id), temporary, problem)) return false;
      bool unsupported = false;
      if (!sys::exchangePaths(temporary, output_, unsupported, problem)) {
        if (!unsupported) {
          sys::removeFile(temporary, error);
          return false;
        }
        warning = "the file system cannot exchange two paths in one step: '" + shown_ +
                  "' was missing for a moment while it became a link";
        // Without an exchange, the old folder is moved aside, the link is renamed into place, and
        // the folder is then moved to the temporary name so the code below finds it there. If
        // placing the link fails, the folder is moved back.
        const std::string aside = temporaryName(output_) + layout::kAside;
        if (!sys::renamePath(output_, aside, problem)) return false;
        if (!sys::renamePath(temporary, output_, problem)) {
          sys::renamePath(aside, output_, error);
          return false;
        }
        sys::renamePath(aside, temporary, error);
      }
      sys::killPoint("exchanged");
      // What the old folder holds now: files written into it during the run are kept.
      std::vector<std::string> names;
      std::vector<std::string> stray;
      bool notEmpty = false;
      // The old folder, now at the temporary name, goes one of three ways. If it is empty it is
      // removed. If it is published it becomes a kept release. Otherwise it moves beside the
      // output as "BASE.kept-ID", or stays at the temporary name if that rename fails.
      if (sys::listFolder(temporary, names, error) && names.empty()) {
        sys::removeEmptyFolder(temporary, notEmpty, error);
      } else if (isPublishedFolder(temporary, stray) &&
                 sys::renamePath(temporary, releasesPath() + "/" + kept, error)) {
        // The error from this keep is ignored, because the switch itself is already done.
        if (state_ == State::EmptyFolder) keepForRollback(kept, error);
        previous_ = releasesPath() + "/" + kept;
      } else {
        const std::string aside = output_ + layout::kKept + id;
        if (sys::renamePath(temporary, aside, error)) {
          warning = "files were written into '" + shown_ +
                    "' while it was replaced; they are kept in '" + aside + "'";
        } else {
          warning = "files were written into '" + shown_ +
                    "' while it was replaced; they are kept in '" + temporary + "'";
        }
      }
      break;
    }
  }
  current_ = release;
  state_ = State::Ours;
  // The link's new target on the disk too; the switch is done either way.
  sys::syncFolder(parent_, error);
  return true;
}

// Needs a served release of ours and a kept previous one.
bool ReleaseStore::rollback(std::string& problem) {
  if (state_ != State::Ours || previous_.empty()) {
    problem = "'" + shown_ + "' keeps no previous publish to go back to";
    return false;
  }
  const std::string currentId = current_.substr(current_.rfind('/') + 1);
  const std::string previousId = previous_.substr(previous_.rfind('/') + 1);
  // As in a switch: a kill between the two renames leaves `older` naming the target.
  if (!keepForRollback(currentId, problem)) return false;
  sys::killPoint("previous-moved");
  if (!linkInto(linkTarget(base_, previousId), output_, problem)) return false;
  std::swap(current_, previous_);
  return true;
}

}  // namespace publisher
