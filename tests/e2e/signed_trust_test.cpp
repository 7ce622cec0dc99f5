// What a launcher built with a publisher key acts on: only signed bytes, within their time,
// from a key the built-in one signs or certified, never going back.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <vector>

#include "tests/e2e/signed_fixture.h"
#include "tests/support/posix/file_traps.h"

namespace {

using namespace signed_test;

// The first field is the serial (5 here, 6 for kSecond), then the 3000-byte data body and its tag;
// later tests copy these and raise only the serial or expiry.
const Publish kFirst{5, std::string(3000, 'a'), "dat-1"};
const Publish kSecond{6, std::string(3000, 'b'), "dat-2"};
// The one menu line the honest directory yields; a case passes only if this exact line reaches the
// console.
const std::string kMenuEntry = "[1] Zel Quest\n";
const std::string kRefusedPrefix = "[ERROR] ";

class SignedTrust : public SignedContent {
 protected:
  // Installs kFirst into an empty data folder with no launcher executable present, then waits for
  // the detached game's start mark and deletes it, so that a later test sees a mark only if its
  // own run starts the game.
  void installFirst() {
    const LauncherRun run = runAgainst(honestRun(kFirst, false, false));
    ASSERT_EQ(run.exitCode, 0) << run.console;
    ASSERT_TRUE(test_support::waitForFile(inData(kStartedMark)));
    fs::remove(inData(kStartedMark));
  }
  // The run ended without installing or starting anything.
  void expectRefused(const LauncherRun& run, const std::string& line, const std::string& before) {
    // Every refusal in these tests ends the launcher with 255, names its reason on the console and
    // never prints "launching".
    EXPECT_EQ(run.exitCode, 255) << run.console;
    EXPECT_NE(run.console.find(line), std::string::npos) << run.console;
    EXPECT_EQ(run.console.find("launching"), std::string::npos) << run.console;
    // Comparing the folder snapshot taken before the run shows that the refused run wrote, renamed
    // and deleted nothing.
    EXPECT_EQ(dataFolderState(), before);
  }
};

// Headers and interim heads are nobody's signature: what they carry never reaches the menu or
// the version check.
TEST_F(SignedTrust, AnswersAreReadFromTheirSignedBodiesAlone) {
  // Written in the directory's '#'-separated token form and naming the data file, so if any bytes
  // outside a signed body were parsed, "Hello World" would show in the menu.
  const std::string forged = "#Hello World##reset-saves.sh##" + kDataName + "#";
  struct Case {
    const char* what;
    std::string version;    // the version answer's whole reply
    std::string directory;  // the directory's whole reply
  };
  const std::string honestVersion = ScriptedServer::okResponse("#0#");
  const std::string honestDirectory = ScriptedServer::okResponse(kDirectory);
  // Each case changes just one of the two answers; the other stays the honest reply, so a refusal
  // or a stray menu line traces back to that one change.
  const Case cases[] = {
      {"a header with tokens", honestVersion,
       ScriptedServer::okResponse(kDirectory, "X-Promo: " + forged + "\r\n")},
      {"an interim head with tokens", honestVersion,
       "HTTP/1.1 103 Early Hints\r\nLink: </x>; " + forged + "\r\n\r\n" + honestDirectory},
      {"a header hiding the games", honestVersion,
       ScriptedServer::okResponse(kDirectory, "X-Note: #\r\n")},
      {"a header answering the version check", ScriptedServer::okResponse("#0#", "X-V: #7#\r\n"),
       honestDirectory},
      {"tokens in a Set-Cookie header", honestVersion,
       ScriptedServer::okResponse(kDirectory, "Set-Cookie: a=" + forged + "\r\n")},
      {"tokens in a Content-Type header", honestVersion,
       ScriptedServer::okResponse(kDirectory, "Content-Type: text/plain; x=" + forged + "\r\n")},
      {"a 100 Continue and a 103 before the directory", honestVersion,
       "HTTP/1.1 100 Continue\r\nX-A: " + forged +
           "\r\n\r\nHTTP/1.1 103 Early Hints\r\nLink: " + forged + "\r\n\r\n" + honestDirectory},
      {"a 100 Continue and a 103 before the version answer",
       "HTTP/1.1 100 Continue\r\nX-V: #7#\r\n\r\nHTTP/1.1 103 Early Hints\r\nLink: #7#\r\n\r\n" +
           honestVersion,
       honestDirectory},
  };
  // All cases share one sandbox: the first installs everything, and later cases find the data and
  // executable already installed.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // With both files installed the launcher only checks their tags by HEAD, so the script holds
    // the version answer, manifest, directory and two HEADs, with no downloads.
    std::vector<Exchange> script = {
        ScriptedServer::reply(c.version),
        ScriptedServer::reply(ScriptedServer::okResponse(manifest(kFirst, publisherKey_))),
        ScriptedServer::reply(c.directory), head(kFirst.dataTag, kFirst.data.size()),
        head("exe-1", kExe.size())};
    // The first case finds an empty folder, so it takes the full honest script, whose first and
    // third exchanges are the version answer and the directory.
    if (!fs::exists(inData(kDataName))) {
      script = honestRun(kFirst, false, false);
      script[0] = ScriptedServer::reply(c.version);
      script[2] = ScriptedServer::reply(c.directory);
    }
    const LauncherRun run = runAgainst(script);
    EXPECT_EQ(run.exitCode, 0) << run.console;
    EXPECT_NE(run.console.find(kMenuEntry), std::string::npos) << run.console;
    EXPECT_EQ(run.console.find("Hello World"), std::string::npos) << run.console;
    EXPECT_NE(run.console.find("launching " + kExeName), std::string::npos) << run.console;
  }
}

