/*
 * Handles the signing side of the publisher. It loads a signing key and optional certificate into
 * a Signer, decides which served serial can be trusted, and writes a release's signed manifest. It
 * also holds the keygen and certify commands and the option reading shared by the release
 * commands. Every signature made is checked against the expected public key before it is used.
 * signRelease chooses the serial, lists the release's files, writes their chunks, and keeps the
 * chunks both its manifest and the served one name. It then syncs, signs the body, and renames the
 * manifest into place.
 */
#include "publisher/signing.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>

#include "core/utc_text.h"
#include "platform/posix/signing_key.h"
#include "publisher/answer_reader.h"
#include "publisher/chunk_store.h"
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

constexpr const char* kCertifyUsage =
    "zelmora-publisher certify --root ROOT_KEY_FILE [--valid-for DAYS] SIGNING_KEY_FILE "
    "CERT_FILE";

constexpr const char* kCertifyHelp =
    "Certifies a signing key with the root key, the key whose public key launchers are built\n"
    "with: writes CERT_FILE (a new file; an existing one is never replaced), which\n"
    "`publish --key SIGNING_KEY_FILE --cert CERT_FILE` (and renew, rollback) carry inside\n"
    "signed.manifest. Launchers then take what the signing key signs, until the certificate\n"
    "expires; once they have seen a certificate issued later, they refuse every earlier one,\n"
    "so certifying a new key and publishing with it retires a stolen one. Keep the root key\n"
    "offline: it is needed only here. SIGNING_KEY_FILE is a private key made by keygen (only\n"
    "its public key goes into the certificate).\n"
    "\n"
    "Options:\n"
    "  --root FILE       the root's private key (made by keygen)\n"
    "  --valid-for DAYS  how long the certificate holds (default 365: one visit a year to the\n"
    "                    offline root key; at most 3650)\n"
    "  --help            this text\n";

// For Failed the message comes from errno, so it relies on the failing call having set errno.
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
  // For Failed the message comes from errno, so it relies on the failing call having set errno.
  return "'" + path + "': " + std::strerror(errno);
}

// The public key of the private key at keyPath, proven by a signature that verifies.
bool publicKeyOf(const std::string& keyPath, protocol::KeyPoint& key, std::string& problem) {
  trust::Digest probe;
  unsigned char signature[posix_signing::kSignatureSize];
  unsigned char point[posix_signing::kPublicKeySize];
  const posix_signing::KeyFile read =
      posix_signing::signDigest(keyPath.c_str(), probe.bytes, signature, point);
  if (read != posix_signing::KeyFile::Done) {
    problem = keyProblem(read, keyPath);
    return false;
  }
  std::memcpy(key.point, point, sizeof point);
  if (!trust::PublisherKey(key).verify(probe, signature)) {
    problem = "a signature made with '" + keyPath + "' does not verify";
    return false;
  }
  return true;
}

// Signs digest with the private key at keyPath, which must be `expected`'s; the signature
// is proven before it is used.
bool signWith(const std::string& keyPath, const trust::PublisherKey& expected,
              const trust::Digest& digest, unsigned char* signature, std::string& problem) {
  unsigned char point[posix_signing::kPublicKeySize];
  const posix_signing::KeyFile signedWith =
      posix_signing::signDigest(keyPath.c_str(), digest.bytes, signature, point);
  if (signedWith != posix_signing::KeyFile::Done) {
    problem = keyProblem(signedWith, keyPath);
    return false;
  }
  // Both checks are needed: the public key returned must be the one loaded earlier, and the
  // signature must verify under it.
  if (std::memcmp(point, expected.point, sizeof point) != 0 ||
      !expected.verify(digest, signature)) {
    problem = "the signature made with '" + keyPath + "' does not verify";
    return false;
  }
  return true;
}

std::string keyText(const protocol::KeyPoint& key) {
  char text[trust::PublisherKey::kTextSize];
  key.toText(text);
  return text;
}

// A clock at or before the epoch reads as 0, so the unsigned arithmetic on it cannot wrap.
std::uint64_t clockSeconds() {
  const std::int64_t clock = sys::now();
  return clock > 0 ? static_cast<std::uint64_t>(clock) : 0;
}

}  // namespace

