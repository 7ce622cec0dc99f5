// Which file names a publish may hand out: those the launcher accepts, and that a web server
// serves under the very name the launcher asks for.
#pragma once

#include <string>

namespace publisher {

// Longest display name or file name, in bytes: the launcher keeps 256-byte fields.
constexpr std::size_t kMaxValue = 255;

// Why the launcher could not fetch `name` as "/launcher/" + name, worded to follow "the data
// file 'x' ..."; empty when it can.
std::string fileNameProblem(const std::string& name);

// ASCII letters in lower case: how Windows, in the player's data folder, matches names.
std::string folded(const std::string& text);

}  // namespace publisher
