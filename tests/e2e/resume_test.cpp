// Downloads that go on from the bytes an earlier run kept: only under the very tag that the
// kept bytes came under, only with an answer that continues exactly where they end, and from
// zero again in the same request when the server sends the whole file instead.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "launcher/server.h"
#include "tests/support/file_server.h"
#include "tests/support/launcher_text.h"
#include "tests/support/posix/launcher_run.h"
#include "tests/support/scripted_server.h"

namespace {

namespace fs = std::filesystem;
using test_support::afterStartup;
using test_support::End;
using test_support::Exchange;
using test_support::FileServer;
using test_support::LauncherRun;
using test_support::LauncherSandbox;
using test_support::readFile;
using test_support::ScriptedServer;
using test_support::ServedFile;
using test_support::writeFile;

// The executable's name and bytes; keep() installs them under the tag "exe-1", which every HEAD
// for the executable answers, so a run fetches only the data file and then finds the executable
// current.
const std::string kExe = test_support::startedGame().name;
const std::string kExeBytes = test_support::startedGame().bytes;
// The data file every case fetches; its partial lives beside it as big.pak.part with its tag in
// big.pak.part.entity, and the installed copy's tag is in big.pak.entity.
const std::string kData = "big.pak";
// The menu for the one game; a run shows it before the pick and again after the game was launched.
const std::string kMenu = test_support::menuText({"Big Game"});

// Bytes that change at each position, so a body resumed from the wrong offset compares unequal:
// byte i is (i * 131) >> 5 kept to its low eight bits, giving 0, 4, 8, 12 for i = 0 to 3, and
// neighbours differ by 4 or 5 before the wrap.
std::string pattern(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131) >> 5);
  return bytes;
}

// The games directory the scripted server sends: one game whose files are the executable and the
// data file, each between '#' marks.
std::string directory() { return "#Big Game#\n#" + kExe + "#\n#" + kData + "#\n"; }

// The first two answers of every script, the version check and the directory, so request 2 is the
// data file's HEAD and request 3 its GET, as the tests read them.
std::vector<Exchange> startExchanges() {
  return {ScriptedServer::reply(ScriptedServer::okResponse("#0#")),
          ScriptedServer::reply(ScriptedServer::okResponse(directory()))};
}

// A HEAD answer with tag and length and no body; the cases answer "dat-2" against the "old-tag"
// that keep() writes, so the data file is a cache miss and gets fetched.
std::string headReply(const std::string& tag, std::size_t length) {
  return "HTTP/1.1 200 OK\r\nETag: \"" + tag + "\"\r\nContent-Length: " + std::to_string(length) +
         "\r\n\r\n";
}

// The exact GET the launcher must send, compared byte for byte; `extra` lands between Host and
// Connection, which is where range lines are expected, and LAUNCHER_SERVER_HOST is pasted in as a
// string literal.
std::string getRequest(const std::string& extra = "") {
  return "GET " + std::string(server::kFolderUrl) + kData +
         " HTTP/1.1\r\nHost: " LAUNCHER_SERVER_HOST "\r\n" + extra +
         "Connection: close\r\nAccept: text/*\r\n\r\n";
}

// An open-ended range with If-Range, as HTTP defines it: rangeLines(300, "dat-2") asks for byte
// 300 to the end only while the file still has tag dat-2; otherwise a server may send the whole
// file with 200.
std::string rangeLines(std::size_t from, const std::string& tag) {
  return "Range: bytes=" + std::to_string(from) + "-\r\nIf-Range: \"" + tag + "\"\r\n";
}

