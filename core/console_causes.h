// Why a step failed, and the one line that the console says for each cause. The "[ERROR]"
// lines that explain a failure come from the table in console_causes.cpp, but for these:
//   - cache/validate_file.cpp says an unsafe file name, a file without a tag and a length of
//     0 in lines of its own;
//   - launcher/main.cpp says "out of memory!" and "unexpected failure!" with no table behind
//     them, since they must not need the heap that just ran out.
// The "[ERROR] failed to ...!" lines that follow a cause's line (which file, which answer)
// and the menu's "Invalid selection" explain nothing new and stay where they are said.
#pragma once

#include <cstdint>
#include <string>

enum class Cause {
  None,
  // The exchange with the server.
  NameNotResolved,
  Refused,
  Unreachable,
  NoAnswerInTime,
  Stalled,
  TooSlow,
  Reset,
  ClosedEarly,
  SendFailed,
  TooLarge,
  Unreadable,
  ClosedWithoutAnswer,
  Status,
  // The answer to a download's GET.
  Chunked,
  Compressed,
  UnaskedRange,
  WrongRange,
  OtherTag,
  WrongLength,
  LongerThanAnnounced,
  // The player and the data folder.
  Interrupted,
  DiskFull,
  NotWritable,
  InTheWay,
  NoRoom,
  // Signed content, with a publisher key built in.
  NotSigned,
  OlderPublish,
  DirectoryNotSigned,
  FileNotSigned,
  NotTheSignedBytes,
  RecordUnreadable,
  RecordNotStored,
  VersionNotSigned,
  OlderCertificate,
  SignatureExpired,
  // A kept file's validation: the summary after the line of its cause, if any.
  UnsafeFileName,
  NameTooLong,
  EntityUnresolved,
  NoContentLength,
  DownloadFailed,
  // The launcher itself, before and around the games.
  NoNetwork,
  Outdated,
  NoDataFolder,
  DataFolderNotEntered,
  TooManyGames,
  KeyNotAKey,
};

// A cause with what its line names. Texts that came from a server are made safe for the
// terminal when printed.
struct Problem {
  Cause cause = Cause::None;
  std::string path;  // what was asked for ("/launcher/...") or the local file it concerns
  std::string host;
  unsigned port = 0;
  int status = 0;
  std::uint64_t needed = 0;  // bytes
  std::uint64_t free = 0;    // bytes
  std::string when;          // a time, as the console shows it
  unsigned seconds = 0;      // a time limit

  explicit operator bool() const { return cause != Cause::None; }
};

// The cause's line, without "[ERROR] " and the line end.
std::string problemLine(const Problem& problem);
// Prints "[ERROR] <line>\n"; nothing for Cause::None.
void consoleProblem(const Problem& problem);
// The same for a cause whose line names nothing.
void consoleProblem(Cause cause);
