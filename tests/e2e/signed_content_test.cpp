// The launcher built with a publisher key against a scripted server: what it takes, what it
// refuses, and that a refusal keeps the old copy and starts nothing.
#include "tests/e2e/signed_fixture.h"

#include "cache/side_record.h"

namespace {

using namespace signed_test;

// Two publishes with different bytes and tags; the second has the higher serial, so it is taken as
// a republish after the first.
const Publish kFirst{5, std::string(3000, 'a'), "dat-1"};
const Publish kSecond{6, std::string(3000, 'b'), "dat-2"};

TEST_F(SignedContent, AnHonestPublishInstallsStartsAndIsThenCurrentWithoutAGet) {
  std::vector<std::string> requests;
  // Neither file is current, so the script holds both GETs.
  LauncherRun run = runAgainst(honestRun(kFirst, false, false), &requests);
  EXPECT_EQ(run.exitCode, 0) << run.console;
  EXPECT_NE(run.console.find("launching " + kExeName + "...\n"), std::string::npos) << run.console;
  EXPECT_EQ(readFile(inData(kDataName)), kFirst.data);
  EXPECT_TRUE(test_support::waitForFile(inData(kStartedMark)));
  ASSERT_GE(requests.size(), 2u);
  // Request 1, between the version check and the directory, is the manifest's GET.
  EXPECT_EQ(requests[1].substr(0, requests[1].find(" HTTP/1.1")), "GET " + kManifestUrl);
  // The side file names the digest the bytes were held to, and records the file as installed.
  side_record::Stamp stamp;
  // The side file's last line holds the installed file's modification stamp, read back here to
  // build the expected text.
  ASSERT_TRUE(side_record::stampOf(inData(kDataName).c_str(), stamp));
  EXPECT_EQ(
      readFile(inData(kDataName + ".entity")),
      "dat-1\nsha256 " + hexDigest(kFirst.data) + "\nstat 3000 " + std::to_string(stamp.modified));
  EXPECT_EQ(readFile(inData(trust::kSerialRecordName)), "5\n");

  // The next start: one request more than without a key (the manifest), and no GET of a file.
  fs::remove(inData(kStartedMark));
  // Both files current: three start answers and two HEADs, five requests in all, the last two
  // HEADs.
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
  // Installs kFirst first, so serial 5 is accepted and its copy is the one each attack must leave.
  ASSERT_EQ(runAgainst(honestRun(kFirst, false, false)).exitCode, 0);
  ASSERT_TRUE(test_support::waitForFile(inData(kStartedMark)));
  fs::remove(inData(kStartedMark));
  // The folder without its records, taken once; every attack must leave exactly this.
  const std::string before = dataFolderState();

  const std::string second = manifest(kSecond, publisherKey_);
  std::string alteredManifest = second;
  // Turns the serial's first digit into 7 after signing, so the signature no longer covers the
  // text.
  alteredManifest[alteredManifest.find("serial ") + 7] = '7';
  std::string alteredDirectory = kDirectory;
  // Changes one letter of the game's name, so the directory no longer matches the digest the
  // manifest signs.
  alteredDirectory[1] = 'z';
  // Drops the signature's last 40 characters and ends the text with a newline again.
  const std::string cutSignature = second.substr(0, second.size() - 40) + "\n";
  // Same size as kSecond's data, so the HEAD and the length agree; only the digest tells them
  // apart.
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
    // The 206 carries the publisher's own bytes 1000 to 2999, so only the planted first 1000 spoil
    // the digest.
    script.push_back(ScriptedServer::reply(
        "HTTP/1.1 206 Partial Content\r\nETag: \"dat-2\"\r\nContent-Range: bytes 1000-2999/3000"
        "\r\nContent-Length: 2000\r\n\r\n" +
        kSecond.data.substr(1000)));
    // The kept bytes fail the digest: the same run fetches the whole file once more.
    script.push_back(get(otherBytes));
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
  // Serial 4 is signed by the right key but lies below the 5 already accepted.
  attacks.push_back({"an older valid manifest",
                     start(manifest(Publish{4, kFirst.data, "dat-1"}, publisherKey_)),
                     "[ERROR] /launcher/signed.manifest is an older publish than one this "
                     "launcher already accepted; nothing is installed or started\n"});
  // No manifest: the version check is answered, then a 404.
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
      // Planted under the signed tag and digest; since the folder must then match `before`, the
      // run may not leave this partial as it was planted.
      ASSERT_TRUE(writeFile(inData(kDataName + ".part"), std::string(1000, 'x')));
      ASSERT_TRUE(writeFile(inData(kDataName + ".part.entity"),
                            "dat-2\nsha256 " + hexDigest(kSecond.data)));
    }
    const LauncherRun run = runAgainst(attack.script);
    EXPECT_EQ(run.exitCode, 255);
    EXPECT_NE(run.console.find(attack.line), std::string::npos) << run.console;
    EXPECT_EQ(run.console.find("launching"), std::string::npos) << run.console;
    // Each attack starts from the same state because the one before it had to leave that state
    // unchanged.
    EXPECT_EQ(dataFolderState(), before) << "the old copy, its side file and nothing else";
  }

  // Then an honest publish installs and starts.
  const LauncherRun run = runAgainst(honestRun(kSecond, false, true));
  EXPECT_EQ(run.exitCode, 0) << run.console;
  EXPECT_EQ(readFile(inData(kDataName)), kSecond.data);
  EXPECT_TRUE(test_support::waitForFile(inData(kStartedMark)));
}

}  // namespace
