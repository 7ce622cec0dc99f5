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
  if (next_ >= words_.size()) return false;
  const std::string& word = words_[next_];
  if (word == "--") {
    ++next_;
    return false;
  }
  if (word.size() < 2 || word[0] != '-') return false;
  option = word;
  ++next_;
  return true;
}

bool CommandLine::value(std::string& text) {
  if (next_ >= words_.size()) return false;
  text = words_[next_++];
  return true;
}

std::vector<std::string> CommandLine::operands() const {
  return std::vector<std::string>(words_.begin() + static_cast<std::ptrdiff_t>(next_),
                                  words_.end());
}

int CommandLine::badUsage(const std::string& why) const {
  if (!why.empty()) std::fprintf(messages(), "zelmora-publisher: %s\n", why.c_str());
  std::fprintf(messages(), "usage: %s\n(--help tells more)\n", usage_.c_str());
  return kBadUsage;
}

}  // namespace publisher
