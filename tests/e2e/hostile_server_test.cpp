// The built launcher against servers and networks that misbehave: every failure must end in a
// clear "[ERROR]" line and exit code, and must leave the files of earlier runs as they were.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "launcher/server.h"
#include "tests/support/posix/file_traps.h"
#include "tests/support/posix/launcher_run.h"
#include "tests/support/posix/mount_namespace_test.h"
#include "tests/support/scripted_server.h"

namespace {

namespace fs = std::filesystem;
using test_support::afterStartup;
using test_support::End;
using test_support::Exchange;
using test_support::kDataFolderLine;
using test_support::LauncherRun;
using test_support::LauncherSandbox;
using test_support::readFile;
using test_support::ScriptedServer;
using test_support::writeFile;

const std::string kStartup = test_support::startupLines();
const std::string kOutdated =
    "zelmora launcher version 0\nZelmora Games, 2026\nhttps://zelmora.example/\n\n"
    "[NETWORK] checking launcher version...\n[ERROR] launcher is outdated!\n\n"
    "Please download the latest version from https://zelmora.example/!\n";
const std::string kExiting = "\nExiting...\n";
const std::string kDataFailed = "[ERROR] failed to validate data file!\n";

// The game that the menu starts: already current, so it costs one HEAD. Under a runner the
// shell of the Windows build starts only Windows programs: then it is the sample game, which
// leaves "run.exe.ran" behind.
const std::string kExe = test_support::startedGame().name;
const std::string kExeBytes = test_support::startedGame().bytes;
const std::string kData = "level.pak";
const std::string kOldData = "old copy";
const std::string kBody = std::string("new\0body\r\n", 10) + std::string(300, 'b');

std::string menu(std::size_t count) {
  std::string text = "\n- - - - Available games - - - -\n";
  for (std::size_t i = 1; i <= count; ++i) {
    text += "[" + std::to_string(i) + "] Game " + std::to_string(i) + "\n";
  }
  return text +
         "- - - - Available games - - - -\n"
         "\nPlease type a NUMBER followed by ENTER, or just ENTER to exit:";
}

std::string record(std::size_t number, const std::string& exe, const std::string& data) {
  return "#Game " + std::to_string(number) + "#\r\n#" + exe + "#\r\n#" + data + "#\r\n";
}

Exchange reply(const std::string& text) { return ScriptedServer::reply(text); }

Exchange piecewise(std::vector<std::string> pieces, int pauseMs, End end) {
  Exchange exchange;
  exchange.pieces = std::move(pieces);
  exchange.pauseMs = pauseMs;
  exchange.end = end;
  return exchange;
}

// One byte a piece.
std::vector<std::string> bytes(const std::string& text) {
  std::vector<std::string> pieces;
  for (char c : text) pieces.emplace_back(1, c);
  return pieces;
}

std::string headReply(const std::string& tag, std::size_t length, const std::string& more = "") {
  return "HTTP/1.1 200 OK\r\nETag: \"" + tag + "\"\r\nContent-Length: " + std::to_string(length) +
         "\r\n" + more + "\r\n";
}

// `count` Set-Cookie lines of `name`, a number and `tail`; or of `name` alone when `tail` is
// empty.
std::string cookieFlood(const std::string& name, const std::string& tail, int count) {
  std::string lines;
  for (int i = 0; i < count; ++i) {
    lines += "Set-Cookie: " + name + (tail.empty() ? "" : std::to_string(i) + tail) + "\r\n";
  }
  return lines;
}

std::string getHeaders(std::size_t length) {
  return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n";
}

// Bytes of every value, from a fixed seed; `banned` never occurs.
std::string garbage(std::size_t size, const std::string& banned) {
  std::mt19937 random(20261211);
  std::string text;
  while (text.size() < size) {
    const char c = static_cast<char>(random() & 0xff);
    if (banned.find(c) == std::string::npos) text += c;
  }
  return text;
}

std::string requestLine(const char* method, const std::string& path) {
  return std::string(method) + " " + server::kFolderUrl + path + " HTTP/1.1\r\n";
}

// How a long answer is cut into receives is the network's business, and so are the progress
// lines that the cuts bring.
std::string withoutProgress(std::string console) {
  for (std::size_t at; (at = console.find("[NETWORK] downloading ")) != std::string::npos;) {
    const std::size_t end = console.find('\r', at);
    console.erase(at, end == std::string::npos ? std::string::npos : end + 1 - at);
  }
  return console;
}

class HostileServer : public ::testing::Test {
 protected:
  std::string inData(const std::string& name) const { return sandbox_.dataFolder() + "/" + name; }

  // What an earlier run left: the game and a data file of an older tag.
  void keepEarlierRun(const std::string& data = kData) {
    ASSERT_TRUE(writeFile(inData(kExe), kExeBytes));
    ASSERT_TRUE(writeFile(inData(kExe + ".entity"), "exe-1"));
    ASSERT_TRUE(writeFile(inData(data), kOldData));
    ASSERT_TRUE(writeFile(inData(data + ".entity"), "old-tag"));
  }

  std::set<std::string> filesLeft() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(sandbox_.dataFolder())) {
      names.insert(entry.path().filename().string());
    }
    return names;
  }

  // The version check and a directory with one game, then `files`; the user picks game 1.
  LauncherRun pickTheGame(const std::string& data, const std::vector<Exchange>& files,
                          std::vector<std::string>* requests = nullptr) {
    std::vector<Exchange> script = {reply(ScriptedServer::okResponse("#0#")),
                                    reply(ScriptedServer::okResponse(record(1, kExe, data)))};
    script.insert(script.end(), files.begin(), files.end());
    ScriptedServer server(script);
    EXPECT_TRUE(server.start());
    LauncherRun run = sandbox_.run("1\n\n");
    EXPECT_TRUE(run.finished);
    if (requests != nullptr) *requests = server.requests();
    test_support::awaitStartedGame(sandbox_, run);
    return run;
  }

  LauncherSandbox sandbox_;
};

