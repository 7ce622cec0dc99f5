// renew: the served publish signed again, with a higher serial and a new time of validity.
#pragma once

#include <string>
#include <vector>

namespace publisher {

int runRenew(const std::vector<std::string>& words);

}  // namespace publisher
