#include "launcher/signed_content.h"

#include "core/console.h"
#include "core/console_causes.h"
#include "launcher/server.h"
#include "launcher/server_answer.h"
#include "net/http11_request.h"
#include "trust/accepted_serial.h"

namespace {

void refuse(Cause cause, const char* path) {
  Problem problem;
  problem.cause = cause;
  problem.path = path;
  consoleProblem(problem);
  consolePrint("[ERROR] failed to verify the publisher's signature!\n");
}

// The body of the whole answer that the request holds.
const char* bodyOf(const net::Http11Request& request, std::size_t& size) {
  size = static_cast<std::size_t>(request.bodyReceived());
  return request.response.data + (request.response.length - size);
}

}  // namespace

bool SignedContent::fetch(const char* keyText) {
  trust::PublisherKey key;
  if (!key.parse(keyText)) {
    consolePrint("[ERROR] the publisher key built into this launcher is not a key!\n");
    return false;
  }
  String url;
  url.format("%s%s", server::kFolderUrl, trust::kManifestName);
  net::Http11Request request;
  if (!fetchAnswer(request, url.chars(), "signed manifest")) return false;

  std::size_t size = 0;
  const char* bytes = bodyOf(request, size);
  trust::Manifest read;
  if (trust::readSignedManifest(bytes, size, key, read) != trust::ManifestCheck::Valid) {
    refuse(Cause::NotSigned, request.path());
    return false;
  }
  // A validly signed older publish would bring back files the publisher has since replaced.
  const std::uint64_t accepted = trust::readAcceptedSerial();
  if (read.serial < accepted) {
    refuse(Cause::OlderPublish, request.path());
    return false;
  }
  // Not recorded (a read-only folder, another launcher storing at once): the next start
  // records it, and until then this launcher still holds to what it read.
  if (read.serial > accepted) trust::storeAcceptedSerial(read.serial);
  manifest_ = read;
  return true;
}

bool SignedContent::coversDirectory(const char* bytes, std::size_t size) const {
  trust::Digest digest;
  if (size == manifest_.directorySize && trust::sha256(bytes, size, digest) &&
      digest == manifest_.directoryDigest) {
    return true;
  }
  refuse(Cause::DirectoryNotSigned, "");
  return false;
}
