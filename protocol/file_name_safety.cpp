#include "protocol/file_name_safety.h"

#include <cctype>
#include <cstddef>
#include <cstring>
#include <initializer_list>

#include "protocol/kept_names.h"

namespace {

bool equalsIgnoringCase(const char* text, std::size_t length, const char* upper) {
  if (std::strlen(upper) != length) return false;
  for (std::size_t i = 0; i < length; ++i) {
    if (std::toupper(static_cast<unsigned char>(text[i])) != upper[i]) return false;
  }
  return true;
}

// A digit, or a superscript one, two or three: Windows takes "COM\xb9" for COM1. The
// superscripts count as the launcher's code page 1252 writes them and as UTF-8.
bool isPortNumber(const char* text, std::size_t length) {
  if (length == 1) {
    const unsigned char c = static_cast<unsigned char>(text[0]);
    return (c >= '0' && c <= '9') || c == 0xB9 || c == 0xB2 || c == 0xB3;
  }
  return length == 2 && static_cast<unsigned char>(text[0]) == 0xC2 &&
         (static_cast<unsigned char>(text[1]) == 0xB9 ||
          static_cast<unsigned char>(text[1]) == 0xB2 ||
          static_cast<unsigned char>(text[1]) == 0xB3);
}

// Windows opens these as devices in any folder and with any extension.
bool isDeviceName(const char* component, std::size_t length) {
  // The device check looks at the part before the first dot, trailing blanks dropped.
  std::size_t base = 0;
  while (base < length && component[base] != '.') ++base;
  while (base > 0 && component[base - 1] == ' ') --base;

  for (const char* device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$", "CLOCK$"}) {
    if (equalsIgnoringCase(component, base, device)) return true;
  }
  return base > 3 &&
         (equalsIgnoringCase(component, 3, "COM") || equalsIgnoringCase(component, 3, "LPT")) &&
         isPortNumber(component + 3, base - 3);
}

bool endsWithIgnoringCase(const char* text, std::size_t length, const char* end) {
  const std::size_t endLength = std::strlen(end);
  if (length < endLength) return false;
  const char* tail = text + length - endLength;
  for (std::size_t i = 0; i < endLength; ++i) {
    if (std::tolower(static_cast<unsigned char>(tail[i])) != end[i]) return false;
  }
  return true;
}

// Windows matches names without regard to letter case, so "A.PART" is "a.part" there.
bool isWorkingFileName(const char* component, std::size_t length) {
  for (const char* suffix : {protocol::kSideSuffix, protocol::kPartSuffix, protocol::kLockSuffix}) {
    if (endsWithIgnoringCase(component, length, suffix)) return true;
  }
  return false;
}

// The publisher's signed manifest beside the games, and the launcher's records of what it
// accepted beside the kept files: a game of such a name would take the other's place.
bool isSignedContentName(const char* name) {
  const std::size_t length = std::strlen(name);
  for (const char* reserved :
       {protocol::kManifestName, protocol::kSerialRecordName, protocol::kCertificateRecordName}) {
    if (length == std::strlen(reserved) && endsWithIgnoringCase(name, length, reserved)) {
      return true;
    }
  }
  return false;
}

FileNameFault componentFault(const char* component, std::size_t length) {
  if (length == 0) return FileNameFault::EmptyComponent;
  if (length == 2 && component[0] == '.' && component[1] == '.') return FileNameFault::DotDot;
  // Windows drops a trailing dot or blank, so "x." would quietly name "x".
  const char last = component[length - 1];
  if (last == '.' || last == ' ') return FileNameFault::TrailingDotOrBlank;
  return isDeviceName(component, length) ? FileNameFault::DeviceName : FileNameFault::None;
}

}  // namespace

FileNameFault fileNameFault(const char* name) {
  if (name == nullptr || name[0] == '\0') return FileNameFault::Empty;
  for (const char* p = name; *p != '\0'; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c < 32 || c == 127) return FileNameFault::ControlCharacter;
    if (c == ':') return FileNameFault::Colon;
    if (c == '\\') return FileNameFault::Backslash;
    // Windows cannot store these, and in the request's URL '?' would start a query, so the
    // server would send some other file under this name.
    if (std::strchr("<>\"|?*", c) != nullptr) return FileNameFault::ReservedCharacter;
  }
  if (name[0] == '/') return FileNameFault::Absolute;
  if (isSignedContentName(name)) return FileNameFault::SignedContentName;
  const char* start = name;
  for (;;) {
    const char* end = std::strchr(start, '/');
    const std::size_t length =
        end != nullptr ? static_cast<std::size_t>(end - start) : std::strlen(start);
    const FileNameFault fault = componentFault(start, length);
    if (fault != FileNameFault::None) return fault;
    if (end == nullptr) {
      return isWorkingFileName(start, length) ? FileNameFault::WorkingFileSuffix
                                              : FileNameFault::None;
    }
    start = end + 1;
  }
}

NameLimits platformNameLimits() {
#ifdef _WIN32
  // A component counts UTF-16 units, never more than the narrow name's bytes.
  return {255, 260};
#else
  return {255, 0};
#endif
}

bool fitsNameLimits(const char* name, std::size_t folderLength, const NameLimits& limits) {
  const std::size_t length = std::strlen(name);
  const char* last = std::strrchr(name, '/');
  const char* lastStart = last != nullptr ? last + 1 : name;
  for (const char* start = name; start < lastStart;) {
    const char* end = std::strchr(start, '/');
    if (static_cast<std::size_t>(end - start) > limits.component) return false;
    start = end + 1;
  }
  const std::size_t lastLength = length - static_cast<std::size_t>(lastStart - name);
  if (lastLength + protocol::kLongestSuffix > limits.component) return false;
  // The folder, a separator, the name with its longest suffix and the terminator.
  return limits.path == 0 ||
         folderLength + 1 + length + protocol::kLongestSuffix + 1 <= limits.path;
}