TEST_F(SignedTrust, TheVersionAnswerIsTheSignedOne) {
  // This manifest signs "#1#\n" as the version answer, the one that tells this launcher it is
  // outdated.
  Publish newer = kFirst;
  newer.versionAnswer = "#1#\n";
  // The publisher asks for a newer launcher: this one stops.
  LauncherRun run = runAgainst(start(manifest(newer, publisherKey_), kDirectory, "#1#\n"));
  EXPECT_EQ(run.exitCode, 255);
  EXPECT_NE(run.console.find("[ERROR] launcher is outdated!"), std::string::npos) << run.console;

  // A forged "current" cannot let it go on.
  run = runAgainst(start(manifest(newer, publisherKey_), kDirectory, "#0#"));
  expectRefused(run,
                "[ERROR] the launcher version answer is not the one the publisher signed; nothing "
                "is installed or started\n",
                "");
  EXPECT_FALSE(fs::exists(inData(kDataName)));
}

TEST_F(SignedTrust, RecordsThatCannotBeReadStopTheRun) {
  installFirst();
  const std::string before = dataFolderState();
  // After installFirst this record holds kFirst's serial 5; each case swaps it for a planted file,
  // folder or link.
  const std::string record = inData(trust::kSerialRecordName);
  const std::string unreadable =
      "[ERROR] the launcher's record signed.serial in the data folder cannot be read; nothing is "
      "installed or started\n";
  struct Case {
    const char* what;
    std::function<bool()> plant;
    std::string line;
  };
  // Each planter captures its bytes by value, because the lambda is stored in a Case and runs
  // later; record is captured by reference and outlives the loop.
  const auto text = [&record](const std::string& bytes) {
    return [&record, bytes] { return writeFile(record, bytes); };
  };
  std::vector<Case> cases = {
      {"a CR LF line end", text("7\r\n"), unreadable},
      {"a folder", [&record] { return fs::create_directory(record); }, unreadable},
      {"a plus sign", text("+7\n"), unreadable},
      {"twenty nines", text("99999999999999999999\n"), unreadable},
      {"a FIFO", [&record] { return test_support::makeFifo(record); }, unreadable},
      // Still the number the launcher meant: a leading zero neither lowers nor hides it.
      {"a leading zero", text("07\n"),
       "[ERROR] /launcher/signed.manifest is an older publish than one this launcher already "
       "accepted; nothing is installed or started\n"},
  };
  // Links in the data folder are made only natively: wine does not show a host's link as one.
  if (std::getenv("ZELMORA_LAUNCHER_RUNNER") == nullptr) {
    // create_symlink throws rather than returning a status, so reaching the return means the link
    // was made.
    cases.push_back({"a link to nowhere",
                     [&record] {
                       fs::create_symlink("gone", record);
                       return true;
                     },
                     unreadable});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // remove_all clears whatever the previous case planted, a folder included, before this case
    // plants its own.
    fs::remove_all(record);
    ASSERT_TRUE(c.plant());
    // Serial 6 is below the 7 the record was meant to hold: never taken for "none accepted".
    const LauncherRun run = runAgainst(honestRun(kSecond, false, true));
    expectRefused(run, c.line, before);
  }
}

