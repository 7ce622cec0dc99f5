// The signing subcommands through their own words: the version and validity a publish signs,
// serials that cannot be planted, renew, and certificates.
#include "publisher/signing.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/posix/signing_key.h"
#include "protocol/chunk_index.h"
#include "protocol/limits.h"
#include "publisher/output.h"
#include "publisher/publish.h"
#include "publisher/renew.h"
#include "publisher/rollback.h"
#include "tests/support/files.h"
#include "tests/support/stream_capture.h"
#include "tests/support/temp_folder.h"
#include "trust/manifest.h"

namespace publisher {
namespace {

namespace fs = std::filesystem;
using test_support::StreamCapture;

std::uint64_t now() { return static_cast<std::uint64_t>(std::time(nullptr)); }

struct ToolRun {
  int status;
  std::string said;     // standard error
  std::string reports;  // standard output
};

ToolRun run(int (*subcommand)(const std::vector<std::string>&), std::vector<std::string> words) {
  const StreamCapture messages(messageStream);
  const StreamCapture output(reportStream);
  const int status = subcommand(words);
  return ToolRun{status, messages.text(), output.text()};
}

class Signing : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* source = std::getenv("ZELMORA_SOURCE_DIR");
    ASSERT_NE(source, nullptr);
    root_ = (folder_.path() / "root.pem").string();
    ASSERT_TRUE(test_support::writeFile(
        root_, test_support::readFile(std::string(source) + "/tests/data/rfc6979_p256.pem")));
    fs::permissions(root_, fs::perms::owner_read | fs::perms::owner_write);
    ASSERT_TRUE(
        rootKey_.parse(test_support::readFile(std::string(source) + "/tests/data/rfc6979_p256.pub")
                           .substr(0, trust::PublisherKey::kTextSize - 1)
                           .c_str()));
    fs::create_directories(games_);
    ASSERT_TRUE(test_support::writeFile((games_ / "run.sh").string(), "#!/bin/sh\n"));
    ASSERT_TRUE(test_support::writeFile((games_ / "data one.pak").string(), "DATA"));
    ASSERT_TRUE(test_support::writeFile(list_, "Game|run.sh|data one.pak\n"));
  }

  ToolRun publish(std::vector<std::string> options) {
    options.insert(options.end(), {games_.string(), list_, output_});
    return run(runPublish, options);
  }

  // A key of its own, made as keygen makes one.
  std::string newKey(const std::string& name, trust::PublisherKey& key) {
    const std::string path = (folder_.path() / name).string();
    EXPECT_EQ(posix_signing::generateKeyFile(path.c_str(), key.point),
              posix_signing::KeyFile::Done);
    return path;
  }

  // `body` signed with the private key at keyPath, as a whole manifest.
  static std::string signedWith(const std::string& body, const std::string& keyPath) {
    trust::Digest digest;
    EXPECT_TRUE(trust::sha256(body.data(), body.size(), digest));
    unsigned char signature[posix_signing::kSignatureSize];
    unsigned char point[posix_signing::kPublicKeySize];
    EXPECT_EQ(posix_signing::signDigest(keyPath.c_str(), digest.bytes, signature, point),
              posix_signing::KeyFile::Done);
    return trust::signedManifest(body, signature);
  }

  // The served manifest, verified under `key`.
  trust::Manifest served(const trust::PublisherKey& key) {
    const std::string bytes = test_support::readFile(output_ + "/" + trust::kManifestName);
    trust::Manifest manifest;
    EXPECT_EQ(trust::readSignedManifest(bytes.data(), bytes.size(), key, manifest),
              trust::ManifestCheck::Valid);
    return manifest;
  }

  // Replaces the served manifest behind the tool's back, as someone who can write the
  // output folder could.
  void plant(const std::string& text) {
    const std::string path = fs::canonical(output_).string() + "/" + trust::kManifestName;
    fs::remove(path);
    ASSERT_TRUE(test_support::writeFile(path, text));
  }

