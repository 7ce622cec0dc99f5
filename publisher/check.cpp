/*
 * Runs the check command: it reads the options and URLs, then sends the launcher's requests and
 * judges each whole answer, printing one escaped line per problem. Checker holds what every
 * request shares: the per-answer limits, clamped to one deadline for the run, and counts of
 * answers, 403s and problems. Check runs the phases and keeps what they find for the later ones:
 * served bodies, the directory's files, the verified manifest, first HEAD tags and the stale
 * files. The phases must therefore run in runCheck's order. The exit status is kDone without
 * problems, kRefused with any, or the command line's usage status.
 */
#include "publisher/check.h"

#include "core/console.h"
#include "core/text_buffer.h"
#include "protocol/limits.h"
#include "publisher/hooks.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <optional>
#include <set>

#include "core/utc_text.h"
#include "protocol/chunk_index.h"
#include "protocol/kept_names.h"
#include "protocol/token_reader.h"
#include "publisher/command_line.h"
#include "publisher/http_exchange.h"
#include "publisher/name_rules.h"
#include "publisher/output.h"
#include "publisher/signing.h"
#include "publisher/system/system.h"
#include "trust/manifest.h"
#include "trust/sha256.h"

namespace publisher {

namespace {

// Handed to CommandLine together with kHelp. The options it names are the ones readOptions and
// takeOption accept.
constexpr const char* kUsage =
    "zelmora-publisher check [--host NAME] [--origin URL]... [--published FOLDER] "
    "[--key PUBLIC_KEY [--chunks]] [--timeout SECONDS] [--connect-timeout SECONDS] [--max-time "
    "SECONDS] URL";

constexpr const char* kHelp =
    "Checks a deployment the way the launcher sees it: sends the launcher's own requests for\n"
    "the version check, the games directory and every file the directory names (HEAD, GET,\n"
    "HEAD again) to URL, what players reach (http://HOST[:PORT]: an origin, an edge or a load\n"
    "balancer), and reports each answer that would fail a player or make players download\n"
    "again, one line a problem on standard error. File bodies are hashed as they stream, never\n"
    "stored; every answer is read with a bound on its bytes and time.\n"
    "\n"
    "Options:\n"
    "  --origin URL        a server behind URL: it must give the same directory, and every\n"
    "                      file the same tag and size (repeatable)\n"
    "  --published FOLDER  the folder publish wrote (or sync copied): what players get must\n"
    "                      be its bytes; a difference says whether an edge is stale or an\n"
    "                      origin has not been reached. With --key, a served manifest of a\n"
    "                      lower serial than the published one is named (an old publish,\n"
    "                      or a replay of one)\n"
    "  --key PUBLIC_KEY    the public key launchers are built with (the line keygen printed):\n"
    "                      signed.manifest must carry its valid signature on URL and on every\n"
    "                      origin (directly or through a certificate), and the directory, the\n"
    "                      version answer and every file the bytes it signs; an expired\n"
    "                      manifest is a problem, and fewer than 7 days left a warning;\n"
    "                      every chunk index it signs must be served, its bytes and the file\n"
    "                      it describes the signed ones\n"
    "  --chunks            with --key, also fetch every chunk those indexes name and verify\n"
    "                      its digest (one GET a chunk: about 40 KiB each)\n"
    "  --host NAME         the host the launcher was built for, sent in the request line and\n"
    "                      as Host: to every server (default: each URL's own host)\n"
    "  --timeout SECONDS   the longest one answer may take, up to the server's close\n"
    "                      (default 120)\n"
    "  --connect-timeout SECONDS\n"
    "                      the longest a connection may take (default 10)\n"
    "  --max-time SECONDS  the longest the whole check may take (default 600: ten minutes\n"
    "                      bound a run from cron or CI, and fetch a few GiB at 100 Mbit/s);\n"
    "                      what is left unchecked then counts as a problem\n"
    "  --help              this text\n";

using limits::kMaxFileSize;
// The most of a token answer that is read.
constexpr std::uint64_t kMaxTokenAnswer = 64u << 20;
// Time left on a signed manifest below which check warns: a renewal job that stopped.
constexpr std::uint64_t kWarnSecondsLeft = 7 * kSecondsPerDay;

// A line as the launcher's console would show it: no server byte can drive the terminal.
std::string escaped(const std::string& line) {
  // Shows a NUL as the four characters \x00 and passes each run between NULs through ConsoleText,
  // since a C string would end at the first NUL. For "a", NUL, "b" the result is ConsoleText("a"),
  // then "\x00", then ConsoleText("b"). When no NUL is left, npos - from takes the rest of the
  // line.
  std::string text;
  std::size_t from = 0;
  for (std::size_t nul = line.find('\0');; nul = line.find('\0', from)) {
    text += ConsoleText(line.substr(from, nul - from).c_str()).chars();
    if (nul == std::string::npos) break;
    text += "\\x00";
    from = nul + 1;
  }
  return text;
}

// A server to send to: the base URL printed in each message, and the address, port and Host name
// used by exchange.
struct Target {
  std::string url;
  Server server;
};

bool parseUrl(const std::string& text, const std::string& host, Target& target, std::string& why) {
  std::string url = text;
  while (!url.empty() && url.back() == '/') url.pop_back();
  if (url.compare(0, 7, "http://") != 0) {
    why = "'" + text + "' is not an http:// URL (the launcher speaks plain HTTP)";
    return false;
  }
  const std::string rest = url.substr(7);
  const std::size_t slash = rest.find('/');
  const std::string authority = rest.substr(0, slash);
  const std::string path = slash == std::string::npos ? std::string() : rest.substr(slash);
  if (!path.empty() && path != "/launcher") {
    why = "give '" + text + "' without a path: the launcher always asks for /launcher/...";
    return false;
  }
  if (authority.empty()) {
    why = "'" + text + "' names no host";
    return false;
  }
  target.url = "http://" + authority;
  // The last colon separates the port. Without a colon, substr(0, npos) keeps the whole authority
  // as the address and the port stays 80.
  const std::size_t colon = authority.rfind(':');
  target.server.address = authority.substr(0, colon);
  target.server.port = 80;
  if (colon != std::string::npos) {
    const std::string port = authority.substr(colon + 1);
    // At most five digits keeps stoul from throwing or overflowing; 0 and values above 65535 are
    // refused.
    if (port.empty() || port.size() > 5 ||
        port.find_first_not_of("0123456789") != std::string::npos || std::stoul(port) == 0 ||
        std::stoul(port) > 65535) {
      why = "bad port in '" + text + "'";
      return false;
    }
    target.server.port = static_cast<unsigned>(std::stoul(port));
  }
  target.server.named = !host.empty()              ? host
                        : target.server.port == 80 ? target.server.address
                                                   : authority;
  return true;
}

// Accepts 1 to 999999: digits only, at most six of them, no leading zero, so stoi cannot overflow.
// A refused text leaves `seconds` as it was.
bool positiveSeconds(const std::string& text, int& seconds) {
  if (text.empty() || text.size() > 6 || text[0] == '0' ||
      text.find_first_not_of("0123456789") != std::string::npos) {
    return false;
  }
  seconds = std::stoi(text);
  return true;
}

// What one whole answer said.
struct Answer {
  // 0 when the head's first line is not an HTTP status line; judgeCommon then prints statusLine in
  // its place.
  int status = 0;
  // The first line of the bytes as they came. For an answer with interim heads, this is the first
  // interim head's line.
  std::string statusLine;
  std::string etag;  // raw values; "-" when absent
  std::string tag;   // the tag as the launcher reads it, when it takes one
  protocol::ResponseHead::TagReading tagReading = protocol::ResponseHead::TagReading::Missing;
  // The raw value of the first Content-Length line, or "-". lengthFits and announced are read from
  // every such line.
  std::string length;
  std::string encoding;
  std::string transfer;
  bool lengthFits = false;
  std::uint64_t announced = 0;
  // The body bytes taken. This may be fewer than announced when the server closed early.
  std::uint64_t bodyBytes = 0;
  std::string headText;
  std::string body;  // kept for token answers only
  // The body's SHA-256 in hex, which judgeChunk, judgeServedBytes and judgeStaleFile compare with
  // signed and published digests.
  std::string digest;
};

// Every problem line goes through problem(), so problems_ counts exactly the lines that make the
// run fail; warnings are not counted.
class Checker {
 public:
  using Clock = std::chrono::steady_clock;

