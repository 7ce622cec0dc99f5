/*
 * Tests the launcher version check at two levels: isCurrentVersionAnswer on fixed answer texts,
 * and checkLauncherVersion against a ScriptedServer, checking the request it sends, the result and
 * what it prints. A number of 0 in the token after the first '#' means current. An error status, a
 * cut answer, unreadable text or a missing server give Failed with console lines, while a 200
 * answer that is not 0 gives Outdated silently.
 */
#include "launcher/version_check.h"
#include "net/winsocknet.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "launcher/server.h"
#include "tests/support/console_capture.h"
#include "tests/support/scripted_server.h"

namespace {

TEST(VersionCheckTest, Answers) {
  // Every body gets the same 200 headers in front, so the cases differ only in the token that
  // follows them.
  const std::string headers = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\n";
  struct Case {
    std::string body;
    bool current;
  } cases[] = {
      {"#0#", true},           {"#1#", false},       {"#abc#", true},  // no digits: 0
      {"#00#", true},          {"# 0#", true},       {"#0x5#", true},  // stops at the x
      {"#-1#", false},         {"0", false},                           // no '#'
      {"0#", false},  // the only '#' is the last character
      {"##", false},  // empty token
      {"#0", false},  // no closing '#': no number, which must not pass for 0
      {"#4294967296#", false}, {"#0#\n#1#\n", true},  // only the first token counts
  };
  for (const Case& c : cases) {
    EXPECT_EQ(isCurrentVersionAnswer((headers + c.body).c_str()), c.current) << c.body;
  }
  // Null and empty answers hold no token at all, so neither counts as current.
  EXPECT_FALSE(isCurrentVersionAnswer(nullptr));
  EXPECT_FALSE(isCurrentVersionAnswer(""));
}

TEST(VersionCheckTest, AsksTheServer) {
  test_support::ScriptedServer server(
      {test_support::ScriptedServer::reply(test_support::ScriptedServer::okResponse("#0#"))});
  ASSERT_TRUE(server.start());
  // The scripted reply carries the token 0, so the check returns Current; the server records the
  // request text for the comparison below.
  EXPECT_EQ(checkLauncherVersion(), VersionCheck::Current);
  // One request line with the check's url, the Host taken from LAUNCHER_SERVER_HOST, a closed
  // connection and plain text only.
  const std::string expected = std::string("GET ") + server::kVersionCheckUrl +
                               " HTTP/1.1\r\nHost: " LAUNCHER_SERVER_HOST
                               "\r\nConnection: close\r\nAccept: text/*\r\n\r\n";
  EXPECT_EQ(server.requests(), std::vector<std::string>{expected});
}

// Only an answer of the server can call the launcher outdated.
TEST(VersionCheckTest, WhatTheServerAnswered) {
  // The endings shared by the failure lines: the exchange problem naming the url, then the check's
  // own line about receiving.
  const std::string path = " for /launcher/versioncheck.php\n";
  const std::string receive = "[ERROR] failed to receive launcher version check!\n";
  struct Case {
    const char* what;
    std::string reply;
    VersionCheck result;
    std::string console;
  } cases[] = {
      {"current", test_support::ScriptedServer::okResponse("#0#"), VersionCheck::Current, ""},
      {"another number", test_support::ScriptedServer::okResponse("#1#"), VersionCheck::Outdated,
       ""},
      {"no number", test_support::ScriptedServer::okResponse("none"), VersionCheck::Outdated, ""},
      {"an error page with a current number",
       "HTTP/1.1 404 Not Found\r\nContent-Length: 3\r\n\r\n#0#", VersionCheck::Failed,
       "[ERROR] the server answered 404 (not found)" + path + receive},
      {"an error page with another number",
       "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 3\r\n\r\n#1#", VersionCheck::Failed,
       "[ERROR] the server answered 503 (service unavailable)" + path + receive},
      {"no bytes", "", VersionCheck::Failed,
       "[ERROR] the server closed the connection without answering" + path + receive},
      {"a number cut short", "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\n#0#",
       VersionCheck::Failed,
       "[ERROR] the connection to 127.0.0.1 port 80 closed before all of "
       "/launcher/versioncheck.php arrived\n" +
           receive},
      {"not HTTP", "#0#\r\n\r\n", VersionCheck::Failed,
       "[ERROR] the server's answer" + path.substr(0, path.size() - 1) + " could not be read\n" +
           receive},
  };
  // A fresh server per case, since each serves one scripted exchange, and a fresh capture so each
  // case's console text starts empty.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test_support::ScriptedServer server({test_support::ScriptedServer::reply(c.reply)});
    ASSERT_TRUE(server.start());
    const test_support::ConsoleCapture console;
    EXPECT_EQ(checkLauncherVersion(), c.result);
    // The Outdated cases expect no console text: only failures of the exchange print anything.
    EXPECT_EQ(console.text(), c.console);
  }
}

TEST(VersionCheckTest, NoServerIsNoAnswer) {
  ASSERT_TRUE(net::winsocknet::create());
  std::string console;
  {
    const test_support::ConsoleCapture capture;
    EXPECT_EQ(checkLauncherVersion(), VersionCheck::Failed);
    // The text is copied out inside the block, so the capture has ended before destroy runs.
    console = capture.text();
  }
  net::winsocknet::destroy();
  // Whether the refusal shows when connecting or on the first step depends on the system.
  const std::string reached =
      "[ERROR] the server 127.0.0.1 port 80 refused the connection for "
      "/launcher/versioncheck.php\n";
  // Either the request step or the receive step may report the refusal, and each adds a different
  // second line.
  EXPECT_TRUE(console == reached + "[ERROR] failed to request launcher version check!\n" ||
              console == reached + "[ERROR] failed to receive launcher version check!\n")
      << console;
}

}  // namespace