  test_support::TempFolder folder_;
  fs::path games_ = folder_.path() / "games";
  std::string list_ = (folder_.path() / "list").string();
  std::string output_ = (folder_.path() / "launcher").string();
  std::string root_;
  trust::PublisherKey rootKey_;
};

// The first publish names launcher version 5 and gives no validity; the second names no version
// and asks for two days, so the defaults and the explicit values are both checked against what is
// served.
TEST_F(Signing, ThePublishSignsTheLauncherVersionAndItsValidity) {
  const ToolRun first = publish({"--launcher-version", "5", "--key", root_});
  ASSERT_EQ(first.status, 0) << first.said;
  // The version file holds the number between '#' marks and a line end, four bytes for "5", which
  // is the size the manifest must record for it below.
  EXPECT_EQ(test_support::readFile(output_ + "/versioncheck.php"), "#5#\n");
  trust::Manifest manifest = served(rootKey_);
  const trust::SignedFile* version = manifest.find("versioncheck.php");
  ASSERT_NE(version, nullptr);
  EXPECT_EQ(version->size, 4u);
  // Signed by the root key directly, so the manifest carries no certificate.
  EXPECT_FALSE(manifest.certified);
  // With no --valid-for the manifest expires thirty days after the clock; the sixty-second
  // tolerance covers the time between the tool reading the clock and the test reading it.
  EXPECT_NEAR(static_cast<double>(manifest.expires), static_cast<double>(now() + 30 * 86400), 60);
  EXPECT_NE(first.reports.find("valid until"), std::string::npos) << first.reports;

  const ToolRun second = publish({"--key", root_, "--valid-for", "2"});
  ASSERT_EQ(second.status, 0) << second.said;
  // Leaving out --launcher-version writes version 0, not the 5 served before.
  EXPECT_EQ(test_support::readFile(output_ + "/versioncheck.php"), "#0#\n");
  const std::uint64_t firstSerial = manifest.serial;
  manifest = served(rootKey_);
  // Two publishes in a row must never sign the same serial, even within one second of clock time.
  EXPECT_GT(manifest.serial, firstSerial);
  EXPECT_NEAR(static_cast<double>(manifest.expires), static_cast<double>(now() + 2 * 86400), 60);

  // Each set of words is refused as a usage error (status 2): a negative version, one with a
  // leading zero, 2147483648 (one past the largest 32-bit signed value), validity of zero days and
  // of 3651 days, --valid-for without --key, and --cert without --key.
  for (const std::vector<std::string>& words :
       std::vector<std::vector<std::string>>{{"--launcher-version", "-1"},
                                             {"--launcher-version", "01"},
                                             {"--launcher-version", "2147483648"},
                                             {"--key", root_, "--valid-for", "0"},
                                             {"--key", root_, "--valid-for", "3651"},
                                             {"--valid-for", "3"},
                                             {"--cert", root_}}) {
    // Every case has at least two words, so words[1] is always there to print.
    EXPECT_EQ(publish(words).status, 2) << words[0] << " " << words[1];
  }
}

