// The '#'-enclosed tokens of a token answer, read as the launcher reads them.
#pragma once

#include <string>
#include <vector>

namespace publisher {

// Every token from the first '#' of `answer` on, in linear time; the text ends at a NUL, as
// it does for the launcher.
std::vector<std::string> directoryTokens(const std::string& answer);

}  // namespace publisher
