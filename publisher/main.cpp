// zelmora-publisher: the publisher's tool for the zelmora launcher's server.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "publisher/check.h"
#include "publisher/command_line.h"
#include "publisher/output.h"
#include "publisher/publish.h"
#include "publisher/renew.h"
#include "publisher/rollback.h"
#include "publisher/signing.h"
#include "publisher/sync.h"
#include "publisher/system/system.h"

namespace {

// A row of the subcommand table: run gets the arguments after the subcommand's name and returns
// the exit status that main returns.
struct Subcommand {
  const char* name;
  int (*run)(const std::vector<std::string>& words);
  const char* summary;
};

// A new subcommand is one more row.
const Subcommand kSubcommands[] = {
    {"publish", publisher::runPublish, "publish games into the folder a web server serves"},
    {"sync", publisher::runSync, "copy a published folder to every origin and switch them"},
    {"rollback", publisher::runRollback, "serve the publish before the current one again"},
    {"renew", publisher::runRenew, "sign the served publish again before it expires"},
    {"check", publisher::runCheck, "check a deployment with the launcher's own requests"},
    {"keygen", publisher::runKeygen, "make the key pair that signs every publish"},
    {"certify", publisher::runCertify, "certify a signing key with the root key"},
};

// Raised with every change a publisher can see.
constexpr const char* kVersion = "1.1.0";

void printUsage(std::FILE* stream) {
  std::fprintf(stream, "usage: zelmora-publisher SUBCOMMAND [ARGUMENT]...\n\nSubcommands:\n");
  for (const Subcommand& command : kSubcommands) {
    // %-9s pads each name to nine columns so the summaries line up.
    std::fprintf(stream, "  %-9s %s\n", command.name, command.summary);
  }
  std::fprintf(stream,
               "\n'zelmora-publisher help SUBCOMMAND' (or 'SUBCOMMAND --help') tells more of "
               "each;\n'zelmora-publisher --version' names this version.\n");
}

}  // namespace

int main(int argc, char** argv) {
  publisher::sys::ignoreBrokenPipes();
  if (argc < 2) {
    std::fprintf(publisher::messages(), "zelmora-publisher: no subcommand given\n");
    printUsage(publisher::messages());
    return publisher::kBadUsage;
  }
  std::string name = argv[1];
  // Only the words after the subcommand; argv[0] and argv[1] are not among them.
  std::vector<std::string> words(argv + 2, argv + argc);
  // --version counts only as the first word; it prints to the report stream and ends with kDone.
  if (name == "--version") {
    std::fprintf(publisher::reports(), "zelmora-publisher %s\n", kVersion);
    return publisher::kDone;
  }
  // 'help' with nothing after it, or 'help help', falls to the general usage below, printed on the
  // report stream with the exit status help.
  if (name == "help" && !words.empty() && words[0] != "help") {
    // "help publish" is "publish --help".
    name = words[0];
    words = {"--help"};
  } else if (name == "--help" || name == "-h" || name == "help") {
    printUsage(publisher::reports());
    std::fprintf(publisher::reports(), "\n%s", publisher::kExitStatusHelp);
    return publisher::kDone;
  }
  // A linear search of the table; the first row with exactly this name runs, and its status ends
  // the program.
  for (const Subcommand& command : kSubcommands) {
    if (name == command.name) return command.run(words);
  }
  // An unknown name, an option such as '-x' included, gets the usage on the message stream and
  // kBadUsage.
  std::fprintf(publisher::messages(), "zelmora-publisher: no subcommand '%s'\n", name.c_str());
  printUsage(publisher::messages());
  return publisher::kBadUsage;
}
