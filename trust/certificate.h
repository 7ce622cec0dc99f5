// The root's check of a signing key's certificate; its form is protocol/certificate.h's.
#pragma once

#include "protocol/certificate.h"
#include "trust/publisher_key.h"

namespace trust {

using protocol::Certificate;
using protocol::certificateBody;
using protocol::certificateFile;
using protocol::parseCertificateFile;

// True only when the root signed exactly this certificate's body.
bool verifyCertificate(const Certificate& certificate, const PublisherKey& root);

}  // namespace trust
