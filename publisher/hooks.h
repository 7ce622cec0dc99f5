// Hooks: commands that tell caching edges what a run changed.
#pragma once

#include <string>
#include <vector>

namespace publisher {

// The URL path the launcher asks for a published file by: spaces as %20, the rest as it is.
std::string launcherPath(const std::string& name);

// Runs every hook through the shell with the paths of `changed` as further arguments, when
// there are any, and then every hook that did not fail with the two token answers: no edge
// hears of the menu before every edge heard of the files. A failure is reported on standard
// error under `me` with what to run again; false when any hook failed.
bool tellHooks(const std::vector<std::string>& hooks, const std::vector<std::string>& changed,
               const std::string& me);

}  // namespace publisher
