// rollback: serves the publish before the current one again, as it was.
#pragma once

#include <string>
#include <vector>

namespace publisher {

int runRollback(const std::vector<std::string>& words);

}  // namespace publisher