  // The deadline is fixed here, so --max-time counts from when readTargets builds the checker.
  Checker(const Limits& limits, std::string published, int maxSeconds)
      : limits_(limits),
        published_(std::move(published)),
        maxSeconds_(maxSeconds),
        deadline_(Clock::now() + std::chrono::seconds(maxSeconds)) {}

  int problems() const { return problems_; }

  void problem(const std::string& line) {
    // The line is escaped before printing, because it may quote header values and tokens the
    // server chose.
    std::fprintf(messages(), "check: %s\n", escaped(line).c_str());
    ++problems_;
  }

  // A warning: said, but no problem.
  void warning(const std::string& line) {
    std::fprintf(messages(), "check: warning: %s\n", escaped(line).c_str());
  }

  // Sends the launcher's request; the answer when a whole one came, after saying why not.
  // A token answer is kept whole, up to `limit` bytes (kMaxTokenAnswer when 0).
  std::optional<Answer> ask(bool head, const Target& target, const std::string& path,
                            bool tokenAnswer, std::uint64_t limit = 0) {
    // Returns nothing both when the request was not made and when the answer was not whole; either
    // way a problem line has already been printed.
    const std::string what = std::string(head ? "HEAD " : "GET ") + target.url + path;
    // Each answer gets its own limits, but never past the whole run's.
    const auto left = std::chrono::duration_cast<std::chrono::seconds>(deadline_ - Clock::now());
    // Only the first request refused for lack of time prints a problem. Later ones return
    // silently, so one line stands for all the requests not made.
    if (left.count() <= 0) {
      if (!outOfTime_) {
        problem(what + ": the check ran out of its " + std::to_string(maxSeconds_) +
                " s (--max-time); this and every later request were not made");
      }
      outOfTime_ = true;
      return std::nullopt;
    }
    Limits limits = limits_;
    const int seconds = static_cast<int>(left.count());
    // Both limits are clamped to the whole seconds left. Example: with 45 s left and --timeout
    // 120, this answer gets 45 s.
    if (limits.answerSeconds > seconds) limits.answerSeconds = seconds;
    if (limits.connectSeconds > seconds) limits.connectSeconds = seconds;
    // File bodies are only counted and hashed, up to kMaxFileSize. Token answers are kept whole,
    // so their bound is the caller's limit or kMaxTokenAnswer (64 MiB).
    const std::uint64_t bodyLimit = !tokenAnswer ? kMaxFileSize
                                    : limit != 0 ? limit
                                                 : kMaxTokenAnswer;
    // The body is kept only for token answers. A HEAD's reader allows no body bytes.
    AnswerReader reader(head, bodyLimit, tokenAnswer);
    std::string error;
    const Outcome outcome = exchange(target.server, head, path, limits, reader, error);
    if (outcome != Outcome::Whole) {
      sayWhyNot(what, outcome, error, target, limits, reader, head, bodyLimit);
      return std::nullopt;
    }
    const protocol::ResponseHead& responseHead = reader.head();
    // An exchange that ended Whole may still lack the blank line. Such an answer is reported and
    // not judged.
    if (!responseHead.complete()) {
      problem(what + ": the answer has no end of headers (a blank line)");
      return std::nullopt;
    }
    // Only answers with a complete head count toward report's every-answer-403 test.
    ++answers_;
    if (responseHead.status() == 403) ++forbidden_;
    return answerOf(reader);
  }

