#include "net/http11_request.h"
#include "protocol/request.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/log_capture.h"
#include "tests/support/scripted_server.h"
#include "tests/support/stalled_exchange.h"
#include "tests/support/winsock_started.h"

namespace {

using net::Http11Request;
using test_support::End;
using test_support::Exchange;
using test_support::LogCapture;
using test_support::ScriptedServer;
using test_support::TestClock;

// Registering at static initialisation sets up the socket layer once before any test in this file
// runs.
const auto* const kWinsock = ::testing::AddGlobalTestEnvironment(new test_support::WinsockStarted);

std::string responseText(const Http11Request& request) {
  // Exactly length bytes are copied, so a comparison never runs past the answer into the rest of
  // the buffer.
  return std::string(request.response.data, request.response.length);
}

std::vector<std::string> storedCookies(const Http11Request& request) {
  std::vector<std::string> cookies;
  // Only the first cookieCount slots count as stored.
  for (int i = 0; i < request.cookieCount; ++i) cookies.push_back(request.cookies[i]);
  return cookies;
}

void setCookies(Http11Request& request, const std::vector<std::string>& cookies) {
  request.cookieCount = 0;
  for (const std::string& cookie : cookies) {
    // strcpy writes straight into the fixed slots; every cookie passed here is short enough for
    // one.
    std::strcpy(request.cookies[request.cookieCount++], cookie.c_str());
  }
}

TEST(Http11Request, ExtractsTheHostBetweenSchemeAndFirstSlash) {
  struct Case {
    const char* url;
    const char* host;  // null: refused
  } cases[] = {
      {"http://games.example.org/launcher/directory.php", "games.example.org"},
      {"http://h/", "h"},
      {"http://127.0.0.1:8080/x", "127.0.0.1:8080"},
      {"http://games.example.org", nullptr},
      {"HTTP://games.example.org/", nullptr},
      {"see http://games.example.org/", nullptr},
      {"https://games.example.org/", nullptr},
      {"http:///launcher/", nullptr},
      {"", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    const char* host = protocol::hostOf(c.url);
    if (c.host == nullptr) {
      EXPECT_EQ(host, nullptr);
      LogCapture log;
      Http11Request request;
      EXPECT_FALSE(request.request(Http11Request::Get, c.url));
      // A refused url leaves no connection behind.
      EXPECT_EQ(request.connection, nullptr);
      EXPECT_EQ(log.lines, std::vector<std::string>{
                               "net::Http11Request::request(): failed to extract host from "
                               "request url"});
    } else {
      ASSERT_NE(host, nullptr);
      EXPECT_STREQ(host, c.host);
    }
  }
}

TEST(Http11Request, CapturesCookiesFromTheFinishedResponse) {
  std::string nine;
  // Nine Set-Cookie lines, one more than the eight slots the store keeps.
  for (int i = 1; i <= 9; ++i) nine += "Set-Cookie: c" + std::to_string(i) + "=v; path=/\r\n";
  // Longer than a slot, which keeps only the first 1023 characters.
  const std::string longValue(1500, 'v');
  struct Case {
    const char* name;
    std::string response;
    std::vector<std::string> cookies;
  } cases[] = {
      {"none set: store kept", "HTTP/1.1 200 OK\r\nset-cookie: a=1;\r\n\r\n", {"old=1"}},
      {"two, in order",
       "HTTP/1.1 200 OK\r\nSet-Cookie: a=1; path=/\r\nSet-Cookie: b=2; HttpOnly\r\n\r\n",
       {"a=1", "b=2"}},
      {"ninth ignored", nine, {"c1=v", "c2=v", "c3=v", "c4=v", "c5=v", "c6=v", "c7=v", "c8=v"}},
      {"value ends with its line, not at a later ';'",
       "Set-Cookie: a=1\r\nX-Other: y; z\r\n\r\n",
       {"a=1"}},
      {"no ';' at all", "Set-Cookie: a=1\r\n\r\nbody", {"a=1"}},
      {"a bare CR or LF ends it too",
       "Set-Cookie: a=1\rGET /x HTTP/1.1\r\nSet-Cookie: b=2\nHost: y; z\r\n",
       {"a=1", "b=2"}},
      {"cut by the end of the answer", "Set-Cookie: a=1", {"a=1"}},
      {"empty value", "Set-Cookie: ;\r\n", {""}},
      {"long value cut to its slot",
       "Set-Cookie: " + longValue + ";\r\nSet-Cookie: b=2;\r\n",
       {longValue.substr(0, 1023), "b=2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Http11Request request;
    // Each case starts with old=1 stored. A response without a Set-Cookie line (the lowercase
    // spelling does not count) leaves it; any Set-Cookie line replaces the whole store.
    setCookies(request, {"old=1"});
    request.response._assertBuffer();
    // The copy includes the terminating NUL, as the buffer holds after every receive.
    std::memcpy(request.response.data, c.response.c_str(), c.response.size() + 1);
    request.response.length = static_cast<std::uint32_t>(c.response.size());
    // Runs directly on whatever the buffer holds, with no exchange, so the texts need not be whole
    // answers. A value runs up to ';', CR, LF or the end of the text.
    request._captureCookies();
    EXPECT_EQ(storedCookies(request), c.cookies);
  }
}

// An answer announcing a 5-byte body; the tests add "12345" for GET and POST, but not for HEAD.
const char kHeadOk[] = "HTTP/1.1 200 OK\r\nETag: \"e1\"\r\nContent-Length: 5\r\n\r\n";

TEST(Http11Request, SendsTheRequestTextPieceByPiece) {
  const std::string tail = "Connection: close\r\nAccept: text/*\r\n\r\n";
  struct Case {
    Http11Request::Kind kind;
    const char* url;
    std::vector<std::string> cookies;
    const char* body;
    // The request line carries the whole url, then Host, one Cookie line per stored cookie (even
    // an empty one), the form headers for POST only, and a fixed tail.
    std::string expected;
  } cases[] = {
      {Http11Request::Head,
       "http://127.0.0.1/launcher/game%20data.bin",
       {},
       nullptr,
       "HEAD http://127.0.0.1/launcher/game%20data.bin HTTP/1.1\r\nHost: 127.0.0.1\r\n" + tail},
      {Http11Request::Get,
       "http://localhost/launcher/directory.php",
       {},
       nullptr,
       "GET http://localhost/launcher/directory.php HTTP/1.1\r\nHost: localhost\r\n" + tail},
      {Http11Request::Get,
       "http://127.0.0.1/a",
       {"a=1", ""},
       nullptr,
       "GET http://127.0.0.1/a HTTP/1.1\r\nHost: 127.0.0.1\r\nCookie: a=1\r\nCookie: \r\n" + tail},
      {Http11Request::Post,
       "http://127.0.0.1/p",
       {},
       "x=1&y=2",
       "POST http://127.0.0.1/p HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: "
       "application/x-www-form-urlencoded\r\nContent-Length: 7\r\n" +
           tail + "x=1&y=2"},
      {Http11Request::Post,
       "http://127.0.0.1/p",
       {"s=9"},
       nullptr,
       "POST http://127.0.0.1/p HTTP/1.1\r\nHost: 127.0.0.1\r\nCookie: s=9\r\nContent-Type: "
       "application/x-www-form-urlencoded\r\nContent-Length: 0\r\n" +
           tail},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    // The answer to a HEAD has no body, whatever its Content-Length says.
    const std::string reply = std::string(kHeadOk) + (c.kind == Http11Request::Head ? "" : "12345");
    ScriptedServer server({ScriptedServer::reply(reply)});
    ASSERT_TRUE(server.start());
    Http11Request request;
    setCookies(request, c.cookies);
    ASSERT_TRUE(request.request(c.kind, c.url));
    // The body is set after request() returns and still shows in the Content-Length and the text
    // sent, so the request text is only built by the steps of finish(). A null body is sent as
    // none: the POST without one announces Content-Length: 0.
    request.body.assign(c.body);
    ASSERT_TRUE(request.finish());
    EXPECT_EQ(server.requests(), std::vector<std::string>{c.expected});
    // The whole answer, body included, stays in the response buffer when no reader is given.
    EXPECT_EQ(responseText(request), reply);
  }
}

// Cookies set by the first answer go with every later request made through the same object, in the
// order received, between Host and Connection.
TEST(Http11Request, CookiesSetByOneResponseGoWithTheNextRequests) {
  const std::string cookieReply =
      ScriptedServer::okResponse("", "Set-Cookie: a=1; path=/\r\nSet-Cookie: b=2; HttpOnly\r\n");
  ScriptedServer server({ScriptedServer::reply(cookieReply), ScriptedServer::reply(kHeadOk),
                         ScriptedServer::reply(kHeadOk)});
  ASSERT_TRUE(server.start());
  Http11Request request;
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(request.request(Http11Request::Head, "http://127.0.0.1/x"));
    ASSERT_TRUE(request.finish());
  }
  const std::vector<std::string> requests = server.requests();
  ASSERT_EQ(requests.size(), 3u);
  // The first request carries no Cookie line, since the store starts empty.
  EXPECT_EQ(requests[0].find("Cookie"), std::string::npos);
  for (int i = 1; i < 3; ++i) {
    EXPECT_NE(requests[i].find("\r\nCookie: a=1\r\nCookie: b=2\r\nConnection: close"),
              std::string::npos)
        << requests[i];
  }
}

// A Set-Cookie line that tried to carry a ';' of a later line would put that line's text in
// the next request as lines of its own.
TEST(Http11Request, CookieValuesEndWithTheirLine) {
  const std::string cookieReply =
      "HTTP/1.1 200 OK\r\nSet-Cookie: a=1\r\nX-Note: GET /smuggled HTTP/1.1; x\r\n"
      "Content-Length: 0\r\n\r\n";
  // The first exchange fills the store; the second shows what is sent from it.
  ScriptedServer server({ScriptedServer::reply(cookieReply), ScriptedServer::reply(kHeadOk)});
  ASSERT_TRUE(server.start());
  Http11Request request;
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(request.request(Http11Request::Head, "http://127.0.0.1/x"));
    ASSERT_TRUE(request.finish());
  }
  const std::vector<std::string> requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1],
            "HEAD http://127.0.0.1/x HTTP/1.1\r\nHost: 127.0.0.1\r\nCookie: a=1\r\n"
            "Connection: close\r\nAccept: text/*\r\n\r\n");
}