// Works like Sha256::ofFile, but with trust::Sha256. It returns "" when the file cannot be opened
// or a read fails.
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

namespace {

// The manifest file in folder, when there is one no larger than a launcher reads.
bool readManifestFile(const std::string& folder, std::string& bytes) {
  const std::string path = folder + "/" + trust::kManifestName;
  sys::FileInfo info;
  std::string ignored;
  if (!sys::inspect(path, info, true, ignored) || info.type != sys::FileInfo::File ||
      info.size > trust::kManifestSizeLimit) {
    return false;
  }
  return sys::readWholeFile(path, bytes, ignored);
}

}  // namespace

// Only the form is checked, not the signature, so this is the serial of any well-formed manifest,
// and 0 when there is none.
std::uint64_t signedSerial(const std::string& folder) {
  std::string bytes;
  if (!readManifestFile(folder, bytes)) return 0;
  std::size_t bodySize = 0;
  unsigned char signature[trust::PublisherKey::kSignatureSize];
  trust::Manifest manifest;
  if (!trust::splitSignedManifest(bytes.data(), bytes.size(), bodySize, signature) ||
      !trust::parseManifestBody(bytes.data(), bodySize, manifest)) {
    return 0;
  }
  return manifest.serial;
}

// Accepts 1 to 5 digits with no leading zero ("030" and "0" fail), at most kMaxValidDays. The
// length bound keeps stoull far below overflow.
bool parseDays(const std::string& text, std::uint64_t& days) {
  if (text.empty() || text.size() > 5 || text[0] == '0' ||
      text.find_first_not_of("0123456789") != std::string::npos) {
    return false;
  }
  const std::uint64_t read = std::stoull(text);
  if (read > kMaxValidDays) return false;
  days = read;
  return true;
}

// Returns Taken for a good --key, --cert or --valid-for, Bad with `why` for a missing or bad
// value, and NotOurs for any other option.
SigningOptions::Read SigningOptions::take(CommandLine& line, const std::string& option,
                                          std::string& why) {
  std::string value;
  if (option == "--key") {
    if (line.value(keyPath) && !keyPath.empty()) return Read::Taken;
    why = "--key needs a file";
  } else if (option == "--cert") {
    if (line.value(certificatePath) && !certificatePath.empty()) return Read::Taken;
    why = "--cert needs a file";
  } else if (option == "--valid-for") {
    // Set even when the value is bad, since it records only that the option was given.
    daysGiven = true;
    if (line.value(value) && parseDays(value, days)) return Read::Taken;
    why = "--valid-for needs a number of days from 1 to " + std::to_string(kMaxValidDays);
  } else {
    return Read::NotOurs;
  }
  return Read::Bad;
}

SigningOptions::Read ReleaseOptions::take(CommandLine& line, const std::string& option,
                                          std::string& why) {
  // --hook is handled here, repeatable, and every other option goes to the signing options.
  if (option != "--hook") return signing.take(line, option, why);
  std::string hook;
  if (!line.value(hook) || hook.empty()) {
    why = "--hook needs a command";
    return SigningOptions::Read::Bad;
  }
  hooks.push_back(hook);
  return SigningOptions::Read::Taken;
}

// Stops at the first bad or unknown option and returns its message. It returns "" when every
// option was taken.
std::string ReleaseOptions::readAll(CommandLine& line) {
  std::string option;
  while (line.nextOption(option)) {
    std::string why;
    const SigningOptions::Read read = take(line, option, why);
    if (read == SigningOptions::Read::Bad) return why;
    if (read == SigningOptions::Read::NotOurs) return "unknown option '" + option + "'";
  }
  return std::string();
}

std::string SigningOptions::withoutKeyProblem() const {
  return keyPath.empty() && (!certificatePath.empty() || daysGiven)
             ? "--cert and --valid-for go with --key"
             : std::string();
}

