// The lines that say why an exchange failed name the host, the port and what went wrong.
#include "net/exchange_problem.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "net/http11_request.h"
#include "tests/support/scripted_server.h"
#include "tests/support/stalled_exchange.h"
#include "tests/support/winsock_started.h"

namespace {

using net::Http11Request;
using test_support::ScriptedServer;
using test_support::TestClock;

// Registering at static initialisation makes the test framework set up the socket layer once
// before any test and tear it down after all of them.
const auto* const kWinsock = ::testing::AddGlobalTestEnvironment(new test_support::WinsockStarted);

// Runs the exchange to its end, moving the stall clock past the limit once it waits.
std::string lineFor(const char* url) {
  // The clock exists for the whole exchange, so every stall measurement in it reads the time this
  // function moves.
  TestClock clock;
  Http11Request request;
  // If request() itself fails, as for a name that does not resolve, no step runs and the failure
  // recorded by request() is what gets reported.
  if (request.request(Http11Request::Get, url)) {
    // The loop ends when the connection is gone or a step fails; problemOf then reads the failure
    // the request recorded.
    for (int step = 0; request.connection; ++step) {
      // After 100 steps the clock jumps by the whole stall limit, so a silent server fails on the
      // next step rather than after 60 s of real time.
      if (step == 100) clock.advance(std::chrono::milliseconds(Http11Request::kStallLimitMs));
      if (!request.update()) break;
    }
  }
  return problemLine(net::problemOf(request));
}

TEST(ExchangeProblem, NetworkFailuresNameTheHostThePortAndTheCause) {
  struct Case {
    const char* what;
    const char* url;
    bool listening;  // a server that accepts and stays silent
    std::string line;
  } cases[] = {
      {"a name that does not resolve", "http://nowhere.invalid/launcher/versioncheck.php", false,
       "the server name nowhere.invalid could not be resolved for /launcher/versioncheck.php"},
      {"nothing listening", "http://127.0.0.1/launcher/versioncheck.php", false,
       "the server 127.0.0.1 port 80 refused the connection for /launcher/versioncheck.php"},
      {"a silent server", "http://127.0.0.1/launcher/versioncheck.php", true,
       "the server 127.0.0.1 port 80 did not answer within 60 s for /launcher/versioncheck.php"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<ScriptedServer> server;
    if (c.listening) {
      // silentAfter("") accepts and then sends nothing, so only the jump of the clock ends the
      // exchange, giving the "did not answer within 60 s" line.
      server.reset(new ScriptedServer({test_support::silentAfter("")}));
      ASSERT_TRUE(server->start());
    }
    // The server, if one was made, is destroyed at the end of the iteration, so the next case
    // starts with nothing listening.
    EXPECT_EQ(lineFor(c.url), c.line);
  }
}

// A reply that stops short of its Content-Length is reported as closed or reset by how the
// connection ended; an empty reply and an error status get lines of their own.
TEST(ExchangeProblem, AnAnswerThatEndsEarly) {
  struct Case {
    const char* what;
    test_support::Exchange answer;
    std::string line;
  } cases[] = {
      {"closed", ScriptedServer::reply("HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\nabc"),
       "the connection to 127.0.0.1 port 80 closed before all of /x arrived"},
      {"reset",
       {{"HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\nabc"}, 0, test_support::End::Reset},
       "the connection to 127.0.0.1 port 80 was reset before all of /x arrived"},
      {"nothing", ScriptedServer::reply(""),
       "the server closed the connection without answering for /x"},
      {"an error page", ScriptedServer::reply("HTTP/1.1 404 Not Found\r\n\r\n"),
       "the server answered 404 (not found) for /x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedServer server({c.answer});
    ASSERT_TRUE(server.start());
    const std::string line = lineFor("http://127.0.0.1/x");
#ifdef _WIN32
    // Wine reports a reset as an orderly close.
    if (c.answer.end == test_support::End::Reset && line == cases[0].line) continue;
#endif
    EXPECT_EQ(line, c.line);
  }
}

}  // namespace
