// The launcher built with a publisher key updates a file with a chunk index by chunks: only
// the chunks that its installed copy lacks are asked for, and any chunk or index that cannot
// be had sends it back to the whole file, never installing a byte that was not checked.
#include <algorithm>
#include <cctype>
#include <functional>
#include <set>
#include <thread>

#include "cache/side_record.h"
#include "core/byte_size.h"
#include "tests/e2e/signed_fixture.h"
#include "tests/support/file_server.h"

namespace {

using namespace signed_test;

// The side file of the old copy, as its install recorded it.
std::string installedSide(const std::string& path, const std::string& bytes) {
  side_record::Stamp stamp;
  EXPECT_TRUE(side_record::stampOf(path.c_str(), stamp));
  return "dat-1\nsha256 " + hexDigest(bytes) + "\nstat " + std::to_string(stamp.size) + " " +
         std::to_string(stamp.modified);
}

// Bytes that no chunker cuts alike twice by chance: every `seed` its own.
std::string noise(std::size_t size, std::uint32_t seed) {
  std::string bytes(size, '\0');
  std::uint32_t state = seed * 2654435761u + 1;
  for (char& byte : bytes) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    byte = static_cast<char>(state >> 24);
  }
  return bytes;
}

const std::string kOld = noise(640 << 10, 1);

const std::string kLarger = noise(4 << 20, 6);

std::string flipped(std::string bytes, std::size_t at) {
  bytes[at] = static_cast<char>(~bytes[at]);
  return bytes;
}

std::string edited(std::string bytes, std::initializer_list<std::size_t> offsets) {
  std::uint32_t seed = 10;
  for (const std::size_t at : offsets) bytes.replace(at, 4096, noise(4096, seed++));
  return bytes;
}

// Every chunk and the index of `bytes`, served as the publisher serves them.
std::map<std::string, Exchange> servedChunks(const std::string& bytes) {
  const ChunkedFile file = cutIntoChunks(bytes);
  std::map<std::string, Exchange> routes;
  routes[chunkUrl(file.index)] = ScriptedServer::reply(ScriptedServer::okResponse(file.index));
  for (const std::string& chunk : file.chunks) {
    routes[chunkUrl(chunk)] = ScriptedServer::reply(ScriptedServer::okResponse(chunk));
  }
  return routes;
}

// The chunks of `wanted` that `held` lacks, ending past `from`, each once.
std::vector<std::string> missingChunks(const std::string& held, const std::string& wanted,
                                       std::size_t from = 0) {
  std::set<std::string> have;
  for (const std::string& chunk : cutIntoChunks(held).chunks) have.insert(chunk);
  std::vector<std::string> missing;
  std::size_t end = 0;
  for (const std::string& chunk : cutIntoChunks(wanted).chunks) {
    end += chunk.size();
    if (end > from && have.insert(chunk).second) missing.push_back(chunk);
  }
  return missing;
}

// The targets of the GETs that the launcher sent, in the order the server took them.
std::vector<std::string> getTargets(const std::vector<std::string>& requests) {
  std::vector<std::string> targets;
  for (const std::string& request : requests) {
    if (request.compare(0, 4, "GET ") != 0) continue;
    targets.push_back(request.substr(4, request.find(' ', 4) - 4));
  }
  return targets;
}

// A row's name for its test: the letters and digits of what it is.
template <typename Row>
std::string rowName(const ::testing::TestParamInfo<Row>& row) {
  std::string name;
  for (const char* c = row.param.what; *c != '\0'; ++c) {
    if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
  }
  return name;
}

const std::string kDataUrl = std::string(server::kFolderUrl) + kDataName;

