// Words for a shell command line.
#pragma once

#include <string>
#include <vector>

namespace publisher {

// `word` as one word that a POSIX shell reads back unchanged.
std::string shellQuoted(const std::string& word);

// A command as given in an option (ssh -i "my key" -p 2222), split into words as a POSIX shell
// would: at blanks, with '...', "..." and backslashes quoting. False, with why, for an
// unclosed quote or a character only a shell acts on (a pipe, a redirection, a variable).
bool splitWords(const std::string& command, std::vector<std::string>& words, std::string& problem);

}  // namespace publisher
