#include "trust/manifest.h"

namespace trust {

ManifestCheck readSignedManifest(const char* bytes, std::size_t size, const PublisherKey& root,
                                 Manifest& manifest) {
  std::size_t bodySize = 0;
  unsigned char signature[PublisherKey::kSignatureSize];
  if (!splitSignedManifest(bytes, size, bodySize, signature)) return ManifestCheck::Malformed;
  // Only the head is read before the signatures: the key that signed the rest is named there.
  // A head out of form names no certified key: the root's signature is judged first, as for
  // any other line out of form.
  Manifest head;
  PublisherKey signer = root;
  if (parseManifestHead(bytes, bodySize, head) && head.certified) {
    if (!verifyCertificate(head.certificate, root)) return ManifestCheck::CertificateNotSigned;
    signer = head.certificate.key;
  }
  Digest digest;
  if (!sha256(bytes, bodySize, digest) || !signer.verify(digest, signature)) {
    return ManifestCheck::NotSigned;
  }
  return parseManifestBody(bytes, bodySize, manifest) ? ManifestCheck::Valid
                                                      : ManifestCheck::Malformed;
}

}  // namespace trust