class ChunkUpdate : public SignedContent {
 protected:
  // Installs `data` under "dat-1" by a whole-file GET (there is no copy to take chunks from).
  void install(const std::string& data) {
    std::vector<std::string> requests;
    const LauncherRun run = runAgainst(
        honestRun(Publish{5, data, "dat-1", kDirectory, "#0#", true, 0, true}, false, false),
        &requests, servedChunks(data));
    ASSERT_EQ(run.exitCode, 0) << run.console;
    ASSERT_EQ(readFile(inData(kDataName)), data);
    EXPECT_EQ(getTargets(requests).back(), std::string(server::kFolderUrl) + kExeName);
    EXPECT_EQ(run.console.find("to download"), std::string::npos) << run.console;
  }

  // A run that finds "dat-2" = `data` on the server, its chunks and index served by `routes`;
  // `whole` answers a GET of the whole file, when given.
  LauncherRun update(const std::string& data, const std::map<std::string, Exchange>& routes,
                     std::vector<std::string>& requests, const std::string* whole = nullptr) {
    const Publish publish{6, data, "dat-2", kDirectory, "#0#", true, 0, true};
    std::vector<Exchange> script = start(manifest(publish, publisherKey_));
    script.push_back(head("dat-2", data.size()));
    if (whole != nullptr) script.push_back(get(*whole));
    script.push_back(head("exe-1", kExe.size()));
    return runAgainst(script, &requests, routes);
  }

  // The side file of `data` installed as "dat-2", with the record of the install.
  std::string sideOf(const std::string& data) const {
    return "dat-2" + installedSide(inData(kDataName), data).substr(5);
  }
};

struct Change {
  const char* what;
  std::string data;
  // The installed copy is cut to this many bytes before the update; 0: left whole.
  std::size_t installedCut = 0;
  // What was installed before; kOld when empty.
  std::string before;
};

class ChunkUpdateOf : public ChunkUpdate, public ::testing::WithParamInterface<Change> {};

TEST_P(ChunkUpdateOf, FetchesOnlyTheChunksTheInstalledCopyLacks) {
  const Change& change = GetParam();
  install(change.before.empty() ? kOld : change.before);
  if (change.installedCut != 0) fs::resize_file(inData(kDataName), change.installedCut);
  const std::string installed = readFile(inData(kDataName));
  const std::vector<std::string> missing = missingChunks(installed, change.data);
  ASSERT_FALSE(missing.empty());
  const std::string index = cutIntoChunks(change.data).index;

  std::vector<std::string> requests;
  const LauncherRun run = update(change.data, servedChunks(change.data), requests);
  EXPECT_EQ(run.exitCode, 0) << run.console;
  EXPECT_EQ(readFile(inData(kDataName)), change.data);
  EXPECT_EQ(readFile(inData(kDataName + ".entity")), sideOf(change.data));
  EXPECT_FALSE(fs::exists(inData(kDataName + ".part")));

  // The index first, then each chunk lacking, each once, in any order; no Range, no whole file.
  std::vector<std::string> targets = getTargets(requests);
  ASSERT_GE(targets.size(), 4u) << run.console;
  EXPECT_EQ(targets[3], chunkUrl(index));
  std::multiset<std::string> asked(targets.begin() + 4, targets.end());
  std::multiset<std::string> expected;
  std::uint64_t bytes = index.size();
  for (const std::string& chunk : missing) {
    expected.insert(chunkUrl(chunk));
    bytes += chunk.size();
  }
  EXPECT_EQ(asked, expected);
  for (const std::string& request : requests) {
    EXPECT_EQ(request.find("Range:"), std::string::npos) << request;
  }
  EXPECT_NE(run.console.find("[NETWORK] " + formatBytes(bytes) + " of " +
                             formatBytes(change.data.size()) + " to download\n"),
            std::string::npos)
      << run.console;
  std::printf("%s: %zu requests for the file (HEAD, index, %zu of %zu chunks), %llu of %zu bytes\n",
              change.what, missing.size() + 2, missing.size(),
              cutIntoChunks(change.data).chunks.size(), static_cast<unsigned long long>(bytes),
              change.data.size());
}