struct FaultCase {
  const char* what;
  std::vector<Exchange> files;  // what the server does for the data file
  std::string lines;            // the cache's lines between the menu and the validation error
};

TEST_F(HostileServer, BrokenExchangesFailTheDataFileAndKeepTheOldCopy) {
  const std::string checking = "[NETWORK] checking " + kData + "...\n";
  const std::string cut =
      "[ERROR] the connection to 127.0.0.1 port 80 closed before all of /launcher/" + kData +
      " arrived\n";
  const std::string unreadable =
      "[ERROR] the server's answer for /launcher/" + kData + " could not be read\n";
  const std::string entityLine = "[ERROR] failed to resolve entity for " + kData + "!\n";
  const std::string noEntity = checking + entityLine;
  const std::string miss = checking + "[NETWORK] cache miss for new-tag...\n";
  const std::string failed = "[ERROR] failed to download new-tag!\n";
  const Exchange head = reply(headReply("new-tag", kBody.size()));
  const std::string get = getHeaders(kBody.size()) + kBody;
  // Under wine a reset reads as an orderly close; the body is short all the same.
  const std::string reset =
      sandbox_.underRunner()
          ? cut
          : "[ERROR] the connection to 127.0.0.1 port 80 was reset before all of /launcher/" +
                kData + " arrived\n";
  const FaultCase cases[] = {
      {"a reset in the middle of the body",
       {head, piecewise({get.substr(0, get.size() - 100)}, 0, End::Reset)},
       miss + reset + failed},
      {"a close in the middle of the download's headers",
       {head, reply(get.substr(0, 20))},
       miss + cut + failed},
      {"a close in the middle of the tag",
       {reply(headReply("new-tag", 10).substr(0, 25))},
       checking + cut + entityLine},
      {"a close before the size's line end",
       {reply(headReply("new-tag", kBody.size()).substr(0, 48))},
       checking + cut + entityLine},
      {"binary garbage for the HEAD", {reply(garbage(5000, ""))}, checking + cut + entityLine},
      // Past the 64 KiB that a head may take, without a blank line. The error starts on a line
      // of its own, not over the last progress line.
      {"binary garbage for the download",
       {head, reply(garbage(100000, "\r"))},
       miss + "\n" + unreadable + failed},
      // However many lines, reading stops at the head's 64 KiB: a quadratic step would show
      // here as a run of minutes.
      {"10,000 cookies: a head past 64 KiB",
       {reply(headReply("new-tag", kBody.size(), cookieFlood("c", "=v; Path=/", 10000)))},
       checking + unreadable + entityLine},
      {"a million cookie lines",
       {reply(headReply("new-tag", kBody.size(), cookieFlood("a", "", 1000000)))},
       checking + unreadable + entityLine},
      {"a 503 for the HEAD",
       {reply(
           "HTTP/1.1 503 Service Unavailable\r\nETag: \"new-tag\"\r\nContent-Length: 310\r\n\r\n")},
       checking + "[ERROR] the server answered 503 (service unavailable) for /launcher/" + kData +
           "\n" + entityLine},
      {"control characters in the tag",
       {reply(headReply("new\x1b[2Jtag", kBody.size()))},
       noEntity},
      {"a tag with a line end in it", {reply(headReply("new\r\ntag", kBody.size()))}, noEntity},
  };
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.what);
    keepEarlierRun();
    fs::remove(inData(kData + ".part"));
    fs::remove(inData(kData + ".part.entity"));
    const LauncherRun run = pickTheGame(kData, c.files);
    EXPECT_EQ(run.exitCode, 255);
    EXPECT_EQ(withoutProgress(afterStartup(run.console)), menu(1) + c.lines + kDataFailed);
    EXPECT_EQ(readFile(inData(kData)), kOldData);
    EXPECT_EQ(readFile(inData(kData + ".entity")), "old-tag");
    // A beginning of the new copy may wait beside the tag it came under, for a later run.
    std::set<std::string> left = filesLeft();
    if (left.erase(kData + ".part") != 0) {
      EXPECT_EQ(left.erase(kData + ".part.entity"), 1u);
      EXPECT_EQ(readFile(inData(kData + ".part.entity")), "new-tag");
      EXPECT_LE(fs::file_size(inData(kData + ".part")), kBody.size());
    }
    EXPECT_EQ(left, (std::set<std::string>{kData, kData + ".entity", kExe, kExe + ".entity"}));
  }
}

