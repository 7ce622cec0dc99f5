// The console dialogue of the built launcher, run as a user would run it, against a scripted
// server on port 80 (the suite has a network namespace of its own).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/launcher_text.h"
#include "tests/support/posix/launcher_run.h"
#include "tests/support/scripted_server.h"

namespace {

namespace fs = std::filesystem;
using test_support::Exchange;
using test_support::kDataFolderLine;
using test_support::LauncherRun;
using test_support::LauncherSandbox;
using test_support::ScriptedServer;

const std::string kBanner = test_support::openingLines();
const std::string kOutdated = test_support::outdatedLines();
// kCurrent is what a run prints once the version check passes, and kStarted adds the data folder
// line and the directory check, so each test can compare the whole console by joining these
// pieces.
const std::string kCurrent = kBanner + "[NETWORK] launcher version 0 OK...\n";
const std::string kStarted =
    kCurrent + kDataFolderLine + "[NETWORK] checking for available games...\n";
const std::string kInvalid = "\n[ERROR] Invalid selection, please try again...\n";
const std::string kExiting = "\nExiting...\n";
const std::string kNoGames = "NO GAMES FOUND at this time, please check back later...\n";

// Uses the shared menu rendering, so the expected menu text for a list of names is built the same
// way in every test.
std::string menu(const std::vector<std::string>& names) { return test_support::menuText(names); }

// Builds one scripted exchange that answers a request with a 200 response carrying `body`.
Exchange answer(const std::string& body) {
  return ScriptedServer::reply(ScriptedServer::okResponse(body));
}

// Each game is three #-wrapped tokens on their own lines: name, executable, data file; here with
// CRLF line ends.
const std::string kTwoGames =
    "#Alpha#\r\n#alpha.exe#\r\n#alpha.dat#\r\n#Beta#\r\n#beta.exe#\r\n#beta.dat#\r\n";

// Runs the launcher once against a server that plays `exchanges`.
struct Session {
  // A server that fails to start is only recorded as a failure; the test still goes on to run the
  // launcher. The server is declared before the sandbox, so it is constructed first.
  explicit Session(std::vector<Exchange> exchanges) : server(std::move(exchanges)) {
    EXPECT_TRUE(server.start());
  }
  // The result is returned even when the run did not finish, so callers can still inspect its
  // console.
  LauncherRun run(const std::string& input,
                  const std::vector<std::pair<std::string, std::string>>& environment = {}) {
    LauncherRun result = sandbox.run(input, environment);
    EXPECT_TRUE(result.finished);
    return result;
  }
  ScriptedServer server;
  LauncherSandbox sandbox;
};

TEST(DialogueTest, StartsUpInOrderAndAsksTheServerTwice) {
  Session session({answer("#0#"), answer(kTwoGames)});
  // An empty line at the menu is the way out, so this run only starts up, shows the menu and
  // exits.
  LauncherRun run = session.run("\n");
  EXPECT_EQ(run.console, kStarted + menu({"Alpha", "Beta"}) + kExiting);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_TRUE(fs::is_directory(session.sandbox.dataFolder()));

  std::vector<std::string> requests = session.server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].rfind("GET http://", 0), 0u) << requests[0];
  EXPECT_NE(requests[0].find("/launcher/versioncheck.php HTTP/1.1\r\n"), std::string::npos);
  EXPECT_NE(requests[1].find("/launcher/directory.php HTTP/1.1\r\n"), std::string::npos);
}

// The one option needs a key; without one it says so, and otherwise arguments change nothing.
TEST(DialogueTest, ArgumentsAndTheVerifyOptionWithoutAKey) {
  // The third case shows the option is matched exactly and by case, while the second shows its
  // position and other arguments do not matter.
  const struct {
    std::vector<std::string> arguments;
    std::string said;
  } cases[] = {
      {{"--verify"}, "[VERIFY] --verify needs a launcher built with a publisher key\n"},
      {{"--other", "--verify", "x"},
       "[VERIFY] --verify needs a launcher built with a publisher key\n"},
      {{"--VERIFY", "verify", "-v"}, ""},
  };
  for (const auto& c : cases) {
    Session session({answer("#0#"), answer(kTwoGames)});
    session.sandbox.passArguments(c.arguments);
    LauncherRun run = session.run("\n");
    // The option's line goes between the start-up text and the menu; it is empty for the third
    // case.
    EXPECT_EQ(run.console, kStarted + c.said + menu({"Alpha", "Beta"}) + kExiting) << c.said;
    EXPECT_EQ(run.exitCode, 0);
  }
}

