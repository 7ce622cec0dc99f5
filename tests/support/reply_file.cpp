/*
 * Parses a reply-case file into a ReplyCase. readReplyCase first splits the lines into sections by
 * their "%% " headers, then converts each section by name. Reply sections go through replyOf,
 * which builds one Exchange of CR LF lines. Console sections go through consoleOf, which builds LF
 * lines. Both run each line through expand, which replaces escapes and the repeat and garbage
 * macros, recursing for the repeated text.
 */
#include "tests/support/reply_file.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <sstream>

#include "tests/support/files.h"

namespace test_support {

namespace {

// Bytes of every value, from a fixed seed; `banned` never occurs.
std::string garbage(std::size_t size, const std::string& banned) {
  // A fixed seed makes the same bytes on every call and run.
  std::mt19937 random(20261211);
  std::string text;
  while (text.size() < size) {
    const char c = static_cast<char>(random() & 0xff);
    // Banned bytes are skipped and drawn again, so the result is exactly `size` bytes long.
    if (banned.find(c) == std::string::npos) text += c;
  }
  return text;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The bytes that `text` stands for, escapes and macros replaced.
bool expand(const std::string& text, std::string& out, std::string& error) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // A backslash as the last character fails this test and is kept as a literal backslash below.
    if (c == '\\' && i + 1 < text.size()) {
      const char next = text[++i];
      switch (next) {
        case 'r':
          out += '\r';
          continue;
        case 'n':
          out += '\n';
          continue;
        case 't':
          out += '\t';
          continue;
        case '0':
          out += '\0';
          continue;
        case '\\':
          out += '\\';
          continue;
        case 'x': {
          // Both digits are required; "\x4A" gives 4 * 16 + 10 = 74. The `i += 2` below skips the
          // digits.
          const int high = i + 2 < text.size() ? hexDigit(text[i + 1]) : -1;
          const int low = high >= 0 ? hexDigit(text[i + 2]) : -1;
          if (low < 0) {
            error = "a \\x without two hex digits";
            return false;
          }
          out += static_cast<char>(high * 16 + low);
          i += 2;
          continue;
        }
        default:
          error = std::string("an unknown escape \\") + next;
          return false;
      }
    }
    // "%repeat[3 x ab]%" gives "ababab". The text ends at the first "]%", so it cannot contain
    // one, and it is expanded recursively before being repeated. N is read by strtoul from just
    // after the bracket.
    if (c == '%' && text.compare(i, 8, "%repeat[") == 0) {
      const std::size_t close = text.find("]%", i);
      const std::size_t times = text.find(" x ", i);
      if (close == std::string::npos || times == std::string::npos || times > close) {
        error = "a %repeat[N x TEXT]% without its end";
        return false;
      }
      std::string unit;
      if (!expand(text.substr(times + 3, close - times - 3), unit, error)) return false;
      const unsigned long count = std::strtoul(text.c_str() + i + 8, nullptr, 10);
      for (unsigned long n = 0; n < count; ++n) out += unit;
      // Points `i` at the closing '%', which the loop's ++i steps past.
      i = close + 1;
      continue;
    }
    if (c == '%' && text.compare(i, 9, "%garbage[") == 0) {
      const std::size_t close = text.find("]%", i);
      if (close == std::string::npos) {
        error = "a %garbage[N]% without its end";
        return false;
      }
      const std::string inside = text.substr(i + 9, close - i - 9);
      // " no-cr" may follow the count anywhere inside the brackets; strtoul stops reading the
      // count at the space.
      const bool noCr = inside.find(" no-cr") != std::string::npos;
      out += garbage(std::strtoul(inside.c_str(), nullptr, 10), noCr ? "\r" : "");
      i = close + 1;
      continue;
    }
    out += c;
  }
  return true;
}

struct Section {
  std::string name;
  std::vector<std::string> options;
  std::vector<std::string> lines;
};

bool hasOption(const Section& section, const std::string& option) {
  return std::find(section.options.begin(), section.options.end(), option) != section.options.end();
}

bool replyOf(const Section& section, Exchange& exchange, std::string& error) {
  std::string bytes;
  for (const std::string& line : section.lines) {
    std::string text = line;
    unsigned long count = 1;
    // "%lines[3]% a{i}" gives "a0\r\na1\r\na2\r\n". Only the first "{i}" is numbered, and it is
    // searched for after expansion.
    if (line.compare(0, 7, "%lines[") == 0) {
      const std::size_t close = line.find("]% ");
      if (close == std::string::npos) {
        error = "a %lines[N]% without its end";
        return false;
      }
      count = std::strtoul(line.c_str() + 7, nullptr, 10);
      text = line.substr(close + 3);
    }
    std::string expanded;
    if (!expand(text, expanded, error)) return false;
    const std::size_t counter = expanded.find("{i}");
    for (unsigned long n = 0; n < count; ++n) {
      if (counter == std::string::npos) {
        bytes += expanded;
      } else {
        bytes += expanded.substr(0, counter) + std::to_string(n) + expanded.substr(counter + 3);
      }
      bytes += "\r\n";
    }
  }
  // Drops the CR LF that every line received, including the last.
  if (hasOption(section, "nonewline") && bytes.size() >= 2) bytes.resize(bytes.size() - 2);
  exchange.pieces = {bytes};
  // Any reply without `end=reset` closes normally.
  exchange.end = hasOption(section, "end=reset") ? End::Reset : End::Close;
  return true;
}

bool consoleOf(const Section& section, std::string& console, std::string& error) {
  for (const std::string& line : section.lines) {
    // Appends straight into the target, so repeated console sections of one kind add up.
    if (!expand(line, console, error)) return false;
    console += '\n';
  }
  return true;
}

}  // namespace

bool readReplyCase(const std::string& path, ReplyCase& result, std::string& error) {
  if (!std::filesystem::exists(path)) {
    error = "no file " + path;
    return false;
  }
  // Clears anything left in `result` from an earlier case.
  result = ReplyCase();
  result.file = path;
  std::istringstream text(readFile(path));
  std::vector<Section> sections;
  for (std::string line; std::getline(text, line);) {
    if (line.compare(0, 3, "%% ") == 0) {
      Section section;
      std::istringstream words(line.substr(3));
      words >> section.name;
      for (std::string option; words >> option;) section.options.push_back(option);
      sections.push_back(section);
    } else if (!sections.empty()) {
      sections.back().lines.push_back(line);
    }
  }
  for (const Section& section : sections) {
    if (section.name == "what") {
      result.what = section.lines.empty() ? "" : section.lines.front();
    } else if (section.name == "reply") {
      Exchange exchange;
      if (!replyOf(section, exchange, error)) return false;
      // Several reply sections become exchanges in file order, one for each connection.
      result.replies.push_back(exchange);
    } else if (section.name == "console") {
      std::string& console = hasOption(section, "runner") ? result.runnerConsole : result.console;
      if (!consoleOf(section, console, error)) return false;
    } else if (section.name == "may-keep-part") {
      result.mayKeepPart = true;
    } else {
      error = "an unknown section " + section.name;
      return false;
    }
  }
  // Without a runner section, a runner expects the same console as a direct run.
  if (result.runnerConsole.empty()) result.runnerConsole = result.console;
  return true;
}

std::vector<std::string> replyCaseFiles(const std::string& folder) {
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    // Any eight-character name ending in ".txt" is taken, such as "0001.txt", and sorting orders
    // the cases by name.
    if (name.size() == 8 && name.compare(4, 4, ".txt") == 0) files.push_back(entry.path().string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace test_support
