// check against a scripted server: the answers of a good deployment with one fault at a time.
#include "publisher/check.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <ctime>
#include <filesystem>

#include "platform/posix/signing_key.h"
#include "publisher/http_exchange.h"
#include "publisher/output.h"
#include "tests/support/files.h"
#include "tests/support/scripted_server.h"
#include "tests/support/stream_capture.h"
#include "tests/support/temp_folder.h"
#include "trust/manifest.h"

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
      // The launcher's own tag rule: what it refuses, check refuses.
      {"a control character in a tag", 5,
       ScriptedServer::reply(headOf(fileAnswer("DATA", "\"5f\x01-4\""))),
       "holds a control character; the launcher fails"},
      {"a tag of 2,048 characters", 5,
       ScriptedServer::reply(headOf(fileAnswer("DATA", "\"" + std::string(2048, 't') + "\""))),
       "the ETag is 2050 characters, over the 2047 the launcher reads"},
      // Server bytes are shown as the launcher's console shows them.
      {"an escape sequence in a tag", 5,
       ScriptedServer::reply(headOf(fileAnswer("DATA", "W/\"\x1b]0;owned\x07\""))),
       "the ETag W/\"\\x1b]0;owned\\x07\" is weak"},
  };
  for (const Case& c : cases) {
    std::vector<Exchange> exchanges = goodDeployment();
    exchanges[c.exchange] = c.broken;
    const CheckRun run = check(exchanges);
    EXPECT_EQ(run.status, 1) << c.name;
    EXPECT_NE(run.said.find(c.said), std::string::npos) << c.name << ":\n" << run.said;
    EXPECT_EQ(run.said.find('\x1b'), std::string::npos) << c.name;
  }
}

TEST(Check, ATagTheLauncherTakesPasses) {
  // A tag of 2,047 characters, the longest the launcher keeps.
  std::vector<Exchange> exchanges = goodDeployment();
  const std::string data = fileAnswer("DATA", "\"" + std::string(2047, 't') + "\"");
  exchanges[5] = ScriptedServer::reply(headOf(data));
  exchanges[6] = ScriptedServer::reply(data);
  exchanges[7] = ScriptedServer::reply(headOf(data));
  const CheckRun run = check(exchanges);
  EXPECT_EQ(run.status, 0) << run.said;
}

// The good deployment signed by the test key: its manifest with this serial and time.
class SignedCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* source = std::getenv("ZELMORA_SOURCE_DIR");
    ASSERT_NE(source, nullptr);
    key_ = (folder_.path() / "root.pem").string();
    ASSERT_TRUE(test_support::writeFile(
        key_, test_support::readFile(std::string(source) + "/tests/data/rfc6979_p256.pem")));
    std::filesystem::permissions(
        key_, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    publicKey_ = test_support::readFile(std::string(source) + "/tests/data/rfc6979_p256.pub");
    publicKey_.resize(trust::PublisherKey::kTextSize - 1);
  }

  static void add(trust::Manifest& manifest, const std::string& name, const std::string& bytes) {
    trust::SignedFile file;
    file.name = name.c_str();
    file.size = bytes.size();
    trust::sha256(bytes.data(), bytes.size(), file.digest);
    manifest.files.push_back(file);
  }

  std::string manifest(std::uint64_t serial, std::uint64_t expires) const {
    trust::Manifest made;
    made.serial = serial;
    made.expires = expires;
    made.directorySize = directory_.size();
    trust::sha256(directory_.data(), directory_.size(), made.directoryDigest);
    add(made, "data.pak", "DATA");
    add(made, "run.sh", "#!/bin/sh\n");
    add(made, "versioncheck.php", "#0#\n");
    const std::string body = trust::manifestBody(made);
    trust::Digest digest;
    EXPECT_TRUE(trust::sha256(body.data(), body.size(), digest));
    unsigned char signature[posix_signing::kSignatureSize];
    unsigned char point[posix_signing::kPublicKeySize];
    EXPECT_EQ(posix_signing::signDigest(key_.c_str(), digest.bytes, signature, point),
              posix_signing::KeyFile::Done);
    return trust::signedManifest(body, signature);
  }

  // check --key of the good deployment serving `served`, with words before the URL.
  CheckRun checkSigned(const std::string& served, std::vector<std::string> words) {
    std::vector<Exchange> exchanges = goodDeployment();
    exchanges.insert(exchanges.begin() + 2,
                     ScriptedServer::reply(ScriptedServer::okResponse(served)));
    ScriptedServer server(std::move(exchanges), 0);
    EXPECT_TRUE(server.start());
    const std::string port = std::to_string(server.port());
    const StreamCapture messages(messageStream);
    words.insert(words.end(), {"--timeout", "1", "--key", publicKey_, "http://127.0.0.1:" + port});
    const int status = runCheck(words);
    return CheckRun{status, messages.text()};
  }

  test_support::TempFolder folder_;
  std::string key_;
  std::string publicKey_;
  const std::string directory_ = "#Game#\n#run.sh#\n#data.pak#\n";
};

TEST_F(SignedCheck, NamesAnExpiredManifestAndWarnsOfOneAboutToExpire) {
  const std::uint64_t now = static_cast<std::uint64_t>(std::time(nullptr));
  struct Case {
    const char* what;
    std::uint64_t expires;
    int status;
    const char* said;  // empty: nothing said
  };
  const Case cases[] = {
      {"a month left", now + 30 * 86400, 0, ""},
      {"eight days left", now + 8 * 86400, 0, ""},
      {"three days left", now + 3 * 86400, 0, "signed.manifest: expires at 20"},
      {"expired", now - 60, 1, "signed.manifest: expired at 20"},
  };
  for (const Case& test : cases) {
    const CheckRun run = checkSigned(manifest(now, test.expires), {});
    EXPECT_EQ(run.status, test.status) << test.what << ": " << run.said;
    if (test.said[0] == '\0') {
      EXPECT_EQ(run.said, "") << test.what;
    } else {
      EXPECT_NE(run.said.find(test.said), std::string::npos) << test.what << ": " << run.said;
    }
    if (test.status == 0 && test.said[0] != '\0') {
      EXPECT_NE(run.said.find("check: warning: "), std::string::npos) << run.said;
      EXPECT_NE(run.said.find("in fewer than 7 days"), std::string::npos) << run.said;
    }
  }
}

TEST_F(SignedCheck, NamesAServedManifestOlderThanThePublishedOne) {
  const std::uint64_t now = static_cast<std::uint64_t>(std::time(nullptr));
  const std::string published = (folder_.path() / "published").string();
  std::filesystem::create_directories(published);
  const std::pair<const char*, std::string> files[] = {
      {"directory.php", directory_},
      {"versioncheck.php", "#0#\n"},
      {"run.sh", "#!/bin/sh\n"},
      {"data.pak", "DATA"},
      {"signed.manifest", manifest(now, now + 30 * 86400)},
  };
  for (const auto& [name, bytes] : files) {
    ASSERT_TRUE(test_support::writeFile(published + "/" + name, bytes));
  }
  const CheckRun replay =
      checkSigned(manifest(now - 100, now + 30 * 86400), {"--published", published});
  EXPECT_EQ(replay.status, 1) << replay.said;
  EXPECT_NE(replay.said.find("signed.manifest: serial " + std::to_string(now - 100) +
                             ", older than the published serial " + std::to_string(now)),
            std::string::npos)
      << replay.said;
  const CheckRun current = checkSigned(manifest(now, now + 30 * 86400), {"--published", published});
  EXPECT_EQ(current.status, 0) << current.said;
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