// Behind several origins the GET may reach another copy than the HEAD did, or an error page
// of just the right length: the bytes must never be stored under the HEAD's tag.
TEST_F(HostileServer, GetAnswersThatDifferFromTheHeadFail) {
  const std::string checking = "[NETWORK] checking " + kData + "...\n";
  const std::string miss = checking + "[NETWORK] cache miss for new-tag...\n";
  const std::string failed = miss + "[ERROR] failed to download new-tag!\n";
  const std::string path = " for /launcher/" + kData + "\n";
  const Exchange head = reply(headReply("new-tag", kBody.size()));
  const std::string size = std::to_string(kBody.size());
  const std::string page = garbage(kBody.size(), "");
  const auto refused = [&](const std::string& why) {
    return miss + "[ERROR] the server " + why + "; nothing of it was kept\n" +
           "[ERROR] failed to download new-tag!\n";
  };
  const FaultCase cases[] = {
      {"another tag, same size",
       {head, reply("HTTP/1.1 200 OK\r\nETag: \"old-tag\"\r\nContent-Length: " + size + "\r\n\r\n" +
                    kBody)},
       refused("sent /launcher/" + kData + " under another tag than it announced")},
      {"a 404 page of the same size",
       {head, reply("HTTP/1.1 404 Not Found\r\nContent-Length: " + size + "\r\n\r\n" + page)},
       miss + "[ERROR] the server answered 404 (not found)" + path +
           "[ERROR] failed to download new-tag!\n"},
      {"a 503 page of the same size",
       {head,
        reply("HTTP/1.1 503 Service Unavailable\r\nContent-Length: " + size + "\r\n\r\n" + page)},
       miss + "[ERROR] the server answered 503 (service unavailable)" + path +
           "[ERROR] failed to download new-tag!\n"},
      {"another size",
       {head, reply("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kBody.size() + 1) +
                    "\r\n\r\n" + kBody)},
       refused("announced another length for /launcher/" + kData + " than expected")},
  };
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.what);
    keepEarlierRun();
    const LauncherRun run = pickTheGame(kData, c.files);
    EXPECT_EQ(run.exitCode, 255);
    EXPECT_EQ(withoutProgress(afterStartup(run.console)), menu(1) + c.lines + kDataFailed);
    EXPECT_EQ(readFile(inData(kData)), kOldData);
    EXPECT_EQ(readFile(inData(kData + ".entity")), "old-tag");
    EXPECT_EQ(filesLeft(),
              (std::set<std::string>{kData, kData + ".entity", kExe, kExe + ".entity"}));
  }
}

// Names from the server that cannot be kept safely or addressed faithfully: each is refused
// before anything is asked or written.
TEST_F(HostileServer, UnsafeNamesAreRefused) {
  const std::string names[] = {
      "                                                                                         "
      "                                                                                         "
      "                                                                             ",
      "CON",
      "nul.txt",
      "COM1",
      "lpt9.dat",
      "Aux .pak",
      "level.",
      "level ",
      "sub./level.pak",
      "what?.pak",
      "star*.pak",
      "pipe|.pak",
      "less<.pak",
      "more>.pak",
      "quote\".pak",
      "del\x7f.pak",
      // The launcher's own files beside a game.
      "run.sh.part",
      "level.pak.entity",
      "level.pak.part.entity",
      "level.pak.LOCK",
      // Too long for a working file beside it: "<name>.part.entity" passes 255 bytes.
      std::string(244, 'n'),
      std::string(248, 'n'),
      std::string(249, 'n'),
      std::string(255, 'n'),
  };
  ASSERT_EQ(names[0].size(), 255u);
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    // The console shows a control character by its code.
    const std::string shown = name == "del\x7f.pak" ? "del\\x7f.pak" : name;
    keepEarlierRun();
    std::vector<std::string> requests;
    const LauncherRun run = pickTheGame(name, {}, &requests);
    EXPECT_EQ(run.exitCode, 255);
    // A name that is only too long says so: the publisher can shorten it.
    const bool tooLong = name.find_first_not_of('n') == std::string::npos;
    EXPECT_EQ(afterStartup(run.console),
              menu(1) +
                  (tooLong ? "[ERROR] file name " + shown + " is too long for the data folder!\n"
                           : "[ERROR] unsafe file name " + shown + "!\n") +
                  kDataFailed);
    EXPECT_EQ(requests.size(), 2u);  // the version check and the directory only
    EXPECT_EQ(filesLeft(),
              (std::set<std::string>{kData, kData + ".entity", kExe, kExe + ".entity"}));
  }
}

// Bytes that a terminal would obey: C0 controls other than the line ends, DEL, and C1
// controls, whether as bytes of their own or written in UTF-8 (0xC2 0x80-0x9F).
bool holdsTerminalControls(const std::string& console) {
  const auto at = [&console](std::size_t i) {
    return i < console.size() ? static_cast<unsigned char>(console[i]) : 0u;
  };
  for (std::size_t i = 0; i < console.size(); ++i) {
    const unsigned byte = at(i);
    if ((byte < 0x20 && byte != '\n' && byte != '\r') || byte == 0x7f) return true;
    if (byte >= 0x80 && byte <= 0x9f) return true;
    if (byte >= 0xc2 && byte <= 0xf4) {
      if (byte == 0xc2 && at(i + 1) >= 0x80 && at(i + 1) <= 0x9f) return true;
      while (at(i + 1) >= 0x80 && at(i + 1) <= 0xbf) ++i;  // the letter's other bytes
    }
  }
  return false;
}