TEST_F(Signing, APlantedSerialIsNotCountedOn) {
  ASSERT_EQ(publish({"--key", root_}).status, 0);
  trust::PublisherKey otherKey;
  const std::string other = newKey("other.pem", otherKey);
  trust::Manifest planted = served(rootKey_);
  // A serial two below the largest 64-bit value; if the tool counted on it, the next serial would
  // be pushed to the top of the range.
  planted.serial = 18446744073709551614u;
  const std::string body = trust::manifestBody(planted);
  struct Case {
    const char* what;
    std::string text;
  };
  // Three kinds of plant: a signature line of 128 '1' characters that does not verify, a valid
  // signature made by a key other than the root, and a body holding nothing but a serial line.
  const Case cases[] = {
      {"no valid signature", body + "signature " + std::string(128, '1') + "\n"},
      {"another key's signature", signedWith(body, other)},
      {"a body out of form", "serial 18446744073709551614\n"},
  };
  for (const Case& test : cases) {
    plant(test.text);
    const ToolRun again = publish({"--key", root_});
    // A plant does not stop the publish: it succeeds, says why the served serial is ignored, and
    // still signs a fresh manifest.
    ASSERT_EQ(again.status, 0) << test.what << ": " << again.said;
    EXPECT_NE(again.said.find("is not signed by the key in '" + root_ +
                              "', so its serial is not counted on"),
              std::string::npos)
        << test.what << ": " << again.said;
    const trust::Manifest manifest = served(rootKey_);
    // With the plant ignored, the new serial comes from the clock, so it lands between a minute
    // before and a few seconds after the test's own reading.
    EXPECT_LE(manifest.serial, now() + 5) << test.what;
    EXPECT_GE(manifest.serial, now() - 60) << test.what;
  }

  // The same for a rollback, whichever release holds it.
  plant(body + "signature " + std::string(128, '1') + "\n");
  // Rollback reads the served serial as well, so it has to ignore the plant in the same way.
  const ToolRun back = run(runRollback, {"--key", root_, output_});
  ASSERT_EQ(back.status, 0) << back.said;
  EXPECT_NE(back.said.find("is not counted on"), std::string::npos) << back.said;
  EXPECT_LE(served(rootKey_).serial, now() + 5);
}

// Both publishes are needed because a rollback needs an earlier release to go back to.
TEST_F(Signing, NoSerialMoreThanADayPastTheClockIsSigned) {
  // Two publishes: a rollback has one to go back to.
  ASSERT_EQ(publish({"--key", root_}).status, 0);
  ASSERT_EQ(publish({"--key", root_}).status, 0);
  const trust::Manifest before = served(rootKey_);
  // Three serials that are too far ahead: one day and one minute past the clock, two below the
  // 64-bit maximum, and the maximum itself, where adding one would wrap.
  for (const std::uint64_t serial :
       {now() + 86400 + 60, std::uint64_t{18446744073709551614u}, UINT64_MAX}) {
    // Signed by the key itself: a mistake, or a stolen key, not a plant.
    trust::Manifest ahead = before;
    ahead.serial = serial;
    const std::string text = signedWith(trust::manifestBody(ahead), root_);
    plant(text);
    // Publish and rollback must both refuse with status 1 and leave the served bytes exactly as
    // planted; the check after each run shows that neither one replaced the file.
    for (const bool rollback : {false, true}) {
      const ToolRun refused =
          rollback ? run(runRollback, {"--key", root_, output_}) : publish({"--key", root_});
      EXPECT_EQ(refused.status, 1) << serial;
      EXPECT_NE(refused.said.find("more than a day past the clock"), std::string::npos)
          << refused.said;
      EXPECT_EQ(test_support::readFile(output_ + "/" + trust::kManifestName), text)
          << "nothing served changed";
    }
  }
  // Within the day it is counted on.
  trust::Manifest near = before;
  // An hour ahead is inside the one-day margin, so the next publish counts on it: its serial is
  // the planted one plus one, even though that is ahead of the clock.
  near.serial = now() + 3600;
  plant(signedWith(trust::manifestBody(near), root_));
  ASSERT_EQ(publish({"--key", root_}).status, 0);
  EXPECT_EQ(served(rootKey_).serial, near.serial + 1);
}

// Each file under a release by name: its path and bytes.
std::map<std::string, std::pair<fs::path, std::string>> filesOf(const std::string& folder) {
  std::map<std::string, std::pair<fs::path, std::string>> files;
  const fs::path release = fs::canonical(folder);
  for (const auto& entry : fs::recursive_directory_iterator(release)) {
    if (!entry.is_regular_file()) continue;
    files[fs::relative(entry.path(), release).string()] = {
        entry.path(), test_support::readFile(entry.path().string())};
  }
  return files;
}

