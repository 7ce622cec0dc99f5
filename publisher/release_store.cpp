#include "publisher/release_store.h"

#include <set>

#include "publisher/directory_tokens.h"
#include "publisher/file_tree.h"

namespace publisher {

namespace {

constexpr const char* kMarkText =
    "Releases of a folder published by zelmora-publisher; it removes and replaces them.\n";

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
  if (!sys::listFolder(folder, names, error)) return "what cannot be read";
  std::string text;
  std::size_t shown = 0;
  for (const std::string& name : names) {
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

std::string linkTarget(const std::string& base, const std::string& id) {
  return "." + base + ".releases/" + id;
}

}  // namespace

ReleaseStore::ReleaseStore(const std::string& output) : output_(output) {
  while (output_.size() > 1 && output_.back() == '/') output_.pop_back();
  split(output_, parent_, base_);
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
    if (file != "directory.php" && file != "versioncheck.php" && listed.count(file) == 0) {
      stray.push_back(file);
    }
  }
  return stray.empty();
}

bool ReleaseStore::examine(bool makeParents, std::string& problem) {
  state_ = State::Missing;
  current_.clear();
  previous_.clear();
  if (base_.empty() || base_ == "." || base_ == "..") {
    problem = "'" + output_ + "' does not name a folder to publish into";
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
                      sys::inspect(releasesPath() + "/" + kMarkName, mark, false, error) &&
                      mark.type == sys::FileInfo::File;
  if (releases.type != sys::FileInfo::Missing && !marked) {
    problem = "'" + releasesPath() + "' is in the way: zelmora-publisher did not make it; refused";
    return false;
  }
  switch (info.type) {
    case sys::FileInfo::Missing: {
      sys::FileInfo above;
      if (!sys::inspect(parent_, above, true, error)) {
        problem = error;
        return false;
      }
      if (above.type != sys::FileInfo::Folder && !makeParents) {
        problem = "the folder '" + parent_ +
                  "' that would hold the output does not exist; give --parents to make it";
        return false;
      }
      return true;
    }
    case sys::FileInfo::Link: {
      std::string target;
      sys::readSymbolicLink(output_, target);
      const std::string prefix = linkTarget(base_, "");
      const std::string id = target.compare(0, prefix.size(), prefix) == 0
                                 ? target.substr(prefix.size())
                                 : std::string();
      if (!marked || id.empty() || id.find('/') != std::string::npos || id == kPreviousName) {
        problem = "'" + output_ + "' is a symbolic link to '" + target +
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
      if (served.type != sys::FileInfo::Folder) return true;
      current_ = releasesPath() + "/" + id;
      std::string before;
      if (sys::readSymbolicLink(releasesPath() + "/" + kPreviousName, before) &&
          before.find('/') == std::string::npos && before != id) {
        sys::FileInfo kept;
        if (sys::inspect(releasesPath() + "/" + before, kept, false, error) &&
            kept.type == sys::FileInfo::Folder) {
          previous_ = releasesPath() + "/" + before;
        }
      }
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
      if (!isPublishedFolder(output_, stray)) {
        problem = "'" + output_ + "' is not a folder that a publish made (it holds " +
                  someNames(output_) + "); refused, nothing was changed";
        return false;
      }
      state_ = State::OldFolder;
      current_ = output_;
      return true;
    }
    default:
      problem = "the output '" + output_ + "' exists and is not a folder";
      return false;
  }
}

bool ReleaseStore::lock(bool makeParents, std::string& problem) {
  if (makeParents) {
    std::string error;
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
    problem = busy ? "another publish, sync or rollback into '" + output_ + "' is running" : error;
    return false;
  }
  return examine(makeParents, problem);
}

void ReleaseStore::prune() {
  std::vector<std::string> names;
  std::string error;
  if (!sys::listFolder(releasesPath(), names, error)) return;
  for (const std::string& name : names) {
    const std::string path = releasesPath() + "/" + name;
    if (name == kMarkName || name == kPreviousName || path == current_ || path == previous_) {
      continue;
    }
    sys::removeTree(path, error);
  }
}

bool ReleaseStore::newRelease(std::string& path, std::string& problem) {
  if (!sys::makeFolder(releasesPath(), problem)) return false;
  const std::string markPath = releasesPath() + "/" + kMarkName;
  sys::FileInfo mark;
  if (sys::inspect(markPath, mark, false, problem) && mark.type == sys::FileInfo::Missing &&
      !sys::writeNewFile(markPath, kMarkText, problem)) {
    return false;
  }
  const std::string stem = std::to_string(sys::now()) + "-" + std::to_string(sys::processId());
  for (int attempt = 0;; ++attempt) {
    path = releasesPath() + "/" + stem + (attempt > 0 ? "." + std::to_string(attempt) : "");
    sys::FileInfo info;
    if (!sys::inspect(path, info, false, problem)) return false;
    if (info.type == sys::FileInfo::Missing) return sys::makeFolder(path, problem);
  }
}

std::string ReleaseStore::temporaryName(const std::string& at) const {
  const std::size_t slash = at.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : at.substr(0, slash);
  const std::string name = slash == std::string::npos ? at : at.substr(slash + 1);
  return folder + "/." + name + ".link-" + std::to_string(sys::processId());
}

bool ReleaseStore::linkInto(const std::string& target, const std::string& at,
                            std::string& problem) {
  const std::string temporary = temporaryName(at);
  std::string error;
  sys::removeFile(temporary, error);
  return sys::makeSymbolicLink(target, temporary, problem) &&
         sys::renamePath(temporary, at, problem);
}

bool ReleaseStore::switchTo(const std::string& release, std::string& warning,
                            std::string& problem) {
  const std::string id = release.substr(release.rfind('/') + 1);
  const std::string previousLink = releasesPath() + "/" + kPreviousName;
  std::string error;
  switch (state_) {
    case State::Missing:
      if (!linkInto(linkTarget(base_, id), output_, problem)) return false;
      break;
    case State::Ours: {
      // The previous link moves first: a kill between the two leaves a rollback that
      // changes nothing, never one to a release that is gone.
      if (!current_.empty() &&
          !linkInto(current_.substr(current_.rfind('/') + 1), previousLink, problem)) {
        return false;
      }
      if (!linkInto(linkTarget(base_, id), output_, problem)) return false;
      if (!current_.empty()) previous_ = current_;
      break;
    }
    case State::OldFolder:
    case State::EmptyFolder: {
      // A plain folder cannot be renamed over; it is exchanged with the link in one step, so
      // no request finds the path missing, and then kept as the previous release.
      const std::string temporary = temporaryName(output_);
      sys::removeTree(temporary, error);
      if (!sys::makeSymbolicLink(linkTarget(base_, id), temporary, problem)) return false;
      bool unsupported = false;
      if (!sys::exchangePaths(temporary, output_, unsupported, problem)) {
        if (!unsupported) {
          sys::removeFile(temporary, error);
          return false;
        }
        warning = "the file system cannot exchange two paths in one step: '" + output_ +
                  "' was missing for a moment while it became a link";
        const std::string aside = temporaryName(output_) + ".old";
        if (!sys::renamePath(output_, aside, problem)) return false;
        if (!sys::renamePath(temporary, output_, problem)) {
          sys::renamePath(aside, output_, error);
          return false;
        }
        sys::renamePath(aside, temporary, error);
      }
      if (state_ == State::EmptyFolder) {
        sys::removeTree(temporary, error);
        break;
      }
      const std::string kept = releasesPath() + "/before-" + id;
      if (sys::renamePath(temporary, kept, error)) {
        previous_ = kept;
        linkInto(kept.substr(kept.rfind('/') + 1), previousLink, error);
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

bool ReleaseStore::rollback(std::string& problem) {
  if (state_ != State::Ours || previous_.empty()) {
    problem = "'" + output_ + "' keeps no previous publish to go back to";
    return false;
  }
  const std::string currentId = current_.substr(current_.rfind('/') + 1);
  const std::string previousId = previous_.substr(previous_.rfind('/') + 1);
  if (!linkInto(currentId, releasesPath() + "/" + kPreviousName, problem) ||
      !linkInto(linkTarget(base_, previousId), output_, problem)) {
    return false;
  }
  std::swap(current_, previous_);
  return true;
}

}  // namespace publisher
