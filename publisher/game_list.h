// The publisher's game list: one game a line, "display name|executable|data file".
#pragma once

#include <string>
#include <vector>

namespace publisher {

struct Game {
  std::string name;
  std::string executable;
  std::string data;
};

struct GameList {
  std::vector<Game> games;
  // Every file name the games use, once, in the order first listed, with the line that
  // first lists it ("LIST:LINE").
  std::vector<std::string> files;
  std::vector<std::string> filePlaces;
  // One line per problem, each starting with the place it was found.
  std::vector<std::string> problems;
};

// Reads the list's text as written: values untrimmed; empty lines, lines of blanks and lines
// that begin with '#' skipped; LF or CR LF line ends; a UTF-8 byte-order mark at the start
// skipped. `listName` names the list in problems. Judges the names only, not the files.
GameList parseGameList(const std::string& text, const std::string& listName);

// The text of directory.php for these games: "#value#" on a line of its own, three a game.
std::string directoryText(const std::vector<Game>& games);

}  // namespace publisher