INSTANTIATE_TEST_SUITE_P(
    Changes, ChunkUpdateOf,
    ::testing::Values(
        Change{"edits", edited(kOld, {5000, 300000, 600000}), 0, {}},
        Change{"insertion", kOld.substr(0, 200000) + noise(50000, 2) + kOld.substr(200000), 0, {}},
        Change{"deletion", kOld.substr(0, 400000) + kOld.substr(440000), 0, {}},
        Change{"shrank", kOld.substr(0, 300000) + noise(3000, 3), 0, {}},
        Change{"grew", kOld + noise(100000, 4), 0, {}},
        Change{"truncated installed copy", edited(kOld, {100000}), 500000, {}},
        Change{"a run of zeros, fetched once",
               edited(kOld, {300000}).insert(200000, std::string(2 << 20, '\0')),
               0,
               {}},
        // Found where it should be, without cutting the copy.
        Change{"a byte changed in place", flipped(kLarger, 2500000), 0, kLarger}),
    rowName<Change>);

TEST_F(ChunkUpdate, AFileMostlyChangedIsFetchedWholeAfterItsIndex) {
  install(kOld);
  const std::string changed = noise(kOld.size(), 5);
  std::vector<std::string> requests;
  const LauncherRun run = update(changed, servedChunks(changed), requests, &changed);
  EXPECT_EQ(run.exitCode, 0) << run.console;
  EXPECT_EQ(readFile(inData(kDataName)), changed);
  EXPECT_EQ(getTargets(requests),
            (std::vector<std::string>{server::kVersionCheckUrl, kManifestUrl, server::kDirectoryUrl,
                                      chunkUrl(cutIntoChunks(changed).index), kDataUrl}))
      << run.console;
  EXPECT_EQ(run.console.find("to download"), std::string::npos) << run.console;
}

TEST_F(ChunkUpdate, AKeptPartialGoesOnWithTheChunksPastIt) {
  install(kOld);
  const std::string changed = edited(kOld, {20000, 300000, 500000});
  // Cuts some chunk: that chunk comes whole but gives only its tail.
  const std::size_t from = 150001;
  ASSERT_TRUE(writeFile(inData(kDataName + ".part"), changed.substr(0, from)));
  ASSERT_TRUE(writeFile(inData(kDataName + ".part.entity"), "dat-2\nsha256 " + hexDigest(changed)));
  const std::vector<std::string> missing = missingChunks(kOld, changed, from);

  std::vector<std::string> requests;
  const LauncherRun run = update(changed, servedChunks(changed), requests);
  EXPECT_EQ(run.exitCode, 0) << run.console;
  EXPECT_EQ(readFile(inData(kDataName)), changed);
  const std::vector<std::string> targets = getTargets(requests);
  std::multiset<std::string> expected;
  for (const std::string& chunk : missing) expected.insert(chunkUrl(chunk));
  ASSERT_GE(targets.size(), 4u);
  EXPECT_EQ(std::multiset<std::string>(targets.begin() + 4, targets.end()), expected);
  EXPECT_EQ(missing.size(), 2u) << "the edit before the kept bytes costs nothing";
}

