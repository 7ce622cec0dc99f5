/*
 * Hashes the certificate's body in protocol's layout and accepts it only when that digest verifies
 * under the root; a failed hash counts as unsigned.
 */
#include "trust/certificate.h"

#include <string>

#include "trust/sha256.h"

namespace trust {

bool verifyCertificate(const Certificate& certificate, const PublisherKey& root) {
  const std::string body = certificateBody(certificate);
  Digest digest;
  return sha256(body.data(), body.size(), digest) && root.verify(digest, certificate.signature);
}

}  // namespace trust
