// sync: a published folder copied to every origin server, times kept, and switched so that
// no player sees a menu before every origin serves its files.
#pragma once

#include <string>
#include <vector>

namespace publisher {

int runSync(const std::vector<std::string>& words);

}  // namespace publisher