// Names, file names and tags that would clear the screen, retitle the window, hide the next
// line or start an 8-bit control sequence are shown by their codes; UTF-8 names print whole.
TEST_F(HostileServer, ServerTextCannotDriveTheTerminal) {
  {
    const std::string directory =
        "#Clear\x1b[2J\x1b]0;owned\x07#\n#a.exe#\n#a.dat#\n"
        "#Hide\x1b[8m\x9b"
        "31m#\n#b.exe#\n#b.dat#\n"
        "#Caf\xc3\xa9 \xe2\x98\x95 \xc2\x9b#\n#c.exe#\n#c.dat#\n";
    ScriptedServer server(
        {reply(ScriptedServer::okResponse("#0#")), reply(ScriptedServer::okResponse(directory))});
    ASSERT_TRUE(server.start());
    const LauncherRun run = sandbox_.run("\n");
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(afterStartup(run.console),
              "\n- - - - Available games - - - -\n"
              "[1] Clear\\x1b[2J\\x1b]0;owned\\x07\n"
              "[2] Hide\\x1b[8m\\x9b31m\n"
              "[3] Caf\xc3\xa9 \xe2\x98\x95 \\xc2\\x9b\n"
              "- - - - Available games - - - -\n"
              "\nPlease type a NUMBER followed by ENTER, or just ENTER to exit:" +
                  kExiting);
    EXPECT_FALSE(holdsTerminalControls(run.console));
  }
  {
    SCOPED_TRACE("a file name with an escape sequence");
    const std::string name = "lvl\x1b[8m.pak";
    keepEarlierRun();
    const LauncherRun run = pickTheGame(name, {});
    EXPECT_EQ(run.exitCode, 255);
    EXPECT_EQ(afterStartup(run.console),
              menu(1) + "[ERROR] unsafe file name lvl\\x1b[8m.pak!\n" + kDataFailed);
    EXPECT_FALSE(holdsTerminalControls(run.console));
  }
  {
    SCOPED_TRACE("C1 bytes in a file name and its tag, on every line that shows them");
    const std::string name =
        "lvl\x9b"
        "8m.pak";
    const std::string body(3000, 'b');
    keepEarlierRun();
    const LauncherRun run = pickTheGame(
        name, {reply(headReply("t\x9b"
                               "2J\x85",
                               body.size())),
               reply(getHeaders(body.size()) + body), reply(headReply("exe-1", kExeBytes.size()))});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_FALSE(holdsTerminalControls(run.console)) << testing::PrintToString(run.console);
    EXPECT_NE(run.console.find("[NETWORK] downloading t\\x9b2J\\x85 ["), std::string::npos);
    EXPECT_EQ(withoutProgress(afterStartup(run.console)),
              menu(1) + "[NETWORK] checking lvl\\x9b8m.pak...\n" +
                  "[NETWORK] cache miss for t\\x9b2J\\x85...\n" +
                  "\n[NETWORK] downloaded t\\x9b2J\\x85 [3000]...\n" + "[NETWORK] checking " +
                  kExe + "...\nlaunching " + kExe + "...\n" + menu(1) + kExiting);
  }
  {
    SCOPED_TRACE("a C1 byte in the path of a failed request");
    keepEarlierRun();
    const LauncherRun run = pickTheGame(
        "lvl\x9b"
        "8m.pak",
        {reply(headReply("t", 10)), reply("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n")});
    EXPECT_EQ(run.exitCode, 255);
    EXPECT_FALSE(holdsTerminalControls(run.console)) << testing::PrintToString(run.console);
    EXPECT_EQ(afterStartup(run.console),
              menu(1) + "[NETWORK] checking lvl\\x9b8m.pak...\n[NETWORK] cache miss for t...\n" +
                  "[ERROR] the server answered 404 (not found) for /launcher/lvl\\x9b8m.pak\n" +
                  "[ERROR] failed to download t!\n" + kDataFailed);
  }
}

struct AcceptedCase {
  const char* what;
  std::string data;             // the data file's name
  std::string path;             // as it appears in the request line
  std::vector<Exchange> files;  // the data file's HEAD and GET
  std::string cookies;          // the Cookie lines that the GET must carry
  std::string shown = "";       // the name on the console, when not `data`
};

TEST_F(HostileServer, OddButHonestAnswersAreAccepted) {
  const std::string head = headReply("new-tag", kBody.size());
  const std::string get = getHeaders(kBody.size()) + kBody;
  std::string eightCookies;
  std::string manyCookies;
  std::string manyBareCookies;
  std::string eightBareCookies;
  // As many as fit in the 64 KiB of a head.
  for (int i = 0; i < 2000; ++i) {
    manyCookies += "Set-Cookie: c" + std::to_string(i) + "=v; Path=/\r\n";
    if (i < 8) eightCookies += "Cookie: c" + std::to_string(i) + "=v\r\n";
  }
  // Without attributes each value ends with its line.
  for (int i = 0; i < 4000; ++i) manyBareCookies += "Set-Cookie: a\r\n";
  for (int i = 0; i < 8; ++i) eightBareCookies += "Cookie: a\r\n";
  std::vector<std::string> trickle = bytes(getHeaders(kBody.size()));
  trickle.push_back(kBody);
  const AcceptedCase cases[] = {
      {"headers that trickle one byte every 50 ms",
       kData,
       kData,
       {piecewise(bytes(head), 50, End::Close), piecewise(trickle, 50, End::Close)},
       ""},
      {"2,000 cookies, of which eight are kept",
       kData,
       kData,
       {reply(headReply("new-tag", kBody.size(), manyCookies)), reply(get)},
       eightCookies},
      {"4,000 cookies without attributes",
       kData,
       kData,
       {reply(headReply("new-tag", kBody.size(), manyBareCookies)), reply(get)},
       eightBareCookies},
      {"UTF-8 in the name",
       "donn\xc3\xa9"
       "es.pak",
       "donn\xc3\xa9"
       "es.pak",
       {reply(head), reply(get)},
       ""},
      // Kept as it is, but shown as the bytes it is.
      {"a byte of another code page",
       "\xe9t\xe9.pak",
       "\xe9t\xe9.pak",
       {reply(head), reply(get)},
       "",
       "\\xe9t\\xe9.pak"},
      {"spaces", "level one.pak", "level%20one.pak", {reply(head), reply(get)}, ""},
      {"a percent sign", "100%.pak", "100%.pak", {reply(head), reply(get)}, ""},
      {"an escape, sent as it is", "a%20b.pak", "a%20b.pak", {reply(head), reply(get)}, ""},
  };
  for (const AcceptedCase& c : cases) {
    SCOPED_TRACE(c.what);
    keepEarlierRun(c.data);
    std::vector<Exchange> files = c.files;
    files.push_back(reply(headReply("exe-1", kExeBytes.size())));
    std::vector<std::string> requests;
    const LauncherRun run = pickTheGame(c.data, files, &requests);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(afterStartup(run.console),
              menu(1) + "[NETWORK] checking " + (c.shown.empty() ? c.data : c.shown) +
                  "...\n[NETWORK] cache miss for new-tag...\n\n[NETWORK] downloaded new-tag [" +
                  std::to_string(kBody.size()) + "]...\n[NETWORK] checking " + kExe +
                  "...\nlaunching " + kExe + "...\n" + menu(1) + kExiting);
    // The Windows build names files in its ANSI code page: there, bytes above 127 name another
    // file than they do here.
    const bool sameNameHere =
        !sandbox_.underRunner() || std::all_of(c.data.begin(), c.data.end(), [](char byte) {
          return static_cast<unsigned char>(byte) < 0x80;
        });
    if (sameNameHere) {
      EXPECT_EQ(readFile(inData(c.data)), kBody);
      EXPECT_EQ(readFile(inData(c.data + ".entity")), "new-tag");
    }
    ASSERT_EQ(requests.size(), 5u);
    EXPECT_EQ(requests[2].rfind(requestLine("HEAD", c.path), 0), 0u) << requests[2];
    EXPECT_EQ(requests[3].rfind(requestLine("GET", c.path), 0), 0u) << requests[3];
    const std::size_t firstCookie = requests[3].find("Cookie: ");
    EXPECT_EQ(firstCookie == std::string::npos ? std::string()
                                               : requests[3].substr(firstCookie, c.cookies.size()),
              c.cookies);
    fs::remove(inData(c.data));
    fs::remove(inData(c.data + ".entity"));
  }
}

