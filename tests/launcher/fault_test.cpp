// A server that stops sending during start-up: the version check and the games directory give
// up after the stall limit with their usual error lines, and nothing half-received is kept.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "launcher/games_directory.h"
#include "launcher/version_check.h"
#include "net/http11_request.h"
#include "tests/support/console_capture.h"
#include "tests/support/scripted_server.h"
#include "tests/support/stalled_exchange.h"

namespace {

using test_support::End;
using test_support::Exchange;
using test_support::ScriptedServer;

using test_support::ConsoleCapture;
using test_support::silentAfter;
using test_support::untilTheServerFallsSilent;

// A status line and an empty header block with no Content-Length, so the body runs on until the
// connection ends.
const std::string kHeaders = "HTTP/1.1 200 OK\r\n\r\n";

TEST(StalledServer, StartUpStepsFailWithTheirUsualLines) {
  struct Case {
    const char* what;
    bool directory;    // else the version check
    std::string sent;  // before the server falls silent
    const char* why;
  } cases[] = {
      {"version check, silent from the start", false, "", "did not answer within 60 s for"},
      {"version check, silent after its number", false, kHeaders + "#0#",
       "stopped responding to the request for"},
      {"directory, silent from the start", true, "", "did not answer within 60 s for"},
      {"directory, silent after a whole game", true, kHeaders + "#A#\n#a.exe#\n#a.dat#\n#B#",
       "stopped responding to the request for"},
  };
  // The server sends `sent` and then stops. With nothing sent the error is the 60 s no-answer
  // line; once bytes have arrived it is the stopped-responding line.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedServer server({silentAfter(c.sent)});
    ASSERT_TRUE(server.start());
    GamesDirectory games;
    const ConsoleCapture console;
    // The step must report failure: fetch returning false, or the version check returning Failed.
    EXPECT_FALSE(untilTheServerFallsSilent(server, [&] {
      return c.directory ? games.fetch() : checkLauncherVersion() != VersionCheck::Failed;
    }));
    EXPECT_EQ(console.text(),
              std::string("[ERROR] the server 127.0.0.1 port 80 ") + c.why +
                  (c.directory ? " /launcher/directory.php\n"
                                 "[ERROR] failed to receive games directory!\n"
                               : " /launcher/versioncheck.php\n"
                                 "[ERROR] failed to receive launcher version check!\n"));
    // Even the directory case that received one whole game before the stall must keep no entries.
    EXPECT_TRUE(games.entries.empty());
  }
}

}  // namespace