// Collects what a BodyReader is given.
class CollectingReader : public net::BodyReader {
 public:
  // Returning false from either callback declines, and the exchange then ends with
  // Failure::Declined.
  bool acceptHead(const protocol::ResponseHead& head) override {
    ++heads;
    status = head.status();
    return status != declinedStatus;
  }
  bool takeBody(const char* bytes, std::size_t count) override {
    body.append(bytes, count);
    // Returns false once the collected body grows past declineAfter; with the default, the largest
    // size_t, that never happens.
    return body.size() <= declineAfter;
  }
  int heads = 0;
  int status = 0;
  std::string body;
  // 0 matches no real status, so by default no head is declined.
  int declinedStatus = 0;
  std::size_t declineAfter = static_cast<std::size_t>(-1);
};

// A reader gets the head once, before any body byte, and the body whole however the answer
// was cut into receives, while the buffer holds none of it.
TEST(Http11Request, HandsTheBodyToItsReader) {
  // 70000 bytes is more than the first 65536-char buffer, yet response.length stays 0 throughout,
  // since the body goes only to the reader.
  const std::string head = "HTTP/1.1 200 OK\r\ncontent-length: 70000\r\netag: \"t-1\"\r\n\r\n";
  const std::string body(70000, 'b');
  const std::string reply = head + body;
  // 7-byte pieces split the head itself across receives; 30011-byte pieces split the body at
  // uneven places.
  for (const std::size_t piece : {std::size_t{7}, std::size_t{30011}}) {
    SCOPED_TRACE(piece);
    Exchange exchange;
    for (std::size_t at = 0; at < reply.size(); at += piece) {
      exchange.pieces.push_back(reply.substr(at, piece));
    }
    ScriptedServer server({exchange});
    ASSERT_TRUE(server.start());
    Http11Request request;
    CollectingReader reader;
    ASSERT_TRUE(request.request(Http11Request::Get, "http://127.0.0.1/launcher/big.pak", &reader));
    while (request.connection) {
      ASSERT_TRUE(request.update());
      EXPECT_EQ(request.response.length, 0u);
    }
    EXPECT_EQ(reader.heads, 1);
    EXPECT_EQ(reader.status, 200);
    EXPECT_SAME_BYTES(body, reader.body);
    // received() counts head and body bytes alike, while head().length() is the head alone, blank
    // line included.
    EXPECT_EQ(request.received(), reply.size());
    EXPECT_EQ(request.head().length(), head.size());
    std::string tag;
    // The lowercase header name is still found, and the tag comes back without its quotes.
    EXPECT_TRUE(request.head().entityTag(tag));
    EXPECT_EQ(tag, "t-1");
    EXPECT_EQ(request.failure(), Http11Request::Failure::None);
  }
}

