/*
 * Builds the exact console text the launcher should print at start, when it is outdated, and for
 * its game menu, so that tests compare against one shared copy; the two fixed texts are built once
 * as function-local statics.
 */
#include "tests/support/launcher_text.h"

namespace test_support {

namespace {

constexpr const char* kMenuEdge = "- - - - Available games - - - -\n";

}  // namespace

const std::string& openingLines() {
  static const std::string lines =
      "zelmora launcher version 0\n"
      "Zelmora Games, 2026\n"
      "https://zelmora.example/\n"
      "\n"
      "[NETWORK] checking launcher version...\n";
  return lines;
}

const std::string& outdatedLines() {
  static const std::string lines =
      "[ERROR] launcher is outdated!\n\nPlease download the latest version from "
      "https://zelmora.example/!\n";
  return lines;
}

std::string menuText(const std::vector<std::string>& names) {
  std::string text = std::string("\n") + kMenuEdge;
  for (std::size_t i = 0; i < names.size(); ++i) {
    // Numbers start at 1: names {"A", "B"} give "[1] A" and "[2] B".
    text += "[" + std::to_string(i + 1) + "] " + names[i] + "\n";
  }
  return text + kMenuEdge + "\nPlease type a NUMBER followed by ENTER, or just ENTER to exit:";
}

std::string numberedMenuText(std::size_t count) {
  std::string text = std::string("\n") + kMenuEdge;
  // Built in place: a menu of 100,000 games is compared in one test.
  for (std::size_t i = 1; i <= count; ++i) {
    text += "[" + std::to_string(i) + "] Game " + std::to_string(i) + "\n";
  }
  // Same frame as menuText, so numberedMenuText(2) equals menuText({"Game 1", "Game 2"}).
  return text + kMenuEdge + "\nPlease type a NUMBER followed by ENTER, or just ENTER to exit:";
}

}  // namespace test_support
