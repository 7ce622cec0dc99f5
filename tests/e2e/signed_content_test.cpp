// The launcher built with a publisher key against a scripted server: what it takes, what it
// refuses, and that a refusal keeps the old copy and starts nothing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "launcher/server.h"
#include "platform/posix/signing_key.h"
#include "tests/support/posix/launcher_run.h"
#include "tests/support/scripted_server.h"
#include "tests/support/temp_folder.h"
#include "trust/accepted_serial.h"
#include "trust/manifest.h"

namespace {

using test_support::Exchange;
using test_support::LauncherRun;
using test_support::LauncherSandbox;
using test_support::readFile;
using test_support::ScriptedServer;
using test_support::writeFile;

namespace fs = std::filesystem;

const std::string kDataName = "quest.pak";
// A game that leaves "<name>.ran" when started: the sample game under wine, a script natively.
const test_support::StartedGame kGame = [] {
  const test_support::StartedGame& game = test_support::startedGame();
  if (game.leavesMark) return game;
  return test_support::StartedGame{"quest.sh", "#!/bin/sh\necho ran > quest.sh.ran\n", true};
}();
const std::string kExeName = kGame.name;
const std::string kExe = kGame.bytes;
const std::string kStartedMark = kExeName + ".ran";
const std::string kDirectory = "#Zel Quest#\n#" + kExeName + "#\n#" + kDataName + "#\n";
const std::string kManifestUrl = std::string(server::kFolderUrl) + trust::kManifestName;

std::string hexDigest(const std::string& bytes) {
  trust::Digest digest;
  EXPECT_TRUE(trust::sha256(bytes.data(), bytes.size(), digest));
  char text[trust::Digest::kHexSize + 1];
  digest.toHex(text);
  return text;
}

// One publish as the server holds it: the directory, the files and their tags.
struct Publish {
  std::uint64_t serial;
  std::string data;
  std::string dataTag;
  std::string directory = kDirectory;
};

class SignedContent : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* launcher = std::getenv("ZELMORA_SIGNED_LAUNCHER");
    const char* source = std::getenv("ZELMORA_SOURCE_DIR");
    if (launcher == nullptr || source == nullptr) GTEST_SKIP() << "no launcher built with a key";
    // The sandbox runs what ZELMORA_LAUNCHER names; this test process is the case's own.
    setenv("ZELMORA_LAUNCHER", launcher, 1);
    publisherKey_ = keys_.write("publisher.pem",
                                readFile(std::string(source) + "/tests/data/rfc6979_p256.pem"));
    fs::permissions(publisherKey_, fs::perms::owner_read | fs::perms::owner_write);
    unsigned char point[posix_signing::kPublicKeySize];
    otherKey_ = keys_.at("other.pem");
    ASSERT_EQ(posix_signing::generateKeyFile(otherKey_.c_str(), point),
              posix_signing::KeyFile::Done);
    sandbox_ = std::make_unique<LauncherSandbox>();
  }

  // The signed manifest of `publish`, signed with `key`.
  std::string manifest(const Publish& publish, const std::string& key) const {
    trust::Manifest made;
    made.serial = publish.serial;
    made.expires = 4102444800;  // 2100: far past any run of these tests
    made.directorySize = publish.directory.size();
    made.directoryDigest.fromHex(hexDigest(publish.directory).c_str(), trust::Digest::kHexSize);
    for (const auto& [name, bytes] :
         std::map<std::string, std::string>{{kDataName, publish.data}, {kExeName, kExe}}) {
      trust::SignedFile file;
      file.name = name.c_str();
      file.size = bytes.size();
      file.digest.fromHex(hexDigest(bytes).c_str(), trust::Digest::kHexSize);
      made.files.push_back(file);
    }
    const std::string body = trust::manifestBody(made);
    trust::Digest digest;
    EXPECT_TRUE(trust::sha256(body.data(), body.size(), digest));
    unsigned char signature[posix_signing::kSignatureSize];
    unsigned char point[posix_signing::kPublicKeySize];
    EXPECT_EQ(posix_signing::signDigest(key.c_str(), digest.bytes, signature, point),
              posix_signing::KeyFile::Done);
    return trust::signedManifest(body, signature);
  }

  // The start of a run: the version check, the manifest and the directory.
  static std::vector<Exchange> start(const std::string& manifestText,
                                     const std::string& directory = kDirectory) {
    return {ScriptedServer::reply(ScriptedServer::okResponse("#0#")),
            ScriptedServer::reply(ScriptedServer::okResponse(manifestText)),
            ScriptedServer::reply(ScriptedServer::okResponse(directory))};
  }
  static Exchange head(const std::string& tag, std::size_t size) {
    return ScriptedServer::reply("HTTP/1.1 200 OK\r\nETag: \"" + tag +
                                 "\"\r\nContent-Length: " + std::to_string(size) + "\r\n\r\n");
  }
  static Exchange get(const std::string& bytes) {
    return ScriptedServer::reply(ScriptedServer::okResponse(bytes));
  }

  // A whole run that picks the game: both files fetched, or found current.
  std::vector<Exchange> honestRun(const Publish& publish, bool dataCurrent, bool exeCurrent) {
    std::vector<Exchange> script = start(manifest(publish, publisherKey_), publish.directory);
    script.push_back(head(publish.dataTag, publish.data.size()));
    if (!dataCurrent) script.push_back(get(publish.data));
    script.push_back(head("exe-1", kExe.size()));
    if (!exeCurrent) script.push_back(get(kExe));
    return script;
  }

  LauncherRun runAgainst(const std::vector<Exchange>& script,
                         std::vector<std::string>* requests = nullptr) {
    ScriptedServer server(script);
    EXPECT_TRUE(server.start());
    LauncherRun run = sandbox_->run("1\n\n");
    EXPECT_TRUE(run.finished);
    if (requests != nullptr) *requests = server.requests();
    return run;
  }

  std::string inData(const std::string& name) const { return sandbox_->dataFolder() + "/" + name; }
  // Every file of the data folder but the serial record (a valid manifest of a later publish
  // moves it on), with the digest of its bytes.
  std::string dataFolderState() const {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(sandbox_->dataFolder())) {
      const std::string name = entry.path().filename().string();
      if (name != trust::kSerialRecordName) files[name] = hexDigest(readFile(entry.path()));
    }
    std::string state;
    for (const auto& [name, digest] : files) state += name + " " + digest.substr(0, 12) + "\n";
    return state;
  }

  test_support::TempFolder keys_;
  std::string publisherKey_;
  std::string otherKey_;
  std::unique_ptr<LauncherSandbox> sandbox_;
};

