// HTTP test cases as data, one file a case: what a server replies and what the launcher's
// console must say of it. A file holds sections, each opened by a line "%% NAME [OPTIONS]":
//
//   %% what               one line that names the case
//   %% reply [OPTIONS]    one exchange's reply. Each line ends in CR LF; with `nonewline` the
//                         last does not. `end=reset` resets the connection after the reply.
//   %% console [runner]   the console's lines, each ending in LF; `runner`: under a runner
//                         (wine) these instead
//   %% may-keep-part      a beginning of the new copy may wait for a later run
//
// Lines before the first section are comments. In replies and consoles, `\r`, `\n`, `\t`,
// `\0`, `\\` and `\xHH` stand for their bytes, `%repeat[N x TEXT]%` for TEXT N times and
// `%garbage[N]%` for N bytes of every value from a fixed seed (`%garbage[N no-cr]%`: never a
// CR). In a reply, a line "%lines[N]% TEXT" stands for N lines of TEXT, where `{i}` counts
// from 0.
#pragma once

#include <string>
#include <vector>

#include "tests/support/scripted_server.h"

namespace test_support {

struct ReplyCase {
  std::string file;
  std::string what;
  std::vector<Exchange> replies;
  std::string console;
  std::string runnerConsole;  // empty: as `console`
  bool mayKeepPart = false;
};

// The case in `path`; false with `error` set when the file cannot be read or holds a section
// or a macro that is not known.
bool readReplyCase(const std::string& path, ReplyCase& result, std::string& error);
// The cases of the files named "NNNN.txt" in `folder`, in the order of their names.
std::vector<std::string> replyCaseFiles(const std::string& folder);

}  // namespace test_support
