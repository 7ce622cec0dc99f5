/*
 * Parses the game list into games, the distinct file names they use and a list of problems, and
 * writes the directory answer from the games. Each line must split on '|' into three values. All
 * three are checked by valueProblem, and the two file names also by fileNameProblem and against a
 * shared NameSet. Problems are collected rather than stopping the parse, so one run reports every
 * bad line.
 */
#include "publisher/game_list.h"

#include <algorithm>
#include <set>

#include "protocol/limits.h"
#include "publisher/name_rules.h"

namespace publisher {

namespace {

bool isBlankLine(const std::string& line) {
  return line.find_first_not_of(" \t") == std::string::npos;
}

// Bytes 0–31 and 127 count as control characters. Bytes above 127, as in UTF-8 text, pass.
bool hasControlCharacter(const std::string& value) {
  for (const char c : value) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 32 || u == 127) return true;
  }
  return false;
}

// A display name or file name: what the token answer and the launcher's fields can carry.
std::string valueProblem(const std::string& what, const std::string& value) {
  if (value.empty()) return "the " + what + " is empty";
  if (value.find('#') != std::string::npos) {
    return "the " + what + " '" + value + "' contains '#'";
  }
  if (value.size() > limits::kMaxFieldLength) {
    return "the " + what + " is " + std::to_string(value.size()) + " characters long, over " +
           std::to_string(limits::kMaxFieldLength);
  }
  if (hasControlCharacter(value)) return "the " + what + " contains a control character";
  return std::string();
}

}  // namespace

GameList parseGameList(const std::string& text, const std::string& listName) {
  GameList list;
  NameSet names;
  std::set<std::string> listed;
  std::size_t start = 0;
  if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) start = 3;
  // Every line is counted, skipped ones included, so a place such as "games.txt:7" matches the
  // line in an editor. A final newline makes no extra empty line.
  for (int lineNumber = 1; start < text.size(); ++lineNumber) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // A blank line is caught first, so line[0] is never read on an empty line. Only a '#' in the
    // first column marks a comment.
    if (isBlankLine(line) || line[0] == '#') continue;
    const std::string where = listName + ":" + std::to_string(lineNumber);
    std::vector<std::string> values;
    std::size_t from = 0;
    for (;;) {
      const std::size_t bar = line.find('|', from);
      // A last value with no bar takes the rest of the line. Example: "A|b|c" gives three values,
      // while "A|b" gives two and is reported as having found 1 '|'.
      values.push_back(line.substr(from, bar == std::string::npos ? bar : bar - from));
      if (bar == std::string::npos) break;
      from = bar + 1;
    }
    if (values.size() != 3) {
      list.problems.push_back(where + ": expected 'name|executable|data file', found " +
                              std::to_string(values.size() - 1) + " '|'");
      continue;
    }
    bool ok = true;
    const char* const kinds[] = {"display name", "executable", "data file"};
    for (int i = 0; i < 3; ++i) {
      std::string problem = valueProblem(kinds[i], values[i]);
      // File-name rules run only on the two file names, and only when the general checks passed.
      if (problem.empty() && i > 0) {
        problem = fileNameProblem(values[i]);
        if (!problem.empty()) {
          problem = "the " + std::string(kinds[i]) + " '" + values[i] + "' " + problem;
        }
      }
      if (!problem.empty()) {
        list.problems.push_back(where + ": " + problem);
        ok = false;
      }
    }
    // A line with any bad value adds no game.
    if (!ok) continue;
    list.games.push_back(Game{values[0], values[1], values[2]});
    for (int i = 1; i < 3; ++i) {
      const std::string& value = values[i];
      std::string clash;
      // A name the NameSet refuses is reported, though its game is already added. A name it
      // accepts enters `files` only the first time, with that line's place.
      if (!names.add(value, clash)) {
        list.problems.push_back(where + ": " + clash);
      } else if (listed.insert(value).second) {
        list.files.push_back(value);
        list.filePlaces.push_back(where);
      }
    }
  }
  // A name cannot be a file for one game and a folder for another, nor a folder where the
  // launcher keeps a working file.
  for (const auto& [name, problem] : names.folderProblems()) {
    // The place reported is the line that first listed the name.
    const auto at = std::find(list.files.begin(), list.files.end(), name);
    list.problems.push_back(list.filePlaces[static_cast<std::size_t>(at - list.files.begin())] +
                            ": " + problem);
  }
  // The games are still returned, with the limit reported as a problem.
  if (list.games.size() > limits::kMaxGames) {
    list.problems.push_back(listName + ": " + std::to_string(list.games.size()) +
                            " games, over the launcher's limit of " +
                            std::to_string(limits::kMaxGames) +
                            "; it would show none of them (split the list, or withdraw some)");
  }
  return list;
}

// Game{"Chess","c.exe","c.dat"} gives "#Chess#\n#c.exe#\n#c.dat#\n". Values are written as given,
// and parseGameList refuses a '#' in them.
std::string directoryText(const std::vector<Game>& games) {
  std::string text;
  for (const Game& game : games) {
    text += "#" + game.name + "#\n#" + game.executable + "#\n#" + game.data + "#\n";
  }
  return text;
}

}  // namespace publisher
