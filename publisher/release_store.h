// The served folder and the releases kept beside it. For an output folder PARENT/BASE:
//
//   PARENT/BASE                          a symbolic link to .BASE.releases/ID: what is served
//   PARENT/.BASE.releases/ID/            one whole publish each, never changed once served
//   PARENT/.BASE.releases/previous       a link to the ID served before, for a rollback
//   PARENT/.BASE.releases/older          what `previous` named before a switch moved it: the
//                                        rollback target when a kill left `previous` naming
//                                        the served release
//   PARENT/.BASE.releases/made-by-zelmora-publisher    the mark of a folder that is ours
//   PARENT/.BASE.publish-lock            held by every run that changes any of it
//
// A switch renames a new link over the old one, so every request sees one whole publish,
// and a kill at any moment leaves one served, with the one served before it kept for a
// rollback. The releases folder comes into being with its mark in one rename. The remote
// steps of `sync` (origin_steps.sh) keep the same layout, by the names of release_layout.h.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "publisher/release_layout.h"
#include "publisher/system/system.h"

namespace publisher {

class ReleaseStore {
 public:
  enum class State {
    Missing,      // nothing at the output path
    Ours,         // a link into our releases
    OldFolder,    // a plain folder that an earlier publish wrote, to be taken over
    EmptyFolder,  // a plain empty folder, to be replaced
  };

  explicit ReleaseStore(const std::string& output);

  // The output as given, for messages; every step uses it made absolute.
  const std::string& output() const { return shown_; }
  std::string releasesPath() const {
    return parent_ + "/" + layout::beside(base_, layout::kReleases);
  }
  std::string lockPath() const { return parent_ + "/" + layout::beside(base_, layout::kLock); }

  // Whether the output may be replaced; false with `problem` naming the folder and what it
  // holds when it is not a publish's. With `makeParents`, a missing parent is no problem.
  bool examine(bool makeParents, std::string& problem);
  // Makes a missing parent (when allowed) and takes the lock; puts right what a killed run
  // left (see recover); then examines again.
  bool lock(bool makeParents, std::string& problem);
  // What lock found and kept, for the user (a killed run's folder holding unknown files).
  const std::vector<std::string>& warnings() const { return warnings_; }

  State state() const { return state_; }
  // The folder served now and the one served before it; empty when there is none.
  const std::string& current() const { return current_; }
  const std::string& previous() const { return previous_; }

  // Removes every release neither served nor kept for a rollback, and what a killed run left.
  void prune();
  // Makes an empty folder for a new release.
  bool newRelease(std::string& path, std::string& problem);
  // Serves `release` (made by newRelease) from now on, keeping what was served for a
  // rollback. `warning` says when the file system made the switch in two steps, or when files
  // written into an empty output meanwhile were kept aside. A `replacing` switch (the same
  // publish signed again) keeps the rollback target as it was instead.
  bool switchTo(const std::string& release, std::string& warning, std::string& problem,
                bool replacing = false);
  // Serves the previous release again, keeping the current one as the previous.
  bool rollback(std::string& problem);

 private:
  // A hidden name beside `at` for what is renamed over it.
  std::string temporaryName(const std::string& at) const;
  // Points a link at `at` to `target` by renaming a new link over it.
  bool linkInto(const std::string& target, const std::string& at, std::string& problem);
  bool isPublishedFolder(const std::string& folder, std::vector<std::string>& stray);
  // Keeps `id` for a rollback: `older` first takes what `previous` named.
  bool keepForRollback(const std::string& id, std::string& problem);
  // The release `previous` (or, when that names the served one, `older`) names; "" if none.
  std::string keptId(const std::string& servedId);
  // A killed run's leftovers beside the output: half-made releases folders, temporary links,
  // and an old site exchanged out of the output but not yet kept.
  void recover();

  std::string shown_;
  std::string output_;
  std::string parent_;
  std::string base_;
  State state_ = State::Missing;
  std::string current_;
  std::string previous_;
  sys::FileLock lock_;
  std::vector<std::string> warnings_;
};

}  // namespace publisher