// Served at once over several connections, a chunk that comes slowly holds back the writing of
// the later ones that came before it, never their order.
TEST_F(ChunkUpdate, ChunksThatComeOutOfOrderAreWrittenInOrder) {
  install(kOld);
  const std::string changed = edited(kOld, {1000, 150000, 250000, 350000, 450000, 550000, 630000});
  const std::vector<std::string> missing = missingChunks(kOld, changed);
  ASSERT_GE(missing.size(), 4u);
  const Publish publish{6, changed, "dat-2", kDirectory, "#0#", true, 0, true};
  std::map<std::string, test_support::ServedFile> files{
      {trust::kManifestName, {"m", manifest(publish, publisherKey_)}},
      {kDataName, {"dat-2", changed}},
      {kExeName, {"exe-1", kExe}}};
  const std::string folder = server::kFolderUrl;
  const ChunkedFile cut = cutIntoChunks(changed);
  files[chunkUrl(cut.index).substr(folder.size())] = {"i", cut.index};
  for (const std::string& chunk : cut.chunks) {
    files[chunkUrl(chunk).substr(folder.size())] = {"c", chunk};
  }
  // The first lacking chunk trickles in while the next ones arrive whole.
  files[chunkUrl(missing[0]).substr(folder.size())] = {"c", missing[0], 4096, 20};
  test_support::FileServer server("#0#", kDirectory, files);
  ASSERT_TRUE(server.start());
  const LauncherRun run = sandbox_->run("1\n\n");
  ASSERT_TRUE(run.finished);
  EXPECT_EQ(run.exitCode, 0) << run.console;
  EXPECT_EQ(readFile(inData(kDataName)), changed);
  EXPECT_EQ(server.count("GET", kDataUrl), 0);
  EXPECT_EQ(server.count("GET", chunkUrl(cut.index)), 1);
  // A lacking chunk whose bytes the old copy holds where the new file has them is read from
  // there instead.
  EXPECT_EQ(server.count("GET", chunkUrl(missing[0])), 1);
  for (const std::string& chunk : cut.chunks) {
    const bool lacking = std::find(missing.begin(), missing.end(), chunk) != missing.end();
    EXPECT_LE(server.count("GET", chunkUrl(chunk)), lacking ? 1 : 0);
  }
}

