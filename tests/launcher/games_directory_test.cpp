/*
 * Tests GamesDirectory in two ways: parse, given a whole HTTP answer as a C string, and fetch,
 * which asks a scripted local server and parses its reply. The tables show parse reading
 * '#'-delimited tokens in groups of name, exe and data, and numbering the games it keeps from 1 in
 * the server's order. The games helper turns entries into comparable Game values and checks that
 * numbering as it goes. The fetch tests compare the exact console text as well as the entries,
 * since each failure has its own error lines.
 */
#include "launcher/games_directory.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "launcher/server.h"
#include "tests/support/console_capture.h"
#include "tests/support/scripted_server.h"

namespace {

// A game as plain strings, so that whole lists can be compared and printed in failure messages.
struct Game {
  std::string name, exe, data;
  bool operator==(const Game& other) const {
    return name == other.name && exe == other.exe && data == other.data;
  }
};

std::ostream& operator<<(std::ostream& out, const Game& game) {
  return out << "{" << game.name << ", " << game.exe << ", " << game.data << "}";
}

// The games in the order of their numbers; the numbers must run 1, 2, 3... without gaps.
std::vector<Game> games(const GamesDirectory& directory) {
  std::vector<Game> result;
  // Each key met in iteration must equal a running counter, so keys must come as 1, 2, 3... with
  // no gap.
  std::uint32_t expected = 1;
  for (const auto& [number, entry] : directory.entries) {
    EXPECT_EQ(number, expected++);
    result.push_back({entry.name, entry.exe, entry.data});
  }
  return result;
}

const std::string kHeaders = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\n";

TEST(GamesDirectoryParseTest, Answers) {
  // 255 characters is the longest value kept; one more drops the whole record.
  const std::string longest(255, 'n');
  const std::string tooLong(256, 'n');
  struct Case {
    const char* what;
    std::string answer;
    std::vector<Game> expected;
  } cases[] = {
      {"no filler between tokens", kHeaders + "#A##a.exe##a.dat#", {{"A", "a.exe", "a.dat"}}},
      {"one token a line, nothing after the last '#'",
       kHeaders + "#A#\r\n#a.exe#\r\n#a.dat#",
       {{"A", "a.exe", "a.dat"}}},
      {"two tokens only", kHeaders + "#A#\n#a.exe#\n", {}},
      {"an empty token drops its record, the next one is number 1",
       kHeaders + "#A#\n##\n#a.dat#\n#B#\n#b.exe#\n#b.dat#\n",
       {{"B", "b.exe", "b.dat"}}},
      {"the server's order, not the names'",
       kHeaders + "#Zeta#\n#z.exe#\n#z.dat#\n#Alpha#\n#a.exe#\n#a.dat#\n",
       {{"Zeta", "z.exe", "z.dat"}, {"Alpha", "a.exe", "a.dat"}}},
      {"values kept exactly",
       kHeaders + "#100% Fun #\n#run me.exe#\n#data/%20.pak#\n",
       {{"100% Fun ", "run me.exe", "data/%20.pak"}}},
      {"a '#' in a header starts the reading there",
       "HTTP/1.1 200 OK\r\nX-Tag: #x\r\n\r\n#A#\n#a.exe#\n#a.dat#\n",
       {{"x\r\n\r\n", "\n", "\n"}}},
      {"single '#' separators skip every second value",
       kHeaders + "#A#a.exe#a.dat#B#b.exe#b.dat#",
       {{"A", "a.dat", "b.exe"}}},
      {"no '#' at all", kHeaders + "no games today", {}},
      {"nothing but headers", kHeaders, {}},
      {"255 characters fill a field",
       kHeaders + "#" + longest + "#\n#a.exe#\n#a.dat#\n",
       {{longest, "a.exe", "a.dat"}}},
      {"256 characters drop the record",
       kHeaders + "#A#\n#" + tooLong + "#\n#a.dat#\n#B#\n#b.exe#\n#b.dat#\n",
       {{"B", "b.exe", "b.dat"}}},
  };
  for (const Case& c : cases) {
    GamesDirectory directory;
    // Each answer includes its status line and headers, so parse has to find the body itself.
    directory.parse(c.answer.c_str());
    EXPECT_EQ(games(directory), c.expected) << c.what;
  }
  GamesDirectory none;
  // A null answer leaves no entries.
  none.parse(nullptr);
  EXPECT_TRUE(none.entries.empty());
}

TEST(GamesDirectoryParseTest, FieldsEndInNul) {
  GamesDirectory directory;
  // A 255-character name fills the field; building a std::string from each field relies on the
  // field ending in a NUL.
  ASSERT_TRUE(directory.parse(("#" + std::string(255, 'n') + "#\n#e#\n#d#\n").c_str()));
  ASSERT_EQ(directory.entries.size(), 1u);
  // The only game kept has number 1.
  const GameEntry& entry = directory.entries.at(1);
  EXPECT_EQ(std::string(entry.name), std::string(255, 'n'));
  EXPECT_EQ(std::string(entry.exe), "e");
  EXPECT_EQ(std::string(entry.data), "d");
}

// Beyond the bound the answer is refused whole: a menu of its first games would hide that the
// server sent something else than a directory.
TEST(GamesDirectoryParseTest, NoMoreThanTheBoundOfGames) {
  struct Case {
    std::uint32_t records;
    bool accepted;
  } cases[] = {{GamesDirectory::kMaxGames, true}, {GamesDirectory::kMaxGames + 1, false}};
  for (const Case& c : cases) {
    // Dropped records do not count.
    std::string answer = kHeaders + "#dropped####x.dat##" + std::string(256, 'n') + "##x##x#";
    // The prefix holds one record with an empty exe and one with a 256-character name, and both
    // are dropped. Then `records` whole games follow, so exactly kMaxGames kept games pass and one
    // more fails.
    for (std::uint32_t i = 0; i < c.records; ++i) answer += "#G##g.exe##g.dat#";
    GamesDirectory directory;
    EXPECT_EQ(directory.parse(answer.c_str()), c.accepted) << c.records;
    // A refused answer keeps no entries at all, not even its first games.
    EXPECT_EQ(directory.entries.size(), c.accepted ? c.records : 0u) << c.records;
  }
}

// Compared byte for byte with what the server received, so any change to the request line or its
// headers fails the test.
const std::string kDirectoryRequest = std::string("GET ") + server::kDirectoryUrl +
                                      " HTTP/1.1\r\nHost: " LAUNCHER_SERVER_HOST
                                      "\r\nConnection: close\r\nAccept: text/*\r\n\r\n";

TEST(GamesDirectoryFetchTest, ReadsTheWholeAnswerFromTheServer) {
  // In pieces, so that the answer is only read once the server has closed.
  test_support::Exchange exchange;
  exchange.pieces = {"HTTP/1.1 200 OK\r\n\r\n#First Game#\r\n#first.exe#\r\n", "#first.dat#\r\n"};
  test_support::ScriptedServer server({exchange});
  ASSERT_TRUE(server.start());

  GamesDirectory directory;
  ASSERT_TRUE(directory.fetch());
  EXPECT_EQ(games(directory), (std::vector<Game>{{"First Game", "first.exe", "first.dat"}}));
  // Exactly one request reaches the server.
  EXPECT_EQ(server.requests(), std::vector<std::string>{kDirectoryRequest});
}

// Only a whole, successful answer is a list of games, even an empty one.
TEST(GamesDirectoryFetchTest, WhatTheServerAnswered) {
  const std::string path = "/launcher/directory.php";
  const std::string receive = "[ERROR] failed to receive games directory!\n";
  const std::string game = "#A#\n#a.exe#\n#a.dat#\n";
#ifdef _WIN32
  // Wine reports a reset as an orderly close; the answer is short all the same.
  const std::string reset = "closed";
#else
  const std::string reset = "was reset";
#endif
  // The NUL case gives its first line an explicit length of 22 so that the std::string keeps the
  // embedded NUL byte.
  struct Case {
    const char* what;
    test_support::Exchange exchange;
    bool fetched;
    std::size_t games;
    std::string console;
  } cases[] = {
      {"no games",
       test_support::ScriptedServer::reply(test_support::ScriptedServer::okResponse("")), true, 0,
       ""},
      {"a 503 page with a game in it",
       test_support::ScriptedServer::reply("HTTP/1.1 503 Service Unavailable\r\n\r\n" + game),
       false, 0,
       "[ERROR] the server answered 503 (service unavailable) for " + path + "\n" + receive},
      {"a 404 page",
       test_support::ScriptedServer::reply("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n"),
       false, 0, "[ERROR] the server answered 404 (not found) for " + path + "\n" + receive},
      {"no bytes", test_support::ScriptedServer::reply(""), false, 0,
       "[ERROR] the server closed the connection without answering for " + path + "\n" + receive},
      {"cut by a reset before its Content-Length",
       {{"HTTP/1.1 200 OK\r\nContent-Length: 60\r\n\r\n" + game}, 0, test_support::End::Reset},
       false,
       0,
       "[ERROR] the connection to 127.0.0.1 port 80 " + reset + " before all of " + path +
           " arrived\n" + receive},
      {"cut by a close before its Content-Length",
       test_support::ScriptedServer::reply("HTTP/1.1 200 OK\r\nContent-Length: 60\r\n\r\n" + game),
       false, 0,
       "[ERROR] the connection to 127.0.0.1 port 80 closed before all of " + path + " arrived\n" +
           receive},
      {"ended by a reset without a Content-Length",
       {{"HTTP/1.1 200 OK\r\n\r\n" + game}, 0, test_support::End::Reset},
       true,
       1,
       ""},
      // The games that can be read are kept, and the others counted, never dropped silently.
      {"a NUL in a name and a name of 256 characters",
       test_support::ScriptedServer::reply(test_support::ScriptedServer::okResponse(
           std::string("#N\0L#\n#n.exe#\n#n.dat#\n", 22) + game + "#" + std::string(256, 'x') +
           "#\n#x.exe#\n#x.dat#\n#B#\n#b.exe#\n#b.dat#\n")),
       true, 2,
       "[NETWORK] skipped 2 of the games directory's games: 1 with a value of 256 characters or "
       "more, 1 with a NUL byte\n"},
  };
  // Each case gets its own server and console capture, so no connection or error line carries
  // over.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test_support::ScriptedServer server({c.exchange});
    ASSERT_TRUE(server.start());
    GamesDirectory directory;
    const test_support::ConsoleCapture console;
    EXPECT_EQ(directory.fetch(), c.fetched);
    EXPECT_EQ(console.text(), c.console);
    // The rows show that a refused answer keeps no entries even when its body holds a game, as in
    // the 503 case. A body ended by a reset with no Content-Length still counts as whole.
    EXPECT_EQ(directory.entries.size(), c.games);
  }
}

TEST(GamesDirectoryFetchTest, FailsWithoutServer) {
  GamesDirectory directory;
  // No scripted server is started here, so fetch must fail and leave the list empty.
  EXPECT_FALSE(directory.fetch());
  EXPECT_TRUE(directory.entries.empty());
}

}  // namespace
