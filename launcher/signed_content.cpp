#include "launcher/signed_content.h"

#include <cstdio>

#include "cache/accepted_record.h"
#include "core/console.h"
#include "core/console_causes.h"
#include "core/utc_text.h"
#include "launcher/server.h"
#include "launcher/server_answer.h"
#include "net/http11_request.h"
#include "protocol/kept_names.h"
#include "trust/accepted_serial.h"

namespace {

void refuse(const Problem& problem) {
  consoleProblem(problem);
  consolePrint("[ERROR] failed to verify the publisher's signature!\n");
}

void refuse(Cause cause, const char* path) {
  Problem problem;
  problem.cause = cause;
  problem.path = path;
  refuse(problem);
}

bool sameBytes(const char* bytes, std::size_t size, std::uint64_t signedSize,
               const trust::Digest& signedDigest) {
  trust::Digest digest;
  return size == signedSize && trust::sha256(bytes, size, digest) && digest == signedDigest;
}

}  // namespace

bool SignedContent::fetch(const char* keyText, std::int64_t now) {
  trust::PublisherKey key;
  if (!key.parse(keyText)) {
    consoleProblem(Cause::KeyNotAKey);
    return false;
  }
  String url;
  url.format("%s%s", server::kFolderUrl, trust::kManifestName);
  net::Http11Request request;
  if (!fetchAnswer(request, url.chars(), "signed manifest", trust::kManifestSizeLimit)) {
    return false;
  }

  std::size_t size = 0;
  const char* bytes = answerBody(request, size);
  trust::Manifest read;
  switch (trust::readSignedManifest(bytes, size, key, read)) {
    case trust::ManifestCheck::Valid:
      break;
    case trust::ManifestCheck::Malformed:
    case trust::ManifestCheck::NotSigned:
    case trust::ManifestCheck::CertificateNotSigned:
      refuse(Cause::NotSigned, request.path());
      return false;
  }
  // A signing key that was certified before the one this folder last saw may be a stolen,
  // retired one; a validly signed older publish would bring back files the publisher has
  // since replaced.
  Problem older = read.certified ? holdToCertifiedRecords(read.certificate.issued, read.serial)
                                 : holdToAcceptedRecord(trust::kSerialRecordName, read.serial,
                                                        Cause::OlderPublish);
  if (older) {
    // The manifest is named when it is the older one, the record when the record failed.
    if (older.cause == Cause::OlderCertificate || older.cause == Cause::OlderPublish) {
      older.path = request.path();
    }
    refuse(older);
    return false;
  }
  manifest_ = read;
  validUntil_ = read.expires;
  if (read.certified && read.certificate.expires < validUntil_) {
    validUntil_ = read.certificate.expires;
  }
  // A mirror that keeps serving one signed publish cannot keep players on it for ever.
  expired_ = now < 0 || static_cast<std::uint64_t>(now) >= validUntil_;
  if (expired_) {
    consolePrint(
        "[NETWORK] the publisher's signature was valid until %s: nothing is installed or "
        "updated, installed games still start\n",
        validUntilText().c_str());
  }
  return true;
}

std::string SignedContent::validUntilText() const { return utcText(validUntil_); }

bool SignedContent::coversDirectory(const char* bytes, std::size_t size) const {
  if (sameBytes(bytes, size, manifest_.directorySize, manifest_.directoryDigest)) return true;
  refuse(Cause::DirectoryNotSigned, "");
  return false;
}

bool SignedContent::coversVersionAnswer(const std::string& body) const {
  const trust::SignedFile* answer = manifest_.find(protocol::kVersionAnswerName);
  if (answer != nullptr && sameBytes(body.data(), body.size(), answer->size, answer->digest)) {
    return true;
  }
  refuse(Cause::VersionNotSigned, "");
  return false;
}
