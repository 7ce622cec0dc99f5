/*
 * Prepares command-line paths for messages and for use: control bytes are found and written out
 * visibly, and relative paths are made absolute by text alone.
 */
#include "publisher/operand_paths.h"

#include <cstdio>

#include "publisher/system/system.h"

namespace publisher {

namespace {

// Bytes 0x00 to 0x1F and DEL; bytes of 0x80 and above, as in UTF-8 names, do not count.
bool isControl(unsigned char c) { return c < 0x20 || c == 0x7f; }

}  // namespace

std::string shownPath(const std::string& path) {
  std::string shown;
  for (const char c : path) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (!isControl(byte)) {
      shown += c;
    } else if (c == '\n') {
      shown += "\\n";
    } else if (c == '\t') {
      shown += "\\t";
    } else if (c == '\r') {
      shown += "\\r";
    } else {
      char escaped[8];
      // Byte 0x1B, for example, is shown as \x1B: four characters and the terminator fit in the
      // buffer.
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      shown += escaped;
    }
  }
  return shown;
}

std::string controlCharacterProblem(const std::string& path, const std::string& what) {
  for (const char c : path) {
    if (!isControl(static_cast<unsigned char>(c))) continue;
    // Only the first control character is named, and a carriage return counts as a line break too.
    const std::string kind = c == '\n' || c == '\r' ? "a line break" : "a control character";
    return what + " '" + shownPath(path) + "' holds " + kind +
           ": give each path as one argument of its own, without line breaks or control "
           "characters (a line read from a file keeps its line break)";
  }
  return std::string();
}

std::string madeAbsolute(const std::string& path) {
  std::string whole = path;
  if (whole.empty() || whole[0] != '/') {
    const std::string here = sys::currentFolder();
    // With no working folder known, the path is returned as given, still relative.
    if (here.empty()) return path;
    whole = here + "/" + whole;
  }
  std::string result;
  std::size_t start = 0;
  // Splits on '/' and keeps '..' as it is: with working folder /home, 'a/./b//' becomes
  // '/home/a/b'.
  while (start <= whole.size()) {
    std::size_t end = whole.find('/', start);
    if (end == std::string::npos) end = whole.size();
    const std::string name = whole.substr(start, end - start);
    if (!name.empty() && name != ".") result += "/" + name;
    start = end + 1;
  }
  return result.empty() ? "/" : result;
}

}  // namespace publisher