// Whatever the transfer does to the bytes, or whatever the manifest leaves out, what is acted
// on is exactly what was signed: otherwise nothing.
TEST_F(SignedTrust, AnswersNotServedAsSignedAreRefused) {
  // Wraps the body in one chunk: "#0#" becomes "3\r\n#0#\r\n0\r\n\r\n", so the bytes on the wire
  // differ from the signed body although a decoder would restore it.
  const auto chunked = [](const std::string& body) {
    char size[32];
    // %zx prints the size_t length in hex, the chunk-size form; 3000 bytes print as "bb8".
    std::snprintf(size, sizeof size, "%zx", body.size());
    return "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + std::string(size) + "\r\n" +
           body + "\r\n0\r\n\r\n";
  };
  const auto gzipped = [](const std::string& body) {
    // A gzip member that stores `body` uncompressed would do; these bytes stand for any.
    return ScriptedServer::okResponse(std::string("\x1f\x8b\x08\0\0\0\0\0\0\x03", 10) + body,
                                      "Content-Encoding: gzip\r\n");
  };
  const std::string signedManifest = manifest(kFirst, publisherKey_);
  Publish unlisted = kFirst;
  // This manifest is signed but does not sign the version answer, so no version answer can match
  // it.
  unlisted.signsVersionAnswer = false;
  const std::uint64_t now = clockSeconds();
  // A certificate for another key, valid from 100 seconds ago for 30 days, yet put on a manifest
  // signed by the publisher key itself.
  const trust::Certificate certificate = certify(otherKey_, now - 100, now + 30 * kDay);
  const std::string notSigned =
      "[ERROR] /launcher/signed.manifest does not carry the publisher's signature; nothing is "
      "installed or started\n";
  const std::string directoryNotSigned =
      "[ERROR] the games directory is not the one the publisher signed; nothing is installed or "
      "started\n";
  const std::string versionNotSigned =
      "[ERROR] the launcher version answer is not the one the publisher signed; nothing is "
      "installed or started\n";
  const std::string ok = ScriptedServer::okResponse("#0#");
  struct Case {
    const char* what;
    std::string version;
    std::string manifestReply;
    std::string directory;
    std::string line;
  };
  const Case cases[] = {
      {"a chunked directory", ok, ScriptedServer::okResponse(signedManifest), chunked(kDirectory),
       directoryNotSigned},
      {"a compressed directory", ok, ScriptedServer::okResponse(signedManifest),
       gzipped(kDirectory), directoryNotSigned},
      {"a chunked manifest", ok, chunked(signedManifest), ScriptedServer::okResponse(kDirectory),
       notSigned},
      {"a compressed manifest", ok, gzipped(signedManifest), ScriptedServer::okResponse(kDirectory),
       notSigned},
      {"a chunked version answer", chunked("#0#"), ScriptedServer::okResponse(signedManifest),
       ScriptedServer::okResponse(kDirectory), versionNotSigned},
      // Its first bytes name no version: a forged answer may stop the launcher, nothing more.
      {"a compressed version answer", gzipped("#0#"), ScriptedServer::okResponse(signedManifest),
       ScriptedServer::okResponse(kDirectory), "[ERROR] launcher is outdated!\n"},
      {"a version answer with a NUL byte and more after the signed body",
       ScriptedServer::okResponse(std::string("#0#\0#7#", 7)),
       ScriptedServer::okResponse(signedManifest), ScriptedServer::okResponse(kDirectory),
       versionNotSigned},
      {"a version answer with a line end after the signed body",
       ScriptedServer::okResponse("#0#\n"), ScriptedServer::okResponse(signedManifest),
       ScriptedServer::okResponse(kDirectory), versionNotSigned},
      {"a version answer the manifest does not list", ok,
       ScriptedServer::okResponse(manifest(unlisted, publisherKey_)),
       ScriptedServer::okResponse(kDirectory), versionNotSigned},
      {"a certificate line, signed by the root directly", ok,
       ScriptedServer::okResponse(manifest(kFirst, publisherKey_, &certificate)),
       ScriptedServer::okResponse(kDirectory), notSigned},
      {"expires 0", ok, ScriptedServer::okResponse(withExpires(signedManifest, "0")),
       ScriptedServer::okResponse(kDirectory), notSigned},
  };
  // Each case is refused before any HEAD or download, so the script ends after the directory.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const LauncherRun run =
        runAgainst({ScriptedServer::reply(c.version), ScriptedServer::reply(c.manifestReply),
                    ScriptedServer::reply(c.directory)});
    expectRefused(run, c.line, "");
    // Nothing from the directory reached the menu either.
    EXPECT_EQ(run.console.find("Zel Quest"), std::string::npos) << run.console;
  }
}

