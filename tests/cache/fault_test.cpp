// A server that stops sending: the validation gives up after the stall limit with its usual
// error line, and the copy kept from an earlier run stays as it was.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cache/validate_file.h"
#include "net/http11_request.h"
#include "scratch_folder.h"
#include "tests/support/console_capture.h"
#include "tests/support/scripted_server.h"
#include "tests/support/stalled_exchange.h"

namespace {

using test_support::End;
using test_support::Exchange;
using test_support::ScriptedServer;

using test_support::ConsoleCapture;
using test_support::silentAfter;
using test_support::TestClock;
using test_support::untilTheServerFallsSilent;

class StalledServer : public cache_test::ScratchFolder {};

TEST_F(StalledServer, ValidationFailsWithItsUsualLine) {
  const std::string body(600, 'n');
  const std::string head = "HTTP/1.1 200 OK\r\nETag: \"new-tag\"\r\nContent-Length: 600\r\n\r\n";
  const std::string getHeaders = "HTTP/1.1 200 OK\r\nContent-Length: 600\r\n\r\n";
  const std::string silent =
      "[ERROR] the server 127.0.0.1 port 80 did not answer within 60 s for /launcher/level.pak\n";
  const std::string stalled =
      "[ERROR] the server 127.0.0.1 port 80 stopped responding to the request for "
      "/launcher/level.pak\n";
  const auto noEntity = [](const std::string& why) {
    return "[NETWORK] checking level.pak...\n" + why +
           "[ERROR] failed to resolve entity for level.pak!\n";
  };
  const auto failed = [](const std::string& why) {
    return "[NETWORK] checking level.pak...\n[NETWORK] cache miss for new-tag...\n" + why +
           "[ERROR] failed to download new-tag!\n";
  };
  struct Case {
    const char* what;
    std::vector<Exchange> script;
    std::string console;
  } cases[] = {
      {"silent from the start", {silentAfter("")}, noEntity(silent)},
      {"silent inside the HEAD's headers", {silentAfter(head.substr(0, 30))}, noEntity(silent)},
      // Every header is there, but the answer is complete only once the server closes.
      {"silent after the HEAD's headers", {silentAfter(head)}, noEntity(stalled)},
      {"silent before the download's first byte",
       {ScriptedServer::reply(head), silentAfter("")},
       failed(silent)},
      {"silent in the middle of the body",
       {ScriptedServer::reply(head), silentAfter(getHeaders + body.substr(0, 300))},
       failed(stalled)},
      {"silent after the whole body",
       {ScriptedServer::reply(head), silentAfter(getHeaders + body)},
       failed(stalled)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    put("level.pak", "old copy");
    put("level.pak.entity", "old-tag");
    ScriptedServer server(c.script);
    ASSERT_TRUE(server.start());
    const ConsoleCapture console;
    EXPECT_FALSE(untilTheServerFallsSilent(server, [] { return validateFile("level.pak"); }));
    EXPECT_EQ(console.text(), c.console);
    EXPECT_EQ(get("level.pak"), "old copy");
    EXPECT_EQ(get("level.pak.entity"), "old-tag");
    expectOnlyAResumablePart("level.pak", body, "new-tag");
  }
}

// A body past the announced size fails at once, without waiting for the server to stop: an
// endless one would otherwise fill the disk. With the stall limit's clock standing still,
// waiting for the server shows as a hang of the test.
TEST_F(StalledServer, BodyPastTheAnnouncedSizeFailsAtOnce) {
  const TestClock clock;
  const std::string head = "HTTP/1.1 200 OK\r\nETag: \"new-tag\"\r\nContent-Length: 600\r\n\r\n";
  Exchange endless;
  endless.pieces = {"HTTP/1.1 200 OK\r\n\r\n" + std::string(600, 'n'), std::string(1 << 20, 'x')};
  endless.end = End::KeepOpen;
  put("level.pak", "old copy");
  put("level.pak.entity", "old-tag");
  ScriptedServer server({ScriptedServer::reply(head), endless});
  ASSERT_TRUE(server.start());
  const ConsoleCapture console;
  EXPECT_FALSE(validateFile("level.pak"));
  EXPECT_NE(console.text().find("[ERROR] failed to download new-tag!\n"), std::string::npos)
      << console.text();
  EXPECT_EQ(get("level.pak"), "old copy");
  EXPECT_EQ(get("level.pak.entity"), "old-tag");
  // Bytes past the size can belong to no file of the server's.
  EXPECT_FALSE(exists("level.pak.part"));
  EXPECT_FALSE(exists("level.pak.part.entity"));
}

}  // namespace
