// The signed manifest's check: the certificate line under the root, then the signature under
// the key it names. The manifest's form is protocol/manifest.h's.
#pragma once

#include <cstddef>

#include "protocol/manifest.h"
#include "trust/certificate.h"
#include "trust/publisher_key.h"
#include "trust/sha256.h"

namespace trust {

// The manifest's name in the server's folder. No game file may take it, nor the name of the
// launcher's record of the serial it accepted.
using protocol::kManifestName;
using protocol::kManifestSizeLimit;
using protocol::kNameLengthLimit;
using protocol::Manifest;
using protocol::manifestBody;
using protocol::parseManifestBody;
using protocol::SignedFile;
using protocol::signedManifest;
using protocol::splitSignedManifest;

enum class ManifestCheck {
  Valid,
  Malformed,  // not a manifest: cut, too long, a line out of form, or no signature line
  NotSigned,  // well formed, but not signed by the key it names (the certified one or the root)
  CertificateNotSigned,  // its certificate line is in form but not signed by the root
};

// Checks the certificate line (when there is one) under root, then the signature under the
// certified key (or root itself), then reads the body into manifest; manifest is changed only
// when Valid. Judges no time: the caller has the clock.
ManifestCheck readSignedManifest(const char* bytes, std::size_t size, const PublisherKey& root,
                                 Manifest& manifest);

}  // namespace trust