// Ctrl-C while chunks come keeps the old copy and the checked bytes so far; the next run goes
// on from them by chunks.
TEST_F(ChunkUpdate, CtrlCKeepsTheOldCopyAndTheNextRunGoesOn) {
  if (sandbox_->underRunner()) GTEST_SKIP() << "Ctrl-C comes from the console there";
  install(kOld);
  const std::string changed = edited(kOld, {1000, 300000, 500000});
  const std::vector<std::string> missing = missingChunks(kOld, changed);
  ASSERT_GE(missing.size(), 2u);
  const Publish publish{6, changed, "dat-2", kDirectory, "#0#", true, 0, true};
  std::vector<Exchange> script = start(manifest(publish, publisherKey_));
  script.push_back(head("dat-2", changed.size()));
  {
    ScriptedServer server(script);
    for (const auto& [target, exchange] : servedChunks(changed)) server.route(target, exchange);
    // Half of the second lacking chunk, then nothing until the server goes.
    const std::string& stuck = missing[1];
    Exchange half =
        ScriptedServer::reply("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(stuck.size()) +
                              "\r\n\r\n" + stuck.substr(0, stuck.size() / 2));
    half.pieces.push_back(stuck.substr(stuck.size() / 2));
    half.held = true;
    server.route(chunkUrl(stuck), half);
    ASSERT_TRUE(server.start());
    std::unique_ptr<test_support::RunningLauncher> running = sandbox_->start("1\n\n");
    const auto asked = [&server, &stuck] {
      for (const std::string& target : getTargets(server.requests())) {
        if (target == chunkUrl(stuck)) return true;
      }
      return false;
    };
    for (int i = 0; i < 6000 && !asked(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(asked());
    running->interrupt();
    const LauncherRun run = running->wait();
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 255) << run.console;
    EXPECT_NE(run.console.find("[ERROR] the download of quest.pak was stopped by Ctrl-C; what "
                               "arrived is kept for the next run\n"),
              std::string::npos)
        << run.console;
  }
  EXPECT_EQ(readFile(inData(kDataName)), kOld);
  EXPECT_EQ(readFile(inData(kDataName + ".entity")), installedSide(inData(kDataName), kOld));
  const std::string part =
      fs::exists(inData(kDataName + ".part")) ? readFile(inData(kDataName + ".part")) : "";
  EXPECT_EQ(part, changed.substr(0, part.size()));

  std::vector<std::string> requests;
  const LauncherRun run = update(changed, servedChunks(changed), requests);
  EXPECT_EQ(run.exitCode, 0) << run.console;
  EXPECT_EQ(readFile(inData(kDataName)), changed);
  std::multiset<std::string> expected;
  for (const std::string& chunk : missingChunks(kOld, changed, part.size())) {
    expected.insert(chunkUrl(chunk));
  }
  const std::vector<std::string> targets = getTargets(requests);
  ASSERT_GE(targets.size(), 4u);
  EXPECT_EQ(std::multiset<std::string>(targets.begin() + 4, targets.end()), expected);
}

// A fault on one chunk or the index, and the whole file that the launcher falls back to.
struct Fault {
  const char* what;
  // Which answer is faulty: the index, or the n-th lacking chunk.
  bool onIndex;
  std::size_t chunk;
  std::function<Exchange(const std::string& bytes)> answer;
  std::string line;
  // The whole file's GET brings other bytes: the old copy stays.
  bool wholeIsWrong = false;
};

class ChunkFault : public ChunkUpdate, public ::testing::WithParamInterface<Fault> {};

TEST_P(ChunkFault, EndsWithTheSignedFileOrTheOldCopyNeverOtherBytes) {
  const Fault& fault = GetParam();
  install(kOld);
  // The first edit lies in the first chunk: nothing is written before it comes.
  const std::string changed = edited(kOld, {1000, 300000, 500000});
  const std::vector<std::string> missing = missingChunks(kOld, changed);
  ASSERT_GT(missing.size(), fault.chunk);
  std::map<std::string, Exchange> routes = servedChunks(changed);
  const std::string index = cutIntoChunks(changed).index;
  const std::string& faulty = fault.onIndex ? index : missing[fault.chunk];
  routes[chunkUrl(faulty)] = fault.answer(faulty);
  const std::string other(changed.size(), 'x');

  std::vector<std::string> requests;
  const LauncherRun run = update(changed, routes, requests, fault.wholeIsWrong ? &other : &changed);
  EXPECT_NE(run.console.find(fault.line), std::string::npos) << run.console;
  if (fault.wholeIsWrong) {
    EXPECT_EQ(run.exitCode, 255) << run.console;
    EXPECT_EQ(readFile(inData(kDataName)), kOld);
    EXPECT_EQ(readFile(inData(kDataName + ".entity")), installedSide(inData(kDataName), kOld));
  } else {
    EXPECT_EQ(run.exitCode, 0) << run.console;
    EXPECT_EQ(readFile(inData(kDataName)), changed);
  }
  const std::vector<std::string> targets = getTargets(requests);
  EXPECT_NE(std::find(targets.begin(), targets.end(), kDataUrl), targets.end()) << run.console;
  // What a cut chunk left in the partial was checked: the whole file goes on from there.
  if (fs::exists(inData(kDataName + ".part"))) {
    const std::string part = readFile(inData(kDataName + ".part"));
    EXPECT_EQ(part, changed.substr(0, part.size()));
  }
}

Exchange head200(const std::string& extra, const std::string& rest) {
  return ScriptedServer::reply("HTTP/1.1 200 OK\r\n" + extra + "\r\n" + rest);
}

std::string chunkLine(const std::string& why) {
  return "[NETWORK] a chunk of quest.pak could not be had (" + why + "), downloading it whole...\n";
}

INSTANTIATE_TEST_SUITE_P(
    Faults, ChunkFault,
    ::testing::Values(
        Fault{"wrong bytes", false, 0,
              [](const std::string& bytes) {
                return ScriptedServer::reply(
                    ScriptedServer::okResponse(std::string(bytes.size(), 'x')));
              },
              chunkLine("wrong bytes")},
        Fault{"missing", false, 0,
              [](const std::string&) {
                return ScriptedServer::reply("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
              },
              chunkLine("HTTP 404")},
        Fault{"chunked", false, 0,
              [](const std::string& bytes) {
                char size[32];
                std::snprintf(size, sizeof size, "%zx\r\n", bytes.size());
                return head200("Transfer-Encoding: chunked\r\n", size + bytes + "\r\n0\r\n\r\n");
              },
              chunkLine("answered chunked")},
        Fault{"compressed", false, 0,
              [](const std::string& bytes) {
                return ScriptedServer::reply(
                    ScriptedServer::okResponse(bytes, "Content-Encoding: gzip\r\n"));
              },
              chunkLine("answered compressed")},
        Fault{"cut mid-chunk", false, 1,
              [](const std::string& bytes) {
                return head200("Content-Length: " + std::to_string(bytes.size()) + "\r\n",
                               bytes.substr(0, bytes.size() / 2));
              },
              chunkLine("connection cut")},
        Fault{"index not the signed one", true, 0,
              [](const std::string& bytes) {
                std::string other = bytes;
                other[other.size() - 2] = other[other.size() - 2] == '0' ? '1' : '0';
                return ScriptedServer::reply(ScriptedServer::okResponse(other));
              },
              "[NETWORK] the chunk index of quest.pak could not be had (not the signed index), "
              "downloading it whole...\n"},
        Fault{"wrong bytes, then a wrong whole file", false, 0,
              [](const std::string& bytes) {
                return ScriptedServer::reply(
                    ScriptedServer::okResponse(std::string(bytes.size(), 'x')));
              },
              "[ERROR] quest.pak is not the file the publisher signed; what arrived was "
              "discarded and the old copy is kept\n",
              true}),
    rowName<Fault>);

}  // namespace

namespace {

using namespace signed_test;

// --verify finds a byte that changed behind the launcher's back (its time put back, so only
// reading tells) and mends it with the one chunk that holds it; the next start then takes the
// file with no request for it but its HEAD.
TEST_F(ChunkUpdate, VerifyMendsAFlippedByteWithOneChunk) {
  install(kOld);
  const std::string path = inData(kDataName);
  const auto time = fs::last_write_time(path);
  ASSERT_TRUE(writeFile(path, flipped(kOld, 300000)));
  fs::last_write_time(path, time);
  const std::vector<std::string> missing = missingChunks(flipped(kOld, 300000), kOld);
  ASSERT_EQ(missing.size(), 1u);

  const Publish publish{5, kOld, "dat-1", kDirectory, "#0#", true, 0, true};
  std::vector<Exchange> script = start(manifest(publish, publisherKey_));
  script.push_back(head("dat-1", kOld.size()));
  ScriptedServer server(script);
  for (const auto& [target, exchange] : servedChunks(kOld)) server.route(target, exchange);
  ASSERT_TRUE(server.start());
  sandbox_->passArguments({"--verify"});
  const LauncherRun run = sandbox_->run("\n");
  sandbox_->passArguments({});
  ASSERT_TRUE(run.finished);
  EXPECT_EQ(run.exitCode, 0) << run.console;
  EXPECT_EQ(readFile(path), kOld);
  const std::string index = cutIntoChunks(kOld).index;
  EXPECT_NE(run.console.find("[VERIFY] " + kDataName + ": repaired, 1 chunk, " +
                             formatBytes(index.size() + missing[0].size()) + "\n"),
            std::string::npos)
      << run.console;
  EXPECT_NE(run.console.find("[VERIFY] " + kExeName + ": ok\n"), std::string::npos) << run.console;
  const std::vector<std::string> targets = getTargets(server.requests());
  ASSERT_EQ(targets.size(), 5u) << run.console;
  EXPECT_EQ(targets[3], chunkUrl(index));
  EXPECT_EQ(targets[4], chunkUrl(missing[0]));
}

}  // namespace