  // Why no whole answer came, for an exchange that did not end Whole.
  void sayWhyNot(const std::string& what, Outcome outcome, const std::string& error,
                 const Target& target, const Limits& limits, const AnswerReader& reader, bool head,
                 std::uint64_t bodyLimit) {
    std::uint64_t announced = 0;
    // announcedLength fills `announced` only from a complete head with a usable Content-Length;
    // otherwise it stays 0. Its result is not needed here.
    reader.announcedLength(announced);
    switch (outcome) {
      case Outcome::Whole:
        break;
      case Outcome::NoConnection:
        problem(what + ": cannot connect to " + target.server.address + " port " +
                std::to_string(target.server.port) + " (" + error + ")");
        break;
      case Outcome::SendFailed:
      case Outcome::Reset:
        problem(what + ": " + error);
        break;
      case Outcome::Silent:
        problem(what + ": the server closed without answering");
        break;
      case Outcome::HeadTimedOut:
        problem(what + ": no whole head within " + std::to_string(limits.answerSeconds) + " s (" +
                std::to_string(reader.headText().size()) + " bytes of it came)");
        break;
      case Outcome::NotClosed:
        problem(what + ": the server did not close the connection within " +
                std::to_string(limits.answerSeconds) +
                " s; the launcher takes an answer as whole only when the server closes");
        break;
      case Outcome::Broken:
        // The reader's fault says which bound ended the reading.
        switch (reader.fault()) {
          case AnswerReader::Fault::HeadTooLarge:
            problem(what + ": no end of the head (a blank line) within " +
                    std::to_string(protocol::ResponseHead::kMaxBytes) +
                    " bytes; the launcher gives up on it");
            break;
          case AnswerReader::Fault::LongerThanAnnounced:
            // LongerThanAnnounced also covers body bytes after a head that allows none, so the
            // message depends on which case it was.
            if (head || !reader.head().hasBody()) {
              problem(what + ": body bytes follow an answer that has no body");
            } else {
              problem(what + ": the body is longer than announced: Content-Length says " +
                      std::to_string(announced) + ", more bytes kept coming");
            }
            break;
          // The remaining case is OverLimit: more bytes than bodyLimit without a length, or a kept
          // body announced past it.
          default:
            problem(what + ": a body past " + std::to_string(bodyLimit) +
                    " bytes; the launcher reads no more");
            break;
        }
        break;
    }
  }

  // What a whole answer said.
  static Answer answerOf(AnswerReader& reader) {
    // Copies everything an Answer needs out of the reader, so nothing refers to the reader after
    // ask returns. digest() finishes the reader's hash, so it is read only once, here.
    const protocol::ResponseHead& responseHead = reader.head();
    Answer answer;
    answer.status = responseHead.status();
    answer.statusLine = reader.headText().substr(0, reader.headText().find_first_of("\r\n"));
    // Raw header values come through header(), which gives "-" both for a missing line and for one
    // holding a line end or a NUL.
    answer.etag = header(responseHead, "etag");
    answer.tagReading = responseHead.readEntityTag(answer.tag);
    answer.length = header(responseHead, "content-length");
    answer.encoding = header(responseHead, "content-encoding");
    answer.transfer = header(responseHead, "transfer-encoding");
    // lengthFits means the head is complete and every Content-Length line reads as the same size
    // within 63 bits.
    answer.lengthFits = reader.announcedLength(answer.announced);
    answer.bodyBytes = reader.bodyBytes();
    answer.headText = reader.headText();
    answer.body = reader.body();
    answer.digest = reader.digest();
    return answer;
  }

  // Problems any answer may have; false when the status is not 200, which says enough.
  bool judgeCommon(const std::string& what, const Answer& answer) {
    // A status of 0 means the first line was not an HTTP status line, so the raw line is shown in
    // place of a number. When the status is not 200, the other tests are skipped.
    if (answer.status != 200) {
      problem(what + ": status '" +
              (answer.status != 0 ? std::to_string(answer.status) : answer.statusLine) +
              "', not 200");
      return false;
    }
    // "-" means the header is absent. identity is the only Content-Encoding accepted.
    if (answer.encoding != "-" && answer.encoding != "identity") {
      problem(what + ": compressed (Content-Encoding: " + answer.encoding +
              "); the launcher stores the bytes as they arrive");
    }
    if (answer.transfer != "-") {
      problem(what + ": sent with Transfer-Encoding: " + answer.transfer +
              "; the launcher stores the bytes as they arrive");
    }
    return true;
  }

  // A file's HEAD or GET: the launcher validates its copy by tag and size.
  void judgeFile(const std::string& what, const Answer& answer) {
    if (!judgeCommon(what, answer)) return;
    // The launcher's own reading decides, and says why it refuses.
    using TagReading = protocol::ResponseHead::TagReading;
    // The messages show the raw ETag value, quotes included.
    const std::string& tag = answer.etag;
    switch (answer.tagReading) {
      case TagReading::Taken:
        break;
      case TagReading::Missing:
        problem(what + ": no ETag; the launcher cannot validate the file and fails");
        break;
      case TagReading::Weak:
        problem(what + ": the ETag " + tag +
                " is weak; the launcher reads only a strong tag and fails");
        break;
      case TagReading::TooLong:
        problem(what + ": the ETag is " + std::to_string(tag.size()) + " characters, over the " +
                std::to_string(protocol::ResponseHead::kMaxValue) +
                " the launcher reads; it fails");
        break;
      case TagReading::ControlCharacter:
        problem(what + ": the ETag " + tag + " holds a control character; the launcher fails");
        break;
      case TagReading::NotQuoted:
        problem(what + ": the ETag " + tag + " is not a tag in double quotes; the launcher fails");
        break;
    }
    // There are three Content-Length cases. The first is an absent value. The second is digits
    // only but unreadable, reported as past 63 bits. The third is any other unreadable value, or
    // one that reads as 0 or as more than kMaxFileSize. "abc" reads as 0 the way atoi reads, so it
    // lands in the last case.
    if (answer.length == "-") {
      problem(what + ": no Content-Length; the launcher fails");
    } else if (!answer.lengthFits &&
               answer.length.find_first_not_of("0123456789") == std::string::npos) {
      problem(what + ": Content-Length '" + answer.length +
              "' does not fit in 63 bits; the launcher fails");
    } else if (!answer.lengthFits || answer.announced == 0 ||
               answer.announced > limits::kMaxFileSize) {
      problem(what + ": Content-Length '" + answer.length + "' is not a size from 1 to " +
              std::to_string(limits::kMaxFileSize));
    }
  }

  // A GET's body has the length its head announced.
  void judgeBody(const std::string& what, const Answer& answer) {
    // Judged only when the head announced a usable length. Without one, the server's close ends
    // the body, and any count counts as whole.
    if (answer.lengthFits && answer.bodyBytes != answer.announced) {
      problem(what + ": " + std::to_string(answer.bodyBytes) +
              " body bytes arrived, Content-Length says " + std::to_string(answer.announced));
    }
  }

  // Every answer a 403: a server that refuses the link publish puts in place of the folder
  // (Apache httpd without FollowSymLinks or SymLinksIfOwnerMatch there), not file by file.
  bool everyAnswerForbidden() const { return answers_ > 0 && forbidden_ == answers_; }

  const Limits& limits() const { return limits_; }
  const std::string& published() const { return published_; }

