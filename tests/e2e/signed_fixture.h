// The launcher built with a publisher key against a scripted server: the publishes it is
// given, signed with the test key (or a key it certified), and the data folder it leaves.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "launcher/server.h"
#include "platform/posix/signing_key.h"
#include "protocol/chunk_index.h"
#include "protocol/chunker.h"
#include "tests/support/posix/launcher_run.h"
#include "tests/support/scripted_server.h"
#include "tests/support/temp_folder.h"
#include "trust/accepted_serial.h"
#include "trust/certificate.h"
#include "trust/manifest.h"

namespace signed_test {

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

inline std::string hexDigest(const std::string& bytes) {
  trust::Digest digest;
  EXPECT_TRUE(trust::sha256(bytes.data(), bytes.size(), digest));
  char text[trust::Digest::kHexSize + 1];
  digest.toHex(text);
  return text;
}

// A file as the publisher cuts it: its chunk index's text, and each chunk's bytes in order.
struct ChunkedFile {
  std::string index;
  std::vector<std::string> chunks;
};

inline ChunkedFile cutIntoChunks(const std::string& bytes) {
  protocol::Chunker chunker;
  std::vector<std::uint32_t> lengths;
  chunker.feed(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), lengths);
  chunker.finish(lengths);
  ChunkedFile file;
  protocol::ChunkIndex index;
  index.size = bytes.size();
  index.fileDigest.fromHex(hexDigest(bytes).c_str(), trust::Digest::kHexSize);
  std::size_t at = 0;
  for (const std::uint32_t length : lengths) {
    file.chunks.push_back(bytes.substr(at, length));
    protocol::ChunkRef chunk;
    chunk.length = length;
    chunk.digest.fromHex(hexDigest(file.chunks.back()).c_str(), trust::Digest::kHexSize);
    index.chunks.push_back(chunk);
    at += length;
  }
  file.index = protocol::chunkIndexText(index);
  return file;
}

// Where the launcher asks for a chunk or an index of these bytes.
inline std::string chunkUrl(const std::string& bytes) {
  trust::Digest digest;
  digest.fromHex(hexDigest(bytes).c_str(), trust::Digest::kHexSize);
  return std::string(server::kFolderUrl) + protocol::chunkPath(digest);
}

// Seconds since 1970 by the machine's clock, which the launcher reads too.
inline std::uint64_t clockSeconds() {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(
                                        std::chrono::system_clock::now().time_since_epoch())
                                        .count());
}
constexpr std::uint64_t kDay = 86400;
// The day of `seconds` as the launcher's console begins a time: "YYYY-MM-DD".
inline std::string utcDay(std::uint64_t seconds) {
  const std::time_t time = static_cast<std::time_t>(seconds);
  char text[16];
  std::strftime(text, sizeof text, "%Y-%m-%d", std::gmtime(&time));
  return text;
}

// One publish as the server holds it: the directory, the files and their tags.
struct Publish {
  std::uint64_t serial;
  std::string data;
  std::string dataTag;
  std::string directory = kDirectory;
  std::string versionAnswer = "#0#";
  // Whether the manifest signs the version answer at all.
  bool signsVersionAnswer = true;
  // Seconds since 1970 until which the manifest is valid; 0: thirty days from now.
  std::uint64_t expires = 0;
  // Whether the data file is signed with its chunk index.
  bool chunked = false;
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

  // The signed manifest of `publish`, signed with `key`, and carrying `certificate` when
  // given (then `key` must be the certified one).
  std::string manifest(const Publish& publish, const std::string& key,
                       const trust::Certificate* certificate = nullptr) const {
    trust::Manifest made;
    made.serial = publish.serial;
    made.expires = publish.expires != 0 ? publish.expires : clockSeconds() + 30 * kDay;
    if (certificate != nullptr) {
      made.certified = true;
      made.certificate = *certificate;
    }
    made.directorySize = publish.directory.size();
    made.directoryDigest.fromHex(hexDigest(publish.directory).c_str(), trust::Digest::kHexSize);
    for (const auto& [name, bytes] :
         std::map<std::string, std::string>{{kDataName, publish.data},
                                            {kExeName, kExe},
                                            {"versioncheck.php", publish.versionAnswer}}) {
      if (name == "versioncheck.php" && !publish.signsVersionAnswer) continue;
      trust::SignedFile file;
      file.name = name.c_str();
      file.size = bytes.size();
      file.digest.fromHex(hexDigest(bytes).c_str(), trust::Digest::kHexSize);
      if (name == kDataName && publish.chunked) {
        const std::string index = cutIntoChunks(bytes).index;
        file.chunked = true;
        file.indexSize = index.size();
        file.indexDigest.fromHex(hexDigest(index).c_str(), trust::Digest::kHexSize);
      }
      made.files.push_back(file);
    }
    return sign(trust::manifestBody(made), key);
  }