// Everything is built in a local Signer and copied out only at the end, so `signer` is left as it
// was on any failure.
bool loadSigner(const std::string& keyPath, const std::string& certificatePath,
                std::uint64_t validForDays, Signer& signer, std::string& problem,
                std::string& warning) {
  Signer read;
  read.keyPath = keyPath;
  read.validForDays = validForDays;
  if (!publicKeyOf(keyPath, read.key, problem)) return false;
  if (!certificatePath.empty()) {
    std::string bytes;
    std::string error;
    sys::FileInfo info;
    // The certificate must be a plain file of at most 4096 bytes that parses, certifies the key
    // loaded, and has not expired.
    if (!sys::inspect(certificatePath, info, true, error) || info.type != sys::FileInfo::File) {
      problem = "no certificate file '" + certificatePath + "'";
      return false;
    }
    if (info.size > 4096 || !sys::readWholeFile(certificatePath, bytes, error) ||
        !trust::parseCertificateFile(bytes.data(), bytes.size(), read.certificate)) {
      problem = "'" + certificatePath + "' is not a certificate as certify writes it";
      return false;
    }
    if (std::memcmp(read.certificate.key.point, read.key.point, trust::PublisherKey::kPointSize) !=
        0) {
      problem = "the certificate '" + certificatePath + "' certifies " +
                keyText(read.certificate.key) + ", not the key in '" + keyPath + "' (" +
                keyText(read.key) + ")";
      return false;
    }
    const std::uint64_t now = clockSeconds();
    if (read.certificate.expires <= now) {
      problem = "the certificate '" + certificatePath + "' expired at " +
                utcText(read.certificate.expires) +
                "; launchers refuse what it certifies: certify the key again with the root key";
      return false;
    }
    // Only a warning: with --valid-for 30 and a certificate ending in 10 days, the publish is
    // signed, but launchers refuse it after 10 days.
    if (read.certificate.expires < now + validForDays * kSecondsPerDay) {
      warning = "the certificate '" + certificatePath + "' expires at " +
                utcText(read.certificate.expires) +
                ", before this manifest would; launchers refuse the publish from then on";
    }
    read.certified = true;
  }
  signer = read;
  return true;
}

// Returns the folder's manifest serial only when the signer's key stands behind it. With no
// manifest it returns 0 and leaves `why` empty; when the manifest cannot be read or checked it
// returns 0 and `why` says so.
std::uint64_t trustedSerial(const std::string& folder, const Signer& signer, std::string& why) {
  why.clear();
  const std::string path = folder + "/" + trust::kManifestName;
  sys::FileInfo info;
  std::string ignored;
  if (!sys::inspect(path, info, false, ignored) || info.type == sys::FileInfo::Missing) return 0;
  std::string bytes;
  std::size_t bodySize = 0;
  unsigned char signature[trust::PublisherKey::kSignatureSize];
  trust::Manifest manifest;
  trust::Digest digest;
  // An uncertified manifest must verify under the signer's key. A certified one must carry the
  // signer's own key, or, when the signer holds no certificate, a key the signer certified as a
  // root. Its signature must also verify under the certified key.
  const auto signedBySigner = [&] {
    if (!manifest.certified) return signer.key.verify(digest, signature);
    // Signed by the signer's key under a certificate, or by a key the signer (as the root)
    // certified.
    const bool sameKey = std::memcmp(manifest.certificate.key.point, signer.key.point,
                                     trust::PublisherKey::kPointSize) == 0;
    return (sameKey ||
            (!signer.certified && trust::verifyCertificate(manifest.certificate, signer.key))) &&
           trust::PublisherKey(manifest.certificate.key).verify(digest, signature);
  };
  if (!readManifestFile(folder, bytes) ||
      !trust::splitSignedManifest(bytes.data(), bytes.size(), bodySize, signature) ||
      !trust::parseManifestBody(bytes.data(), bodySize, manifest) ||
      !trust::sha256(bytes.data(), bodySize, digest) || !signedBySigner()) {
    why = "the " + std::string(trust::kManifestName) + " in " + folder +
          " is not signed by the key in '" + signer.keyPath +
          "', so its serial is not counted on; the new serial comes from the clock";
    return 0;
  }
  return manifest.serial;
}