 private:
  // Gives "-" whenever ResponseHead::value refuses, so a missing header and one holding a line end
  // or a NUL read the same.
  static std::string header(const protocol::ResponseHead& head, const char* name) {
    std::string_view value;
    return head.value(name, value) ? std::string(value) : std::string("-");
  }

  Limits limits_;
  std::string published_;
  int maxSeconds_;
  Clock::time_point deadline_;
  // Set by the first request refused for lack of time, so only that request prints a problem.
  bool outOfTime_ = false;
  // Answers with a complete head, and how many of those were 403.
  int answers_ = 0;
  int forbidden_ = 0;
  int problems_ = 0;
};

// The digest of a published file, once each.
class PublishedDigests {
 public:
  // Each name's digest is computed on first request and kept even when empty, so a missing
  // published file is read once however many phases ask.
  explicit PublishedDigests(std::string folder) : folder_(std::move(folder)) {}
  const std::string& of(const std::string& name) {
    auto found = digests_.find(name);
    if (found == digests_.end()) {
      found = digests_.emplace(name, digestOfFile(folder_ + "/" + name)).first;
    }
    return found->second;
  }

 private:
  std::string folder_;
  std::map<std::string, std::string> digests_;
};

// Returns the usage status that badUsage gives, for end() to record.
int badSeconds(const CommandLine& line, const std::string& option, const std::string& value) {
  return line.badUsage(option + " takes a whole number of seconds above 0, not '" + value + "'");
}

// The prefix of every path requested from a server.
const std::string kBase = "/launcher";

// One run, phase by phase, in the order its requests go out. A phase that answers false ends
// the run before any request, with its status.
class Check {
 public:
  // The phases share state through the members below. runCheck calls them in declaration order,
  // and later phases read what earlier ones stored.
  explicit Check(const std::vector<std::string>& words) : line_(words, kUsage, kHelp) {}

  int status() const { return status_; }

  bool readOptions();
  bool readTargets();
  void judgeVersion();
  void judgeDirectory();
  void judgeManifest();
  void judgeFiles();
  void judgeChunks();
  void judgeOrigins();
  void judgeStaleness();
  int report();

 private:
  // Records the status and answers false, so `return end(...)` both sets the exit status and stops
  // the run.
  bool end(int status) {
    status_ = status;
    return false;
  }
  bool takeOption(const std::string& option, const std::string& value);
  void judgeTokenHead(const std::string& what, const Answer& answer);
  void judgeGames(const std::string& what, const std::vector<std::string>& values);
  void judgeSignedAnswers(const std::string& what);
  bool verify(const Target& server, const std::string& bytes, trust::Manifest& read);
  void judgeTimes(const std::string& where, const trust::Manifest& read);
  void judgeFile(const std::string& name);
  void judgeIndex(const trust::SignedFile& file);
  void judgeChunk(const std::string& name, std::size_t number, const protocol::ChunkRef& chunk);
  void judgeServedBytes(const std::string& what, const std::string& name, const Answer& got);
  void judgeOrigin(const Target& origin);
  void judgeOriginDirectory(const Target& origin);
  void judgeOriginManifest(const Target& origin);
  void judgeOriginFile(const Target& origin, const std::string& name);
  void judgeStaleFile(const std::string& name);