TEST(Http11Request, AReaderThatDeclinesEndsTheExchange) {
  struct Case {
    const char* what;
    int declinedStatus;
    std::size_t declineAfter;
    // In the head case no body byte reaches the reader. In the body case "abcd" arrives as one
    // piece, so 4 bytes are seen before the size passes 3.
    std::size_t bodySeen;
  } cases[] = {
      {"the head", 200, static_cast<std::size_t>(-1), 0},
      {"the body", 0, 3, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Exchange slow;
    slow.pieces = {"HTTP/1.1 200 OK\r\nContent-Length: 8\r\n\r\n", "abcd", "efgh"};
    // With held set, the first piece goes out at once and each release() sends one more, so the
    // head arrives alone.
    slow.held = true;
    ScriptedServer server({slow});
    ASSERT_TRUE(server.start());
    Http11Request request;
    CollectingReader reader;
    reader.declinedStatus = c.declinedStatus;
    reader.declineAfter = c.declineAfter;
    ASSERT_TRUE(request.request(Http11Request::Get, "http://127.0.0.1/x", &reader));
    bool failed = false;
    for (int released = 0; request.connection && !failed;) {
      failed = !request.update();
      // The body piece is released once, after the head has been handed over; a declined head has
      // ended the exchange already.
      if (reader.heads == 1 && released == 0) {
        server.release();
        ++released;
      }
    }
    EXPECT_TRUE(failed);
    EXPECT_EQ(request.connection, nullptr);
    EXPECT_EQ(request.failure(), Http11Request::Failure::Declined);
    EXPECT_EQ(reader.body.size(), c.bodySeen);
  }
}

// An answer whose connection ends before the body that its head announced is no answer.
TEST(Http11Request, AnswersEndOnlyWithTheirAnnouncedBody) {
  struct Case {
    const char* what;
    Http11Request::Kind kind;
    std::string reply;
    End end;
    bool whole;
    // Defaults to Cut, so only the reset case names its own failure.
    Http11Request::Failure failure = Http11Request::Failure::Cut;
  } cases[] = {
      {"all of it", Http11Request::Get, "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabc",
       End::Close, true},
      {"closed short", Http11Request::Get, "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nab",
       End::Close, false},
      {"reset short", Http11Request::Get, "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nab",
       End::Reset, false, Http11Request::Failure::Reset},
      {"short error page", Http11Request::Get,
       "HTTP/1.1 404 Not Found\r\nContent-Length: 30\r\n\r\nnot", End::Close, false},
      {"no Content-Length, reset", Http11Request::Get, "HTTP/1.1 200 OK\r\n\r\nab", End::Reset,
       true},
      {"HEAD: never a body", Http11Request::Head, "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\n",
       End::Close, true},
      {"204: never a body", Http11Request::Get,
       "HTTP/1.1 204 No Content\r\nContent-Length: 3\r\n\r\n", End::Close, true},
      {"304: never a body", Http11Request::Get,
       "HTTP/1.1 304 Not Modified\r\nContent-Length: 3\r\n\r\n", End::Close, true},
      {"closed inside the head", Http11Request::Get, "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n",
       End::Close, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Exchange exchange = ScriptedServer::reply(c.reply);
    exchange.end = c.end;
    ScriptedServer server({exchange});
    ASSERT_TRUE(server.start());
    Http11Request request;
    ASSERT_TRUE(request.request(c.kind, "http://127.0.0.1/x"));
    // True only when the announced body arrived whole or none was due: for HEAD, 204 and 304, and
    // without a Content-Length, where the end of the connection ends the body.
    EXPECT_EQ(request.finish(), c.whole);
    EXPECT_EQ(request.connection, nullptr);
    const Http11Request::Failure expected = c.whole ? Http11Request::Failure::None : c.failure;
#ifdef _WIN32
    // Wine reports a reset as an orderly close; the answer is short all the same.
    if (expected == Http11Request::Failure::Reset &&
        request.failure() == Http11Request::Failure::Cut) {
      continue;
    }
#endif
    EXPECT_EQ(request.failure(), expected);
    EXPECT_EQ(responseText(request), c.reply);  // nothing received is thrown away
  }
}

TEST(Http11Request, CollectsAReplySplitAtEveryByte) {
  const std::string reply = ScriptedServer::okResponse("#0#", "Set-Cookie: session=42; path=/\r\n");
  // Every split point from 1 to size - 1 is tried, including inside the status line, inside header
  // names and between CR and LF.
  for (std::size_t split = 1; split < reply.size(); ++split) {
    SCOPED_TRACE(split);
    Exchange exchange;
    exchange.pieces = {reply.substr(0, split), reply.substr(split)};
    exchange.held = true;
    ScriptedServer server({exchange});
    ASSERT_TRUE(server.start());
    Http11Request request;
    ASSERT_TRUE(request.request(Http11Request::Get, "http://127.0.0.1/launcher/versioncheck.php"));
    // The second piece is sent only once the first is in, so the reader surely sees the split.
    while (request.connection && request.response.length < split) {
      ASSERT_TRUE(request.update());
    }
    ASSERT_EQ(responseText(request), reply.substr(0, split));
    server.release();
    ASSERT_TRUE(request.finish());
    ASSERT_EQ(responseText(request), reply);
    // The buffer is still NUL-terminated after the last receive.
    EXPECT_EQ(request.response.data[reply.size()], '\0');
    // The cookie is captured once the answer is whole, whatever the split.
    EXPECT_EQ(storedCookies(request), std::vector<std::string>{"session=42"});
  }
}

TEST(Http11Request, CollectsALargeReplyInPiecesAndGrows) {
  std::string body;
  // About 300000 bytes: doubling from 65536 passes 131072 and 262144 (whose nine tenths, 235929,
  // is exceeded) and stops at 524288, whose nine tenths, 471859, is never reached.
  for (int i = 0; body.size() < 300000; ++i) body += std::to_string(i) + ",";
  const std::string reply = ScriptedServer::okResponse(body);
  Exchange exchange;
  for (std::size_t at = 0; at < reply.size(); at += 30011)
    exchange.pieces.push_back(reply.substr(at, 30011));
  exchange.pauseMs = 2;
  ScriptedServer server({exchange});
  ASSERT_TRUE(server.start());
  Http11Request request;
  ASSERT_TRUE(request.request(Http11Request::Get, "http://127.0.0.1/launcher/directory.php"));
  ASSERT_TRUE(request.finish());
  EXPECT_EQ(responseText(request), reply);
  EXPECT_EQ(request.response.data[reply.size()], '\0');
  EXPECT_EQ(request.response.capacity, 524288u);
}

TEST(Http11Request, ServerClosingAtOnceGivesAnEmptyResponse) {
  Exchange silent;
  silent.pieces = {};
  // An Exchange with no pieces closes without sending anything, answering the second request.
  ScriptedServer server({ScriptedServer::reply(kHeadOk), silent});
  ASSERT_TRUE(server.start());
  Http11Request request;
  ASSERT_TRUE(request.request(Http11Request::Head, "http://127.0.0.1/x"));
  ASSERT_TRUE(request.finish());
  ASSERT_TRUE(request.request(Http11Request::Get, "http://127.0.0.1/x"));
  ASSERT_TRUE(request.finish());
  // finish() still succeeds, and the buffer reads as empty.
  EXPECT_EQ(request.response.length, 0u);
  EXPECT_STREQ(request.response.data, "");  // the earlier answer does not show through
  // The silent exchange did receive the second request.
  EXPECT_EQ(server.requests().size(), 2u);
}

TEST(Http11Request, StreamingCallerKeepsTheFirstBuffer) {
  std::string body(5 * 1024 * 1024, '\0');
  // 53 byte values repeating, so a chunk lost, repeated or shifted in the stream changes the
  // comparison.
  for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>('A' + i % 53);
  const std::string reply = ScriptedServer::okResponse(body);
  ScriptedServer server({ScriptedServer::reply(reply)});
  ASSERT_TRUE(server.start());
  Http11Request request;
  CollectingReader reader;
  ASSERT_TRUE(request.request(Http11Request::Get, "http://127.0.0.1/launcher/game.exe", &reader));
  ASSERT_TRUE(request.finish());
  // The buffer keeps its first size, because the reader takes every body byte and none of them are
  // stored.
  EXPECT_EQ(request.response.capacity, 65536u);
  EXPECT_SAME_BYTES(body, reader.body);
}

TEST(Http11Request, NewRequestEndsTheRunningExchange) {
  Exchange hanging;
  hanging.pieces = {"HTTP/1.1 200 OK\r\n"};
  // KeepOpen leaves the first exchange hanging after its status line.
  hanging.end = End::KeepOpen;
  const std::string second = ScriptedServer::okResponse("second");
  ScriptedServer server({hanging, ScriptedServer::reply(second)});
  ASSERT_TRUE(server.start());
  Http11Request request;
  ASSERT_TRUE(request.request(Http11Request::Get, "http://127.0.0.1/first"));
  while (request.response.length == 0) ASSERT_TRUE(request.update());
  ASSERT_NE(request.connection, nullptr);

  // The new request must drop the hanging connection and open another, since the second answer
  // then arrives whole.
  ASSERT_TRUE(request.request(Http11Request::Get, "http://127.0.0.1/second"));
  ASSERT_TRUE(request.finish());
  EXPECT_EQ(responseText(request), second);
  const std::vector<std::string> requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  // rfind from position 0 checks that the second request begins with the new url.
  EXPECT_EQ(requests[1].rfind("GET http://127.0.0.1/second ", 0), 0u);
}

TEST(Http11Request, AnswerPastTheCapFailsTheExchange) {
  const std::uint32_t cap = net::GrowingCharBuffer::kMaxCapacity;
  struct Case {
    std::uint32_t size;
    bool completes;
  } cases[] = {{cap - 1, true}, {cap, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    // Not an HTTP answer, only bytes, so the buffer must hold all of it until the server closes.
    const std::string reply(c.size, 'x');
    ScriptedServer server({ScriptedServer::reply(reply)});
    ASSERT_TRUE(server.start());
    LogCapture log;
    Http11Request request;
    ASSERT_TRUE(request.request(Http11Request::Get, "http://127.0.0.1/big"));
    EXPECT_EQ(request.finish(), c.completes);
    EXPECT_EQ(request.connection, nullptr);
    EXPECT_EQ(request.response.capacity, cap);
    if (c.completes) {
      EXPECT_EQ(request.response.length, c.size);
      EXPECT_EQ(request.response.data[c.size], '\0');
    } else {
      EXPECT_EQ(log.lines.back(),
                "net::Http11Request::_receiveResponse(): response larger than 16777215 bytes, "
                "giving up");
    }
  }
}

TEST(Http11Request, SilentServerFailsAfterTheStallLimit) {
  struct Case {
    std::string sent;
    Http11Request::Failure failure;
    const char* logged;
  } cases[] = {
      {"HTTP/1.1 200 OK\r\n", Http11Request::Failure::NoAnswerInTime,
       "net::Http11Request::update(): no whole head within 60000 ms, giving up"},
      {"HTTP/1.1 200 OK\r\n\r\nbody", Http11Request::Failure::Stall,
       "net::Http11Request::update(): no progress for 60000 ms, giving up"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sent);
    ScriptedServer server({test_support::silentAfter(c.sent)});
    ASSERT_TRUE(server.start());
    TestClock clock;
    LogCapture log;
    Http11Request request;
    ASSERT_TRUE(request.request(Http11Request::Get, "http://127.0.0.1/x"));
    // Steps until every sent byte is in, so the stall is measured from the last receive.
    while (request.connection && request.response.length < c.sent.size()) {
      ASSERT_TRUE(request.update());
    }
    // One millisecond under the limit the exchange still runs; reaching the limit ends it.
    clock.advance(std::chrono::milliseconds(Http11Request::kStallLimitMs - 1));
    EXPECT_TRUE(request.update());
    clock.advance(std::chrono::milliseconds(1));
    EXPECT_FALSE(request.update());
    EXPECT_EQ(request.connection, nullptr);
    EXPECT_EQ(request.failure(), c.failure);
    // What arrived before the stall stays in the buffer.
    EXPECT_EQ(responseText(request), c.sent);
    EXPECT_EQ(log.lines.back(), c.logged);
  }
}

TEST(Http11Request, EveryBodyByteRestartsTheStallCount) {
  // Each pause stays under the limit while the whole body takes longer than it.
  Exchange slow;
  slow.pieces = {"HTTP/1.1 200 OK\r\n\r\n", "A", "B", "C", "D"};
  slow.held = true;
  ScriptedServer server({slow});
  ASSERT_TRUE(server.start());
  TestClock clock;
  Http11Request request;
  ASSERT_TRUE(request.request(Http11Request::Get, "http://127.0.0.1/x"));
  std::string expected;
  for (std::size_t i = 0; i < slow.pieces.size(); ++i) {
    SCOPED_TRACE(slow.pieces[i]);
    if (i > 0) {
      // Three quarters of the 60000 ms limit per pause: four pauses add up to 180000 ms, yet each
      // byte restarts the count.
      clock.advance(std::chrono::milliseconds(Http11Request::kStallLimitMs * 3 / 4));
      server.release();
    }
    expected += slow.pieces[i];
    while (request.connection && request.response.length < expected.size()) {
      ASSERT_TRUE(request.update());
    }
    ASSERT_EQ(responseText(request), expected);
  }
  // The last piece is in, so finish() only has to see the connection close.
  ASSERT_TRUE(request.finish());
  EXPECT_EQ(responseText(request), "HTTP/1.1 200 OK\r\n\r\nABCD");
}

// A head that trickles in, a byte now and then, makes progress all the time; it must still
// be whole within the limit of the request being sent.
TEST(Http11Request, TheHeadMustBeWholeWithinTheLimit) {
  const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n";
  Exchange trickle;
  for (char c : head) trickle.pieces.emplace_back(1, c);
  trickle.held = true;
  ScriptedServer server({trickle});
  ASSERT_TRUE(server.start());
  TestClock clock;
  LogCapture log;
  Http11Request request;
  ASSERT_TRUE(request.request(Http11Request::Get, "http://127.0.0.1/x"));
  std::size_t seen = 0;
  bool failed = false;
  while (request.connection && !failed) {
    // Each byte is progress, so only the head limit, counted from the request, can end the
    // exchange: after two bytes the clock stands at 100 s, past it.
    failed = !request.update();
    if (request.response.length > seen) {
      // One byte per 50 s of the stall clock.
      seen = request.response.length;
      clock.advance(std::chrono::seconds(50));
      server.release();
    }
  }
  EXPECT_TRUE(failed);
  EXPECT_EQ(request.failure(), Http11Request::Failure::NoAnswerInTime);
  // The third byte may come with the step that finds the limit passed.
  EXPECT_LE(seen, 3u);
  EXPECT_EQ(log.lines.back(),
            "net::Http11Request::update(): no whole head within 60000 ms, giving up");
}

TEST(Http11Request, NothingListeningFailsTheExchange) {
  Http11Request request;
  // Loopback may refuse at once or on the first step, as the system likes.
  if (request.request(Http11Request::Get, "http://127.0.0.1/x")) {
    EXPECT_FALSE(request.finish());
  }
  EXPECT_EQ(request.connection, nullptr);
  EXPECT_EQ(request.response.length, 0u);
  // Whichever step reports the refusal, failure() is Refused and the buffer stays empty.
  EXPECT_EQ(request.failure(), Http11Request::Failure::Refused);
}

TEST(Http11Request, AnUnknownNameFailsAtOnce) {
  Http11Request request;
  // The reserved .invalid name never resolves, so request() fails before any connection exists.
  EXPECT_FALSE(request.request(Http11Request::Get, "http://nowhere.invalid/x"));
  EXPECT_EQ(request.connection, nullptr);
  EXPECT_EQ(request.failure(), Http11Request::Failure::NameNotResolved);
}

TEST(Http11Request, UnreachableAddressFailsToConnect) {
  LogCapture log;
  Http11Request request;
  EXPECT_FALSE(request.request(Http11Request::Get, "http://255.255.255.255/x"));
  EXPECT_EQ(request.connection, nullptr);
  ASSERT_FALSE(log.lines.empty());
  EXPECT_EQ(log.lines.back(),
            "net::Http11Request::request(): failed to connect to 255.255.255.255");
}

}  // namespace
