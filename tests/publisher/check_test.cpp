// check against a scripted server: the answers of a good deployment with one fault at a time.
#include "publisher/check.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "publisher/http_exchange.h"
#include "publisher/output.h"
#include "tests/support/scripted_server.h"
#include "tests/support/stream_capture.h"

namespace publisher {
namespace {

using test_support::End;
using test_support::Exchange;
using test_support::ScriptedServer;
using test_support::StreamCapture;

std::string fileAnswer(const std::string& body, const std::string& tag = "\"5f-4\"") {
  return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\nETag: " + tag +
         "\r\n\r\n" + body;
}
std::string headOf(const std::string& answer) {
  return answer.substr(0, answer.find("\r\n\r\n") + 4);
}

// The launcher's exchanges for a deployment of one game whose two files are "run.sh" and
// "data.pak", in the order check asks.
std::vector<Exchange> goodDeployment() {
  const std::string run = fileAnswer("#!/bin/sh\n");
  const std::string data = fileAnswer("DATA");
  return {
      ScriptedServer::reply(ScriptedServer::okResponse("#0#\n")),
      ScriptedServer::reply(ScriptedServer::okResponse("#Game#\n#run.sh#\n#data.pak#\n")),
      ScriptedServer::reply(headOf(run)),
      ScriptedServer::reply(run),
      ScriptedServer::reply(headOf(run)),
      ScriptedServer::reply(headOf(data)),
      ScriptedServer::reply(data),
      ScriptedServer::reply(headOf(data)),
  };
}

struct CheckRun {
  int status;
  std::string said;  // the server's port as "PORT"
};

CheckRun check(std::vector<Exchange> exchanges) {
  ScriptedServer server(std::move(exchanges), 0);
  EXPECT_TRUE(server.start());
  const std::string port = std::to_string(server.port());
  const StreamCapture messages(messageStream);
  const int status = runCheck({"--timeout", "1", "http://127.0.0.1:" + port});
  std::string said = messages.text();
  for (std::size_t at = said.find(port); at != std::string::npos; at = said.find(port)) {
    said.replace(at, port.size(), "PORT");
  }
  return CheckRun{status, said};
}

TEST(Check, AGoodDeploymentPasses) {
  const CheckRun run = check(goodDeployment());
  EXPECT_EQ(run.status, 0) << run.said;
  EXPECT_EQ(run.said, "");
}

TEST(Check, NamesTheFaultOfEachAnswer) {
  const std::string data = fileAnswer("DATA");
  struct Case {
    const char* name;
    std::size_t exchange;  // which answer of goodDeployment() is broken
    Exchange broken;
    const char* said;
  };
  Exchange endless = ScriptedServer::reply(data + "MORE");
  endless.endless = true;
  Exchange slowHead = ScriptedServer::reply("HTTP/1.1 200 OK\r\n");
  slowHead.pieces.push_back("Content-Length: 4\r\n\r\nDATA");
  slowHead.held = true;
  Exchange open = ScriptedServer::reply(data);
  open.end = End::KeepOpen;
  const Case cases[] = {
      {"endless body", 6, endless,
       "GET http://127.0.0.1:PORT/launcher/data.pak: the body is longer than announced"},
      {"huge head", 6, ScriptedServer::reply("HTTP/1.1 200 OK\r\nX: " + std::string(70000, 'x')),
       "no end of the head (a blank line) within 65536 bytes"},
      {"slow head", 6, slowHead, "no whole head within 1 s"},
      {"never closes", 6, open, "did not close the connection within 1 s"},
      {"20-digit length", 5,
       ScriptedServer::reply("HTTP/1.1 200 OK\r\nContent-Length: 12345678901234567890\r\nETag: "
                             "\"5f-4\"\r\n\r\n"),
       "Content-Length '12345678901234567890' does not fit in 63 bits"},
      {"chunked", 6,
       ScriptedServer::reply("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nETag: "
                             "\"5f-4\"\r\n\r\n4\r\nDATA\r\n0\r\n\r\n"),
       "sent with Transfer-Encoding: chunked"},
      {"compressed", 6,
       ScriptedServer::reply("HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: "
                             "4\r\nETag: \"5f-4\"\r\n\r\nDATA"),
       "compressed (Content-Encoding: gzip)"},
      {"weak tag", 5, ScriptedServer::reply(headOf(fileAnswer("DATA", "W/\"5f-4\""))),
       "the ETag W/\"5f-4\" is weak"},
      {"a name the launcher refuses", 1,
       ScriptedServer::reply(ScriptedServer::okResponse("#Game#\n#run.sh#\n#CON.dat#\n")),
       "game 'Game': the file name 'CON.dat' uses the reserved device name"},
      {"a name a server decodes", 1,
       ScriptedServer::reply(ScriptedServer::okResponse("#Game#\n#run.sh#\n#pct%41.dat#\n")),
       "the file name 'pct%41.dat' contains '%'"},
      {"a version other than 0", 0, ScriptedServer::reply(ScriptedServer::okResponse("#7#\n")),
       "the version is '7', not 0"},
  };
  for (const Case& c : cases) {
    std::vector<Exchange> exchanges = goodDeployment();
    exchanges[c.exchange] = c.broken;
    const CheckRun run = check(exchanges);
    EXPECT_EQ(run.status, 1) << c.name;
    EXPECT_NE(run.said.find(c.said), std::string::npos) << c.name << ":\n" << run.said;
  }
}

// Ten files whose answers never end would take ten times --timeout, or more; --max-time bounds
// the whole run and says what was left unchecked.
TEST(Check, TheWholeRunStopsAtItsMaximumTime) {
  std::string directory;
  for (int i = 0; i < 5; ++i) {
    directory += "#Game " + std::to_string(i) + "#\n#run" + std::to_string(i) + ".sh#\n#data" +
                 std::to_string(i) + ".pak#\n";
  }
  std::vector<Exchange> exchanges = {
      ScriptedServer::reply(ScriptedServer::okResponse("#0#\n")),
      ScriptedServer::reply(ScriptedServer::okResponse(directory)),
  };
  for (int i = 0; i < 10; ++i) {
    Exchange open = ScriptedServer::reply(headOf(fileAnswer("DATA")));
    open.end = End::KeepOpen;
    exchanges.push_back(open);
  }
  ScriptedServer server(std::move(exchanges), 0);
  ASSERT_TRUE(server.start());
  const StreamCapture messages(messageStream);
  EXPECT_EQ(runCheck({"http://127.0.0.1:" + std::to_string(server.port()), "--timeout", "3",
                      "--max-time=2"}),
            1);
  const std::string said = messages.text();
  EXPECT_NE(said.find("the check ran out of its 2 s (--max-time); this and every later request "
                      "were not made"),
            std::string::npos)
      << said;
  EXPECT_LE(server.requests().size(), 4u) << "the run stopped, not each answer";
}

// A server that refuses the link in place of the folder answers 403 for everything: check
// names that cause once, and only then.
TEST(Check, EveryAnswerForbiddenIsTheLinkNotFollowed) {
  const std::string forbidden =
      "HTTP/1.1 403 Forbidden\r\nContent-Length: 9\r\nConnection: close\r\n\r\nForbidden";
  const std::string line = "403: the web server does not follow the `launcher` link (see README)";
  const CheckRun all = check({ScriptedServer::reply(forbidden), ScriptedServer::reply(forbidden)});
  EXPECT_EQ(all.status, 1);
  EXPECT_NE(all.said.find("check: " + line + "\n"), std::string::npos) << all.said;
  std::vector<Exchange> one = goodDeployment();
  one[6] = ScriptedServer::reply(forbidden);
  const CheckRun some = check(one);
  EXPECT_EQ(some.status, 1);
  EXPECT_EQ(some.said.find(line), std::string::npos) << some.said;
}

TEST(Check, SendsTheLaunchersOwnRequest) {
  const Server server{"127.0.0.1", 8080, "games.example"};
  EXPECT_EQ(launcherRequest(server, true, "/launcher/space%20trader.dat"),
            "HEAD http://games.example/launcher/space%20trader.dat HTTP/1.1\r\n"
            "Host: games.example\r\nConnection: close\r\nAccept: text/*\r\n\r\n");
}

TEST(Check, BadUsage) {
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"ftp://example"},
      {"http://example/elsewhere/"},
      {"--timeout", "0", "http://example"},
      {"--timeout", "x", "http://example"},
      {"--max-time", "0", "http://example"},
      {"--max-time=", "http://example"},
      {"http://example:99999"},
      {"http://a", "http://b"},
  };
  for (const auto& words : cases) {
    const StreamCapture messages(messageStream);
    EXPECT_EQ(runCheck(words), 2) << (words.empty() ? "" : words[0]);
  }
}

}  // namespace
}  // namespace publisher
