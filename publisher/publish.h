// publish: the listed games' files and the two token answers, served as one new release.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace publisher {

struct PublishSettings {
  std::string games;
  std::string list;
  std::string output;
  std::vector<std::string> hooks;
  bool makeParents = false;
  // The version in versioncheck.php: launchers of a lower version say they are outdated.
  unsigned long launcherVersion = 0;
  // Steps run on the new release once the games and token answers are in it, before it is
  // served: each may write more files into it; a false answer (with `problem`) refuses the
  // publish and leaves the served folder as it was.
  std::vector<std::function<bool(const std::string& release, std::string& problem)>> afterStaging;
  // Called with a listed file's name after the first block of its copy (tests change it there).
  std::function<void(const std::string& name)> duringCopy;
};

// Puts every folder under `folder` on the disk, its own entries last: a crash after a switch
// must find the release whole.
bool syncFolders(const std::string& folder, std::string& problem);

// Publishes; an exit status of command_line.h.
int publish(const PublishSettings& settings);

// The subcommand: reads its words into settings, then publishes.
int runPublish(const std::vector<std::string>& words);

}  // namespace publisher
