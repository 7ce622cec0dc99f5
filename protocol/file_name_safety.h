// Whether a file name that the server hands out may be used as a path in the data folder.
#pragma once

#include <cstddef>

// Why a file name cannot be used as a path in the data folder; the publisher's tool words its
// refusals from it, so both sides judge names by this one rule.
enum class FileNameFault {
  None,
  Empty,
  ControlCharacter,
  Colon,  // a drive or a stream
  Backslash,
  ReservedCharacter,  // one of < > " | ? *
  Absolute,
  EmptyComponent,
  DotDot,
  TrailingDotOrBlank,
  DeviceName,
  WorkingFileSuffix,  // ends in one of the launcher's own suffixes
  SignedContentName,  // the signed manifest's name, or the launcher's record of its serial
};

// The first fault found in `name`. A safe name is relative and stays inside the current
// directory on every platform: components split by '/', none empty, "..", a device name or
// ending in '.' or ' ', and no ':', backslash, control character or one of < > " | ? *
// anywhere. A last component ending in one of the launcher's own suffixes
// (protocol/kept_names.h), in any letter case, is refused too: it would share a path with the
// working file of another name. So are the names of the signed manifest and of the
// launcher's record of the serial it accepted, in any letter case.
FileNameFault fileNameFault(const char* name);

inline bool isSafeFileName(const char* name) { return fileNameFault(name) == FileNameFault::None; }

// How long a file name may be where it is stored.
struct NameLimits {
  std::size_t component;  // bytes in one path component
  std::size_t path;       // characters in the whole path with its terminator; 0: no limit
};

// What a player's Windows allows: 255 a component, and MAX_PATH (260) for the whole path,
// which the narrow file functions cannot pass.
constexpr NameLimits kWindowsNameLimits = {255, 260};

// The longest data folder path that a publish leaves room for. The launcher keeps its files in
// "%APPDATA%\zelmora/launcher": "C:\Users\" (9), the profile folder (a 20-character user
// name, with ".DOMAIN" on a domain: 36), "\AppData\Roaming" (16) and "/zelmora/launcher"
// (17) make 78; 100 leaves room for a longer profile name or a roaming folder moved a level
// down. A name then has 260 - 100 - 1 (separator) - 12 (".part.entity") - 1 (terminator) =
// 146 bytes, folders included.
constexpr std::size_t kDataFolderReserve = 100;

// This platform's limits: 255 bytes a component on Linux; on Windows 255 a component and 260
// for the whole path, which the narrow file functions cannot pass.
NameLimits platformNameLimits();

// True when `name` and every working file of it fit `limits` inside a folder whose path is
// `folderLength` characters long.
bool fitsNameLimits(const char* name, std::size_t folderLength, const NameLimits& limits);