TEST_F(HostileServer, StartUpAnswers) {
  struct Case {
    const char* what;
    std::vector<Exchange> script;
    std::string console;
    int exitCode;
  } cases[] = {
      // Only a server's answer can call the launcher outdated.
      {"binary garbage for the version check",
       {reply(garbage(5000, "#"))},
       kOutdated.substr(0, kOutdated.find("[ERROR]")) +
           "[ERROR] the connection to 127.0.0.1 port 80 closed before all of "
           "/launcher/versioncheck.php arrived\n"
           "[ERROR] failed to receive launcher version check!\n",
       255},
      {"a version check that trickles",
       {piecewise(bytes(ScriptedServer::okResponse("#0#")), 50, End::Close),
        reply(ScriptedServer::okResponse(""))},
       kStartup + "NO GAMES FOUND at this time, please check back later...\n",
       0},
      {"binary garbage for the directory",
       {reply(ScriptedServer::okResponse("#0#")), reply(garbage(5000, "#"))},
       kStartup + "[ERROR] the connection to 127.0.0.1 port 80 closed before all of "
                  "/launcher/directory.php arrived\n"
                  "[ERROR] failed to receive games directory!\n",
       255},
      // A megabyte a piece, well past the 16 MiB that an answer may take, and never closed.
      {"a directory that never ends",
       {reply(ScriptedServer::okResponse("#0#")),
        piecewise(std::vector<std::string>(20, std::string(1 << 20, 'x')), 0, End::KeepOpen)},
       kStartup + "[ERROR] the server's answer for /launcher/directory.php is too large\n"
                  "[ERROR] failed to receive games directory!\n",
       255},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedServer server(c.script);
    ASSERT_TRUE(server.start());
    const LauncherRun run = sandbox_.run("\n");
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.console, c.console);
    EXPECT_EQ(run.exitCode, c.exitCode);
  }
}

// An error page for any of the four requests fails that step with a line that names the
// status, then the step's usual line; the launcher ends with -1 and nothing is lost.
TEST_F(HostileServer, ErrorPagesFailTheirStep) {
  const std::string banner = kOutdated.substr(0, kOutdated.find("[ERROR]"));
  const std::string checking = "[NETWORK] checking " + kData + "...\n";
  const std::string miss = checking + "[NETWORK] cache miss for new-tag...\n";
  const struct {
    int code;
    const char* reason;
    const char* words;
  } statuses[] = {{404, "Not Found", "404 (not found)"},
                  {503, "Service Unavailable", "503 (service unavailable)"}};
  for (const auto& status : statuses) {
    // Error pages that would pass for the real answers if their status were not read.
    const auto page = [&](const std::string& body, const std::string& headers = "") {
      return reply("HTTP/1.1 " + std::to_string(status.code) + " " + status.reason +
                   "\r\nContent-Type: text/html\r\nContent-Length: " + std::to_string(body.size()) +
                   "\r\n" + headers + "\r\n" + body);
    };
    const auto answered = [&](const std::string& path) {
      return "[ERROR] the server answered " + std::string(status.words) + " for /launcher/" + path +
             "\n";
    };
    const Exchange version = reply(ScriptedServer::okResponse("#0#"));
    const Exchange directory = reply(ScriptedServer::okResponse(record(1, kExe, kData)));
    struct Case {
      const char* what;
      std::vector<Exchange> script;
      std::string console;  // whole
    } cases[] = {
        {"version check",
         {page("#0#")},
         banner + answered("versioncheck.php") +
             "[ERROR] failed to receive launcher version check!\n"},
        {"games directory",
         {version, page(record(1, kExe, kData))},
         kStartup + answered("directory.php") + "[ERROR] failed to receive games directory!\n"},
        {"HEAD",
         {version, directory, page("", "ETag: \"new-tag\"\r\n")},
         kStartup + menu(1) + checking + answered(kData) + "[ERROR] failed to resolve entity for " +
             kData + "!\n" + kDataFailed},
        {"GET",
         {version, directory, reply(headReply("new-tag", kBody.size())),
          page(std::string(kBody.size(), 'e'), "ETag: \"new-tag\"\r\n")},
         kStartup + menu(1) + miss + answered(kData) + "[ERROR] failed to download new-tag!\n" +
             kDataFailed},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(status.code) + " for the " + c.what);
      fs::remove_all(sandbox_.dataFolder());
      const bool startedUp = c.console.compare(0, kStartup.size(), kStartup) == 0;
      if (startedUp) keepEarlierRun();
      ScriptedServer server(c.script);
      ASSERT_TRUE(server.start());
      const LauncherRun run = sandbox_.run("1\n\n");
      ASSERT_TRUE(run.finished);
      EXPECT_EQ(run.console, c.console);
      EXPECT_EQ(run.exitCode, 255);
      EXPECT_EQ(server.requests().size(), c.script.size());
      if (startedUp) {
        EXPECT_EQ(readFile(inData(kData)), kOldData);
        EXPECT_EQ(readFile(inData(kData + ".entity")), "old-tag");
        EXPECT_EQ(filesLeft(),
                  (std::set<std::string>{kData, kData + ".entity", kExe, kExe + ".entity"}));
      } else {
        // Nothing is touched before the launcher knows it may go on.
        EXPECT_FALSE(fs::exists(sandbox_.dataFolder()));
      }
    }
  }
}

