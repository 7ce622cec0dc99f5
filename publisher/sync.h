#pragma once

#include <string>
#include <vector>

namespace publisher {

int runSync(const std::vector<std::string>& words);

}  // namespace publisher
