// The files under a folder, by their paths relative to it.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "publisher/system/system.h"

namespace publisher {

using FileTree = std::map<std::string, sys::FileInfo>;

// Every regular file under `folder` ('/' between folders). Anything else that is not a
// folder goes to `other` when given. False when a folder cannot be read.
bool readFileTree(const std::string& folder, FileTree& files,
                  std::vector<std::string>* other = nullptr);

// The files of `now` whose time or size differ from `before`'s, or that `before` lacks, and
// the files of `before` that `now` lacks: what a cache in front must let go. Chunks (never
// changed under their names) and the token answers are left out; callers name the answers on
// their own.
std::vector<std::string> changedFiles(const FileTree& before, const FileTree& now);

}  // namespace publisher
