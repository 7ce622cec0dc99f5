// What every subcommand shares: exit statuses, usage and help, and option reading.
#pragma once

#include <string>
#include <vector>

namespace publisher {

enum ExitStatus {
  kDone = 0,
  kRefused = 1,  // refused, failed, or a problem found
  kBadUsage = 2,
  kHookFailed = 3,  // done, but an edge was not told
};

// Exit statuses as --help lists them.
extern const char* const kExitStatusHelp;

// A subcommand's words after its name, read one at a time.
class CommandLine {
 public:
  CommandLine(std::vector<std::string> words, std::string usage, std::string help);

  // Whether --help was asked for (its text is then printed on standard output).
  bool helpAsked();
  // The next option, or false at the first operand or after "--".
  bool nextOption(std::string& option);
  // The value after the option just read; false when there is none.
  bool value(std::string& text);
  std::vector<std::string> operands() const;
  // Prints the usage on standard error; answers kBadUsage.
  int badUsage(const std::string& why = std::string()) const;

 private:
  std::vector<std::string> words_;
  std::size_t next_ = 0;
  std::string usage_;
  std::string help_;
};

}  // namespace publisher