const Publish kFirst{5, std::string(3000, 'a'), "dat-1"};
const Publish kSecond{6, std::string(3000, 'b'), "dat-2"};

TEST_F(SignedContent, AnHonestPublishInstallsStartsAndIsThenCurrentWithoutAGet) {
  std::vector<std::string> requests;
  LauncherRun run = runAgainst(honestRun(kFirst, false, false), &requests);
  EXPECT_EQ(run.exitCode, 0) << run.console;
  EXPECT_NE(run.console.find("launching " + kExeName + "...\n"), std::string::npos) << run.console;
  EXPECT_EQ(readFile(inData(kDataName)), kFirst.data);
  EXPECT_TRUE(test_support::waitForFile(inData(kStartedMark)));
  ASSERT_GE(requests.size(), 2u);
  EXPECT_EQ(requests[1].substr(0, requests[1].find(" HTTP/1.1")), "GET " + kManifestUrl);
  // The side file names the digest the bytes were held to.
  EXPECT_EQ(readFile(inData(kDataName + ".entity")), "dat-1\nsha256 " + hexDigest(kFirst.data));
  EXPECT_EQ(readFile(inData(trust::kSerialRecordName)), "5\n");

  // The next start: one request more than without a key (the manifest), and no GET of a file.
  fs::remove(inData(kStartedMark));
  run = runAgainst(honestRun(kFirst, true, true), &requests);
  EXPECT_EQ(run.exitCode, 0) << run.console;
  EXPECT_EQ(run.console.find("cache miss"), std::string::npos) << run.console;
  ASSERT_EQ(requests.size(), 5u);
  for (std::size_t i = 3; i < 5; ++i) EXPECT_EQ(requests[i].substr(0, 5), "HEAD ") << requests[i];

  // A republish is taken.
  run = runAgainst(honestRun(kSecond, false, true));
  EXPECT_EQ(run.exitCode, 0) << run.console;
  EXPECT_EQ(readFile(inData(kDataName)), kSecond.data);
  EXPECT_EQ(readFile(inData(trust::kSerialRecordName)), "6\n");
}

