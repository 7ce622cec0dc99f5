#include "publisher/game_list.h"

#include <map>

#include "publisher/name_rules.h"

namespace publisher {

namespace {

bool isBlankLine(const std::string& line) {
  return line.find_first_not_of(" \t") == std::string::npos;
}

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
  if (value.size() > kMaxValue) {
    return "the " + what + " is " + std::to_string(value.size()) + " characters long, over " +
           std::to_string(kMaxValue);
  }
  if (hasControlCharacter(value)) return "the " + what + " contains a control character";
  return std::string();
}

}  // namespace

GameList parseGameList(const std::string& text, const std::string& listName) {
  GameList list;
  std::map<std::string, std::string> byFolded;  // folded name -> name as listed
  std::size_t start = 0;
  if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) start = 3;
  for (int lineNumber = 1; start < text.size(); ++lineNumber) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (isBlankLine(line) || line[0] == '#') continue;
    const std::string where = listName + ":" + std::to_string(lineNumber);
    std::vector<std::string> values;
    std::size_t from = 0;
    for (;;) {
      const std::size_t bar = line.find('|', from);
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
    if (!ok) continue;
    list.games.push_back(Game{values[0], values[1], values[2]});
    for (int i = 1; i < 3; ++i) {
      const std::string& value = values[i];
      const std::string key = folded(value);
      const auto known = byFolded.find(key);
      if (known == byFolded.end()) {
        byFolded.emplace(key, value);
        list.files.push_back(value);
        list.filePlaces.push_back(where);
      } else if (known->second != value) {
        list.problems.push_back(where + ": '" + value + "' and '" + known->second +
                                "' differ only in letter case; Windows keeps one file for both");
      }
    }
  }
  // A name cannot be a file for one game and a folder for another.
  for (std::size_t i = 0; i < list.files.size(); ++i) {
    std::string prefix = folded(list.files[i]);
    for (std::size_t slash = prefix.rfind('/'); slash != std::string::npos;
         slash = prefix.rfind('/')) {
      prefix.resize(slash);
      const auto known = byFolded.find(prefix);
      if (known != byFolded.end()) {
        list.problems.push_back(list.filePlaces[i] + ": '" + list.files[i] + "' needs '" +
                                known->second + "' to be a folder, but it is a listed file");
        break;
      }
    }
  }
  return list;
}

std::string directoryText(const std::vector<Game>& games) {
  std::string text;
  for (const Game& game : games) {
    text += "#" + game.name + "#\n#" + game.executable + "#\n#" + game.data + "#\n";
  }
  return text;
}

}  // namespace publisher
