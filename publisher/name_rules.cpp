/*
 * Judges the file names a publish hands out. fileNameProblem turns the shared check's fault into a
 * sentence, then adds rules on '%', the token answers, the chunks folder and name lengths. NameSet
 * collects names and finds those that would share a file, or need a folder where a file lies, on a
 * player's disk. Both rest on clashKeys, which turns a name into two tagged, folded UTF-8 keys:
 * one reading the bytes as code page 1252, one as UTF-8. NameSet keeps the added names in order
 * and maps each key to the name that first claimed it.
 */
#include "publisher/name_rules.h"

#include "protocol/chunk_index.h"
#include "protocol/file_name_safety.h"
#include "protocol/kept_names.h"
#include "protocol/name_folding.h"

namespace publisher {

namespace {

// The component of `name` that the launcher's rule finds fault with on its own.
std::string faultyComponent(const std::string& name, FileNameFault fault) {
  // Tries each part between slashes in turn, for 'a/b/c' first 'a', then 'b', then 'c'; when no
  // single part gives the same fault, the whole name is returned.
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = name.find('/', start);
    // For the last part end is npos, and substr takes npos as the length meaning 'to the end'.
    const std::string part = name.substr(start, end == std::string::npos ? end : end - start);
    if (fileNameFault(part.c_str()) == fault) return part;
    if (end == std::string::npos) return name;
    start = end + 1;
  }
}

// Encodes one code point as UTF-8 in one to four bytes; for example 0xE9 becomes 0xC3 0xA9, that
// is 0xC0 | 3 and 0x80 | 0x29.
void appendUtf8(char32_t c, std::string& out) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// The working files the launcher keeps beside a kept file.
const char* const kWorkingSuffixes[] = {protocol::kSideSuffix, protocol::kPartSuffix,
                                        protocol::kPartSideSuffix, protocol::kLockSuffix};

bool endsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

// Only A to Z change; bytes of 0x80 and above are left as they are, so UTF-8 letters outside ASCII
// keep their case here.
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
    // The name is folded before the suffix comparison, so the suffix is named whatever its letter
    // case in the name.
    case FileNameFault::WorkingFileSuffix:
      for (const char* suffix : kWorkingSuffixes) {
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
  // Compared after folding, so a token answer's name in any ASCII letter case is refused.
  const std::string lower = folded(name);
  if (lower == protocol::kDirectoryName || lower == protocol::kVersionAnswerName) {
    return "would replace a token answer";
  }
  // Whatever a server or a player's disk takes for the chunks folder would mix a game's file
  // with the publish's chunks.
  const std::vector<std::string> first = clashKeys(name.substr(0, name.find('/')));
  const std::vector<std::string> chunks = clashKeys(protocol::kChunkFolder);
  // Only the first component is compared, which is the whole name when there is no '/'; a match
  // under either reading is enough.
  if (first[0] == chunks[0] || first[1] == chunks[1]) {
    return std::string("lies in the folder '") + protocol::kChunkFolder +
           "', where a signed publish serves its chunks";
  }
  // First the last component alone is tested against the Windows component limit with no folder
  // reserve; the message gives its length, 2 for 'a/bc'.
  if (!fitsNameLimits(name.c_str(), 0, NameLimits{kWindowsNameLimits.component, 0})) {
    const std::size_t slash = name.rfind('/');
    const std::size_t last = slash == std::string::npos ? name.size() : name.size() - slash - 1;
    return "ends in a name of " + std::to_string(last) +
           " characters; the launcher takes at most " +
           std::to_string(kWindowsNameLimits.component - protocol::kLongestSuffix);
  }
  // Then the whole path is tested with kDataFolderReserve characters set aside for the data folder
  // that holds it.
  if (!fitsNameLimits(name.c_str(), kDataFolderReserve, kWindowsNameLimits)) {
    const std::size_t most =
        kWindowsNameLimits.path - kDataFolderReserve - 1 - protocol::kLongestSuffix - 1;
    return "is " + std::to_string(name.size()) +
           " characters long, too long: with a data "
           "folder path of up to " +
           std::to_string(kDataFolderReserve) +
           " characters and the launcher's working files, Windows takes at most " +
           std::to_string(most);
  }
  return std::string();
}

std::vector<std::string> clashKeys(const std::string& name) {
  // Tagged by the reading, so a name read one way never meets one read the other way.
  std::string ansi = "1252:";
  // In the 1252 reading each byte maps to one code point, which is folded and written back as
  // UTF-8 after the '1252:' tag.
  for (const char c : name)
    appendUtf8(simpleCaseFold(codePage1252(static_cast<unsigned char>(c))), ansi);
  std::string unicode = "utf-8:";
  // In the UTF-8 reading readUtf8 reports how many bytes it consumed, and i advances by that
  // count.
  for (std::size_t i = 0; i < name.size();) {
    char32_t c = 0;
    i += readUtf8(name.data() + i, name.size() - i, c);
    appendUtf8(simpleCaseFold(c), unicode);
  }
  return {ansi, unicode};
}

bool NameSet::add(const std::string& name, std::string& problem) {
  // Keys are checked in order, 1252 first, and the first key already held decides the outcome.
  const std::vector<std::string> keys = clashKeys(name);
  for (const std::string& key : keys) {
    const auto known = byKey_.find(key);
    if (known == byKey_.end()) continue;
    // The same name again is accepted without changing the set.
    if (known->second == name) return true;
    // When the ASCII-folded names match, or the clash shows only under the UTF-8 key, the names
    // are reported as differing in letter case; otherwise they differ only once read in code page
    // 1252.
    if (folded(known->second) == folded(name) || key.compare(0, 6, "utf-8:") == 0) {
      problem = "'" + name + "' and '" + known->second +
                "' differ only in letter case; Windows keeps one file for both";
    } else {
      problem = "'" + name + "' and '" + known->second +
                "' are one file on a player's disk: the launcher's file functions read names "
                "in code page 1252, where the two differ only in letter case";
    }
    return false;
  }
  // Keys are stored only after every key was found free, so a refused name claims none.
  for (const std::string& key : keys) byKey_.emplace(key, name);
  names_.push_back(name);
  return true;
}

std::vector<std::pair<std::string, std::string>> NameSet::folderProblems() const {
  // Every file the launcher may keep: the names and each one's working files.
  std::map<std::string, std::pair<std::string, std::string>> files;  // key -> name, suffix
  // emplace keeps the first claimant of a key; each name's bare file goes in before its own
  // working files, but after the files of names added earlier.
  for (const std::string& name : names_) {
    for (const char* suffix :
         {"", kWorkingSuffixes[0], kWorkingSuffixes[1], kWorkingSuffixes[2], kWorkingSuffixes[3]}) {
      for (const std::string& key : clashKeys(name + suffix)) {
        files.emplace(key, std::make_pair(name, std::string(suffix)));
      }
    }
  }
  std::vector<std::pair<std::string, std::string>> problems;
  for (const std::string& name : names_) {
    bool found = false;
    // Checks each folder prefix of the name, shortest first ('a', then 'a/b' for 'a/b/c'); only
    // the first clash is reported for each name.
    for (std::size_t slash = name.find('/'); slash != std::string::npos && !found;
         slash = name.find('/', slash + 1)) {
      const std::string folder = name.substr(0, slash);
      for (const std::string& key : clashKeys(folder)) {
        const auto file = files.find(key);
        if (file == files.end()) continue;
        const std::string& other = file->second.first;
        const std::string& suffix = file->second.second;
        // An empty suffix means another listed file lies where this name needs a folder; a suffix
        // means a launcher working file of that name does.
        problems.emplace_back(name, suffix.empty()
                                        ? "'" + name + "' needs '" + other +
                                              "' to be a folder, but it is a listed file"
                                        : "'" + name + "' needs the folder '" + folder +
                                              "', where the launcher keeps its working file '" +
                                              other + suffix + "' of '" + other + "'");
        found = true;
        break;
      }
    }
  }
  return problems;
}

}  // namespace publisher
