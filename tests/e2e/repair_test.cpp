// Repair by a launcher built with a publisher key: --verify reads every installed file against
// the signed manifest and mends what differs; a start without it hashes again a file whose
// size or time no longer match its side file's record, or whose side file has no record yet.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "cache/side_record.h"
#include "tests/e2e/signed_fixture.h"

namespace {

using namespace signed_test;

const Publish kFirst{5, std::string(3000, 'a') + "tail", "dat-1"};
const std::string kMenuEntry = "[1] Zel Quest\n";

class Repair : public SignedContent {
 protected:
  void install() {
    const LauncherRun run = runAgainst(honestRun(kFirst, false, false));
    ASSERT_EQ(run.exitCode, 0) << run.console;
    ASSERT_TRUE(test_support::waitForFile(inData(kStartedMark)));
    fs::remove(inData(kStartedMark));
  }
  // Changes the data file's bytes; with `sameTime`, so that only reading it can tell.
  void damage(const std::function<void(std::string&)>& change, bool sameTime) {
    const std::string path = inData(kDataName);
    const auto time = fs::last_write_time(path);
    std::string bytes = readFile(path);
    change(bytes);
    ASSERT_TRUE(writeFile(path, bytes));
    fs::last_write_time(path, sameTime ? time : time + std::chrono::seconds(2));
  }
  std::string sideFile() const { return readFile(inData(kDataName + ".entity")); }
  // The side file as an install writes it: the tag, the digest and the file's record.
  std::string recordedSide() const {
    side_record::Stamp stamp;
    EXPECT_TRUE(side_record::stampOf(inData(kDataName).c_str(), stamp));
    return "dat-1\nsha256 " + hexDigest(kFirst.data) + "\nstat " + std::to_string(stamp.size) +
           " " + std::to_string(stamp.modified);
  }
  LauncherRun verify(const std::vector<Exchange>& script, std::vector<std::string>* requests) {
    // Only the menu's way out: what is verified is never started.
    ScriptedServer server(script);
    EXPECT_TRUE(server.start());
    sandbox_->passArguments({"--verify"});
    LauncherRun run = sandbox_->run("\n");
    sandbox_->passArguments({});
    EXPECT_TRUE(run.finished);
    if (requests != nullptr) *requests = server.requests();
    return run;
  }
  // `lines` in this order, then the menu.
  static void expectInOrder(const LauncherRun& run, const std::vector<std::string>& lines) {
    std::size_t at = 0;
    for (const std::string& line : lines) {
      const std::size_t found = run.console.find(line, at);
      ASSERT_NE(found, std::string::npos) << line << "\n" << run.console;
      at = found + line.size();
    }
    EXPECT_NE(run.console.find(kMenuEntry, at), std::string::npos) << run.console;
  }
};

TEST_F(Repair, VerifyReadsEveryFileAndMendsWhatDiffers) {
  const std::string dataOk = "[VERIFY] " + kDataName + ": ok\n";
  const std::string exeOk = "[VERIFY] " + kExeName + ": ok\n";
  const std::string dataMended =
      "[VERIFY] " + kDataName + ": repaired, downloaded whole, 2.9 KiB\n";
  struct Case {
    const char* what;
    std::function<void()> before;
    std::vector<std::string> lines;
    bool fetched;  // the data file is asked for, HEAD then GET
  };
  const Case cases[] = {
      {"nothing installed",
       [] {},
       {"[VERIFY] " + kDataName + ": not installed\n",
        "[VERIFY] " + kExeName + ": not installed\n"},
       false},
      {"intact", [&] { install(); }, {dataOk, exeOk}, false},
      {"a flipped byte that the time does not show",
       [&] {
         install();
         damage([](std::string& bytes) { bytes[1234] ^= 0x20; }, true);
       },
       {dataMended, exeOk},
       true},
      {"truncated",
       [&] {
         install();
         damage([](std::string& bytes) { bytes.resize(100); }, false);
       },
       {dataMended, exeOk},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(sandbox_->dataFolder());
    c.before();
    std::vector<Exchange> script = start(manifest(kFirst, publisherKey_));
    if (c.fetched) {
      script.push_back(head(kFirst.dataTag, kFirst.data.size()));
      script.push_back(get(kFirst.data));
    }
    std::vector<std::string> requests;
    const LauncherRun run = verify(script, &requests);
    EXPECT_EQ(run.exitCode, 0) << run.console;
    expectInOrder(run, c.lines);
    ASSERT_EQ(requests.size(), c.fetched ? 5u : 3u) << run.console;
    if (c.fetched) {
      EXPECT_EQ(requests[3].substr(0, 5), "HEAD ");
      EXPECT_EQ(requests[4].substr(0, 4), "GET ");
    }
    if (fs::exists(inData(kDataName))) {
      EXPECT_EQ(readFile(inData(kDataName)), kFirst.data);
      EXPECT_EQ(sideFile(), recordedSide());
    }
    EXPECT_FALSE(fs::exists(inData(kStartedMark)));
  }
}

// Games that share a file: it is read once, and said once, in the menu's order.
TEST_F(Repair, VerifyReadsASharedFileOnce) {
  install();
  Publish shared = kFirst;
  shared.directory = kDirectory + "#Zel Quest Two#\n#" + kExeName + "#\n#" + kDataName + "#\n";
  const LauncherRun run = verify(start(manifest(shared, publisherKey_), shared.directory), nullptr);
  EXPECT_EQ(run.exitCode, 0) << run.console;
  const std::string text = "[VERIFY] " + kDataName + ": ok\n[VERIFY] " + kExeName + ": ok\n";
  const std::size_t at = run.console.find(text);
  ASSERT_NE(at, std::string::npos) << run.console;
  EXPECT_EQ(run.console.find("[VERIFY]", at + text.size()), std::string::npos) << run.console;
  EXPECT_NE(run.console.find("[2] Zel Quest Two\n"), std::string::npos) << run.console;
}

TEST_F(Repair, VerifySaysWhyItCouldNotMend) {
  install();
  damage([](std::string& bytes) { bytes[0] = 'z'; }, true);
  const std::string damaged = readFile(inData(kDataName));
  std::vector<Exchange> script = start(manifest(kFirst, publisherKey_));
  script.push_back(ScriptedServer::reply("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n"));
  const LauncherRun run = verify(script, nullptr);
  EXPECT_EQ(run.exitCode, 0) << run.console;
  expectInOrder(run, {"[ERROR] the server answered 404 (not found) for /launcher/" + kDataName,
                      "[VERIFY] " + kDataName +
                          ": not repaired: the server answered 404 (not found) for /launcher/" +
                          kDataName + "\n",
                      "[VERIFY] " + kExeName + ": ok\n"});
  EXPECT_EQ(readFile(inData(kDataName)), damaged);
}

TEST_F(Repair, UnderAnExpiredSignatureVerifyOnlyReads) {
  install();
  damage([](std::string& bytes) { bytes[7] ^= 1; }, true);
  const std::string damaged = readFile(inData(kDataName));
  Publish expired = kFirst;
  expired.serial = 7;
  expired.expires = clockSeconds() - kDay;
  std::vector<std::string> requests;
  const LauncherRun run = verify(start(manifest(expired, publisherKey_)), &requests);
  EXPECT_EQ(run.exitCode, 0) << run.console;
  expectInOrder(run, {"[VERIFY] " + kDataName +
                          ": differs from the signed copy, not repaired: the publisher's "
                          "signature expired on " +
                          utcDay(expired.expires),
                      "[VERIFY] " + kExeName + ": ok\n"});
  EXPECT_EQ(requests.size(), 3u);
  EXPECT_EQ(readFile(inData(kDataName)), damaged);
}

// Without --verify, a start reads again only what the side file's record no longer vouches
// for, and fetches it when it is wrong.
TEST_F(Repair, AStartHashesAgainWhatTheRecordNoLongerVouchesFor) {
  const std::string twoLines = "dat-1\nsha256 " + hexDigest(kFirst.data);
  struct Case {
    const char* what;
    std::function<void()> change;
    bool fetched;
  };
  const Case cases[] = {
      {"truncated", [&] { damage([](std::string& bytes) { bytes.resize(2999); }, false); }, true},
      {"a flipped byte under a later time",
       [&] { damage([](std::string& bytes) { bytes[2000] ^= 4; }, false); }, true},
      {"touched, bytes unchanged", [&] { damage([](std::string&) {}, false); }, false},
      {"a side file of the old form, bytes right",
       [&] { ASSERT_TRUE(writeFile(inData(kDataName + ".entity"), twoLines)); }, false},
      {"a side file of the old form, a byte flipped",
       [&] {
         ASSERT_TRUE(writeFile(inData(kDataName + ".entity"), twoLines));
         damage([](std::string& bytes) { bytes[5] ^= 1; }, true);
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(sandbox_->dataFolder());
    install();
    c.change();
    std::vector<std::string> requests;
    LauncherRun run = runAgainst(honestRun(kFirst, !c.fetched, true), &requests);
    EXPECT_EQ(run.exitCode, 0) << run.console;
    EXPECT_EQ(run.console.find("cache miss") != std::string::npos, c.fetched) << run.console;
    EXPECT_EQ(requests.size(), c.fetched ? 6u : 5u);
    EXPECT_EQ(readFile(inData(kDataName)), kFirst.data);
    // Read once: the record is made anew, and the next start takes the file on it.
    EXPECT_EQ(sideFile(), recordedSide());
    ASSERT_TRUE(test_support::waitForFile(inData(kStartedMark)));
    fs::remove(inData(kStartedMark));
    run = runAgainst(honestRun(kFirst, true, true), &requests);
    EXPECT_EQ(run.console.find("cache miss"), std::string::npos) << run.console;
    ASSERT_TRUE(test_support::waitForFile(inData(kStartedMark)));
    fs::remove(inData(kStartedMark));
  }
}

// Past its time, the signature still starts a copy installed as it signs, under a side file
// of either form; one whose bytes changed since is not started.
TEST_F(Repair, AnExpiredSignatureTakesEitherFormOfSideFile) {
  const std::string twoLines = "dat-1\nsha256 " + hexDigest(kFirst.data);
  Publish expired = kFirst;
  expired.serial = 7;
  expired.expires = clockSeconds() - kDay;
  struct Case {
    const char* what;
    std::function<void()> change;
    bool started;
  };
  const Case cases[] = {
      {"as installed", [] {}, true},
      {"the old form", [&] { ASSERT_TRUE(writeFile(inData(kDataName + ".entity"), twoLines)); },
       true},
      {"a byte flipped under a later time",
       [&] { damage([](std::string& bytes) { bytes[9] ^= 1; }, false); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(sandbox_->dataFolder());
    install();
    c.change();
    const LauncherRun run = runAgainst(start(manifest(expired, publisherKey_)));
    EXPECT_EQ(run.exitCode, c.started ? 0 : 255) << run.console;
    if (c.started) {
      EXPECT_TRUE(test_support::waitForFile(inData(kStartedMark)));
      EXPECT_EQ(sideFile(), recordedSide());
    } else {
      // Refused before the menu's choice was acted on: nothing was started.
      EXPECT_NE(run.console.find("signature expired on " + utcDay(expired.expires)),
                std::string::npos)
          << run.console;
      EXPECT_FALSE(fs::exists(inData(kStartedMark)));
    }
  }
}

}  // namespace
