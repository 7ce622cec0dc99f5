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
  // The next option, GNU style: options may follow operands, "--" ends them, and
  // "--option=value" gives the value in the same word. False when none is left.
  bool nextOption(std::string& option);
  // The value of the option just read ("--option=value", or the next word); false when there
  // is none.
  bool value(std::string& text);
  // The operands, once nextOption has answered false.
  std::vector<std::string> operands() const;
  // Prints why (the operands given when empty) and the usage on standard error; answers
  // kBadUsage.
  int badUsage(const std::string& why = std::string()) const;

 private:
  std::vector<std::string> words_;
  std::size_t next_ = 0;
  std::vector<std::string> operands_;
  bool endOfOptions_ = false;
  std::string option_;
  std::string inlineValue_;
  bool hasInlineValue_ = false;
  std::string strayValue_;  // an option that takes no value, given one
  std::string usage_;
  std::string help_;
};

}  // namespace publisher
