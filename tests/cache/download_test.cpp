#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cache/remote_file.h"
#include "net/http11_request.h"
#include "scratch_folder.h"
#include "tests/support/scripted_server.h"
#ifndef _WIN32
#include "tests/support/posix/file_traps.h"
#endif

namespace {

using test_support::Exchange;
using test_support::ScriptedServer;

class Download : public cache_test::ScratchFolder {
 protected:
  // Downloads "level.pak" over a good older copy and its side file.
  bool download(std::vector<std::string> pieces, std::uint64_t contentLength, int pauseMs = 0) {
    keepOldCopy();
    return fetch(std::move(pieces), contentLength, pauseMs);
  }
  static void keepOldCopy() {
    put("level.pak", "old copy");
    put("level.pak.entity", "old-tag");
  }
  static bool fetch(std::vector<std::string> pieces, std::uint64_t contentLength, int pauseMs = 0) {
    Exchange exchange;
    exchange.pieces = std::move(pieces);
    exchange.pauseMs = pauseMs;
    ScriptedServer server({exchange});
    EXPECT_TRUE(server.start());
    net::Http11Request request;
    RemoteFile file("level.pak");
    file.entity = "new-tag";
    file.contentLength = contentLength;
    return !file.download(request);
  }

  // The new copy with the tag it came under, or the old one untouched beside at most a
  // beginning of the new one that no later run installs.
  void expectCopy(bool installed, const std::string& body, const char* what) {
    SCOPED_TRACE(what);
    EXPECT_EQ(get("level.pak"), installed ? body : "old copy");
    EXPECT_EQ(get("level.pak.entity"), installed ? "new-tag" : "old-tag");
    if (installed) {
      EXPECT_FALSE(exists("level.pak.part"));
      EXPECT_FALSE(exists("level.pak.part.entity"));
    }
    expectOnlyAResumablePart("level.pak", body, "new-tag");
  }
};

const std::string kHead = "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n";

struct DownloadCase {
  const char* what;
  std::vector<std::string> pieces;
  int pauseMs;
  bool succeeds;
};

TEST_F(Download, ReplacesTheCopyOnlyWhenTheWholeBodyArrived) {
  const std::string body(
      "0123\0\0"
      "6789",
      10);
  const std::string bigHeaders =
      "HTTP/1.1 200 OK\r\nX-Pad: " + std::string(70000, 'p') + "\r\n\r\n";
  const DownloadCase cases[] = {
      {"one piece", {kHead + "\r\n" + body}, 0, true},
      {"headers over two sends",
       {"HTTP/1.1 200 OK\r\nConte", "nt-Length: 10\r\n\r\n" + body},
       20,
       true},
      {"blank line split", {kHead + "\r", "\n" + body.substr(0, 3), body.substr(3)}, 20, true},
      {"headers alone, body later", {kHead + "\r\n", body}, 20, true},
      {"body one byte short", {kHead + "\r\n" + body.substr(1)}, 0, false},
      {"body one byte long", {kHead + "\r\n" + body + "x"}, 0, false},
      {"closed without a byte", {}, 0, false},
      {"closed inside the headers", {kHead}, 0, false},
      {"headers past 64 KiB", {bigHeaders + body}, 0, false},
  };
  for (const DownloadCase& c : cases) {
    EXPECT_EQ(download(c.pieces, body.size(), c.pauseMs), c.succeeds) << c.what;
    expectCopy(c.succeeds, body, c.what);
  }
}

// The GET must be answered with the file that the HEAD described: a success whose tag and size,
// where it gives them, are the HEAD's. Bytes under another tag are never stored as this one.
TEST_F(Download, KeepsOnlyAnAnswerThatMatchesTheHead) {
  const std::string body(10, 'b');
  const std::string page = "<html>oops</html>";
  const std::string pageOfTen = page.substr(0, 10);
  const DownloadCase cases[] = {
      {"the HEAD's tag and size", {kHead + "ETag: \"new-tag\"\r\n\r\n" + body}, 0, true},
      {"another success", {"HTTP/1.1 203 Other\r\n\r\n" + body}, 0, true},
      {"HTTP/1.0", {"HTTP/1.0 200 OK\r\n\r\n" + body}, 0, true},
      {"another tag, same size", {kHead + "ETag: \"old-tag\"\r\n\r\n" + body}, 0, false},
      {"a tag in other letter case", {kHead + "ETag: \"NEW-TAG\"\r\n\r\n" + body}, 0, false},
      {"404 of the same size",
       {"HTTP/1.1 404 Not Found\r\nContent-Length: 10\r\n\r\n" + pageOfTen},
       0,
       false},
      {"503 of the same size",
       {"HTTP/1.1 503 Busy\r\nContent-Length: 10\r\n\r\n" + pageOfTen},
       0,
       false},
      {"a redirect", {"HTTP/1.1 302 Found\r\nContent-Length: 10\r\n\r\n" + pageOfTen}, 0, false},
      {"another size", {"HTTP/1.1 200 OK\r\nContent-Length: 11\r\n\r\n" + body}, 0, false},
      {"no status line", {"Content-Length: 10\r\n\r\n" + body}, 0, false},
      {"another tag, header in lower case", {kHead + "etag: \"old-tag\"\r\n\r\n" + body}, 0, false},
      {"a weak tag", {kHead + "ETag: W/\"new-tag\"\r\n\r\n" + body}, 0, false},
      {"sizes that disagree", {kHead + "Content-Length: 11\r\n\r\n" + body}, 0, false},
  };
  for (const DownloadCase& c : cases) {
    EXPECT_EQ(download(c.pieces, body.size(), c.pauseMs), c.succeeds) << c.what;
    expectCopy(c.succeeds, body, c.what);
    if (!c.succeeds) {
      EXPECT_FALSE(exists("level.pak.part")) << c.what;
      EXPECT_FALSE(exists("level.pak.part.entity")) << c.what;
    }
  }
}

TEST_F(Download, LeavesNothingWhenTheTemporaryFileCannotBeMade) {
  ScriptedServer server({ScriptedServer::reply(ScriptedServer::okResponse("abc"))});
  ASSERT_TRUE(server.start());
  net::Http11Request request;
  RemoteFile file("missing-folder/level.pak");
  file.entity = "tag";
  file.contentLength = 3;
  EXPECT_TRUE(file.download(request));
  EXPECT_FALSE(exists("missing-folder"));
  EXPECT_EQ(server.requests().size(), 0u);  // nothing was asked for
}

#ifndef _WIN32
// The disk fills up in the middle of the body, in the first write of a small one or after
// several chunks of a large one.
TEST_F(Download, FailsWhenTheDiskIsFull) {
  for (const std::size_t size : {std::size_t{10}, std::size_t{300000}}) {
    const std::string body(size, 'b');
    keepOldCopy();
    bool downloaded = true;
    {
      const test_support::FileSizeLimit full(size - 5);
      downloaded = fetch({ScriptedServer::okResponse(body)}, size);
    }
    EXPECT_FALSE(downloaded) << size;
    expectCopy(false, body, "full disk");
  }
}

// Whatever an earlier run or another user left at the working files' names: a link is
// removed, never followed out of the folder, and a FIFO never waited on.
TEST_F(Download, WorkingFilesNeverFollowLinksOrWaitOnFifos) {
  const std::string outside =
      (folder_.path() / ".." / (folder_.path().filename().string() + "-outside")).string();
  struct Case {
    const char* what;
    const char* path;
    bool fifo;  // else a link to a file outside the folder
  } cases[] = {
      {"link at the part file", "level.pak.part", false},
      {"link at the part file's tag", "level.pak.part.entity", false},
      {"link at the side file", "level.pak.entity", false},
      {"FIFO at the part file", "level.pak.part", true},
      {"FIFO at the part file's tag", "level.pak.part.entity", true},
  };
  const std::string body(3000, 'n');
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    put(outside, "outside");
    keepOldCopy();
    std::filesystem::remove(c.path);
    if (c.fifo) {
      ASSERT_TRUE(test_support::makeFifo(c.path));
    } else {
      std::filesystem::create_symlink(outside, c.path);
    }
    EXPECT_TRUE(fetch({ScriptedServer::okResponse(body)}, body.size()));
    expectCopy(true, body, c.what);
    EXPECT_EQ(get(outside), "outside");
    std::filesystem::remove(outside);
  }
}
#endif

}  // namespace
