// What the launcher's console says at its start and in its menu, for the tests that compare
// the console exactly: one copy of the text, however many tests expect it.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace test_support {

// The launcher's opening lines, up to and with the line that starts the version check.
const std::string& openingLines();
// What follows the opening when the server names a newer version.
const std::string& outdatedLines();
// The menu of `names`, numbered from 1, up to the prompt (no line end after it).
std::string menuText(const std::vector<std::string>& names);
// The menu of `count` games named "Game 1", "Game 2"...
std::string numberedMenuText(std::size_t count);

}  // namespace test_support
