#include "publisher/shell_words.h"

namespace publisher {

std::string shellQuoted(const std::string& word) {
  if (!word.empty() && word.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                              "0123456789/._%+=:,@-") == std::string::npos) {
    return word;
  }
  std::string quoted = "'";
  for (const char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

std::vector<std::string> splitWords(const std::string& command) {
  std::vector<std::string> words;
  std::size_t start = command.find_first_not_of(" \t");
  while (start != std::string::npos) {
    const std::size_t end = command.find_first_of(" \t", start);
    words.push_back(command.substr(start, end == std::string::npos ? end : end - start));
    start = end == std::string::npos ? end : command.find_first_not_of(" \t", end);
  }
  return words;
}

}  // namespace publisher
