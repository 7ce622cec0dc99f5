// Words for a shell command line.
#pragma once

#include <string>
#include <vector>

namespace publisher {

// `word` as one word that a POSIX shell reads back unchanged.
std::string shellQuoted(const std::string& word);

// A command as given in an option ("ssh -p 2222"), split at blanks.
std::vector<std::string> splitWords(const std::string& command);

}  // namespace publisher
