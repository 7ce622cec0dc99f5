// Paths from the command line are data: any byte but NUL may be in a name, yet a path with a
// line break or another control character is almost always a line of a file pasted whole,
// and the steps on an origin must never take it apart. Such paths are refused up front; the
// rest are made absolute before anything uses them.
#pragma once

#include <string>

namespace publisher {

// The path with each control character written as \n, \t, \r or \xNN, for a message.
std::string shownPath(const std::string& path);

// Empty when `path` holds no control character; else a sentence naming it as `what` (such as
// "the origin") and saying what to do.
std::string controlCharacterProblem(const std::string& path, const std::string& what);

// `path` made absolute against the working folder without resolving any link (the last name
// may be the link a publish switches); "." names and repeated or trailing slashes dropped.
std::string madeAbsolute(const std::string& path);

}  // namespace publisher