// Renew must produce a new release that differs from the old one only in its manifest, and the
// other files must be hard links to the same files on disk rather than copies.
TEST_F(Signing, RenewChangesOnlyTheManifest) {
  ASSERT_EQ(publish({"--key", root_, "--valid-for", "1"}).status, 0);
  const trust::Manifest before = served(rootKey_);
  auto files = filesOf(output_);
  const std::string release = fs::canonical(output_).string();
  // The renewed release goes (the rollback target stays the publish before): each file keeps
  // a name here to be compared by.
  const fs::path kept = folder_.path() / "kept";
  for (auto& [name, file] : files) {
    fs::create_directories((kept / name).parent_path());
    fs::create_hard_link(file.first, kept / name);
    file.first = kept / name;
  }

  const ToolRun renewed = run(runRenew, {"--key", root_, "--valid-for", "20", output_});
  ASSERT_EQ(renewed.status, 0) << renewed.said;
  // Renew switches the output path over to a new release folder rather than rewriting the old one
  // in place.
  EXPECT_NE(fs::canonical(output_).string(), release) << "a new release, switched in";
  auto after = filesOf(output_);
  const trust::Manifest manifest = served(rootKey_);
  EXPECT_GT(manifest.serial, before.serial);
  EXPECT_NEAR(static_cast<double>(manifest.expires), static_cast<double>(now() + 20 * 86400), 60);
  // The manifest is the only file expected to change, so it is left out of the comparison on both
  // sides.
  files.erase(trust::kManifestName);
  after.erase(trust::kManifestName);
  ASSERT_EQ(after.size(), files.size());
  for (const auto& [name, file] : files) {
    // fs::equivalent is true only when both paths name the same file, so a renew that copied
    // instead of linking fails here even though the bytes match.
    EXPECT_TRUE(fs::equivalent(after[name].first, file.first)) << name << ": the same file, linked";
    EXPECT_EQ(after[name].second, file.second) << name;
  }
  // Everything but serial and time signed as before.
  trust::Manifest same = manifest;
  same.serial = before.serial;
  same.expires = before.expires;
  EXPECT_EQ(trust::manifestBody(same), trust::manifestBody(before));

  // Without --key, renew is refused as a usage error (status 2).
  EXPECT_EQ(run(runRenew, {output_}).status, 2) << "renew needs a key";
  // A folder that does not exist is a runtime refusal (status 1), not a usage error.
  const ToolRun nothing = run(runRenew, {"--key", root_, (folder_.path() / "none").string()});
  EXPECT_EQ(nothing.status, 1);
  EXPECT_NE(nothing.said.find("serves no publish"), std::string::npos) << nothing.said;
}