// A games directory cut short is no games directory, not a shorter menu.
// What the menu shows of names that could pass for others: reordering controls and bytes that
// are no UTF-8 as stand-ins, and a record that holds a NUL counted, not the games after it lost.
TEST_F(HostileServer, TheMenuShowsNamesAsTheBytesTheyAre) {
  const std::string games = std::string("#bidi\xe2\x80\xae") + "exe.gnp#\n#a.exe#\n#a.dat#\n" +
                            std::string("#N\0L#\n#n.exe#\n#n.dat#\n", 22) +
                            "#caf\xff\xc0#\n#c.exe#\n#c.dat#\n";
  ScriptedServer server(
      {reply(ScriptedServer::okResponse("#0#")), reply(ScriptedServer::okResponse(games))});
  ASSERT_TRUE(server.start());
  const LauncherRun run = sandbox_.run("\n");
  ASSERT_TRUE(run.finished);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.console,
            kStartup +
                "[NETWORK] skipped 1 of the games directory's games: 0 with a value of 256 "
                "characters or more, 1 with a NUL byte\n"
                "\n- - - - Available games - - - -\n[1] bidi\\u202eexe.gnp\n[2] caf\\xff\\xc0\n"
                "- - - - Available games - - - -\n"
                "\nPlease type a NUMBER followed by ENTER, or just ENTER to exit:" +
                kExiting);
}

TEST_F(HostileServer, DirectoryCutByAReset) {
  const std::string games = record(1, kExe, kData) + record(2, kExe, kData);
  ScriptedServer server({reply(ScriptedServer::okResponse("#0#")),
                         piecewise({"HTTP/1.1 200 OK\r\nContent-Length: " +
                                    std::to_string(games.size() + 100) + "\r\n\r\n" + games},
                                   0, End::Reset)});
  ASSERT_TRUE(server.start());
  const LauncherRun run = sandbox_.run("1\n\n");
  ASSERT_TRUE(run.finished);
  // Wine reports a reset as an orderly close; the answer is short all the same.
  const std::string reset = sandbox_.underRunner() ? "closed" : "was reset";
  EXPECT_EQ(run.console, kStartup + "[ERROR] the connection to 127.0.0.1 port 80 " + reset +
                             " before all of /launcher/directory.php arrived\n"
                             "[ERROR] failed to receive games directory!\n");
  EXPECT_EQ(run.exitCode, 255);
}

// A cookie without attributes ends with its line: the lines after it must not go out in the
// next request.
TEST_F(HostileServer, CookieLineEndsAtItsLineEnd) {
  keepEarlierRun();
  const std::string head =
      headReply("new-tag", kBody.size(), "Set-Cookie: s=1\r\nX-Next: GET /other HTTP/1.1; y\r\n");
  std::vector<std::string> requests;
  const LauncherRun run = pickTheGame(kData,
                                      {reply(head), reply(getHeaders(kBody.size()) + kBody),
                                       reply(headReply("exe-1", kExeBytes.size()))},
                                      &requests);
  EXPECT_EQ(run.exitCode, 0);
  ASSERT_EQ(requests.size(), 5u);
  EXPECT_EQ(requests[3], requestLine("GET", kData) + "Host: " LAUNCHER_SERVER_HOST
                                                     "\r\nCookie: s=1\r\n"
                                                     "Connection: close\r\nAccept: text/*\r\n\r\n");
  EXPECT_EQ(readFile(inData(kData)), kBody);
}

// A server that goes on sending as fast as it can, after the 16 MiB that an answer may take or
// after the announced body: the launcher gives up with its error line and ends, instead of
// reading on for as long as the server sends. A hang shows as a run that does not finish.
TEST_F(HostileServer, EndlessFastBodiesEndTheRun) {
  Exchange endlessDirectory;
  endlessDirectory.pieces = {"HTTP/1.1 200 OK\r\n\r\n", std::string(1 << 20, 'x')};
  endlessDirectory.endless = true;
  Exchange endlessFile;
  endlessFile.pieces = {getHeaders(kBody.size()) + kBody, std::string(1 << 20, 'x')};
  endlessFile.endless = true;
  const std::string checking = "[NETWORK] checking " + kData + "...\n";
  {
    ScriptedServer server({reply(ScriptedServer::okResponse("#0#")), endlessDirectory});
    ASSERT_TRUE(server.start());
    const LauncherRun run = sandbox_.run("\n");
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.console,
              kStartup +
                  "[ERROR] the server's answer for /launcher/directory.php is too large\n"
                  "[ERROR] failed to receive games directory!\n");
    EXPECT_EQ(run.exitCode, 255);
  }
  keepEarlierRun();
  const LauncherRun run =
      pickTheGame(kData, {reply(headReply("new-tag", kBody.size())), endlessFile});
  EXPECT_EQ(withoutProgress(afterStartup(run.console)),
            menu(1) + checking +
                "[NETWORK] cache miss for new-tag...\n[ERROR] the server sent more of /launcher/" +
                kData + " than it announced; what it sent was not kept\n" +
                "[ERROR] failed to download new-tag!\n" + kDataFailed);
  EXPECT_EQ(run.exitCode, 255);
  EXPECT_EQ(readFile(inData(kData)), kOldData);
}

