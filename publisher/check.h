// check: a deployment as the launcher sees it, through every hop.
#pragma once

#include <string>
#include <vector>

namespace publisher {

int runCheck(const std::vector<std::string>& words);

}  // namespace publisher