bool signRelease(const std::string& folder, const std::string& served, const Signer& signer,
                 std::uint64_t above, std::uint64_t& serial, std::uint64_t& expires,
                 std::string& problem) {
  FileTree files;
  if (!readFileTree(folder, files)) {
    problem = "cannot read the release " + folder;
    return false;
  }
  trust::Manifest manifest;
  const std::int64_t clock = sys::now();
  const std::uint64_t now = clockSeconds();
  // The serial is one above `above` (saturating), raised to the clock. For example, above
  // 1700000000 at clock 1700000100 gives 1700000100; above 1700000100 at clock 1700000000 gives
  // 1700000101.
  manifest.serial = above < UINT64_MAX ? above + 1 : UINT64_MAX;
  if (now > manifest.serial) manifest.serial = now;
  // Refused when `above` is already the largest value, or when the serial would run more than
  // kMaxSerialLead ahead of the clock.
  if (above == UINT64_MAX || manifest.serial > now + kMaxSerialLead) {
    problem = "the serial to sign would be " + std::to_string(manifest.serial) +
              ", more than a day past the clock (" + std::to_string(now) + " seconds, " +
              utcText(now) +
              "); launchers that took it would refuse every publish until then. Is the clock "
              "right?";
    return false;
  }
  manifest.expires = now + signer.validForDays * kSecondsPerDay;
  manifest.certified = signer.certified;
  manifest.certificate = signer.certificate;
  bool haveDirectory = false;
  // The tree is ordered by std::string, byte by byte: the order the manifest requires.
  const std::string chunkFolder = std::string(protocol::kChunkFolder) + "/";
  std::size_t written = 0;
  for (const auto& [name, info] : files) {
    if (name == trust::kManifestName) continue;
    // Chunk files already in the chunk folder are skipped, since chunks are handled below. Any
    // other name there cannot be signed.
    if (name.compare(0, chunkFolder.size(), chunkFolder) == 0) {
      if (isChunkName(name)) continue;
      problem = "'" + name + "' lies in the " + protocol::kChunkFolder +
                " folder, where the release's chunks are served; it cannot be signed";
      return false;
    }
    // directory.php is not listed with the files; its digest and size go in fields of their own.
    // An unreadable file gives "" and fromHex fails.
    if (name == "directory.php") {
      const std::string digest = digestOfFile(folder + "/" + name);
      if (!manifest.directoryDigest.fromHex(digest.data(), digest.size())) {
        problem = "cannot read '" + name + "' to sign it";
        return false;
      }
      manifest.directorySize = info.size;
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
    // `written` adds up across files and decides below whether a file-system sync is needed.
    if (!writeChunks(folder, served, file, written, problem)) return false;
    manifest.files.push_back(file);
  }
  if (!haveDirectory) {
    problem = "the release " + folder + " has no directory.php to sign";
    return false;
  }
  // A player who read the served manifest a moment before the switch still finds every chunk
  // it names; chunks that neither names go (a kept release signed again held its own
  // predecessor's).
  std::set<std::string> keep;
  namedChunks(folder, manifest, keep);
  std::set<std::string> servedChunks;
  namedChunks(served, servedChunks);
  keep.insert(servedChunks.begin(), servedChunks.end());
  // New chunks, written unsynced, go on the disk at once before a manifest names them: one
  // sync, not one a chunk (a 1 GiB file has some 26,000).
  if (!carryChunks(served, folder, servedChunks, problem) || !dropChunks(folder, keep, problem) ||
      (written > 0 && !sys::syncFileSystem(folder, problem))) {
    return false;
  }

  const std::string body = trust::manifestBody(manifest);
  // The signed file's size is checked before any signing, so an oversized manifest is refused
  // before the key is used.
  const std::size_t size = body.size() + 11 + 2 * trust::PublisherKey::kSignatureSize;
  if (size > trust::kManifestSizeLimit) {
    problem = "the manifest would be " + std::to_string(size) + " bytes, over the " +
              std::to_string(trust::kManifestSizeLimit) + " a launcher reads";
    return false;
  }
  trust::Digest digest;
  unsigned char signature[posix_signing::kSignatureSize];
  if (!trust::sha256(body.data(), body.size(), digest)) {
    problem = "the system's SHA-256 failed";
    return false;
  }
  // A signature that does not verify must never be served.
  if (!signWith(signer.keyPath, signer.key, digest, signature, problem)) return false;

  // Written beside and renamed over, so a rollback's re-signed release is never half written.
  const std::string path = folder + "/" + trust::kManifestName;
  const std::string fresh = folder + "/." + trust::kManifestName + ".new";
  std::string ignored;
  // A leftover temporary manifest is cleared first so it does not stand in the way of
  // writeNewFile.
  sys::removeFile(fresh, ignored);
  sys::FileInfo before;
  // The manifest's time is two seconds before the clock, or one second past the served manifest's
  // when that is not older. The new manifest's time then always follows the served one's.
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
  // The outputs are set only once the manifest is in place.
  serial = manifest.serial;
  expires = manifest.expires;
  return true;
}

int runKeygen(const std::vector<std::string>& words) {
  CommandLine line(words, kKeygenUsage, kKeygenHelp);
  if (line.helpAsked()) return kDone;
  std::string option;
  // keygen takes no options, only the file to write.
  if (line.nextOption(option)) return line.badUsage("unknown option '" + option + "'");
  const std::vector<std::string> operands = line.operands();
  if (operands.size() != 1 || operands[0].empty()) return line.badUsage();
  unsigned char point[posix_signing::kPublicKeySize];
  // An existing file gives Exists, which keyProblem reports as never replaced.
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

int runCertify(const std::vector<std::string>& words) {
  CommandLine line(words, kCertifyUsage, kCertifyHelp);
  if (line.helpAsked()) return kDone;
  std::string rootPath;
  std::uint64_t days = kDefaultCertificateDays;
  std::string option;
  while (line.nextOption(option)) {
    std::string value;
    if (option == "--root") {
      if (!line.value(rootPath) || rootPath.empty()) return line.badUsage("--root needs a file");
    } else if (option == "--valid-for") {
      if (!line.value(value) || !parseDays(value, days)) {
        return line.badUsage("--valid-for needs a number of days from 1 to " +
                             std::to_string(kMaxValidDays));
      }
    } else {
      return line.badUsage("unknown option '" + option + "'");
    }
  }
  const std::vector<std::string> operands = line.operands();
  if (rootPath.empty()) return line.badUsage("--root ROOT_KEY_FILE is needed");
  if (operands.size() != 2 || operands[0].empty() || operands[1].empty()) return line.badUsage();
  const std::string& signingPath = operands[0];
  const std::string& certificatePath = operands[1];
  const auto refuse = [](const std::string& why) {
    std::fprintf(messages(), "certify: %s; nothing was written\n", why.c_str());
    return kRefused;
  };

  sys::FileInfo existing;
  std::string problem;
  // An existing certificate file is refused before either key is read.
  if (!sys::inspect(certificatePath, existing, false, problem)) return refuse(problem);
  if (existing.type != sys::FileInfo::Missing) {
    return refuse("'" + certificatePath + "' exists already; a certificate file is never replaced");
  }
  trust::Certificate certificate;
  trust::PublisherKey root;
  // Both keys are proven by a signature that verifies, so the certificate names a usable signing
  // key under the right root.
  if (!publicKeyOf(signingPath, certificate.key, problem) ||
      !publicKeyOf(rootPath, root, problem)) {
    return refuse(problem);
  }
  certificate.issued = clockSeconds();
  // The certificate is valid from the clock reading for the given number of days.
  certificate.expires = certificate.issued + days * kSecondsPerDay;
  const std::string body = trust::certificateBody(certificate);
  trust::Digest digest;
  if (!trust::sha256(body.data(), body.size(), digest))
    return refuse("the system's SHA-256 failed");
  // The root signs the body's digest, and the whole certificate is then verified against the root
  // before it is written.
  if (!signWith(rootPath, root, digest, certificate.signature, problem)) return refuse(problem);
  if (!trust::verifyCertificate(certificate, root)) {
    return refuse("the certificate made with '" + rootPath + "' does not verify");
  }
  // The certificate holds only public keys and a signature, so it is made readable by all (0644).
  if (!sys::writeNewFile(certificatePath, trust::certificateFile(certificate), problem) ||
      !sys::setMode(certificatePath, 0644, problem)) {
    return refuse(problem);
  }
  std::fprintf(reports(), "certify: %s certifies %s until %s, under the root %s\n",
               certificatePath.c_str(), keyText(certificate.key).c_str(),
               utcText(certificate.expires).c_str(), keyText(root).c_str());
  return kDone;
}

}  // namespace publisher