TEST(DialogueTest, VersionAnswers) {
  struct Case {
    const char* body;
    bool current;
  } cases[] = {
      {"#0#", true},   {"#1#", false}, {"#abc#", true}, {"# 0#", true},
      {"#-1#", false}, {"0", false},   {"0#", false},   {"##", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    Session session({answer(c.body), answer(kTwoGames)});
    LauncherRun run = session.run("\n");
    if (c.current) {
      EXPECT_EQ(run.console, kStarted + menu({"Alpha", "Beta"}) + kExiting);
      EXPECT_EQ(run.exitCode, 0);
    } else {
      // An outdated launcher stops right after the banner with exit code 255, before the data
      // folder line.
      EXPECT_EQ(run.console, kBanner + kOutdated);
      EXPECT_EQ(run.exitCode, 255);
      // Nothing is touched before the launcher knows it may go on.
      EXPECT_FALSE(fs::exists(session.sandbox.dataFolder()));
      // Only the version check was requested; the scripted directory answer stays unused.
      EXPECT_EQ(session.server.requests().size(), 1u);
    }
  }
}

// A launcher that could not ask is not told to reinstall.
TEST(DialogueTest, NoServerIsNotOutdated) {
  // No server is started here, so the connection to port 80 is refused.
  LauncherSandbox sandbox;
  LauncherRun run = sandbox.run("\n");
  ASSERT_TRUE(run.finished);
  const std::string reached =
      "[ERROR] the server 127.0.0.1 port 80 refused the connection for "
      "/launcher/versioncheck.php\n";
  // Whether the refusal shows when connecting or on the first step depends on the system.
  EXPECT_TRUE(
      run.console == kBanner + reached + "[ERROR] failed to request launcher version check!\n" ||
      run.console == kBanner + reached + "[ERROR] failed to receive launcher version check!\n")
      << run.console;
  EXPECT_EQ(run.exitCode, 255);
}

// "Broken" is dropped for its empty executable token and "Cut" for lacking its data token; bare LF
// line ends are accepted as well.
TEST(DialogueTest, DirectoryAnswers) {
  struct Case {
    const char* what;
    std::string body;
    std::vector<std::string> names;  // empty: no games
  } cases[] = {
      {"numbered in the server's order",
       "#Zeta#\n#z.exe#\n#z.dat#\n" + kTwoGames,
       {"Zeta", "Alpha", "Beta"}},
      {"records with an empty or missing token are dropped",
       "#Broken#\n##\n#b.dat#\n#Kept#\n#k.exe#\n#k.dat#\n#Cut#\n#c.exe#\n",
       {"Kept"}},
      {"no games", "nothing here", {}},
      {"an incomplete record only", "#Alone#\n#alone.exe#\n", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Session session({answer("#0#"), answer(c.body)});
    LauncherRun run = session.run("\n");
    if (c.names.empty()) {
      // With no games the console ends at the notice: no menu, no exit line, yet the exit code is
      // still 0.
      EXPECT_EQ(run.console, kStarted + kNoGames);
    } else {
      EXPECT_EQ(run.console, kStarted + menu(c.names) + kExiting);
    }
    EXPECT_EQ(run.exitCode, 0);
  }
}

// Each invalid selection prints the error and then the menu again; an empty line or the end of
// input ends the run. For example "9\n0\n" gives two errors, three menus, then the exit line.
TEST(DialogueTest, MenuReadsOneLineAtATime) {
  struct Case {
    std::string input;
    int invalid;  // invalid selections before the launcher exits
  } cases[] = {
      {"\n", 0},       {"", 0},  // the input ends at once
      {"\r\n", 0},               // a line end from a file written on Windows
      {"0\n\n", 1},    {"x\n\n", 1}, {"ab\n", 1},  {"-1\n", 1},
      {"12\n", 1},     {"123\n", 1}, {" \n\n", 1},  // blanks alone are not an empty line
      {"3", 1},                                     // no line end, then the end of input
      {"9\n0\n", 2},                                // the end of input after two choices
      {"abc\n9\n", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.input));
    Session session({answer("#0#"), answer(kTwoGames)});
    LauncherRun run = session.run(c.input);
    std::string expected = kStarted + menu({"Alpha", "Beta"});
    // With only two games scripted, "12" and "0" are out of range and count as one invalid
    // selection each.
    for (int i = 0; i < c.invalid; ++i) expected += kInvalid + menu({"Alpha", "Beta"});
    EXPECT_EQ(run.console, expected + kExiting);
    EXPECT_EQ(run.exitCode, 0);
  }
}

// Twelve games kept from an earlier run, so a choice costs two HEAD requests and starts the
// game, which leaves "<its name>.ran" behind.
class TwelveGames {
 public:
  // Twelve games make two-digit choices such as 12 name a real game, while 123 still names none.
  static constexpr int kCount = 12;

  // Everything is written into the data folder before the launcher runs; each file's .entity side
  // file holds its own name, which is the tag the scripted HEAD answers with, so no download is
  // needed.
  explicit TwelveGames(const LauncherSandbox& sandbox) : sandbox_(sandbox) {
    const char* sample = std::getenv("ZELMORA_SAMPLE_GAME");
    for (int n = 1; n <= kCount; ++n) {
      const std::string exe = exeName(n);
      // When the sample variable is set, every executable is that file's bytes; otherwise a shell
      // script that leaves its marker. The size is kept so the HEAD can announce it exactly.
      const std::string bytes = sample != nullptr ? test_support::readFile(sample)
                                                  : "#!/bin/sh\necho ran > " + exe + ".ran\n";
      sizes_.push_back(bytes.size());
      keep(exe, bytes);
      keep(dataName(n), "data");
      names_.push_back("Game " + std::to_string(n));
      directory_ += "#" + names_.back() + "#\n#" + exe + "#\n#" + dataName(n) + "#\n";
    }
  }

  static std::string exeName(int n) { return "g" + std::to_string(n) + ".exe"; }
  static std::string dataName(int n) { return "g" + std::to_string(n) + ".dat"; }

  // The server's part of a run that starts `launched`, in that order.
  std::vector<Exchange> script(const std::vector<int>& launched) const {
    // After the version check and the directory, each launch costs the data file's HEAD and then
    // the executable's, the order that launchLines prints. The 4 is the size of the "data"
    // contents.
    std::vector<Exchange> exchanges = {answer("#0#"), answer(directory_)};
    for (int n : launched) {
      exchanges.push_back(head(dataName(n), 4));
      exchanges.push_back(head(exeName(n), sizes_[static_cast<std::size_t>(n - 1)]));
    }
    return exchanges;
  }

  std::string launchLines(int n) const {
    return "[NETWORK] checking " + dataName(n) + "...\n[NETWORK] checking " + exeName(n) +
           "...\nlaunching " + exeName(n) + "...\n";
  }
  const std::vector<std::string>& names() const { return names_; }
  bool ran(int n) const { return fs::exists(marker(n)); }
  // The game runs apart from the launcher and may write its marker only after the launcher has
  // exited, hence the wait.
  bool waitUntilRan(int n) const { return test_support::waitForFile(marker(n)); }

 private:
  // A HEAD answer carries headers only: the quoted tag and the length, with no body.
  static Exchange head(const std::string& name, std::size_t size) {
    return ScriptedServer::reply("HTTP/1.1 200 OK\r\nETag: \"" + name +
                                 "\"\r\nContent-Length: " + std::to_string(size) + "\r\n\r\n");
  }
  void keep(const std::string& name, const std::string& bytes) const {
    EXPECT_TRUE(test_support::writeFile(sandbox_.dataFolder() + "/" + name, bytes));
    EXPECT_TRUE(test_support::writeFile(sandbox_.dataFolder() + "/" + name + ".entity", name));
  }
  std::string marker(int n) const { return sandbox_.dataFolder() + "/" + exeName(n) + ".ran"; }

  // Held by reference, so a TwelveGames must not outlive the sandbox it was built from.
  const LauncherSandbox& sandbox_;
  std::vector<std::size_t> sizes_;
  std::vector<std::string> names_;
  std::string directory_;
};

TEST(DialogueTest, EachLineIsOneAnswer) {
  constexpr int kInvalidChoice = 0;
  struct Case {
    const char* what;
    std::string input;
    std::vector<int> answers;  // a game started, or kInvalidChoice
  } cases[] = {
      {"two digits, then the next line", "12\nx\n", {12, kInvalidChoice}},
      {"three digits name no game", "123\n", {kInvalidChoice}},
      {"letters are one mistake", "abc\n", {kInvalidChoice}},
      {"blanks around the number", " 2\n 3 \n", {2, 3}},
      {"a line of 10,000 digits", std::string(10000, '1') + "\n5\n", {kInvalidChoice, 5}},
      {"the last line without its line end", "4\n7", {4, 7}},
      {"an empty line leaves", "6\n\n8\n", {6}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LauncherSandbox sandbox;
    TwelveGames games(sandbox);
    // Only real launches get HEAD pairs in the script; invalid answers cost no request.
    std::vector<int> launched;
    for (int n : c.answers) {
      if (n != kInvalidChoice) launched.push_back(n);
    }
    ScriptedServer server(games.script(launched));
    ASSERT_TRUE(server.start());

    // Each case pins a rule: 10,000 digits are one invalid answer, blanks around a number are
    // ignored, and "6\n\n8\n" stops at the empty line so game 8 never starts.
    LauncherRun run = sandbox.run(c.input);
    ASSERT_TRUE(run.finished);
    std::string expected = kStarted + menu(games.names());
    for (int n : c.answers) {
      // Each answer adds either the error or its launch lines, followed by the menu shown again.
      expected += (n == kInvalidChoice ? kInvalid : games.launchLines(n)) + menu(games.names());
    }
    EXPECT_EQ(run.console, expected + kExiting);
    EXPECT_EQ(run.exitCode, 0);
    for (int n : launched) EXPECT_TRUE(games.waitUntilRan(n)) << n;
    // Games not chosen must leave no marker; for example "12\nx\n" must not also start game 1 or
    // 2.
    for (int n = 1; n <= TwelveGames::kCount; ++n) {
      if (std::find(launched.begin(), launched.end(), n) == launched.end()) {
        EXPECT_FALSE(games.ran(n)) << n;
      }
    }
  }
}

TEST(DialogueTest, DataFolderThatIsAFile) {
  // Only the version check is scripted, since the run ends before asking for the directory.
  Session session({answer("#0#")});
  ASSERT_TRUE(test_support::writeFile(session.sandbox.dataFolder(), "not a folder"));
  LauncherRun run = session.run("\n");
  // The console ends at kCurrent: the data folder line is never printed when the folder path is
  // taken by a file.
  EXPECT_EQ(run.console, kCurrent + "[ERROR] failed to change to local application data folder!\n");
  EXPECT_EQ(run.exitCode, 255);
}

TEST(DialogueTest, DataFolderThatCannotBeFound) {
  LauncherSandbox probe;
  if (probe.underRunner()) GTEST_SKIP() << "the folder comes from the Windows profile";
  // Relative values do not count; a folder path must fit in 259 characters.
  const std::string longBase =
      probe.applicationData() + "/" + std::string(259 - 17 - probe.applicationData().size(), 'x');
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> environment;
  } cases[] = {
      {"no usable variable", {{"XDG_DATA_HOME", "relative"}, {"HOME", "relative"}}},
      {"a path one character too long", {{"XDG_DATA_HOME", longBase}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Session session({answer("#0#")});
    // The environment applies to this launcher run only; both cases end at the same error with
    // exit code 255.
    LauncherRun run = session.run("\n", c.environment);
    EXPECT_EQ(run.console, kCurrent + "[ERROR] failed to find local application data folder!\n");
    EXPECT_EQ(run.exitCode, 255);
  }
}

}  // namespace
