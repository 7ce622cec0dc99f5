// Which file names a publish may hand out: those the launcher accepts, that a web server
// serves under the very name the launcher asks for, and that keep apart on a player's disk.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace publisher {

// Why the launcher could not fetch `name` as "/launcher/" + name, worded to follow "the data
// file 'x' ..."; empty when it can.
std::string fileNameProblem(const std::string& name);

// ASCII letters in lower case.
std::string folded(const std::string& text);

// The names one publish hands out, judged together as a player's Windows keeps them: two
// names are one file there when they match once folded (see clashKeys), and a name cannot be
// a folder where another name, or the launcher's working file of one, is a file.
class NameSet {
 public:
  // Adds `name`; false, with why in `problem`, when it is another added name's file on the
  // player's disk. A name added twice is no clash.
  bool add(const std::string& name, std::string& problem);
  // Each added name that needs a folder where another name or its working file is a file,
  // with why ("'x' needs ..."), in the order added.
  std::vector<std::pair<std::string, std::string>> folderProblems() const;

 private:
  std::vector<std::string> names_;
  std::map<std::string, std::string> byKey_;  // clash key -> name as added
};

// The forms under which Windows finds `name` in a folder: its bytes read in code page 1252 (as
// the launcher's file functions pass them) and folded, and the name read as UTF-8 (a Windows
// set to UTF-8 as its ANSI code page) and folded. Names sharing a key share a file.
std::vector<std::string> clashKeys(const std::string& name);

}  // namespace publisher
