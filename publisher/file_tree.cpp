/*
 * Lists a folder's regular files recursively with their stat info, and compares two listings for
 * the paths added, removed, or changed in time or size. Token answers and chunk paths are left out
 * of the comparison.
 */
#include "publisher/file_tree.h"
#include "protocol/kept_names.h"
#include "publisher/chunk_store.h"

#include <algorithm>

namespace publisher {

namespace {

// Any folder that cannot be listed, or entry that cannot be inspected, fails the whole walk, and
// the error text is dropped. Each subfolder is walked with its name added to `prefix`.
bool walk(const std::string& folder, const std::string& prefix, FileTree& files,
          std::vector<std::string>* other) {
  std::vector<std::string> names;
  std::string error;
  if (!sys::listFolder(folder, names, error)) return false;
  for (const std::string& name : names) {
    const std::string path = folder + "/" + name;
    sys::FileInfo info;
    if (!sys::inspect(path, info, false, error)) return false;
    if (info.type == sys::FileInfo::File) {
      files[prefix + name] = info;
    } else if (info.type == sys::FileInfo::Folder) {
      if (!walk(path, prefix + name + "/", files, other)) return false;
    } else if (other != nullptr) {
      other->push_back(prefix + name);
    }
  }
  return true;
}

// Token answers are named by callers on their own; chunks and indexes never change under
// their names, so no edge holds an old copy to let go.
bool isLeftOut(const std::string& name) {
  return name == protocol::kDirectoryName || name == protocol::kVersionAnswerName ||
         isChunkName(name);
}

}  // namespace

bool readFileTree(const std::string& folder, FileTree& files, std::vector<std::string>* other) {
  files.clear();
  return walk(folder, "", files, other);
}

std::vector<std::string> changedFiles(const FileTree& before, const FileTree& now) {
  std::vector<std::string> changed;
  for (const auto& [name, info] : now) {
    if (isLeftOut(name)) continue;
    const auto old = before.find(name);
    // Only whole seconds and size are compared, so a rewrite of the same size within the same
    // second is not seen.
    if (old == before.end() || old->second.seconds != info.seconds ||
        old->second.size != info.size) {
      changed.push_back(name);
    }
  }
  for (const auto& [name, info] : before) {
    if (!isLeftOut(name) && now.count(name) == 0) changed.push_back(name);
  }
  // Changed and removed paths are merged into one sorted list.
  std::sort(changed.begin(), changed.end());
  return changed;
}

}  // namespace publisher