  // `body` with its signature by `key`, whatever it says.
  static std::string sign(const std::string& body, const std::string& key) {
    trust::Digest digest;
    EXPECT_TRUE(trust::sha256(body.data(), body.size(), digest));
    unsigned char signature[posix_signing::kSignatureSize];
    unsigned char point[posix_signing::kPublicKeySize];
    EXPECT_EQ(posix_signing::signDigest(key.c_str(), digest.bytes, signature, point),
              posix_signing::KeyFile::Done);
    return trust::signedManifest(body, signature);
  }

  // The test key's manifest `signedText` with its "expires" line made `value`, signed again.
  std::string withExpires(const std::string& signedText, const std::string& value) const {
    std::string body = signedText.substr(0, signedText.rfind("signature "));
    const std::size_t at = body.find("\nexpires ") + 9;
    body.replace(at, body.find('\n', at) - at, value);
    return sign(body, publisherKey_);
  }

  // A certificate of `signingKey`'s public key by the test key.
  trust::Certificate certify(const std::string& signingKey, std::uint64_t issued,
                             std::uint64_t expires) const {
    trust::Certificate made;
    made.issued = issued;
    made.expires = expires;
    unsigned char ignored[posix_signing::kSignatureSize];
    trust::Digest nothing;
    EXPECT_EQ(posix_signing::signDigest(signingKey.c_str(), nothing.bytes, ignored, made.key.point),
              posix_signing::KeyFile::Done);
    const std::string body = trust::certificateBody(made);
    trust::Digest digest;
    EXPECT_TRUE(trust::sha256(body.data(), body.size(), digest));
    unsigned char point[posix_signing::kPublicKeySize];
    EXPECT_EQ(posix_signing::signDigest(publisherKey_.c_str(), digest.bytes, made.signature, point),
              posix_signing::KeyFile::Done);
    return made;
  }

  // The start of a run: the version check, the manifest and the directory.
  static std::vector<Exchange> start(const std::string& manifestText,
                                     const std::string& directory = kDirectory,
                                     const std::string& versionAnswer = "#0#") {
    return {ScriptedServer::reply(ScriptedServer::okResponse(versionAnswer)),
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
    std::vector<Exchange> script =
        start(manifest(publish, publisherKey_), publish.directory, publish.versionAnswer);
    script.push_back(head(publish.dataTag, publish.data.size()));
    if (!dataCurrent) script.push_back(get(publish.data));
    script.push_back(head("exe-1", kExe.size()));
    if (!exeCurrent) script.push_back(get(kExe));
    return script;
  }

  // `routes`: answers by request target, whenever asked (see ScriptedServer::route).
  LauncherRun runAgainst(const std::vector<Exchange>& script,
                         std::vector<std::string>* requests = nullptr,
                         const std::map<std::string, Exchange>& routes = {}) {
    ScriptedServer server(script);
    for (const auto& [target, exchange] : routes) server.route(target, exchange);
    EXPECT_TRUE(server.start());
    LauncherRun run = sandbox_->run("1\n\n");
    EXPECT_TRUE(run.finished);
    if (requests != nullptr) *requests = server.requests();
    return run;
  }

  std::string inData(const std::string& name) const { return sandbox_->dataFolder() + "/" + name; }
  // Every file of the data folder but the records (a valid manifest of a later publish moves
  // them on), with the digest of its bytes.
  std::string dataFolderState() const {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(sandbox_->dataFolder())) {
      const std::string name = entry.path().filename().string();
      if (name != trust::kSerialRecordName && name != trust::kCertificateRecordName) {
        files[name] = hexDigest(readFile(entry.path()));
      }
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

}  // namespace signed_test
