/*
 * Turns a Problem into its console line. problemLine finds the template for the problem's cause in
 * kLines and fills each {name} in it from the matching field of the Problem; consoleProblem prints
 * the result after "[ERROR] ", passed whole through ConsoleText so that text from the server in a
 * path or host cannot drive the terminal. A cause with no template gives an empty line, and a
 * Problem that tests false prints nothing at all.
 */
#include "core/console_causes.h"

#include <cstring>

#include "core/console.h"

namespace {

// One cause and its template; a template uses only the placeholders that its cause fills.
struct Line {
  Cause cause;
  // {path}, {host}, {port}, {status}, {needed}, {free}, {when} and {seconds} are filled in.
  const char* text;
};

// clang-format off
const Line kLines[] = {
    {Cause::NameNotResolved,     "the server name {host} could not be resolved for {path}"},
    {Cause::Refused,             "the server {host} port {port} refused the connection for {path}"},
    {Cause::Unreachable,         "the server {host} port {port} could not be reached for {path}"},
    {Cause::NoAnswerInTime,      "the server {host} port {port} did not answer within {seconds} s for {path}"},
    {Cause::Stalled,             "the server {host} port {port} stopped responding to the request for {path}"},
    {Cause::TooSlow,             "the server {host} port {port} was too slow: all of {path} did not arrive in time"},
    {Cause::Reset,               "the connection to {host} port {port} was reset before all of {path} arrived"},
    {Cause::ClosedEarly,         "the connection to {host} port {port} closed before all of {path} arrived"},
    {Cause::SendFailed,          "the request for {path} could not be sent to {host} port {port}"},
    {Cause::TooLarge,            "the server's answer for {path} is too large"},
    {Cause::Unreadable,          "the server's answer for {path} could not be read"},
    {Cause::ClosedWithoutAnswer, "the server closed the connection without answering for {path}"},
    {Cause::Status,              "the server answered {status} for {path}"},
    {Cause::Chunked,             "the server sent {path} in chunks instead of with its length; nothing of it was kept"},
    {Cause::Compressed,          "the server sent {path} compressed; nothing of it was kept"},
    {Cause::UnaskedRange,        "the server sent a part of {path} that was not asked for; nothing of it was kept"},
    {Cause::WrongRange,          "the server sent another part of {path} than the one asked for; nothing of it was kept"},
    {Cause::OtherTag,            "the server sent {path} under another tag than it announced; nothing of it was kept"},
    {Cause::WrongLength,         "the server announced another length for {path} than expected; nothing of it was kept"},
    {Cause::LongerThanAnnounced, "the server sent more of {path} than it announced; what it sent was not kept"},
    {Cause::Interrupted,         "the download of {path} was stopped by Ctrl-C; what arrived is kept for the next run"},
    {Cause::DiskFull,            "the disk of the data folder is full; {path} could not be written"},
    {Cause::NotWritable,         "the data folder cannot be written: {path}"},
    {Cause::InTheWay,            "{path} is in the way in the data folder and cannot be removed"},
    {Cause::NoRoom,              "not enough free space for {path}: {needed} bytes needed, {free} bytes free"},
    {Cause::NotSigned,           "{path} does not carry the publisher's signature; nothing is installed or started"},
    {Cause::OlderPublish,        "{path} is an older publish than one this launcher already accepted; nothing is installed or started"},
    {Cause::DirectoryNotSigned,  "the games directory is not the one the publisher signed; nothing is installed or started"},
    {Cause::FileNotSigned,       "{path} is not a file the publisher signed; the old copy is kept"},
    {Cause::RecordUnreadable,    "the launcher's record {path} in the data folder cannot be read; nothing is installed or started"},
    {Cause::RecordNotStored,     "the launcher's record {path} in the data folder could not be written; nothing is installed or started"},
    {Cause::VersionNotSigned,    "the launcher version answer is not the one the publisher signed; nothing is installed or started"},
    {Cause::OlderCertificate,    "{path} is signed with a key whose certificate is older than one this launcher already accepted; nothing is installed or started"},
    {Cause::SignatureExpired,    "{path} cannot be installed or updated: the publisher's signature expired on {when}; the old copy is kept"},
    {Cause::NotTheSignedBytes,   "{path} is not the file the publisher signed; what arrived was discarded and the old copy is kept"},
    {Cause::UnsafeFileName,      "unsafe file name {path}!"},
    {Cause::NameTooLong,         "file name {path} is too long for the data folder!"},
    {Cause::EntityUnresolved,    "failed to resolve entity for {path}!"},
    {Cause::NoContentLength,     "0 content length for {path}!"},
    {Cause::DownloadFailed,      "failed to download {path}!"},
    {Cause::NoNetwork,           "failed to initialize WinSock 1.1!"},
    {Cause::Outdated,            "launcher is outdated!"},
    {Cause::NoDataFolder,        "failed to find local application data folder!"},
    {Cause::DataFolderNotEntered, "failed to change to local application data folder!"},
    {Cause::TooManyGames,        "too many games in games directory!"},
    {Cause::KeyNotAKey,          "the publisher key built into this launcher is not a key!"},
};
// clang-format on

const char* statusWords(int status) {
  // The words follow the number in {status}: 404 shows as "404 (not found)", while a status not
  // listed here shows as the bare number.
  switch (status) {
    case 400:
      return " (bad request)";
    case 401:
      return " (not authorized)";
    case 403:
      return " (forbidden)";
    case 404:
      return " (not found)";
    case 408:
      return " (request timeout)";
    case 410:
      return " (gone)";
    case 416:
      return " (range not satisfiable)";
    case 429:
      return " (too many requests)";
    case 500:
      return " (internal server error)";
    case 501:
      return " (not implemented)";
    case 502:
      return " (bad gateway)";
    case 503:
      return " (service unavailable)";
    case 504:
      return " (gateway timeout)";
    default:
      return "";
  }
}

// A name this function does not know comes back as written, braces included, so a template with an
// unknown placeholder shows it rather than dropping it.
std::string field(const Problem& problem, const std::string& name) {
  if (name == "path") return problem.path;
  if (name == "host") return problem.host;
  if (name == "port") return std::to_string(problem.port);
  if (name == "status") return std::to_string(problem.status) + statusWords(problem.status);
  if (name == "needed") return std::to_string(problem.needed);
  if (name == "free") return std::to_string(problem.free);
  if (name == "when") return problem.when;
  if (name == "seconds") return std::to_string(problem.seconds);
  return "{" + name + "}";
}

}  // namespace

std::string problemLine(const Problem& problem) {
  const char* text = nullptr;
  // The whole table is walked without stopping, so if a cause were listed twice its last line
  // would be the one used.
  for (const Line& line : kLines) {
    if (line.cause == problem.cause) text = line.text;
  }
  if (text == nullptr) return std::string();
  std::string result;
  for (const char* p = text; *p != '\0'; ++p) {
    // A '{' with no '}' after it anywhere in the template is copied as an ordinary character.
    const char* close = *p == '{' ? std::strchr(p, '}') : nullptr;
    if (close == nullptr) {
      result += *p;
      continue;
    }
    // With the Status template, status 503 and path "a.bin", this gives "the server answered 503
    // (service unavailable) for a.bin".
    result += field(problem, std::string(p + 1, close));
    // The loop's own ++p then steps past the '}'.
    p = close;
  }
  return result;
}

void consoleProblem(const Problem& problem) {
  if (!problem) return;
  consolePrint("[ERROR] %s\n", ConsoleText(problemLine(problem).c_str()).chars());
}

// For causes whose lines carry no placeholders; any placeholder would be filled from the fields as
// a fresh Problem has them.
void consoleProblem(Cause cause) {
  Problem problem;
  problem.cause = cause;
  consoleProblem(problem);
}