TEST_F(Signing, ACertifiedKeySignsWhatTheRootAccepts) {
  trust::PublisherKey signingKey;
  const std::string signing = newKey("signing.pem", signingKey);
  const std::string certificate = (folder_.path() / "signing.cert").string();
  // The root key certifies the new signing key for ten days and writes the certificate to a file.
  const ToolRun certified =
      run(runCertify, {"--root", root_, "--valid-for", "10", signing, certificate});
  ASSERT_EQ(certified.status, 0) << certified.said;
  // Certify refuses to overwrite a certificate file that already exists.
  const ToolRun again = run(runCertify, {"--root", root_, signing, certificate});
  EXPECT_EQ(again.status, 1);
  EXPECT_NE(again.said.find("exists already"), std::string::npos) << again.said;

  const ToolRun published = publish({"--key", signing, "--cert", certificate});
  ASSERT_EQ(published.status, 0) << published.said;
  // The manifest is signed by the certified key, yet it verifies under the root public key,
  // because it carries the certificate.
  const trust::Manifest manifest = served(rootKey_);
  ASSERT_TRUE(manifest.certified);
  EXPECT_EQ(std::memcmp(manifest.certificate.key.point, signingKey.point, sizeof signingKey.point),
            0);
  EXPECT_NEAR(static_cast<double>(manifest.certificate.expires),
              static_cast<double>(now() + 10 * 86400), 60);
  // The certificate lasts ten days and the manifest by default lasts thirty, so publish warns when
  // the certificate will expire.
  EXPECT_NE(published.said.find("expires at"), std::string::npos)
      << "the certificate ends before the manifest: " << published.said;
  // Renewed with it, the next serial counts on the certified one.
  const ToolRun renewed = run(runRenew, {"--key", signing, "--cert", certificate, output_});
  ASSERT_EQ(renewed.status, 0) << renewed.said;
  // Renew with the certified key treats the serial served under that certificate as genuine, so it
  // gives no "not counted on" warning.
  EXPECT_EQ(renewed.said.find("not counted on"), std::string::npos) << renewed.said;
  EXPECT_GT(served(rootKey_).serial, manifest.serial);
  // The root signing directly counts on what its certified key signed.
  const ToolRun byRoot = publish({"--key", root_});
  ASSERT_EQ(byRoot.status, 0) << byRoot.said;
  EXPECT_EQ(byRoot.said.find("not counted on"), std::string::npos) << byRoot.said;

  // A certificate of another key, and one that expired, are refused with the reason.
  trust::PublisherKey otherKey;
  const std::string other = newKey("other.pem", otherKey);
  // An expired certificate is built by hand: issued three days ago, expired one day ago, and
  // really signed by the root over certificateBody, so expiry is the only thing wrong with it.
  trust::Certificate old;
  old.key = signingKey;
  old.issued = now() - 3 * 86400;
  old.expires = now() - 86400;
  const std::string body = trust::certificateBody(old);
  trust::Digest digest;
  ASSERT_TRUE(trust::sha256(body.data(), body.size(), digest));
  unsigned char point[posix_signing::kPublicKeySize];
  ASSERT_EQ(posix_signing::signDigest(root_.c_str(), digest.bytes, old.signature, point),
            posix_signing::KeyFile::Done);
  const std::string expired = (folder_.path() / "expired.cert").string();
  ASSERT_TRUE(test_support::writeFile(expired, trust::certificateFile(old)));
  const std::string garbled = (folder_.path() / "garbled.cert").string();
  // Only a header line and nothing after it, so this file cannot be read as a certificate.
  ASSERT_TRUE(test_support::writeFile(garbled, "zelmora-certificate 1\n"));
  struct Case {
    std::string key;
    std::string certificate;
    const char* said;
  };
  // Each case is a key and a certificate that must be refused, with the words the refusal must
  // contain: a certificate for a different key, an expired one, an unreadable one, and one whose
  // file does not exist.
  const Case cases[] = {
      {other, certificate, "not the key in"},
      {signing, expired, "expired at"},
      {signing, garbled, "is not a certificate as certify writes it"},
      {signing, (folder_.path() / "none.cert").string(), "no certificate file"},
  };
  const std::string servedBefore = test_support::readFile(output_ + "/" + trust::kManifestName);
  for (const Case& test : cases) {
    // The function pointers are compared to choose the call, because publish takes the output
    // folder from the fixture helper while renew needs it named.
    for (const auto subcommand : {runPublish, runRenew}) {
      const ToolRun refused =
          subcommand == runPublish
              ? publish({"--key", test.key, "--cert", test.certificate})
              : run(runRenew, {"--key", test.key, "--cert", test.certificate, output_});
      EXPECT_EQ(refused.status, 1) << test.said;
      EXPECT_NE(refused.said.find(test.said), std::string::npos) << refused.said;
    }
  }
  // None of the eight refused runs changed the manifest that is served.
  EXPECT_EQ(test_support::readFile(output_ + "/" + trust::kManifestName), servedBefore);
}