// A 206 whose Content-Length is always the body's true size; `range` is a whole header line, or
// empty to leave Content-Range out.
std::string partial(const std::string& range, const std::string& body) {
  return "HTTP/1.1 206 Partial Content\r\n" + range +
         "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Cases within one test share this sandbox, so keep() resets the data folder before each case.
class Resume : public ::testing::Test {
 protected:
  std::string inData(const std::string& name) const { return sandbox_.dataFolder() + "/" + name; }
  bool exists(const std::string& name) const { return fs::exists(inData(name)); }

  // The game's executable is current; the data file has an old copy and maybe a partial.
  void keep(const std::string& part, const std::string& partTag) {
    // The executable is written current and the data file under "old-tag", so only the data file
    // is fetched; a failed ASSERT here returns from keep() alone, as gtest does for fatal failures
    // in helpers.
    ASSERT_TRUE(writeFile(inData(kExe), kExeBytes));
    ASSERT_TRUE(writeFile(inData(kExe + ".entity"), "exe-1"));
    ASSERT_TRUE(writeFile(inData(kData), "old copy"));
    ASSERT_TRUE(writeFile(inData(kData + ".entity"), "old-tag"));
    // The previous case's partial goes first, since a case without a partial must start with none;
    // removing a missing file is not an error.
    fs::remove(inData(kData + ".part"));
    fs::remove(inData(kData + ".part.entity"));
    // Only an empty tag means no partial; `part` alone may be empty or, in the case that keeps all
    // 900 bytes, as long as the file.
    if (!partTag.empty()) {
      ASSERT_TRUE(writeFile(inData(kData + ".part"), part));
      ASSERT_TRUE(writeFile(inData(kData + ".part.entity"), partTag));
    }
  }

  // Picks the game against a server that plays `script`, and says what it was asked.
  LauncherRun pick(const std::vector<Exchange>& script, std::vector<std::string>& requests) {
    // The server lives only inside pick(), so it stops before the caller scripts another run;
    // EXPECT is used because gtest's ASSERT needs a void function.
    ScriptedServer server(script);
    EXPECT_TRUE(server.start());
    LauncherRun run = sandbox_.run("1\n\n");
    EXPECT_TRUE(run.finished);
    test_support::awaitStartedGame(sandbox_, run);
    // Read after the run finished, so the list holds every request it made.
    requests = server.requests();
    return run;
  }

  LauncherSandbox sandbox_;
};

// Small enough that no receive passes 1024 bytes, so no progress line comes between.
TEST_F(Resume, GoesOnOnlyWhereTheAnswerContinuesTheKeptBytes) {
  // 900 bytes with 300 kept: a resumed GET must ask from byte 300, and the rest is the other 600.
  const std::string data = pattern(900);
  const std::string kept = data.substr(0, 300);
  const std::string rest = data.substr(300);
  // A plain 200 with the whole file and no tag, the answer to a plain GET or from a server that
  // ignores Range.
  const std::string whole = "HTTP/1.1 200 OK\r\nContent-Length: 900\r\n\r\n" + data;
  const auto range = [](const std::string& value) { return "Content-Range: " + value + "\r\n"; };
  const std::string otherPart =
      "[ERROR] the server sent another part of /launcher/big.pak than the one asked for; nothing "
      "of it was kept\n";
  // Plain GETs are expected where a range cannot help: kept bytes under dat-1 when the HEAD says
  // dat-2, kept bytes already 900 long, or none. A 206 is taken only as bytes 300-899/900 under no
  // other tag; a start of 0, a total of 1000, an end of 898 or no Content-Range leave the 300 kept
  // bytes as they were.
  struct Case {
    const char* what;
    std::string part;      // kept from an earlier run
    std::string partTag;   // its tag; empty: no partial
    std::string get;       // the request expected
    std::string answer;    // the server's answer to it
    bool installed;        // the server's file is in place afterwards
    std::string left;      // else: the partial that stays
    std::string why = "";  // and the line that says what went wrong, if any
  } cases[] = {
      {"the rest under the same tag", kept, "dat-2", getRequest(rangeLines(300, "dat-2")),
       partial(range("bytes 300-899/900"), rest), true, ""},
      {"a server that ignores the range", kept, "dat-2", getRequest(rangeLines(300, "dat-2")),
       whole, true, ""},
      {"kept bytes of another tag", kept, "dat-1", getRequest(), whole, true, ""},
      {"kept bytes as long as the file", data, "dat-2", getRequest(), whole, true, ""},
      {"a first download asks as always", "", "", getRequest(), whole, true, ""},
      {"the range from another start", kept, "dat-2", getRequest(rangeLines(300, "dat-2")),
       partial(range("bytes 0-899/900"), data), false, kept, otherPart},
      {"the range of another size", kept, "dat-2", getRequest(rangeLines(300, "dat-2")),
       partial(range("bytes 300-899/1000"), rest), false, kept, otherPart},
      {"the range short of the end", kept, "dat-2", getRequest(rangeLines(300, "dat-2")),
       partial(range("bytes 300-898/900"), rest.substr(0, 599)), false, kept, otherPart},
      {"a 206 without a range", kept, "dat-2", getRequest(rangeLines(300, "dat-2")),
       partial("", rest), false, kept, otherPart},
      {"a range of another tag", kept, "dat-2", getRequest(rangeLines(300, "dat-2")),
       partial(range("bytes 300-899/900") + "ETag: \"dat-3\"\r\n", rest), false, kept,
       "[ERROR] the server sent /launcher/big.pak under another tag than it announced; nothing "
       "of it was kept\n"},
      {"range not satisfiable", kept, "dat-2", getRequest(rangeLines(300, "dat-2")),
       "HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */900\r\n\r\n", false, kept,
       "[ERROR] the server answered 416 (range not satisfiable) for /launcher/big.pak\n"},
      // What did arrive is kept for the next run.
      {"cut short once more", kept, "dat-2", getRequest(rangeLines(300, "dat-2")),
       partial(range("bytes 300-899/900"), rest).substr(0, 200), false, "",
       "[ERROR] the connection to 127.0.0.1 port 80 closed before all of /launcher/big.pak "
       "arrived\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    keep(c.part, c.partTag);
    std::vector<Exchange> script = startExchanges();
    // Third answer is the data file's HEAD, always dat-2 and 900 bytes; the fourth is this case's
    // answer to the GET.
    script.push_back(ScriptedServer::reply(headReply("dat-2", data.size())));
    script.push_back(ScriptedServer::reply(c.answer));
    // Only an installed data file lets the run go on to HEAD the executable, so the check that
    // every scripted answer was asked for also shows a failed run stopped there.
    if (c.installed) script.push_back(ScriptedServer::reply(headReply("exe-1", kExeBytes.size())));
    ScriptedServer server(script);
    ASSERT_TRUE(server.start());
    const LauncherRun run = sandbox_.run("1\n\n");
    ASSERT_TRUE(run.finished);
    test_support::awaitStartedGame(sandbox_, run);

    const std::string lines =
        kMenu + "[NETWORK] checking " + kData + "...\n[NETWORK] cache miss for dat-2...\n";
    const std::vector<std::string> requests = server.requests();
    ASSERT_EQ(requests.size(), script.size());
    EXPECT_EQ(requests[3], c.get);
    if (c.installed) {
      EXPECT_EQ(run.exitCode, 0);
      // The downloaded figure is the whole 900 even when only 600 came in a 206, so the kept bytes
      // count toward it.
      EXPECT_EQ(afterStartup(run.console),
                lines + "\n[NETWORK] downloaded dat-2 [900]...\n[NETWORK] checking " + kExe +
                    "...\nlaunching " + kExe + "...\n" + kMenu + "\nExiting...\n");
      EXPECT_SAME_BYTES(data, readFile(inData(kData)));
      EXPECT_EQ(readFile(inData(kData + ".entity")), "dat-2");
      // Installing removes both the partial and its tag, whichever answer completed the file.
      EXPECT_FALSE(exists(kData + ".part"));
      EXPECT_FALSE(exists(kData + ".part.entity"));
    } else {
      EXPECT_EQ(run.exitCode, 255);
      EXPECT_EQ(afterStartup(run.console), lines + c.why + "[ERROR] failed to download dat-2!\n" +
                                               "[ERROR] failed to validate data file!\n");
      // A failure leaves the old copy and its tag in place.
      EXPECT_EQ(readFile(inData(kData)), "old copy");
      EXPECT_EQ(readFile(inData(kData + ".entity")), "old-tag");
      const std::string left = readFile(inData(kData + ".part"));
      // Cases with `left` expect the 300 kept bytes untouched; only the cut case leaves it empty
      // and is checked below.
      if (!c.left.empty()) {
        EXPECT_EQ(left, c.left);
      } else {
        // The cut answer is 200 bytes of which the 206 head takes 30 + 34 + 23 = 87, so at most
        // 113 bytes of the rest arrive, for a partial of up to 413; only growth past 300 and being
        // a prefix of the file are required.
        EXPECT_GT(left.size(), kept.size());
        EXPECT_EQ(left, data.substr(0, left.size()));
      }
      // Every failing case started with a partial under dat-2, and that tag stays with it.
      EXPECT_EQ(readFile(inData(kData + ".part.entity")), "dat-2");
    }
  }
}

// A GET's body is kept only when its head frames it by its length alone and answers what was
// asked. Each bad answer is followed by an honest run, which must end with the server's bytes
// whatever the bad one left behind.
TEST_F(Resume, KeepsOnlyBytesWhoseFramingWasChecked) {
  const std::string data = pattern(900);
  const std::string kept = data.substr(0, 300);
  // A 200 head under the tag the HEAD announces, so any refusal below comes from the framing, not
  // from the tag.
  const std::string tagged = "HTTP/1.1 200 OK\r\nETag: \"dat-2\"\r\n";
  // Three chunks of 0x12c = 300 bytes each and the closing zero chunk, as HTTP chunked coding
  // frames them; all 900 bytes are inside, yet the body is refused.
  std::string chunked = tagged + "Transfer-Encoding: chunked\r\n\r\n";
  for (std::size_t at = 0; at < data.size(); at += 300)
    chunked += "12c\r\n" + data.substr(at, 300) + "\r\n";
  chunked += "0\r\n\r\n";
  const auto range = [](const std::string& value) { return "Content-Range: " + value + "\r\n"; };
  // Unlike partial(), the announced length is set apart from the body here, so the two can
  // disagree.
  const auto sized = [](const std::string& head, std::size_t length, const std::string& body) {
    return head + "Content-Length: " + std::to_string(length) + "\r\n\r\n" + body;
  };
  const auto refused = [](const std::string& what) {
    return "[ERROR] the server " + what + "; nothing of it was kept\n";
  };
  const std::string partialHead = "HTTP/1.1 206 Partial Content\r\n";
  struct Case {
    const char* what;
    std::string part;  // kept before, under dat-2; empty: none
    Exchange answer;   // to the GET
    std::string why;   // the reason line; empty: the file is installed
    std::string left;  // what .part holds afterwards
  } cases[] = {
      {"chunked, cut",
       "",
       {{chunked.substr(0, 500)}, 0, End::Reset},
       refused("sent /launcher/big.pak in chunks instead of with its length"),
       ""},
      {"chunked, whole", "", ScriptedServer::reply(chunked),
       refused("sent /launcher/big.pak in chunks instead of with its length"), ""},
      {"compressed", "",
       ScriptedServer::reply(sized(tagged + "Content-Encoding: gzip\r\n", 900, data)),
       refused("sent /launcher/big.pak compressed"), ""},
      {"a 206 that was not asked for", "",
       ScriptedServer::reply(
           sized(partialHead + range("bytes 450-899/900"), 450, data.substr(450))),
       refused("sent a part of /launcher/big.pak that was not asked for"), ""},
      {"a 206 longer than its range", kept,
       ScriptedServer::reply(sized(partialHead + range("bytes 300-899/900"), 700,
                                   data.substr(300) + std::string(100, 'x'))),
       refused("announced another length for /launcher/big.pak than expected"), kept},
      {"a 206 shorter than its range", kept,
       ScriptedServer::reply(
           sized(partialHead + range("bytes 300-899/900"), 500, data.substr(300, 500))),
       refused("announced another length for /launcher/big.pak than expected"), kept},
      {"a 206 with more bytes than it announced", kept,
       ScriptedServer::reply(sized(partialHead + range("bytes 300-899/900"), 600,
                                   data.substr(300) + std::string(50, 'x'))),
       "[ERROR] the server sent more of /launcher/big.pak than it announced; what it sent was "
       "not kept\n",
       kept},
      {"multipart", kept,
       ScriptedServer::reply(
           sized(partialHead + "Content-Type: multipart/byteranges; boundary=B\r\n", 700,
                 "--B\r\nContent-Range: bytes 300-899/900\r\n\r\n" + data.substr(300, 600 - 52) +
                     "\r\n--B--\r\n")),
       refused("sent another part of /launcher/big.pak than the one asked for"), kept},
      {"bytes */N", kept,
       ScriptedServer::reply(sized(partialHead + range("bytes */900"), 600, data.substr(300))),
       refused("sent another part of /launcher/big.pak than the one asked for"), kept},
      {"no Content-Length, cut", "", ScriptedServer::reply(tagged + "\r\n" + data.substr(0, 500)),
       "[ERROR] the connection to 127.0.0.1 port 80 closed before all of /launcher/big.pak "
       "arrived\n",
       data.substr(0, 500)},
      {"no Content-Length, whole", "", ScriptedServer::reply(tagged + "\r\n" + data), "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A case's partial is kept under dat-2, the tag the HEAD answers, so the GET must resume from
    // it.
    keep(c.part, c.part.empty() ? "" : "dat-2");
    {
      std::vector<Exchange> script = startExchanges();
      script.push_back(ScriptedServer::reply(headReply("dat-2", data.size())));
      script.push_back(c.answer);
      if (c.why.empty())
        script.push_back(ScriptedServer::reply(headReply("exe-1", kExeBytes.size())));
      std::vector<std::string> requests;
      const LauncherRun run = pick(script, requests);
      ASSERT_EQ(requests.size(), script.size());
      // With 300 kept bytes the GET carries rangeLines(300, "dat-2"); with none it is plain.
      EXPECT_EQ(requests[3], getRequest(c.part.empty() ? "" : rangeLines(c.part.size(), "dat-2")));
      // Only the whole body without Content-Length installs; continue skips the honest run, as the
      // file is already in place.
      if (c.why.empty()) {
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_SAME_BYTES(data, readFile(inData(kData)));
        EXPECT_FALSE(exists(kData + ".part"));
        continue;
      }
      EXPECT_EQ(run.exitCode, 255);
      EXPECT_EQ(afterStartup(run.console),
                kMenu + "[NETWORK] checking " + kData + "...\n[NETWORK] cache miss for dat-2...\n" +
                    c.why +
                    "[ERROR] failed to download dat-2!\n[ERROR] failed to validate data file!\n");
      EXPECT_EQ(readFile(inData(kData)), "old copy");
      // An empty `left` expects no bytes kept, and the tag file must exist exactly when bytes were
      // kept.
      EXPECT_EQ(readFile(inData(kData + ".part")), c.left);
      EXPECT_EQ(exists(kData + ".part.entity"), !c.left.empty());
    }
    // The honest run goes on from what was kept, or asks for the whole file.
    std::vector<Exchange> script = startExchanges();
    script.push_back(ScriptedServer::reply(headReply("dat-2", data.size())));
    // Answers from whatever .part holds: after 300 kept, bytes 300-899/900 with 600 bytes; after
    // the 500-byte cut, bytes 500-899/900 with 400; with nothing kept, a plain tagged 200 of all
    // 900.
    script.push_back(ScriptedServer::reply(
        c.left.empty()
            ? sized(tagged, 900, data)
            : sized(partialHead + range("bytes " + std::to_string(c.left.size()) + "-899/900"),
                    900 - c.left.size(), data.substr(c.left.size()))));
    // The executable's HEAD, asked only once the data file installed.
    script.push_back(ScriptedServer::reply(headReply("exe-1", kExeBytes.size())));
    std::vector<std::string> requests;
    const LauncherRun run = pick(script, requests);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_SAME_BYTES(data, readFile(inData(kData)));
    EXPECT_EQ(readFile(inData(kData + ".entity")), "dat-2");
    EXPECT_FALSE(exists(kData + ".part"));
    EXPECT_FALSE(exists(kData + ".part.entity"));
  }
}

// Ctrl-C in the middle of a download ends the launcher with its usual lines, keeps what has
// arrived and the old copy; the next run asks for the rest alone, and its progress line counts
// on from the kept bytes.
TEST_F(Resume, CtrlCKeepsThePartialForTheNextRun) {
  if (sandbox_.underRunner()) GTEST_SKIP() << "Ctrl-C comes from the console there";
  // 4 << 20 = 4,194,304 bytes, long enough for the run to be stopped in the middle of the
  // download.
  const std::string data = pattern(4 << 20);
  keep("", "");
  std::size_t kept = 0;
  {
    // The block ends this server before the second run's scripted server starts.
    FileServer server(
        "#0#", directory(),
        {{kData, ServedFile{"dat-2", data, 32 << 10, 20}}, {kExe, ServedFile{"exe-1", kExeBytes}}});
    ASSERT_TRUE(server.start());
    std::unique_ptr<test_support::RunningLauncher> first = sandbox_.start("1\n\n");
    const std::string path = std::string(server::kFolderUrl) + kData;
    // Waits for the GET first, then for a quarter of the body, so the interrupt lands while the
    // body is still being sent.
    ASSERT_TRUE(server.waitForCount("GET", path, 1));
    ASSERT_TRUE(server.waitForBodyBytes(path, data.size() / 4))
        << "a quarter of the file was not sent within a minute";
    first->interrupt();
    const LauncherRun run = first->wait();
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 255);
    std::string console = afterStartup(run.console);
    // Progress lines depend on timing, so everything from the first one through the last carriage
    // return is cut before the fixed lines are compared.
    const std::size_t progress = console.find("[NETWORK] downloading");
    ASSERT_NE(progress, std::string::npos);
    console.erase(progress, console.rfind('\r') + 1 - progress);
    EXPECT_EQ(console, kMenu + "[NETWORK] checking " + kData +
                           "...\n[NETWORK] cache miss for dat-2...\n\n"
                           "[ERROR] the download of big.pak was stopped by Ctrl-C; what arrived "
                           "is kept for the next run\n"
                           "[ERROR] failed to download dat-2!\n"
                           "[ERROR] failed to validate data file!\n");
    const std::string left = readFile(inData(kData + ".part"));
    // Whatever size arrived is taken as it is; the second run must resume from exactly it.
    kept = left.size();
    EXPECT_GT(kept, 0u);
    EXPECT_LT(kept, data.size());
    EXPECT_SAME_BYTES(data.substr(0, kept), left);
    EXPECT_EQ(readFile(inData(kData + ".part.entity")), "dat-2");
    EXPECT_EQ(readFile(inData(kData)), "old copy");
    EXPECT_EQ(readFile(inData(kData + ".entity")), "old-tag");
  }

  const std::string rest = data.substr(kept);
  std::vector<Exchange> script = startExchanges();
  script.push_back(ScriptedServer::reply(headReply("dat-2", data.size())));
  // A 206 for the rest of the file: with kept = 1,048,576 it says bytes 1048576-4194303/4194304.
  script.push_back(ScriptedServer::reply(partial("Content-Range: bytes " + std::to_string(kept) +
                                                     "-" + std::to_string(data.size() - 1) + "/" +
                                                     std::to_string(data.size()) + "\r\n",
                                                 rest)));
  script.push_back(ScriptedServer::reply(headReply("exe-1", kExeBytes.size())));
  ScriptedServer server(script);
  ASSERT_TRUE(server.start());
  const LauncherRun run = sandbox_.run("1\n\n");
  ASSERT_TRUE(run.finished);
  EXPECT_EQ(run.exitCode, 0);
  const std::vector<std::string> requests = server.requests();
  ASSERT_EQ(requests.size(), script.size());
  // The GET asks from the kept size under dat-2.
  EXPECT_EQ(requests[3], getRequest(rangeLines(kept, "dat-2")));
  EXPECT_SAME_BYTES(data, readFile(inData(kData)));
  EXPECT_EQ(readFile(inData(kData + ".entity")), "dat-2");
  EXPECT_FALSE(exists(kData + ".part"));
  // Every progress figure counts the kept bytes too.
  const std::string start = "[NETWORK] downloading dat-2 [";
  std::size_t lines = 0;
  // Counts the progress lines while checking each of them.
  for (std::size_t at = run.console.find(start); at != std::string::npos;
       at = run.console.find(start, at + 1), ++lines) {
    // stoull reads the figure up to the closing bracket; each must exceed kept, so counting starts
    // from the kept bytes, not from zero.
    EXPECT_GT(std::stoull(run.console.substr(at + start.size())), kept);
  }
  // At least one progress line, so the check above was not vacuous.
  EXPECT_GT(lines, 0u);
}

}  // namespace
