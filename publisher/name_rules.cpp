#include "publisher/name_rules.h"

#include "cache/file_name_safety.h"
#include "cache/working_files.h"

namespace publisher {

namespace {

// The component of `name` that the launcher's rule finds fault with on its own.
std::string faultyComponent(const std::string& name, FileNameFault fault) {
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = name.find('/', start);
    const std::string part = name.substr(start, end == std::string::npos ? end : end - start);
    if (fileNameFault(part.c_str()) == fault) return part;
    if (end == std::string::npos) return name;
    start = end + 1;
  }
}

bool endsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

std::string folded(const std::string& text) {
  std::string result = text;
  for (char& c : result) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return result;
}

std::string fileNameProblem(const std::string& name) {
  const FileNameFault fault = fileNameFault(name.c_str());
  switch (fault) {
    case FileNameFault::None:
      break;
    case FileNameFault::Empty:
      return "is empty";
    case FileNameFault::ControlCharacter:
      return "contains a control character";
    case FileNameFault::Colon:
      return "contains ':' (a drive or stream name)";
    case FileNameFault::Backslash:
      return "contains a backslash; use '/' between folders";
    case FileNameFault::ReservedCharacter:
      return "contains one of < > \" | ? *";
    case FileNameFault::Absolute:
      return "is an absolute path";
    case FileNameFault::EmptyComponent:
      return "has an empty folder or file name";
    case FileNameFault::DotDot:
      return "has a '..' component";
    case FileNameFault::TrailingDotOrBlank:
      return "has a component ending in '.' or ' '";
    case FileNameFault::DeviceName:
      return "uses the reserved device name '" + faultyComponent(name, fault) + "'";
    case FileNameFault::WorkingFileSuffix:
      for (const char* suffix :
           {working_files::kSideSuffix, working_files::kPartSuffix, working_files::kLockSuffix}) {
        if (endsWith(folded(name), suffix)) {
          return std::string("ends in '") + suffix + "', which the launcher uses for its own files";
        }
      }
      return "ends in a suffix the launcher uses for its own files";
    case FileNameFault::SignedContentName:
      return "is the name of the signed manifest or of the launcher's record of it";
  }
  // A server decodes "%xx" in the path it is asked for, so the launcher, which sends the name
  // as it is, would get another file's bytes or a 400.
  if (name.find('%') != std::string::npos) {
    return "contains '%', which a web server decodes: the launcher would be sent another "
           "file or an error";
  }
  const std::string lower = folded(name);
  if (lower == "directory.php" || lower == "versioncheck.php") {
    return "would replace a token answer";
  }
  if (!fitsNameLimits(name.c_str(), 0, NameLimits{255, 0})) {
    const std::size_t slash = name.rfind('/');
    const std::size_t last = slash == std::string::npos ? name.size() : name.size() - slash - 1;
    return "ends in a name of " + std::to_string(last) +
           " characters; the launcher takes at most " +
           std::to_string(255 - working_files::kLongestSuffix);
  }
  return std::string();
}

}  // namespace publisher