// Running the loop from 0 to kMaxGames inclusive lists kMaxGames + 1 games; the expected message
// assumes kMaxGames is 100000.
TEST_F(Signing, OneGamePastTheLimitIsRefusedWithTheReason) {
  std::string list;
  for (std::uint32_t game = 0; game <= limits::kMaxGames; ++game) {
    list += "Game " + std::to_string(game) + "|run.sh|data one.pak\n";
  }
  ASSERT_TRUE(test_support::writeFile(list_, list));
  const ToolRun refused = publish({"--key", root_});
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.said.find("100001 games, over the 100000 a launcher shows"), std::string::npos)
      << refused.said.substr(0, 400);
  // The refusal comes before anything is written, so the output folder is never created.
  EXPECT_FALSE(fs::exists(output_));
}

// What a release's chunks folder holds, by path below the release ("chunks/ab/<hex>").
std::set<std::string> chunkFilesOf(const fs::path& release) {
  std::set<std::string> files;
  if (!fs::exists(release / protocol::kChunkFolder)) return files;
  for (const auto& entry : fs::recursive_directory_iterator(release / protocol::kChunkFolder)) {
    if (entry.is_regular_file()) files.insert(fs::relative(entry.path(), release).string());
  }
  return files;
}

// Deterministic bytes that the chunker cuts at many places.
std::string noise(std::size_t size, std::uint32_t seed) {
  std::string bytes(size, '\0');
  for (char& c : bytes) {
    seed = seed * 1664525u + 1013904223u;
    c = static_cast<char>(seed >> 24);
  }
  return bytes;
}

// Adds checks of the chunk store on top of the signing fixture; write replaces the data file that
// the games list names.
class Chunks : public Signing {
 protected:
  // The indexes and chunks the release's manifest names; each index is the signed one, and
  // its chunks hold the file's bytes in order.
  std::set<std::string> namedBy(const fs::path& release) {
    std::set<std::string> names;
    const std::string bytes = test_support::readFile((release / trust::kManifestName).string());
    trust::Manifest manifest;
    EXPECT_EQ(trust::readSignedManifest(bytes.data(), bytes.size(), rootKey_, manifest),
              trust::ManifestCheck::Valid);
    for (const trust::SignedFile& file : manifest.files) {
      // A file is chunked exactly when its size reaches kSmallestChunkedFile; files below that
      // size name no index.
      EXPECT_EQ(file.chunked, file.size >= protocol::kSmallestChunkedFile) << file.name.chars();
      if (!file.chunked) continue;
      const std::string indexPath = protocol::chunkPath(file.indexDigest);
      const std::string text = test_support::readFile((release / indexPath).string());
      trust::Digest digest;
      EXPECT_TRUE(trust::sha256(text.data(), text.size(), digest));
      // The index file must hash to the digest the manifest signed and have the size it signed,
      // and the index in turn must record the file's own size and digest.
      EXPECT_TRUE(digest == file.indexDigest && text.size() == file.indexSize) << indexPath;
      protocol::ChunkIndex index;
      EXPECT_TRUE(protocol::parseChunkIndex(text.data(), text.size(), index)) << text;
      EXPECT_TRUE(index.size == file.size && index.fileDigest == file.digest);
      names.insert(indexPath);
      std::string joined;
      for (const protocol::ChunkRef& chunk : index.chunks) {
        const std::string path = protocol::chunkPath(chunk.digest);
        const std::string piece = test_support::readFile((release / path).string());
        EXPECT_TRUE(trust::sha256(piece.data(), piece.size(), digest));
        EXPECT_TRUE(digest == chunk.digest && piece.size() == chunk.length) << path;
        joined += piece;
        names.insert(path);
      }
      // The chunks joined in index order must rebuild the released file byte for byte.
      EXPECT_TRUE(joined == test_support::readFile((release / file.name.chars()).string()))
          << file.name.chars() << ": its chunks are not its bytes";
    }
    return names;
  }

  // Takes a by value so the caller's set is left unchanged, and returns the union of both sets.
  static std::set<std::string> both(std::set<std::string> a, const std::set<std::string>& b) {
    a.insert(b.begin(), b.end());
    return a;
  }

