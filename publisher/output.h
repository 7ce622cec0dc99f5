// Where the publisher's own lines go: what a run did on the standard output, problems,
// warnings and usage on the standard error. Tests point either stream at a file of their own.
#pragma once

#include <cstdio>

namespace publisher {

// The standard stream when null, as in the tool.
extern std::FILE* reportStream;
extern std::FILE* messageStream;

std::FILE* reports();
std::FILE* messages();

}  // namespace publisher