// Listed whole and numbered in the server's order. Parsing and printing must stay linear: a
// quadratic step would show here as a run of minutes.
TEST_F(HostileServer, HundredThousandGames) {
  constexpr std::size_t kGames = 100000;
  std::string directory;
  for (std::size_t i = 1; i <= kGames; ++i) {
    directory += record(i, "g" + std::to_string(i) + ".exe", "g" + std::to_string(i) + ".dat");
  }
  ScriptedServer server(
      {reply(ScriptedServer::okResponse("#0#")), reply(ScriptedServer::okResponse(directory))});
  ASSERT_TRUE(server.start());
  const LauncherRun run = sandbox_.run("\n");
  ASSERT_TRUE(run.finished);
  EXPECT_EQ(run.exitCode, 0);
  // Compared as a flag: a mismatch printed whole would run to megabytes.
  const std::string expected = kStartup + menu(kGames) + kExiting;
  EXPECT_TRUE(run.console == expected)
      << "console of " << run.console.size() << " bytes, not " << expected.size();
}

// A directory answer at the 16 MiB that the launcher accepts, under a 1 GiB address-space
// limit: too many tiny records are refused with their own line, the most games a menu takes
// are shown, and neither run passes 64 MiB.
TEST_F(HostileServer, SixteenMegabyteDirectories) {
  if (sandbox_.underRunner()) GTEST_SKIP() << "the memory would be the runner's";
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer needs far more address space than any limit here";
#endif
  constexpr std::size_t kAnswer = 16 * 1024 * 1024 - 1024;
  std::string tiny;
  while (tiny.size() + 9 <= kAnswer) tiny += "#G##g##d#";
  std::string most;
  const std::string longName(150, 'n');
  for (std::uint32_t i = 1; i <= 100000; ++i) {
    most += "#" + longName + "##g" + std::to_string(i) + "##d#";
  }
  struct Case {
    const char* what;
    std::string directory;
    std::string lines;  // after the start-up; empty: the menu, then the exit
    unsigned long long addressSpace = 1ull << 30;
  } cases[] = {
      {"1.8 million tiny records", tiny, "[ERROR] too many games in games directory!\n"},
      {"100,000 games with long names", most, ""},
      // Too little memory for the answer: a line that says so, not a crash.
      {"100,000 games in 24 MiB", most, "[ERROR] out of memory!\n", 24ull << 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_LE(c.directory.size(), kAnswer);
    ScriptedServer server(
        {reply(ScriptedServer::okResponse("#0#")), reply(ScriptedServer::okResponse(c.directory))});
    ASSERT_TRUE(server.start());
    sandbox_.measureMemory(c.addressSpace);
    const LauncherRun run = sandbox_.run("\n");
    ASSERT_TRUE(run.finished);
    if (c.lines.empty()) {
      EXPECT_EQ(run.exitCode, 0);
      EXPECT_EQ(run.console.compare(0, kStartup.size(), kStartup), 0);
      EXPECT_EQ(run.console.substr(run.console.size() - kExiting.size()), kExiting);
    } else {
      EXPECT_EQ(run.exitCode, 255);
      EXPECT_EQ(run.console.compare(0, kStartup.size(), kStartup), 0) << run.console;
      EXPECT_EQ(run.console.substr(kStartup.size()), c.lines);
    }
    EXPECT_GT(run.peakMemoryKiB, 0);
    EXPECT_LT(run.peakMemoryKiB, 64 * 1024);
    std::printf("%s: peak %ld KiB\n", c.what, run.peakMemoryKiB);
  }
}

// Whatever stands at a working file's name: a link (never followed), a FIFO (never waited on)
// or an empty folder is cleared away and the file installed; a folder that holds something is
// left alone, and every run says which path is in the way.
TEST_F(HostileServer, WhatStandsAtAWorkingFileName) {
  const std::string outside = sandbox_.applicationData() + "/outside";
  enum Kind { EmptyFolder, FullFolder, LinkToAFile, LinkToAFolder, DanglingLink, Fifo };
  struct Case {
    const char* what;
    Kind kind;
  } kinds[] = {{"an empty folder", EmptyFolder},    {"a folder with a file", FullFolder},
               {"a link to a file", LinkToAFile},   {"a link to a folder", LinkToAFolder},
               {"a link to nothing", DanglingLink}, {"a FIFO", Fifo}};
  for (const char* suffix : {".entity", ".part", ".part.entity", ".lock"}) {
    const std::string blocked = kData + suffix;
    for (const Case& c : kinds) {
      SCOPED_TRACE(blocked + ": " + c.what);
      // Wine hides Linux links and FIFOs from Windows programs, which never meet either.
      if (sandbox_.underRunner() && c.kind != EmptyFolder && c.kind != FullFolder) continue;
      keepEarlierRun();
      fs::remove(inData(blocked));
      fs::remove_all(outside);
      ASSERT_TRUE(writeFile(outside + "/file", "outside"));
      switch (c.kind) {
        case EmptyFolder:
          fs::create_directories(inData(blocked));
          break;
        case FullFolder:
          ASSERT_TRUE(writeFile(inData(blocked + "/keep.txt"), "mine"));
          break;
        case LinkToAFile:
          fs::create_symlink(outside + "/file", inData(blocked));
          break;
        case LinkToAFolder:
          fs::create_directory_symlink(outside, inData(blocked));
          break;
        case DanglingLink:
          fs::create_symlink(outside + "/none", inData(blocked));
          break;
        case Fifo:
          ASSERT_TRUE(test_support::makeFifo(inData(blocked)));
          break;
      }
      const bool blocks = c.kind == FullFolder;
      std::vector<Exchange> files = {reply(headReply("new-tag", kBody.size()))};
      if (!blocks) {
        files.push_back(reply(getHeaders(kBody.size()) + kBody));
        files.push_back(reply(headReply("exe-1", kExeBytes.size())));
      }
      const LauncherRun run = pickTheGame(kData, files);
      const std::string miss =
          menu(1) + "[NETWORK] checking " + kData + "...\n[NETWORK] cache miss for new-tag...\n";
      if (blocks) {
        EXPECT_EQ(run.exitCode, 255);
        EXPECT_EQ(afterStartup(run.console),
                  miss + "[ERROR] " + blocked +
                      " is in the way in the data folder and cannot be removed\n"
                      "[ERROR] failed to download new-tag!\n" +
                      kDataFailed);
        EXPECT_EQ(readFile(inData(kData)), kOldData);
        EXPECT_EQ(readFile(inData(blocked + "/keep.txt")), "mine");
        fs::remove_all(inData(blocked));
      } else {
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(afterStartup(run.console),
                  miss + "\n[NETWORK] downloaded new-tag [" + std::to_string(kBody.size()) +
                      "]...\n[NETWORK] checking " + kExe + "...\nlaunching " + kExe + "...\n" +
                      menu(1) + kExiting);
        EXPECT_EQ(readFile(inData(kData)), kBody);
        EXPECT_EQ(readFile(inData(kData + ".entity")), "new-tag");
        EXPECT_EQ(filesLeft(),
                  (std::set<std::string>{kData, kData + ".entity", kExe, kExe + ".entity"}));
      }
      EXPECT_EQ(readFile(outside + "/file"), "outside");
      EXPECT_EQ(std::distance(fs::directory_iterator(outside), fs::directory_iterator()), 1);
    }
  }
  fs::remove_all(outside);
}

// Sandboxes whose launcher runs in a mount namespace of its own, with the folder named by
// $ZELMORA_READ_ONLY mounted read-only. Root ignores permission bits, so only a read-only
// mount shows what a user without write access would see.
class ReadOnlyFolder : public test_support::MountNamespaceTest {
 protected:
  void SetUp() override {
    makeSandbox("read-only",
                "#!/bin/sh\n"
                "mount --bind \"$ZELMORA_READ_ONLY\" \"$ZELMORA_READ_ONLY\" &&\n"
                "mount -o remount,bind,ro \"$ZELMORA_READ_ONLY\" \"$ZELMORA_READ_ONLY\" "
                "|| exit 99\n"
                "exec \"$@\"\n");
  }
};

TEST_F(ReadOnlyFolder, NothingIsWrittenAndNothingIsLost) {
  const std::string head = headReply("new-tag", kBody.size());
  const std::string exeHead = headReply("exe-1", kExeBytes.size());
  struct Case {
    const char* what;
    bool keepData;                // an older copy of the data file is there
    bool dataFolderReadOnly;      // else its parent, before the data folder exists
    std::vector<Exchange> files;  // after the version check and the directory
    std::string console;          // after the start-up lines
    int exitCode;
  } cases[] = {
      {"a stale copy cannot be replaced",
       true,
       true,
       {reply(head)},  // nothing is asked for that could not be kept
       menu(1) + "[NETWORK] checking " + kData +
           "...\n[NETWORK] cache miss for new-tag...\n[ERROR] the data folder cannot be written: " +
           kData + ".lock\n[ERROR] failed to download new-tag!\n" + kDataFailed,
       255},
      {"current copies are played",
       true,
       true,
       {reply(headReply("old-tag", kOldData.size())), reply(exeHead)},
       menu(1) + "[NETWORK] checking " + kData + "...\n[NETWORK] checking " + kExe +
           "...\nlaunching " + kExe + "...\n" + menu(1) + kExiting,
       0},
      {"a data folder that cannot be made", false, false, {}, "", 255},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string folder = sandbox_->dataFolder();
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    fs::create_directories(c.dataFolderReadOnly ? folder : sandbox_->applicationData());
    if (c.keepData) {
      ASSERT_TRUE(writeFile(folder + "/" + kExe, kExeBytes));
      fs::permissions(folder + "/" + kExe, fs::perms::owner_all);
      ASSERT_TRUE(writeFile(folder + "/" + kExe + ".entity", "exe-1"));
      ASSERT_TRUE(writeFile(folder + "/" + kData, kOldData));
      ASSERT_TRUE(writeFile(folder + "/" + kData + ".entity", "old-tag"));
    }
    std::vector<Exchange> script = {reply(ScriptedServer::okResponse("#0#")),
                                    reply(ScriptedServer::okResponse(record(1, kExe, kData)))};
    script.insert(script.end(), c.files.begin(), c.files.end());
    ScriptedServer server(script);
    ASSERT_TRUE(server.start());
    const LauncherRun run = sandbox_->run(
        "1\n\n",
        {{"ZELMORA_READ_ONLY", c.dataFolderReadOnly ? folder : sandbox_->applicationData()}});
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, c.exitCode);
    if (c.dataFolderReadOnly) {
      EXPECT_EQ(afterStartup(run.console), c.console);
    } else {
      EXPECT_EQ(run.console, kOutdated.substr(0, kOutdated.find("[ERROR]")) +
                                 "[NETWORK] launcher version 0 OK...\n"
                                 "[ERROR] failed to find local application data folder!\n");
      EXPECT_FALSE(fs::exists(folder));
    }
    if (c.keepData) {
      EXPECT_EQ(readFile(folder + "/" + kData), kOldData);
      EXPECT_EQ(readFile(folder + "/" + kData + ".entity"), "old-tag");
      EXPECT_EQ(readFile(folder + "/" + kExe), kExeBytes);
      EXPECT_EQ(server.requests().size(), script.size());
    }
  }
}

}  // namespace