// The furthest time a manifest can name is a time like any other.
TEST_F(SignedTrust, AManifestValidUntilTheEndOfTimeIsTaken) {
  Publish lasting = kFirst;
  // UINT64_MAX is the largest expiry a manifest can state; the run must treat it as an ordinary,
  // still valid time and print no expiry notice.
  lasting.expires = UINT64_MAX;
  const LauncherRun run = runAgainst(honestRun(lasting, false, false));
  EXPECT_EQ(run.exitCode, 0) << run.console;
  EXPECT_EQ(run.console.find("valid until"), std::string::npos) << run.console;
  EXPECT_EQ(readFile(inData(kDataName)), kFirst.data);
  ASSERT_TRUE(test_support::waitForFile(inData(kStartedMark)));
}

// Past its time, a signature starts only a copy installed as it signs: not one installed
// without a key, nor one a kept partial would complete.
TEST_F(SignedTrust, AnExpiredSignatureStartsOnlyWhatWasInstalledAsSigned) {
  installFirst();
  // One day before now, so every signature built with it is already past its time.
  const std::uint64_t expired = clockSeconds() - kDay;
  Publish same = kFirst;
  // Serial 7 is above the installed 5, so the refusal cannot come from the serial check.
  same.serial = 7;
  same.expires = expired;
  const std::string line =
      "[ERROR] quest.pak cannot be installed or updated: the publisher's "
      "signature expired on " +
      signed_test::utcDay(expired);
  struct Case {
    const char* what;
    std::function<void()> change;
  };
  const Case cases[] = {
      {"installed without a key: no digest line",
       [&] { ASSERT_TRUE(writeFile(inData(kDataName + ".entity"), kFirst.dataTag)); }},
      {"only a kept partial, whole and tagged",
       [&] {
         // The whole, correctly tagged data file and its entity are moved to the partial names,
         // leaving no installed copy, only a partial that would complete it.
         fs::rename(inData(kDataName), inData(kDataName + ".part"));
         fs::rename(inData(kDataName + ".entity"), inData(kDataName + ".part.entity"));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from an empty data folder and a fresh signed install, so the previous
    // case's change does not carry over.
    fs::remove_all(sandbox_->dataFolder());
    installFirst();
    c.change();
    const std::string before = dataFolderState();
    std::vector<std::string> requests;
    const LauncherRun run = runAgainst(start(manifest(same, publisherKey_)), &requests);
    expectRefused(run, line, before);
    // Three requests (version answer, manifest, directory) show that no file was asked for.
    EXPECT_EQ(requests.size(), 3u);
    EXPECT_FALSE(fs::exists(inData(kStartedMark)));
  }
}

TEST_F(SignedTrust, PastItsTimeASignatureInstallsNothingButStartsWhatItSigns) {
  installFirst();
  const std::string before = dataFolderState();
  const std::uint64_t expired = clockSeconds() - kDay;

  // A frozen mirror's later publish: nothing of it is installed.
  Publish stale = kSecond;
  // kSecond carries new data, so taking it would mean an install under an expired signature.
  stale.expires = expired;
  LauncherRun run = runAgainst(start(manifest(stale, publisherKey_)));
  // An expired signature is reported as a network notice with the day it ended, before the refusal
  // itself.
  EXPECT_NE(run.console.find("[NETWORK] the publisher's signature was valid until " +
                             signed_test::utcDay(expired)),
            std::string::npos)
      << run.console;
  expectRefused(run,
                "[ERROR] quest.pak cannot be installed or updated: the publisher's signature "
                "expired on " +
                    signed_test::utcDay(expired),
                before);

  // The publish installed already still starts, without asking for any file.
  Publish same = kFirst;
  // kFirst's data under a later serial: what is installed already matches, so it starts even
  // though the signature has expired.
  same.serial = 7;
  same.expires = expired;
  std::vector<std::string> requests;
  run = runAgainst(start(manifest(same, publisherKey_)), &requests);
  EXPECT_EQ(run.exitCode, 0) << run.console;
  EXPECT_TRUE(test_support::waitForFile(inData(kStartedMark)));
  EXPECT_EQ(requests.size(), 3u) << "the version answer, the manifest and the directory";

  // A renewal (a later serial, a new time) works again.
  fs::remove(inData(kStartedMark));
  Publish renewed = kSecond;
  // Serial 8 follows the expired serial 7 that was taken, and this manifest keeps the fixture's
  // default expiry.
  renewed.serial = 8;
  run = runAgainst(honestRun(renewed, false, true));
  EXPECT_EQ(run.exitCode, 0) << run.console;
  EXPECT_EQ(readFile(inData(kDataName)), kSecond.data);
}

TEST_F(SignedTrust, CertifiedSigningKeysAndTheirRetirement) {
  const std::uint64_t now = clockSeconds();
  std::string signingKeys[3];
  for (int i = 0; i < 3; ++i) {
    // Each signing key gets a fresh key pair written to its file; the public point is not needed
    // here.
    signingKeys[i] = keys_.at("signing-" + std::to_string(i) + ".pem");
    unsigned char point[posix_signing::kPublicKeySize];
    ASSERT_EQ(posix_signing::generateKeyFile(signingKeys[i].c_str(), point),
              posix_signing::KeyFile::Done);
  }
  // The certificates begin 300 and 200 seconds ago; the later start is the one that retires the
  // earlier key once accepted.
  const trust::Certificate first = certify(signingKeys[0], now - 300, now + 30 * kDay);
  const trust::Certificate second = certify(signingKeys[1], now - 200, now + 30 * kDay);
  // Already ended 10 seconds ago, so the refusal names that day.
  const trust::Certificate expiredCert = certify(signingKeys[2], now - 100, now - 10);
  // Never valid at all: judged by its end like any other.
  const trust::Certificate backwards = certify(signingKeys[2], now - 50, now - 60);

  // A certified key signs: taken, and the certificate's time recorded.
  std::vector<Exchange> script = honestRun(kFirst, false, false);
  // The second exchange is the manifest; only it is replaced, now signed by signing key 0 and
  // carrying that key's certificate.
  script[1] =
      ScriptedServer::reply(ScriptedServer::okResponse(manifest(kFirst, signingKeys[0], &first)));
  LauncherRun run = runAgainst(script);
  ASSERT_EQ(run.exitCode, 0) << run.console;
  // The certificate record keeps the accepted certificate's start time, here now - 300, followed
  // by a newline.
  EXPECT_EQ(readFile(inData(trust::kCertificateRecordName)), std::to_string(now - 300) + "\n");
  ASSERT_TRUE(test_support::waitForFile(inData(kStartedMark)));
  fs::remove(inData(kStartedMark));

  // A new key is certified (the old one was stolen): once seen, the old one is retired.
  script = honestRun(kSecond, false, true);
  script[1] =
      ScriptedServer::reply(ScriptedServer::okResponse(manifest(kSecond, signingKeys[1], &second)));
  run = runAgainst(script);
  ASSERT_EQ(run.exitCode, 0) << run.console;
  // Accepting the second certificate raised the record to its later start, now - 200.
  EXPECT_EQ(readFile(inData(trust::kCertificateRecordName)), std::to_string(now - 200) + "\n");
  // Games start detached: the mark is awaited, so that a late one is not taken for a start.
  ASSERT_TRUE(test_support::waitForFile(inData(kStartedMark)));
  fs::remove(inData(kStartedMark));
  const std::string before = dataFolderState();

  Publish later = kFirst;
  // Serial 9 is above every serial taken so far, so each refusal below comes from the key or its
  // certificate, not the serial.
  later.serial = 9;
  struct Attack {
    const char* what;
    std::string manifestText;
    std::string line;
  };
  const Attack attacks[] = {
      {"the retired key, with its older certificate", manifest(later, signingKeys[0], &first),
       "[ERROR] /launcher/signed.manifest is signed with a key whose certificate is older than "
       "one this launcher already accepted; nothing is installed or started\n"},
      {"a signing key with no certificate", manifest(later, signingKeys[1]),
       "[ERROR] /launcher/signed.manifest does not carry the publisher's signature; nothing is "
       "installed or started\n"},
      {"a certificate of another key", manifest(later, signingKeys[0], &second),
       "[ERROR] /launcher/signed.manifest does not carry the publisher's signature; nothing is "
       "installed or started\n"},
      {"a certificate that expired", manifest(later, signingKeys[2], &expiredCert),
       "[ERROR] quest.pak cannot be installed or updated: the publisher's signature expired on " +
           signed_test::utcDay(now - 10)},
      {"a certificate that expired before it was issued",
       manifest(later, signingKeys[2], &backwards),
       "[ERROR] quest.pak cannot be installed or updated: the publisher's signature expired on " +
           signed_test::utcDay(now - 60)},
  };
  for (const Attack& attack : attacks) {
    SCOPED_TRACE(attack.what);
    expectRefused(runAgainst(start(attack.manifestText)), attack.line, before);
  }
}

// A stolen signing key that signed the highest serial there is locks nobody out: the next
// certified key's publishes count from their own serials.
TEST_F(SignedTrust, ARetiredKeysSerialDoesNotOutliveIt) {
  const std::uint64_t now = clockSeconds();
  std::string stolenKey = keys_.at("stolen.pem");
  std::string newKey = keys_.at("new.pem");
  for (const std::string& key : {stolenKey, newKey}) {
    unsigned char point[posix_signing::kPublicKeySize];
    ASSERT_EQ(posix_signing::generateKeyFile(key.c_str(), point), posix_signing::KeyFile::Done);
  }
  const trust::Certificate stolen = certify(stolenKey, now - 300, now + 30 * kDay);
  const trust::Certificate renewed = certify(newKey, now - 200, now + 30 * kDay);
  // Runs the honest script with the manifest signed by the given key and certificate, treating the
  // executable as current when it is already installed.
  const auto run = [&](const Publish& publish, const std::string& key,
                       const trust::Certificate& certificate, bool dataCurrent) {
    std::vector<Exchange> script = honestRun(publish, dataCurrent, fs::exists(inData(kExeName)));
    script[1] =
        ScriptedServer::reply(ScriptedServer::okResponse(manifest(publish, key, &certificate)));
    return runAgainst(script);
  };
  LauncherRun done = run(kFirst, stolenKey, stolen, false);
  ASSERT_EQ(done.exitCode, 0) << done.console;
  ASSERT_TRUE(test_support::waitForFile(inData(kStartedMark)));
  fs::remove(inData(kStartedMark));

  Publish highest = kFirst;
  // The largest possible serial under the stolen key; the data is unchanged, so nothing is
  // downloaded.
  highest.serial = UINT64_MAX;
  done = run(highest, stolenKey, stolen, true);
  ASSERT_EQ(done.exitCode, 0) << done.console;
  ASSERT_TRUE(test_support::waitForFile(inData(kStartedMark)));
  fs::remove(inData(kStartedMark));

  // The publisher certifies a new key and publishes by the clock.
  Publish honest = kSecond;
  // The clock's seconds are far below UINT64_MAX, yet accepted, because a key with a later
  // certificate starts its own serial count.
  honest.serial = now;
  done = run(honest, newKey, renewed, false);
  EXPECT_EQ(done.exitCode, 0) << done.console;
  EXPECT_EQ(readFile(inData(kDataName)), kSecond.data);
  // The serial record now holds the new key's serial, not UINT64_MAX.
  EXPECT_EQ(readFile(inData(trust::kSerialRecordName)), std::to_string(now) + "\n");
  ASSERT_TRUE(test_support::waitForFile(inData(kStartedMark)));
  fs::remove(inData(kStartedMark));
  const std::string before = dataFolderState();

  // The stolen key is retired, and under the new one serials go on rising.
  Publish older = kFirst;
  // Just below the serial the new key already published, so only the serial check can refuse it.
  older.serial = now - 1;
  // The stolen key is refused for its older certificate, although its serial is the highest there
  // is.
  expectRefused(runAgainst(start(manifest(highest, stolenKey, &stolen))),
                "[ERROR] /launcher/signed.manifest is signed with a key whose certificate is older "
                "than one this launcher already accepted; nothing is installed or started\n",
                before);
  expectRefused(runAgainst(start(manifest(older, newKey, &renewed))),
                "[ERROR] /launcher/signed.manifest is an older publish than one this launcher "
                "already accepted; nothing is installed or started\n",
                before);
}

// Attacker bytes left in a partial by a cut answer cost the honest run one more download,
// not a failed run.
TEST_F(SignedTrust, APoisonedResumeStartsOverOnceInTheSameRun) {
  // 1000 bytes of junk as a partial, tagged with the true tag and the true data's digest, so a
  // resume looks valid until the digest is checked.
  ASSERT_TRUE(writeFile(inData(kDataName + ".part"), std::string(1000, 'x')));
  ASSERT_TRUE(
      writeFile(inData(kDataName + ".part.entity"), "dat-1\nsha256 " + hexDigest(kFirst.data)));
  std::vector<Exchange> script = start(manifest(kFirst, publisherKey_));
  // The HEAD confirms the same tag and 3000 bytes, so the launcher resumes from byte 1000.
  script.push_back(head(kFirst.dataTag, kFirst.data.size()));
  // The resume serves the true bytes 1000 to 2999, so the joined file is 1000 junk bytes plus the
  // true tail, and it fails the digest.
  script.push_back(ScriptedServer::reply(
      "HTTP/1.1 206 Partial Content\r\nETag: \"dat-1\"\r\nContent-Range: bytes 1000-2999/3000"
      "\r\nContent-Length: 2000\r\n\r\n" +
      kFirst.data.substr(1000)));
  // After the failed digest, the launcher downloads the whole file again within this same run.
  script.push_back(get(kFirst.data));
  script.push_back(head("exe-1", kExe.size()));
  script.push_back(get(kExe));
  std::vector<std::string> requests;
  const LauncherRun run = runAgainst(script, &requests);
  EXPECT_EQ(run.exitCode, 0) << run.console;
  EXPECT_EQ(readFile(inData(kDataName)), kFirst.data);
  // The requests are version answer, manifest, directory, HEAD and ranged GET, then the repeat
  // download at index 5.
  ASSERT_GE(requests.size(), 6u);
  // The repeat download asks for no range, so none of the junk bytes are kept.
  EXPECT_EQ(requests[5].find("Range:"), std::string::npos) << "the whole file, from byte 0";
}

}  // namespace
