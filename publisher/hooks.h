// Hooks: commands that tell caching edges what a run changed.
#pragma once

#include <string>
#include <vector>

namespace publisher {

// The URL path the launcher asks for a published file by: spaces as %20, the rest as it is.
std::string launcherPath(const std::string& name);

// Runs `hook` through the shell with the URL paths of `changed` as further arguments. A
// failure is reported on standard error under `me`, with what to run again.
bool tellOfFiles(const std::string& hook, const std::vector<std::string>& changed,
                 const std::string& me);
// The same with the paths of the two token answers.
bool tellOfMenu(const std::string& hook, const std::string& me);

// Tells every hook of `changed`, when there is anything, and then every hook that did not
// fail of the menu: no edge hears of the menu before every edge heard of the files. False
// when any hook failed.
bool tellHooks(const std::vector<std::string>& hooks, const std::vector<std::string>& changed,
               const std::string& me);

}  // namespace publisher
