#include "publisher/signing.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "platform/posix/signing_key.h"
#include "publisher/answer_reader.h"
#include "publisher/command_line.h"
#include "publisher/file_tree.h"
#include "publisher/output.h"
#include "publisher/system/system.h"
#include "trust/manifest.h"

namespace publisher {

namespace {

constexpr const char* kKeygenUsage = "zelmora-publisher keygen PRIVATE_KEY_FILE";

constexpr const char* kKeygenHelp =
    "Makes the publisher's key pair (ECDSA P-256). The private key goes into PRIVATE_KEY_FILE,\n"
    "a new file only its owner may read; an existing file is never replaced. The public key is\n"
    "printed on standard output as one line: build the launcher with\n"
    "  cmake -DLAUNCHER_PUBLISHER_KEY=<that line> ...\n"
    "and sign every publish with `publish --key PRIVATE_KEY_FILE`. Keep the private key off\n"
    "the web servers: whoever holds it can make every launcher built with the key install\n"
    "anything.\n"
    "\n"
    "Options:\n"
    "  --help  this text\n";

std::string keyProblem(posix_signing::KeyFile result, const std::string& path) {
  switch (result) {
    case posix_signing::KeyFile::Done:
      return std::string();
    case posix_signing::KeyFile::Exists:
      return "'" + path + "' exists already; a key file is never replaced";
    case posix_signing::KeyFile::Missing:
      return "no private key file '" + path + "'";
    case posix_signing::KeyFile::TooOpen:
      return "the private key file '" + path +
             "' may be read by others than its owner; chmod 600 it (and make a new key if "
             "others may have read it)";
    case posix_signing::KeyFile::NotAKey:
      return "'" + path + "' holds no ECDSA P-256 private key";
    case posix_signing::KeyFile::Failed:
      break;
  }
  return "'" + path + "': " + std::strerror(errno);
}

}  // namespace

std::string digestOfFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::string();
  trust::Sha256 hash;
  char buffer[1 << 16];
  while (file) {
    file.read(buffer, sizeof buffer);
    hash.update(buffer, static_cast<std::size_t>(file.gcount()));
  }
  return file.bad() ? std::string() : finishHex(hash);
}

std::uint64_t signedSerial(const std::string& folder) {
  std::string bytes;
  std::string ignored;
  if (!sys::readWholeFile(folder + "/" + trust::kManifestName, bytes, ignored)) return 0;
  std::size_t bodySize = 0;
  unsigned char signature[trust::PublisherKey::kSignatureSize];
  trust::Manifest manifest;
  if (!trust::splitSignedManifest(bytes.data(), bytes.size(), bodySize, signature) ||
      !trust::parseManifestBody(bytes.data(), bodySize, manifest)) {
    return 0;
  }
  return manifest.serial;
}

bool signRelease(const std::string& folder, const std::string& served, const std::string& keyPath,
                 std::uint64_t above, std::uint64_t& serial, std::string& problem) {
  FileTree files;
  if (!readFileTree(folder, files)) {
    problem = "cannot read the release " + folder;
    return false;
  }
  trust::Manifest manifest;
  const std::int64_t clock = sys::now();
  manifest.serial = above + 1;
  manifest.expires = static_cast<std::uint64_t>(clock) + 30 * 86400;
  if (clock > 0 && static_cast<std::uint64_t>(clock) > manifest.serial) {
    manifest.serial = static_cast<std::uint64_t>(clock);
  }
  bool haveDirectory = false;
  // The tree is ordered by std::string, byte by byte: the order the manifest requires.
  for (const auto& [name, info] : files) {
    if (name == trust::kManifestName) continue;
    const std::string digest = digestOfFile(folder + "/" + name);
    trust::Digest read;
    if (!read.fromHex(digest.data(), digest.size())) {
      problem = "cannot read '" + name + "' to sign it";
      return false;
    }
    if (name == "directory.php") {
      manifest.directorySize = info.size;
      manifest.directoryDigest = read;
      haveDirectory = true;
      continue;
    }
    if (name.size() > trust::kNameLengthLimit) {
      problem = "the name '" + name + "' is longer than the launcher's " +
                std::to_string(trust::kNameLengthLimit) + " characters";
      return false;
    }
    trust::SignedFile file;
    file.name = name.c_str();
    file.size = info.size;
    file.digest = read;
    manifest.files.push_back(file);
  }
  if (!haveDirectory) {
    problem = "the release " + folder + " has no directory.php to sign";
    return false;
  }

  const std::string body = trust::manifestBody(manifest);
  trust::Digest digest;
  unsigned char signature[posix_signing::kSignatureSize];
  unsigned char publicKey[posix_signing::kPublicKeySize];
  if (!trust::sha256(body.data(), body.size(), digest)) {
    problem = "the system's SHA-256 failed";
    return false;
  }
  const posix_signing::KeyFile signedWith =
      posix_signing::signDigest(keyPath.c_str(), digest.bytes, signature, publicKey);
  if (signedWith != posix_signing::KeyFile::Done) {
    problem = keyProblem(signedWith, keyPath);
    return false;
  }
  // A signature that does not verify must never be served.
  trust::PublisherKey key;
  std::memcpy(key.point, publicKey, sizeof publicKey);
  if (!key.verify(digest, signature)) {
    problem = "the signature made with '" + keyPath + "' does not verify";
    return false;
  }

  // Written beside and renamed over, so a rollback's re-signed release is never half written.
  const std::string path = folder + "/" + trust::kManifestName;
  const std::string fresh = folder + "/." + trust::kManifestName + ".new";
  std::string ignored;
  sys::removeFile(fresh, ignored);
  sys::FileInfo before;
  std::int64_t time = clock - 2;
  if (sys::inspect(served + "/" + trust::kManifestName, before, true, ignored) &&
      before.type == sys::FileInfo::File && before.seconds >= time) {
    time = before.seconds + 1;
  }
  if (!sys::writeNewFile(fresh, trust::signedManifest(body, signature), problem) ||
      !sys::setMode(fresh, 0644, problem) || !sys::setModificationTime(fresh, time, problem) ||
      !sys::renamePath(fresh, path, problem)) {
    sys::removeFile(fresh, ignored);
    return false;
  }
  serial = manifest.serial;
  return true;
}

int runKeygen(const std::vector<std::string>& words) {
  CommandLine line(words, kKeygenUsage, kKeygenHelp);
  if (line.helpAsked()) return kDone;
  std::string option;
  if (line.nextOption(option)) return line.badUsage("unknown option '" + option + "'");
  const std::vector<std::string> operands = line.operands();
  if (operands.size() != 1 || operands[0].empty()) return line.badUsage();
  unsigned char point[posix_signing::kPublicKeySize];
  const posix_signing::KeyFile made = posix_signing::generateKeyFile(operands[0].c_str(), point);
  if (made != posix_signing::KeyFile::Done) {
    std::fprintf(messages(), "keygen: %s\n", keyProblem(made, operands[0]).c_str());
    return kRefused;
  }
  trust::PublisherKey key;
  std::memcpy(key.point, point, sizeof point);
  char text[trust::PublisherKey::kTextSize];
  key.toText(text);
  std::fprintf(reports(), "%s\n", text);
  return kDone;
}

}  // namespace publisher
