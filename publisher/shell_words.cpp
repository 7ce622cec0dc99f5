/*
 * Quotes words for a shell, and splits a command into words as a shell would without running one.
 * splitWords walks the command one character at a time. Blanks end a word, and single quotes,
 * double quotes and backslashes add characters to the word being built. Characters that only a
 * shell would act on are refused.
 */
#include "publisher/shell_words.h"

namespace publisher {

std::string shellQuoted(const std::string& word) {
  // An empty word is never returned bare; it becomes ''.
  if (!word.empty() && word.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                              "0123456789/._%+=:,@-") == std::string::npos) {
    return word;
  }
  std::string quoted = "'";
  // Each ' becomes '\'' (close the quote, an escaped quote, reopen), so it's becomes 'it'\''s'.
  for (const char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

bool splitWords(const std::string& command, std::vector<std::string>& words, std::string& problem) {
  words.clear();
  std::string word;
  bool inWord = false;
  for (std::size_t i = 0; i < command.size(); ++i) {
    const char c = command[i];
    if (c == ' ' || c == '\t' || c == '\n') {
      // inWord, not word.empty(), decides, so a quoted empty string such as '' still yields an
      // empty word.
      if (inWord) words.push_back(word);
      word.clear();
      inWord = false;
      continue;
    }
    inWord = true;
    if (c == '\'') {
      const std::size_t end = command.find('\'', i + 1);
      if (end == std::string::npos) {
        problem = "'" + command + "' has a ' without its closing '";
        return false;
      }
      // Text between single quotes is copied as is; a backslash there is literal.
      word += command.substr(i + 1, end - i - 1);
      i = end;
    } else if (c == '"') {
      // Inside double quotes a backslash keeps its meaning only before these.
      for (++i;; ++i) {
        if (i >= command.size()) {
          problem = "'" + command + "' has a \" without its closing \"";
          return false;
        }
        if (command[i] == '"') break;
        // So "a\"b" gives a"b, while "a\qb" keeps the backslash and gives a\qb.
        if (command[i] == '\\' && i + 1 < command.size() &&
            std::string("$`\"\\\n").find(command[i + 1]) != std::string::npos) {
          ++i;
        }
        word += command[i];
      }
    } else if (c == '\\') {
      if (i + 1 == command.size()) {
        problem = "'" + command + "' ends in a lone backslash";
        return false;
      }
      // Outside quotes a backslash takes the next character literally, blanks and metacharacters
      // included.
      word += command[++i];
    } else if (std::string("|&;<>()$`*?[#~").find(c) != std::string::npos) {
      // The command is run without a shell: these would not do what a shell does with them.
      problem = "'" + command + "' holds '" + std::string(1, c) +
                "', which only a shell understands; quote it, or put the command in a script";
      return false;
    } else {
      word += c;
    }
  }
  if (inWord) words.push_back(word);
  if (words.empty()) {
    problem = "the command is empty";
    return false;
  }
  return true;
}

}  // namespace publisher