  void write(const std::string& bytes) {
    ASSERT_TRUE(test_support::writeFile((games_ / "data one.pak").string(), bytes));
  }
};

TEST_F(Chunks, AReleaseHoldsItsChunksAndThoseOfTheOneServedBefore) {
  // Edited in place, then an insertion elsewhere: each costs the chunks around it.
  std::string data = noise(600 << 10, 1);
  write(data);
  ASSERT_EQ(publish({"--key", root_}).status, 0);
  const fs::path v1 = fs::canonical(output_);
  const std::set<std::string> named1 = namedBy(v1);
  // The first release holds exactly the chunks it names, because there was no earlier release to
  // carry chunks from.
  EXPECT_EQ(chunkFilesOf(v1), named1);
  EXPECT_GT(named1.size(), 6u) << "an index and several chunks";

  // Overwrites 4096 bytes at 300 KiB, so the file keeps its length and only the chunks around the
  // edit change.
  data.replace(300 << 10, 4096, noise(4096, 2));
  write(data);
  ASSERT_EQ(publish({"--key", root_}).status, 0);
  const fs::path v2 = fs::canonical(output_);
  const std::set<std::string> named2 = namedBy(v2);
  EXPECT_EQ(chunkFilesOf(v2), both(named1, named2)) << "carries what the served one names";
  std::size_t shared = 0;
  for (const std::string& name : named2) {
    if (named1.count(name) == 0) continue;
    ++shared;
    EXPECT_TRUE(fs::equivalent(v1 / name, v2 / name)) << name << ": linked, not copied";
  }
  // Nearly all of v2's names are shared with v1; a margin of three covers the new index plus one
  // or two new chunks around the edit.
  EXPECT_GE(shared, named2.size() - 3) << "an edit changes the chunk it is in and the index";

  // Inserts 1000 bytes at 100 KiB, which moves every byte after that point.
  data.insert(100 << 10, noise(1000, 3));
  write(data);
  ASSERT_EQ(publish({"--key", root_}).status, 0);
  const fs::path v3 = fs::canonical(output_);
  const std::set<std::string> named3 = namedBy(v3);
  // v3 carries the chunks of v2, which was served before it, but not those that only v1 named; v2
  // keeps its own set because it is now the rollback target.
  EXPECT_EQ(chunkFilesOf(v3), both(named2, named3)) << "what only v1 named is not carried";
  EXPECT_EQ(chunkFilesOf(v2), both(named1, named2)) << "the rollback target is kept whole";

  // A rollback signs v2 again in place: it takes on what v3 names, and lets go of what only
  // v1 named, which no player can ask for any more.
  const ToolRun back = run(runRollback, {"--key", root_, output_});
  ASSERT_EQ(back.status, 0) << back.said;
  EXPECT_EQ(fs::canonical(output_), v2);
  EXPECT_EQ(namedBy(v2), named2);
  // After the rollback v3 is the rollback target, so v2 now also holds v3's chunks and drops those
  // only v1 named.
  EXPECT_EQ(chunkFilesOf(v2), both(named2, named3));
  EXPECT_EQ(chunkFilesOf(v3), both(named2, named3)) << "the new rollback target is kept whole";

  // Renewing links every chunk again, from what is served.
  const ToolRun renewed = run(runRenew, {"--key", root_, output_});
  ASSERT_EQ(renewed.status, 0) << renewed.said;
  const fs::path v2again = fs::canonical(output_);
  // A renewed release holds only the chunks its own manifest names, linked from the served
  // release.
  EXPECT_EQ(chunkFilesOf(v2again), named2);
  // The release renewed is gone; v3 holds the same files, linked.
  for (const std::string& name : named2) EXPECT_TRUE(fs::equivalent(v3 / name, v2again / name));

  // Signing nothing writes no chunks.
  ASSERT_EQ(publish({}).status, 0);
  EXPECT_TRUE(chunkFilesOf(fs::canonical(output_)).empty());
}

}  // namespace
}  // namespace publisher
