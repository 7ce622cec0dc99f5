/*
 * Reads a subcommand's words GNU style and prints its help and usage errors. A caller loops on
 * nextOption, calls value for an option that takes one, and then reads operands. An inline value
 * the caller never asks for is recorded as stray, and badUsage reports it ahead of any reason
 * given.
 */
#include "publisher/command_line.h"

#include <cstdio>
#include <utility>

#include "publisher/output.h"

namespace publisher {

const char* const kExitStatusHelp =
    "Exit status:\n"
    "  0  done\n"
    "  1  refused, failed or a problem found (the reasons are on standard error)\n"
    "  2  bad usage\n"
    "  3  done, but a hook failed: some edge was not told (publish, sync and rollback)\n";

CommandLine::CommandLine(std::vector<std::string> words, std::string usage, std::string help)
    : words_(std::move(words)), usage_(std::move(usage)), help_(std::move(help)) {}

bool CommandLine::helpAsked() {
  for (const std::string& word : words_) {
    // Words after "--" are operands, so "-- --help" does not print help.
    if (word == "--") break;
    if (word == "--help" || word == "-h") {
      std::fprintf(reports(), "usage: %s\n\n%s\n%s", usage_.c_str(), help_.c_str(),
                   kExitStatusHelp);
      return true;
    }
  }
  return false;
}

bool CommandLine::nextOption(std::string& option) {
  // The previous option came with "=value", but the caller asked for the next option instead of
  // calling value. The option is recorded as stray and handed back as one word, "--flag=value".
  if (hasInlineValue_) {
    // "--flag=value" for an option that takes none.
    strayValue_ = option_;
    hasInlineValue_ = false;
    option = option_ + "=" + inlineValue_;
    return true;
  }
  // GNU style: options and operands in any order, until "--".
  while (next_ < words_.size()) {
    const std::string& word = words_[next_++];
    if (endOfOptions_) {
      operands_.push_back(word);
    } else if (word == "--") {
      endOfOptions_ = true;
    } else if (word.size() >= 2 && word[0] == '-') {
      const std::size_t equals = word.find('=');
      if (word.compare(0, 2, "--") == 0 && equals != std::string::npos) {
        option_ = word.substr(0, equals);
        inlineValue_ = word.substr(equals + 1);
        hasInlineValue_ = true;
      } else {
        option_ = word;
      }
      option = option_;
      return true;
    } else {
      operands_.push_back(word);
    }
  }
  return false;
}

bool CommandLine::value(std::string& text) {
  if (hasInlineValue_) {
    text = inlineValue_;
    hasInlineValue_ = false;
    return true;
  }
  // The next word is taken whatever it looks like, so "--out -x" gives the value "-x".
  if (next_ >= words_.size()) return false;
  text = words_[next_++];
  return true;
}

std::vector<std::string> CommandLine::operands() const {
  std::vector<std::string> all = operands_;
  // Words not yet read are included, so operands called early still lists them.
  all.insert(all.end(), words_.begin() + static_cast<std::ptrdiff_t>(next_), words_.end());
  return all;
}

int CommandLine::badUsage(const std::string& why) const {
  std::string said = why;
  if (!strayValue_.empty()) {
    said = strayValue_ + " takes no value";
  } else if (said.empty()) {
    const std::vector<std::string> given = operands();
    said = std::to_string(given.size()) + " operand(s) given";
    for (const std::string& operand : given) said += " '" + operand + "'";
    said += "; the usage line below says which it takes";
  }
  std::fprintf(messages(), "zelmora-publisher: %s\n", said.c_str());
  // The help hint uses the usage up to its second space, e.g. "tool publish [options]" gives "tool
  // publish". With fewer than two spaces the whole usage line is used.
  std::fprintf(messages(), "usage: %s\n('%s --help' tells more)\n", usage_.c_str(),
               usage_.substr(0, usage_.find(' ', usage_.find(' ') + 1)).c_str());
  return kBadUsage;
}

}  // namespace publisher
