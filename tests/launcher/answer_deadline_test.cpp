// The answers read whole (the games directory, the signed manifest) must arrive within a
// deadline that grows with their size, however steadily a server trickles them.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "launcher/games_directory.h"
#include "launcher/signed_content.h"
#include "launcher/version_check.h"
#include "net/http11_request.h"
#include "protocol/limits.h"
#include "tests/support/console_capture.h"
#include "tests/support/scripted_server.h"
#include "tests/support/temp_folder.h"

namespace {

using test_support::ConsoleCapture;
using test_support::Exchange;
using test_support::ScriptedServer;

// The test key of the signed-content tests (RFC 6979's P-256 example).
constexpr const char* kKey =
    "ecdsa-p256:60fed4ba255a9d31c961eb74c6356d68c049b8923b61fa6ce669622e60f29fb67903fe1008b8bc99"
    "a41ae9e95628bc64f2f1b20c2d7e9f5177a3c294d4462299";

// A server on the test's clock: after every `callsPerPiece` readings of the clock by the
// client, the clock moves on by `step` and the server sends its next piece. The client never
// waits long in real time, and no gap between two pieces reaches the stall limit.
class PacedClock : public net::StallClock {
 public:
  PacedClock(ScriptedServer& server, std::chrono::seconds step)
      : server_(server), step_(step), now_(std::chrono::steady_clock::now()) {
    net::StallClock::use(this);
  }
  ~PacedClock() override { net::StallClock::use(nullptr); }

  TimePoint now() const override {
    if (++calls_ % kCallsPerPiece == 0) {
      now_ += step_;
      server_.release();
    }
    return now_;
  }

 private:
  // Enough pump steps in real time for a released piece to cross loopback.
  static constexpr int kCallsPerPiece = 100;
  ScriptedServer& server_;
  std::chrono::seconds step_;
  mutable int calls_ = 0;
  mutable TimePoint now_;
};

// `body` after its head, one piece of `pieceSize` bytes a step.
Exchange trickled(const std::string& body, std::size_t pieceSize) {
  Exchange exchange;
  exchange.pieces.push_back("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
                            "\r\n\r\n");
  for (std::size_t at = 0; at < body.size(); at += pieceSize) {
    exchange.pieces.push_back(body.substr(at, pieceSize));
  }
  exchange.held = true;
  return exchange;
}

TEST(AnswerDeadline, ATrickledDirectoryEndsAtItsDeadline) {
  // A byte every 50 s: never a stall, but 60 s and the time for its bytes pass long before the
  // end.
  ScriptedServer server({trickled("#A#\n#a.exe#\n#a.dat#\n", 1)});
  ASSERT_TRUE(server.start());
  const ConsoleCapture console;
  GamesDirectory games;
  {
    PacedClock clock(server, std::chrono::seconds(50));
    EXPECT_FALSE(games.fetch());
  }
  EXPECT_EQ(console.text(),
            "[ERROR] the server 127.0.0.1 port 80 was too slow: all of /launcher/directory.php "
            "did not arrive in time\n[ERROR] failed to receive games directory!\n");
  EXPECT_TRUE(games.entries.empty());
}

TEST(AnswerDeadline, ATrickledManifestEndsAtItsDeadline) {
  test_support::TempFolder dataFolder(test_support::TempFolder::Current);
  ScriptedServer server({trickled("zelmora-manifest 2\nserial 1\n", 1)});
  ASSERT_TRUE(server.start());
  const ConsoleCapture console;
  SignedContent content;
  {
    PacedClock clock(server, std::chrono::seconds(50));
    EXPECT_FALSE(content.fetch(kKey, 1));
  }
  EXPECT_EQ(console.text(),
            "[ERROR] the server 127.0.0.1 port 80 was too slow: all of "
            "/launcher/signed.manifest did not arrive in time\n"
            "[ERROR] failed to receive signed manifest!\n");
}

TEST(AnswerDeadline, ATrickledVersionAnswerEndsAtItsDeadline) {
  ScriptedServer server({trickled("#0#" + std::string(20, ' '), 1)});
  ASSERT_TRUE(server.start());
  const ConsoleCapture console;
  std::string body;
  {
    PacedClock clock(server, std::chrono::seconds(50));
    EXPECT_EQ(checkLauncherVersion(&body), VersionCheck::Failed);
  }
  EXPECT_EQ(console.text(),
            "[ERROR] the server 127.0.0.1 port 80 was too slow: all of /launcher/versioncheck.php "
            "did not arrive in time\n[ERROR] failed to receive launcher version check!\n");
}

// The directory's bound is exact: a publish at the bound is read, one byte more is not.
TEST(AnswerDeadline, TheDirectoryIsHeldToItsBoundExactly) {
  const std::string game = "#A#\n#a.exe#\n#a.dat#\n";
  for (const std::size_t size : {limits::kMaxDirectorySize, limits::kMaxDirectorySize + 1}) {
    SCOPED_TRACE(size);
    std::string body = game + std::string(size - game.size(), '\n');
    ScriptedServer server({ScriptedServer::reply(ScriptedServer::okResponse(body))});
    body = std::string();
    ASSERT_TRUE(server.start());
    const ConsoleCapture console;
    GamesDirectory games;
    const bool read = games.fetch();
    if (size == limits::kMaxDirectorySize) {
      EXPECT_TRUE(read);
      EXPECT_EQ(games.entries.size(), 1u);
      EXPECT_EQ(console.text(), "");
    } else {
      EXPECT_FALSE(read);
      EXPECT_EQ(console.text(),
                "[ERROR] the server's answer for /launcher/directory.php is too large\n"
                "[ERROR] failed to receive games directory!\n");
    }
  }
}

TEST(AnswerDeadline, ALargerAnswerHasLongerAtTheSlowestRate) {
  // 1 MiB in 64 KiB pieces, 10 s apart: 160 s in all, within 60 s and 256 s at 4 KiB/s.
  std::string body;
  while (body.size() < (1u << 20)) body += "#Game#\n#game.exe#\n#game.dat#\n";
  body.resize(1u << 20);
  ScriptedServer server({trickled(body, 64u << 10)});
  ASSERT_TRUE(server.start());
  const ConsoleCapture console;
  GamesDirectory games;
  {
    PacedClock clock(server, std::chrono::seconds(10));
    EXPECT_TRUE(games.fetch());
  }
  EXPECT_FALSE(games.entries.empty());
  EXPECT_EQ(console.text().find("[ERROR]"), std::string::npos) << console.text();
}

}  // namespace