  CommandLine line_;
  // Stays kDone unless end() records another status, as it does for --help, which ends the run
  // before any request.
  int status_ = kDone;
  // What the command line gives.
  std::string host_;
  std::string published_;
  std::vector<std::string> originUrls_;
  trust::PublisherKey key_;
  bool haveKey_ = false;
  bool chunks_ = false;
  // Chunk paths already fetched, so a chunk that several files share is fetched once. Its size is
  // the chunk count that report prints.
  std::set<std::string> chunksSeen_;
  // Counts indexes that answered 200, whether or not their bytes then matched.
  std::size_t indexesChecked_ = 0;
  Limits limits_;
  int maxSeconds_ = 600;
  Target url_;
  std::vector<Target> origins_;
  std::string publishedDirectory_;
  // Created in readTargets. Its digests are only asked for when published_ is not empty.
  std::optional<PublishedDigests> publishedDigests_;
  // Created in readTargets, so the deadline starts after the command line has been read.
  std::optional<Checker> checker_;
  // What the URL players reach serves.
  std::string versionBody_;
  // Set only when the version answer passed judgeCommon; judgeSignedAnswers tests versionBody_
  // only then.
  bool haveVersion_ = false;
  // Each accepted file name once, in directory order. The file, origin and staleness phases walk
  // this list.
  std::vector<std::string> files_;
  std::string directoryBody_;
  bool haveDirectory_ = false;
  const std::string manifestPath_ = kBase + "/" + trust::kManifestName;
  std::string manifestBytes_;
  trust::Manifest manifest_;
  bool haveManifest_ = false;
  // The serial of the published manifest, to name a served one that is older.
  std::uint64_t publishedSerial_ = 0;
  // Seconds now, or 0 when the system clock reads 0 or less. Set in judgeManifest for judgeTimes.
  std::uint64_t now_ = 0;
  // Filled from each file's first HEAD with raw values, so origins are compared with exactly what
  // that HEAD gave, "-" included.
  std::map<std::string, std::pair<std::string, std::string>> tagOf_;  // name -> tag, length
  std::vector<std::string> stale_;  // files whose bytes are not the published ones
  // True only when origins exist and every one served the published directory.php. judgeStaleness
  // uses it to blame the edge.
  bool originsHavePublishedDirectory_ = false;
};

bool Check::readOptions() {
  // --help ends the run with kDone before any option is read.
  if (line_.helpAsked()) return end(kDone);
  std::string option;
  while (line_.nextOption(option)) {
    // --chunks is the only option without a value. Its need for --key is tested after all options,
    // so their order does not matter.
    if (option == "--chunks") {
      chunks_ = true;
      continue;
    }
    std::string value;
    if (!line_.value(value)) return end(line_.badUsage(option + " needs a value"));
    if (!takeOption(option, value)) return false;
  }
  if (chunks_ && !haveKey_) return end(line_.badUsage("--chunks goes with --key"));
  return true;
}

bool Check::takeOption(const std::string& option, const std::string& value) {
  if (option == "--host") {
    host_ = value;
  } else if (option == "--origin") {
    originUrls_.push_back(value);
  } else if (option == "--published") {
    // Trailing slashes are removed but a lone "/" stays, so file paths join with a single '/'.
    published_ = value;
    while (published_.size() > 1 && published_.back() == '/') published_.pop_back();
  } else if (option == "--key") {
    if (!key_.parse(value.c_str())) {
      return end(line_.badUsage("'" + value + "' is not a public key as keygen prints it"));
    }
    haveKey_ = true;
  } else if (option == "--timeout") {
    if (!positiveSeconds(value, limits_.answerSeconds)) {
      return end(badSeconds(line_, option, value));
    }
  } else if (option == "--connect-timeout") {
    if (!positiveSeconds(value, limits_.connectSeconds)) {
      return end(badSeconds(line_, option, value));
    }
  } else if (option == "--max-time") {
    if (!positiveSeconds(value, maxSeconds_)) return end(badSeconds(line_, option, value));
  } else {
    return end(line_.badUsage("unknown option '" + option + "'"));
  }
  return true;
}

// The URL, the origins and the published folder; the run's clock starts after them.
bool Check::readTargets() {
  const std::vector<std::string> operands = line_.operands();
  if (operands.size() != 1) {
    return end(
        line_.badUsage("check takes one operand, the URL players reach (http://HOST[:PORT]); " +
                       std::to_string(operands.size()) + " given"));
  }
  std::string why;
  if (!parseUrl(operands[0], host_, url_, why)) return end(line_.badUsage(why));
  // Each origin gets the same --host as the URL.
  origins_.resize(originUrls_.size());
  for (std::size_t i = 0; i < originUrls_.size(); ++i) {
    if (!parseUrl(originUrls_[i], host_, origins_[i], why)) return end(line_.badUsage(why));
  }
  // The published directory.php is read once, here. A folder without it ends the run as a usage
  // error, before any request.
  if (!published_.empty() &&
      !sys::readWholeFile(published_ + "/directory.php", publishedDirectory_, why)) {
    std::fprintf(messages(), "check: '%s' holds no directory.php; is it a published folder?\n",
                 published_.c_str());
    return end(kBadUsage);
  }
  // Created even for an empty folder; of() is only called when published_ is set.
  publishedDigests_.emplace(published_);
  checker_.emplace(limits_, published_, maxSeconds_);
  return true;
}

void Check::judgeTokenHead(const std::string& what, const Answer& answer) {
  // The launcher reads tokens from the whole answer, head included, so a '#' in a header would
  // start the first token there.
  if (answer.headText.find('#') != std::string::npos) {
    checker_->problem(what +
                      ": a '#' in the status line or headers; the launcher reads tokens from "
                      "the first '#' of the whole answer");
  }
  checker_->judgeBody(what, answer);
}

// The first token answer, from the URL players reach.
void Check::judgeVersion() {
  std::string why;
  std::string publishedVersion;
  // A published versioncheck.php that cannot be read leaves publishedVersion empty, and the answer
  // is then only held to version 0.
  if (!published_.empty())
    sys::readWholeFile(published_ + "/versioncheck.php", publishedVersion, why);
  const std::string what = "GET " + url_.url + kBase + "/versioncheck.php";
  const auto answer = checker_->ask(false, url_, kBase + "/versioncheck.php", true);
  if (!answer || !checker_->judgeCommon(what, *answer)) return;
  judgeTokenHead(what, *answer);
  versionBody_ = answer->body;
  haveVersion_ = true;
  const std::string whole = answer->headText + answer->body;
  // Tokens are read from head and body together, as the launcher reads the answer.
  TokenReader reader = firstToken(whole.c_str());
  TextBuffer token;
  // Without a token this gives kNoNumber (-1). That is not 0, so it is reported, with empty text
  // when the buffer holds nothing.
  const int version = reader.readInt(token);
  if (!publishedVersion.empty()) {
    // The publisher chose the version: it must be what players get.
    if (answer->body != publishedVersion) {
      checker_->problem(what +
                        ": not the published versioncheck.php; a publish has not reached "
                        "this server");
    }
  } else if (version != 0) {
    checker_->problem(what + ": the version is '" +
                      (token.data != nullptr ? std::string(token.data) : std::string()) +
                      "', not 0; every player is told the launcher is outdated");
  }
}

// The second token answer, and the files it names.
void Check::judgeDirectory() {
  const std::string what = "GET " + url_.url + kBase + "/directory.php";
  const auto answer =
      checker_->ask(false, url_, kBase + "/directory.php", true, limits::kMaxDirectorySize);
  if (!answer || !checker_->judgeCommon(what, *answer)) return;
  judgeTokenHead(what, *answer);
  directoryBody_ = answer->body;
  haveDirectory_ = true;
  const std::vector<std::string> values = directoryTokens(answer->headText + answer->body);
  // Seven tokens, say, give this problem and then two whole games, because judgeGames stops when
  // fewer than three values are left.
  if (values.size() % 3 != 0) {
    checker_->problem(what + ": " + std::to_string(values.size()) +
                      " tokens, not three a game; the last game is incomplete");
  }
  if (values.size() < 3)
    checker_->problem(what + ": no games; players see that none are available");
  if (values.size() / 3 > limits::kMaxGames) {
    checker_->problem(what + ": " + std::to_string(values.size() / 3) +
                      " games, over the launcher's limit of " + std::to_string(limits::kMaxGames) +
                      "; it shows none of them");
  }
  judgeGames(what, values);
  // The comparison with the published file uses the body alone.
  if (!published_.empty() && answer->body != publishedDirectory_) {
    checker_->problem(what +
                      ": not the published directory.php; a publish has not reached this server");
  }
}

// Each game's values and file names as the launcher takes them; the files to check.
void Check::judgeGames(const std::string& what, const std::vector<std::string>& values) {
  // A game with any value over kMaxFieldLength is skipped whole, and neither of its files is
  // checked. Each file name must be non-empty, pass fileNameProblem and be accepted by the
  // NameSet. A refused name is reported and never fetched.
  constexpr std::size_t kMaxValue = limits::kMaxFieldLength;
  std::set<std::string> seen;
  NameSet names;
  for (std::size_t i = 0; i + 2 < values.size(); i += 3) {
    const std::string& game = values[i];
    if (game.size() > kMaxValue || values[i + 1].size() > kMaxValue ||
        values[i + 2].size() > kMaxValue) {
      checker_->problem(what + ": game '" + game.substr(0, 40) + "' has a value over " +
                        std::to_string(kMaxValue) + " bytes; the launcher leaves it out");
      continue;
    }
    for (std::size_t j = i + 1; j <= i + 2; ++j) {
      const std::string& name = values[j];
      if (name.empty()) {
        checker_->problem(what + ": game '" + game + "' has an empty file name");
        continue;
      }
      const std::string fault = fileNameProblem(name);
      if (!fault.empty()) {
        checker_->problem(what + ": game '" + game + "': the file name '" + name + "' " + fault +
                          "; the launcher cannot fetch it");
        continue;
      }
      std::string clash;
      if (!names.add(name, clash)) {
        checker_->problem(what + ": game '" + game + "': " + clash);
        continue;
      }
      // A name that several games share is fetched once; files_ keeps its first place.
      if (seen.insert(name).second) files_.push_back(name);
    }
  }
  // Problems that only show across all the names are reported once, after every game has been
  // read.
  for (const auto& [name, problem] : names.folderProblems()) {
    checker_->problem(what + ": " + problem + "; the launcher fails one of them on every run");
  }
}

// The signed manifest: the key's signature over the directory and every file.
void Check::judgeManifest() {
  // The published manifest gives its serial only when it verifies with the same key; any failure
  // leaves publishedSerial_ at 0.
  if (haveKey_ && !published_.empty()) {
    std::string bytes;
    std::string why;
    trust::Manifest read;
    if (sys::readWholeFile(published_ + "/" + trust::kManifestName, bytes, why) &&
        trust::readSignedManifest(bytes.data(), bytes.size(), key_, read) ==
            trust::ManifestCheck::Valid) {
      publishedSerial_ = read.serial;
    }
  }
  // now_ is set before the key test, but only judgeTimes reads it.
  now_ = sys::now() > 0 ? static_cast<std::uint64_t>(sys::now()) : 0;
  if (!haveKey_) return;
  const std::string what = "GET " + url_.url + manifestPath_;
  const auto answer = checker_->ask(false, url_, manifestPath_, true, trust::kManifestSizeLimit);
  // verify fills manifest_. haveManifest_ stays false unless all three tests pass, and judgeChunks
  // and judgeServedBytes then skip the manifest.
  if (!answer || !checker_->judgeCommon(what, *answer) || !verify(url_, answer->body, manifest_)) {
    return;
  }
  manifestBytes_ = answer->body;
  haveManifest_ = true;
  judgeTimes(what, manifest_);
  judgeSignedAnswers(what);
}

// The token answers and the directory's files are what the manifest signs.
void Check::judgeSignedAnswers(const std::string& what) {
  // Each body must match both the signed digest and the signed size; a hash that cannot be
  // computed counts as a mismatch. A body that never arrived is not judged here.
  const trust::SignedFile* signedVersion = manifest_.find(protocol::kVersionAnswerName);
  trust::Digest versionDigest;
  if (haveVersion_ &&
      (signedVersion == nullptr ||
       !trust::sha256(versionBody_.data(), versionBody_.size(), versionDigest) ||
       versionDigest != signedVersion->digest || versionBody_.size() != signedVersion->size)) {
    checker_->problem("GET " + url_.url + kBase +
                      "/versioncheck.php: not the bytes the manifest signs; launchers built "
                      "with the key stop");
  }
  trust::Digest directoryDigest;
  if (haveDirectory_ &&
      (!trust::sha256(directoryBody_.data(), directoryBody_.size(), directoryDigest) ||
       directoryDigest != manifest_.directoryDigest ||
       directoryBody_.size() != manifest_.directorySize)) {
    checker_->problem("GET " + url_.url + kBase +
                      "/directory.php: not the bytes the manifest signs; launchers built "
                      "with the key install nothing");
  }
  // Every directory file must be named in the manifest; the reverse is not tested.
  for (const std::string& name : files_) {
    if (manifest_.find(name.c_str()) == nullptr) {
      checker_->problem(what + ": the directory names '" + name +
                        "', which the manifest does not sign; launchers built with the key "
                        "refuse it");
    }
  }
}

bool Check::verify(const Target& server, const std::string& bytes, trust::Manifest& read) {
  const std::string where = "GET " + server.url + manifestPath_;
  // Any value outside the four named ones falls through to the return after the switch and reads
  // as not valid.
  switch (trust::readSignedManifest(bytes.data(), bytes.size(), key_, read)) {
    case trust::ManifestCheck::Valid:
      return true;
    case trust::ManifestCheck::Malformed:
      checker_->problem(where +
                        ": not a whole signed manifest; launchers built with the key install "
                        "nothing");
      return false;
    case trust::ManifestCheck::NotSigned:
      checker_->problem(where +
                        ": not signed by the key given; launchers built with it install nothing");
      return false;
    case trust::ManifestCheck::CertificateNotSigned:
      checker_->problem(where +
                        ": its certificate is not signed by the key given; launchers built with "
                        "it install nothing");
      return false;
  }
  return false;
}

// What a launcher does with a manifest it verified, by its time and serial.
void Check::judgeTimes(const std::string& where, const trust::Manifest& read) {
  // Expiry at or before now is a problem, and only after that test is expires - now taken, so it
  // cannot underflow. Example: an expiry 3 days away is under the 7 days of kWarnSecondsLeft, so
  // it gives a warning, not a problem.
  if (read.expires <= now_) {
    checker_->problem(where + ": expired at " + utcText(read.expires) +
                      "; launchers built with the key install and update nothing (renew it)");
  } else if (read.expires - now_ < kWarnSecondsLeft) {
    checker_->warning(where + ": expires at " + utcText(read.expires) + ", in fewer than " +
                      std::to_string(kWarnSecondsLeft / kSecondsPerDay) +
                      " days; renew it before then");
  }
  // The certificate's times count only for a certified manifest.
  if (read.certified && read.certificate.expires <= now_) {
    checker_->problem(where + ": its certificate expired at " + utcText(read.certificate.expires) +
                      "; launchers built with the key install and update nothing (certify the "
                      "key again)");
  } else if (read.certified && read.certificate.expires - now_ < kWarnSecondsLeft) {
    checker_->warning(where + ": its certificate expires at " + utcText(read.certificate.expires) +
                      ", in fewer than " + std::to_string(kWarnSecondsLeft / kSecondsPerDay) +
                      " days; certify the key again before then");
  }
  // publishedSerial_ is 0 without a verified published manifest, so this never fires then.
  if (read.serial < publishedSerial_) {
    checker_->problem(where + ": serial " + std::to_string(read.serial) +
                      ", older than the published serial " + std::to_string(publishedSerial_) +
                      "; an old publish (or a replay of one) is served here");
  }
}

// Every file: HEAD, GET and HEAD again, as players get them.
void Check::judgeFiles() {
  for (const std::string& name : files_) judgeFile(name);
}

void Check::judgeFile(const std::string& name) {
  const std::string path = launcherPath(name);
  // When the first HEAD gives no whole answer, the file is skipped and left out of tagOf_, so
  // origins are not compared for it.
  const auto first = checker_->ask(true, url_, path, false);
  if (!first) return;
  checker_->judgeFile("HEAD " + url_.url + path, *first);
  const std::string what = "GET " + url_.url + path;
  if (const auto got = checker_->ask(false, url_, path, false)) {
    checker_->judgeFile(what, *got);
    checker_->judgeBody(what, *got);
    // A difference counts only when both answers carry the header; a missing one was already
    // reported by judgeFile.
    if (got->etag != first->etag && got->etag != "-" && first->etag != "-") {
      checker_->problem(what + ": the ETag " + got->etag + " differs from the HEAD's " +
                        first->etag + "; players fail or keep a wrong copy");
    }
    if (got->length != first->length && got->length != "-" && first->length != "-") {
      checker_->problem(what + ": Content-Length " + got->length + " differs from the HEAD's " +
                        first->length);
    }
    judgeServedBytes(what, name, *got);
  }
  if (const auto again = checker_->ask(true, url_, path, false)) {
    // The second HEAD is compared raw, "-" included. A tag or size that changes between requests
    // makes players download again.
    if (again->etag != first->etag || again->length != first->length) {
      checker_->problem("HEAD " + url_.url + path + ": a second HEAD gives ETag " + again->etag +
                        ", size " + again->length + "; the first gave " + first->etag + ", " +
                        first->length + " (players download again)");
    }
  }
  // The first HEAD's values are recorded even when the GET failed.
  tagOf_[name] = {first->etag, first->length};
}

// A file's bytes are the ones the manifest signs and the published folder holds.
void Check::judgeChunks() {
  // Needs a verified manifest. Only files the manifest marks as chunked have an index.
  if (!haveManifest_) return;
  for (const trust::SignedFile& file : manifest_.files) {
    if (file.chunked) judgeIndex(file);
  }
}

void Check::judgeIndex(const trust::SignedFile& file) {
  const std::string name = file.name.chars();
  const std::string path = kBase + "/" + protocol::chunkPath(file.indexDigest);
  const std::string what = "GET " + url_.url + path + " (the chunk index of '" + name + "')";
  // The index is kept as a token answer, bounded by the larger of its signed size and the index
  // limit for a file of that size.
  const auto answer = checker_->ask(
      false, url_, path, true, std::max(file.indexSize, protocol::chunkIndexSizeLimit(file.size)));
  if (!answer || !checker_->judgeCommon(what, *answer)) return;
  // Counted once it answers 200, before its bytes are tested.
  ++indexesChecked_;
  trust::Digest digest;
  protocol::ChunkIndex index;
  // Each test runs only when the ones before it passed. Chunks are fetched only for an index that
  // is signed, readable and describes the signed file.
  if (!trust::sha256(answer->body.data(), answer->body.size(), digest) ||
      digest != file.indexDigest || answer->body.size() != file.indexSize) {
    checker_->problem(what +
                      ": not the bytes the manifest signs; launchers built with the key fetch "
                      "the whole file instead");
  } else if (!protocol::parseChunkIndex(answer->body.data(), answer->body.size(), index)) {
    checker_->problem(what + ": signed, but no chunk index a launcher reads");
  } else if (index.size != file.size || index.fileDigest != file.digest) {
    checker_->problem(what + ": describes another file than the '" + name + "' the manifest signs");
  } else if (chunks_) {
    for (std::size_t i = 0; i < index.chunks.size(); ++i) judgeChunk(name, i, index.chunks[i]);
  }
}

void Check::judgeChunk(const std::string& name, std::size_t number,
                       const protocol::ChunkRef& chunk) {
  const std::string relative = protocol::chunkPath(chunk.digest);
  // Duplicates are skipped across all files by chunk path, so the first file that names a chunk is
  // the one its messages mention.
  if (!chunksSeen_.insert(relative).second) return;
  const std::string path = kBase + "/" + relative;
  const std::string what =
      "GET " + url_.url + path + " (chunk " + std::to_string(number + 1) + " of '" + name + "')";
  // A chunk is not kept, only counted and hashed, so the file limit kMaxFileSize bounds it.
  const auto answer = checker_->ask(false, url_, path, false);
  if (!answer || !checker_->judgeCommon(what, *answer)) return;
  char hex[trust::Digest::kHexSize + 1];
  chunk.digest.toHex(hex);
  if (answer->digest != hex || answer->bodyBytes != chunk.length) {
    checker_->problem(what + ": " + std::to_string(answer->bodyBytes) + " bytes of digest " +
                      answer->digest + ", not the " + std::to_string(chunk.length) +
                      " the index signs; launchers built with the key fetch the whole file "
                      "instead");
  }
}

void Check::judgeServedBytes(const std::string& what, const std::string& name, const Answer& got) {
  // There are two independent comparisons: with the manifest when one verified, and with the
  // published folder when one was given. Only the second feeds stale_.
  const trust::SignedFile* signedFile = haveManifest_ ? manifest_.find(name.c_str()) : nullptr;
  if (signedFile != nullptr && got.status == 200) {
    char hex[trust::Digest::kHexSize + 1];
    signedFile->digest.toHex(hex);
    if (got.digest != hex || got.bodyBytes != signedFile->size) {
      checker_->problem(what +
                        ": not the bytes the manifest signs; launchers built with the key "
                        "refuse it and keep their copy");
    }
  }
  if (published_.empty()) return;
  const std::string& digest = publishedDigests_->of(name);
  // An empty digest means the folder has no such file. It is reported whatever the served status.
  if (digest.empty()) {
    checker_->problem(what + ": the published folder has no '" + name + "'");
  } else if (got.status == 200 && got.digest != digest) {
    checker_->problem(what +
                      ": not the published file's bytes; a publish has not reached this server");
    // Recorded so judgeStaleness can ask the origins which of them still holds old bytes.
    stale_.push_back(name);
  }
}

// The origins: the same directory, and the same tag and size for every file.
void Check::judgeOrigins() {
  // Starts true only when there are origins to ask. Any origin whose directory fails or differs
  // clears it.
  originsHavePublishedDirectory_ = !origins_.empty();
  for (const Target& origin : origins_) judgeOrigin(origin);
}

void Check::judgeOrigin(const Target& origin) {
  judgeOriginDirectory(origin);
  // Origin manifests are fetched only with --key.
  if (haveKey_) judgeOriginManifest(origin);
  for (const std::string& name : files_) judgeOriginFile(origin, name);
}

void Check::judgeOriginDirectory(const Target& origin) {
  const std::string what = "GET " + origin.url + kBase + "/directory.php";
  const auto answer =
      checker_->ask(false, origin, kBase + "/directory.php", true, limits::kMaxDirectorySize);
  if (!answer || !checker_->judgeCommon(what, *answer)) {
    // An origin that gives no usable directory cannot confirm the published one.
    originsHavePublishedDirectory_ = false;
    return;
  }
  if (haveDirectory_ && answer->body != directoryBody_) {
    checker_->problem(what + ": differs from the directory.php of " + url_.url +
                      "; the origins hold different publishes");
  }
  if (!published_.empty() && answer->body != publishedDirectory_) {
    originsHavePublishedDirectory_ = false;
    checker_->problem(
        what + ": not the published directory.php; a publish or sync has not reached this origin");
  }
}

void Check::judgeOriginManifest(const Target& origin) {
  const std::string what = "GET " + origin.url + manifestPath_;
  const auto answer = checker_->ask(false, origin, manifestPath_, true, trust::kManifestSizeLimit);
  // A missing answer was already reported by ask.
  if (!answer) return;
  trust::Manifest originManifest;
  const bool valid =
      checker_->judgeCommon(what, *answer) && verify(origin, answer->body, originManifest);
  // Times are judged only for a manifest that verified.
  if (valid) judgeTimes(what, originManifest);
  if (valid && haveManifest_ && answer->body != manifestBytes_) {
    checker_->problem(what + ": differs from the signed.manifest of " + url_.url +
                      "; the origins hold different publishes");
  }
}

void Check::judgeOriginFile(const Target& origin, const std::string& name) {
  const std::string path = launcherPath(name);
  const auto answer = checker_->ask(true, origin, path, false);
  if (!answer) return;
  checker_->judgeFile("HEAD " + origin.url + path, *answer);
  const auto known = tagOf_.find(name);
  // Without a first HEAD from the URL players reach, there is nothing to compare with.
  if (known == tagOf_.end()) return;
  if (answer->etag != known->second.first) {
    checker_->problem("HEAD " + origin.url + path + ": ETag " + answer->etag + ", but " + url_.url +
                      " gives " + known->second.first +
                      "; players download the file again whenever they reach another server");
  }
  if (answer->length != known->second.second) {
    checker_->problem("HEAD " + origin.url + path + ": Content-Length " + answer->length +
                      ", but " + url_.url + " gives " + known->second.second);
  }
}

// Stale edge or unreached origin: who still serves old bytes.
void Check::judgeStaleness() {
  // Needs both a published folder and origins, because staleness is told by comparing the two.
  if (published_.empty() || origins_.empty()) return;
  // The edge is blamed only when its directory differs from the published one while every origin
  // serves the published one.
  if (haveDirectory_ && directoryBody_ != publishedDirectory_ && originsHavePublishedDirectory_) {
    checker_->problem("GET " + url_.url + kBase +
                      "/directory.php: every origin serves the published directory.php, so " +
                      url_.url + " is a stale edge: it still holds an older copy");
  }
  for (const std::string& name : stale_) judgeStaleFile(name);
}

void Check::judgeStaleFile(const std::string& name) {
  const std::string path = launcherPath(name);
  // Stays true only when every origin gives a whole answer with the published digest. An origin
  // without a whole answer was reported by ask and rules out the stale-edge verdict.
  bool everyOrigin = true;
  for (const Target& origin : origins_) {
    // One more GET for each origin and each stale file.
    const auto answer = checker_->ask(false, origin, path, false);
    if (answer && answer->digest == publishedDigests_->of(name)) continue;
    everyOrigin = false;
    if (answer) {
      checker_->problem("GET " + origin.url + path +
                        ": not the published file's bytes; a publish or sync has not reached "
                        "this origin");
    }
  }
  if (everyOrigin) {
    checker_->problem("GET " + url_.url + path + ": every origin serves the published bytes, so " +
                      url_.url + " is a stale edge: it still holds an older copy");
  }
}

int Check::report() {
  // When every whole answer was a 403, it is named once as a server setting, in addition to the
  // lines for each answer.
  if (checker_->everyAnswerForbidden()) {
    checker_->problem("403: the web server does not follow the `launcher` link (see README)");
  }
  if (checker_->problems() > 0) {
    std::fprintf(messages(), "check: %d problem(s) found\n", checker_->problems());
    // Any problem gives kRefused; warnings alone do not.
    return kRefused;
  }
  // The summary goes to reports(), and problems go to messages(). The server count is the URL
  // players reach plus each origin.
  std::fprintf(
      reports(),
      "check: no problems: the version check, the directory and %zu file(s) on %zu server(s)\n",
      files_.size(), 1 + origins_.size());
  if (indexesChecked_ > 0) {
    std::fprintf(
        reports(), "check: %zu chunk index(es) verified%s\n", indexesChecked_,
        chunks_
            ? (", and the " + std::to_string(chunksSeen_.size()) + " chunk(s) they name").c_str()
            : "");
  }
  return kDone;
}

}  // namespace

// The order matters. The version and directory phases fill versionBody_, directoryBody_ and
// files_, which judgeManifest checks against the manifest. judgeManifest sets manifest_ before
// judgeFiles compares served bytes with it. judgeFiles fills tagOf_ and stale_ for judgeOrigins
// and judgeStaleness. Every phase runs even after problems; only the deadline stops requests.
int runCheck(const std::vector<std::string>& words) {
  Check check(words);
  if (!check.readOptions() || !check.readTargets()) return check.status();
  check.judgeVersion();
  check.judgeDirectory();
  check.judgeManifest();
  check.judgeFiles();
  check.judgeChunks();
  check.judgeOrigins();
  check.judgeStaleness();
  return check.report();
}

}  // namespace publisher
