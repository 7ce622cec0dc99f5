#include "publisher/game_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace publisher {
namespace {

std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

TEST(GameList, ReadsGamesAsWrittenSkippingWhatIsNoGame) {
  const GameList list = parseGameList(
      "\xEF\xBB\xBF# a comment\r\n\r\n \t \nHello World|hello.sh|hello.dat\r\n"
      " Space |space trader.exe|data/space trader.dat\nLast|hello.sh|last.dat",
      "games.txt");
  EXPECT_TRUE(list.problems.empty()) << joined(list.problems);
  ASSERT_EQ(list.games.size(), 3u);
  EXPECT_EQ(list.games[0].name, "Hello World") << "the byte-order mark is no part of a name";
  EXPECT_EQ(list.games[1].name, " Space ") << "values are not trimmed";
  EXPECT_EQ(list.games[1].data, "data/space trader.dat");
  EXPECT_EQ(list.games[2].data, "last.dat") << "the last line needs no line end";
  EXPECT_EQ(list.files, (std::vector<std::string>{"hello.sh", "hello.dat", "space trader.exe",
                                                  "data/space trader.dat", "last.dat"}));
  EXPECT_EQ(list.filePlaces[3], "games.txt:5");
  EXPECT_EQ(directoryText(list.games),
            "#Hello World#\n#hello.sh#\n#hello.dat#\n# Space #\n#space trader.exe#\n"
            "#data/space trader.dat#\n#Last#\n#hello.sh#\n#last.dat#\n");
}

TEST(GameList, RefusesWhatTheLauncherCannotFetchOrShow) {
  struct Case {
    const char* line;
    const char* problem;
  };
  const Case cases[] = {
      {"A#|a|b", "games.txt:1: the display name 'A#' contains '#'"},
      {"A|a|b|c", "games.txt:1: expected 'name|executable|data file', found 3 '|'"},
      {"A|a", "games.txt:1: expected 'name|executable|data file', found 1 '|'"},
      {"A||b", "games.txt:1: the executable is empty"},
      {"A|a|pct%41.dat", "games.txt:1: the data file 'pct%41.dat' contains '%'"},
      {"A|a|100%.dat", "games.txt:1: the data file '100%.dat' contains '%'"},
      {"A|a|CON.dat",
       "games.txt:1: the data file 'CON.dat' uses the reserved device name 'CON.dat'"},
      {"A|d/aux/x|b", "the reserved device name 'aux'"},
      {"A|a|x.part", "ends in '.part'"},
      {"A|a|DIRECTORY.PHP", "would replace a token answer"},
      {"A|a|../b", "has a '..' component"},
      {"A|a|/b", "is an absolute path"},
      {"A|a\x01|b", "the executable contains a control character"},
      {"A\x7f|a|b", "the display name contains a control character"},
      {"A|Chunks/x|b",
       "the executable 'Chunks/x' lies in the folder 'chunks', where a signed "
       "publish serves its chunks"},
      {"A|a|chunks", "lies in the folder 'chunks'"},
      // The Kelvin sign folds to 'k' where Windows reads the name as UTF-8.
      {"A|a|chun\xE2\x84\xAAs/ab/c", "lies in the folder 'chunks'"},
  };
  for (const Case& c : cases) {
    const GameList list = parseGameList(std::string(c.line) + "\n", "games.txt");
    ASSERT_EQ(list.problems.size(), 1u) << c.line;
    EXPECT_NE(list.problems[0].find(c.problem), std::string::npos)
        << c.line << ": " << list.problems[0];
    EXPECT_TRUE(list.games.empty()) << c.line;
  }
}

TEST(GameList, RefusesNamesThatClashInThePlayersFolder) {
  const GameList list = parseGameList(
      "A|run.sh|Data.pak\nB|run.sh|data.pak\nC|run.sh|level\nD|run.sh|Level/one.pak\n", "l");
  ASSERT_EQ(list.problems.size(), 2u) << joined(list.problems);
  EXPECT_EQ(list.problems[0],
            "l:2: 'data.pak' and 'Data.pak' differ only in letter case; Windows keeps one file "
            "for both");
  EXPECT_EQ(list.problems[1],
            "l:4: 'Level/one.pak' needs 'level' to be a folder, but it is a listed file");
  EXPECT_EQ(list.files.size(), 4u) << "a name shared by games is listed once";
}

TEST(GameList, TakesNamesThatOnlyLookDangerous) {
  const GameList list = parseGameList(
      "Game: 100% \"fun\"|-run.sh|$(rm -rf x).dat\nB|it's 'q'.sh|COM10/CONSOLE.pak\n"
      "C|chunks.exe|data/chunks/x\n",
      "l");
  EXPECT_TRUE(list.problems.empty()) << joined(list.problems);
  EXPECT_EQ(list.games.size(), 3u);
}

}  // namespace
}  // namespace publisher