TEST_F(SignedContent, EveryAttackKeepsTheOldCopyAndStartsNothing) {
  ASSERT_EQ(runAgainst(honestRun(kFirst, false, false)).exitCode, 0);
  ASSERT_TRUE(test_support::waitForFile(inData(kStartedMark)));
  fs::remove(inData(kStartedMark));
  const std::string before = dataFolderState();

  const std::string second = manifest(kSecond, publisherKey_);
  std::string alteredManifest = second;
  alteredManifest[alteredManifest.find("serial ") + 7] = '7';
  std::string alteredDirectory = kDirectory;
  alteredDirectory[1] = 'z';
  const std::string cutSignature = second.substr(0, second.size() - 40) + "\n";
  const std::string otherBytes(kSecond.data.size(), 'x');

  struct Attack {
    const char* what;
    std::vector<Exchange> script;
    std::string line;  // the cause's line
    // A partial left from another copy, kept under the right tag and signed digest.
    bool otherPartial = false;
  };
  std::vector<Attack> attacks;
  {
    std::vector<Exchange> script = start(second);
    script.push_back(head("dat-2", otherBytes.size()));
    script.push_back(get(otherBytes));
    attacks.push_back({"a file's bytes changed, its tag and size kept", script,
                       "[ERROR] quest.pak is not the file the publisher signed; what arrived was "
                       "discarded and the old copy is kept\n"});
  }
  {
    std::vector<Exchange> script = start(second);
    script.push_back(head("dat-2", kSecond.data.size()));
    script.push_back(ScriptedServer::reply(
        "HTTP/1.1 206 Partial Content\r\nETag: \"dat-2\"\r\nContent-Range: bytes 1000-2999/3000"
        "\r\nContent-Length: 2000\r\n\r\n" +
        kSecond.data.substr(1000)));
    attacks.push_back({"a partial of other bytes resumed under the right tag", script,
                       "[ERROR] quest.pak is not the file the publisher signed; what arrived was "
                       "discarded and the old copy is kept\n",
                       true});
  }
  attacks.push_back({"the manifest altered by one byte", start(alteredManifest),
                     "[ERROR] /launcher/signed.manifest does not carry the publisher's signature; "
                     "nothing is installed or started\n"});
  attacks.push_back({"the directory altered by one byte", start(second, alteredDirectory),
                     "[ERROR] the games directory is not the one the publisher signed; nothing "
                     "is installed or started\n"});
  attacks.push_back({"a valid manifest signed by another key", start(manifest(kSecond, otherKey_)),
                     "[ERROR] /launcher/signed.manifest does not carry the publisher's signature; "
                     "nothing is installed or started\n"});
  attacks.push_back({"an older valid manifest",
                     start(manifest(Publish{4, kFirst.data, "dat-1"}, publisherKey_)),
                     "[ERROR] /launcher/signed.manifest is an older publish than one this "
                     "launcher already accepted; nothing is installed or started\n"});
  attacks.push_back({"a missing manifest",
                     {ScriptedServer::reply(ScriptedServer::okResponse("#0#")),
                      ScriptedServer::reply("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n")},
                     "[ERROR] failed to receive signed manifest!\n"});
  attacks.push_back({"a truncated signature", start(cutSignature),
                     "[ERROR] /launcher/signed.manifest does not carry the publisher's signature; "
                     "nothing is installed or started\n"});

  for (const Attack& attack : attacks) {
    SCOPED_TRACE(attack.what);
    if (attack.otherPartial) {
      ASSERT_TRUE(writeFile(inData(kDataName + ".part"), std::string(1000, 'x')));
      ASSERT_TRUE(writeFile(inData(kDataName + ".part.entity"),
                            "dat-2\nsha256 " + hexDigest(kSecond.data)));
    }
    const LauncherRun run = runAgainst(attack.script);
    EXPECT_EQ(run.exitCode, 255);
    EXPECT_NE(run.console.find(attack.line), std::string::npos) << run.console;
    EXPECT_EQ(run.console.find("launching"), std::string::npos) << run.console;
    EXPECT_EQ(dataFolderState(), before) << "the old copy, its side file and nothing else";
  }

  // Then an honest publish installs and starts.
  const LauncherRun run = runAgainst(honestRun(kSecond, false, true));
  EXPECT_EQ(run.exitCode, 0) << run.console;
  EXPECT_EQ(readFile(inData(kDataName)), kSecond.data);
  EXPECT_TRUE(test_support::waitForFile(inData(kStartedMark)));
}

}  // namespace
