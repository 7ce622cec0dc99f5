// The publisher's side of signed content: the key pair, the certificate of a signing key,
// and a release signed as one whole.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "publisher/command_line.h"

#include "trust/certificate.h"
#include "trust/publisher_key.h"

namespace publisher {

constexpr std::uint64_t kSecondsPerDay = 86400;
// How long a signed manifest is valid when --valid-for is not given. Long enough that a
// renewal job that fails over a long weekend or a holiday is noticed (check warns at 7 days
// left) and fixed before players are stopped; short enough that a mirror frozen on an old
// publish, or a replayed one, stops working within a month.
constexpr std::uint64_t kDefaultValidDays = 30;
// How long a certificate is valid when certify's --valid-for is not given: a yearly visit to
// the offline root key.
constexpr std::uint64_t kDefaultCertificateDays = 365;
// The longest --valid-for taken: ten years.
constexpr std::uint64_t kMaxValidDays = 3650;
// No serial further ahead of the clock than this is signed: launchers never take a lower
// serial than one they accepted, so a serial far ahead would lock out every later publish.
constexpr std::uint64_t kMaxSerialLead = kSecondsPerDay;

// The SHA-256 of a file in hex, read as it streams; empty when it cannot be read.
std::string digestOfFile(const std::string& path);

// The serial of the signed manifest in `folder`, signed by anyone or no one; 0 when it holds
// none that reads.
std::uint64_t signedSerial(const std::string& folder);

// Reads a number of days for --valid-for: 1 to kMaxValidDays, decimal, no sign.
bool parseDays(const std::string& text, std::uint64_t& days);

// The options that sign, as publish, rollback and renew read them: --key, --cert, --valid-for.
struct SigningOptions {
  enum class Read { NotOurs, Taken, Bad };

  // Takes `option` (with its value) when it is one of them; Bad with `why` for the usage line.
  Read take(CommandLine& line, const std::string& option, std::string& why);
  // Why the options cannot stand as given (--cert or --valid-for without --key), or empty.
  std::string withoutKeyProblem() const;

  std::string keyPath;
  std::string certificatePath;
  std::uint64_t days = kDefaultValidDays;
  bool daysGiven = false;
};

// What publish, rollback and renew share: the signing options and --hook (repeatable).
struct ReleaseOptions {
  // As SigningOptions::take, for --hook too.
  SigningOptions::Read take(CommandLine& line, const std::string& option, std::string& why);
  // Reads every option of a subcommand that takes no others: empty when all were read, else
  // why not, for the usage line.
  std::string readAll(CommandLine& line);

  SigningOptions signing;
  std::vector<std::string> hooks;
};

// The key that signs a publish, and the certificate that goes with it.
struct Signer {
  std::string keyPath;
  trust::PublisherKey key;  // its public key
  bool certified = false;
  trust::Certificate certificate;
  std::uint64_t validForDays = kDefaultValidDays;
};

// Reads the private key's public key and, when certificatePath is not empty, the certificate,
// which must certify that key and not have expired. False with `problem` when they cannot
// sign; `warning` says when the certificate ends before a manifest signed now would.
bool loadSigner(const std::string& keyPath, const std::string& certificatePath,
                std::uint64_t validForDays, Signer& signer, std::string& problem,
                std::string& warning);

// The serial of the signed manifest in `folder`, counted on only when the signer's key signed
// it, or (when the signer signs without a certificate, as the root) a key it certified: anyone
// who can write the folder could plant any other. 0 with `why` set when there is a manifest
// that does not count; 0 and no `why` when there is none.
std::uint64_t trustedSerial(const std::string& folder, const Signer& signer, std::string& why);

// Writes folder/signed.manifest (replacing one there), signed by `signer`: every file under
// folder by name, size and SHA-256, directory.php's bytes, a time until which it is valid
// (now plus the signer's days), and a serial above `above` and no lower than the clock's
// seconds, so serials climb even where no earlier manifest is left to count from; refused
// when that serial would lie more than kMaxSerialLead past the clock, or the manifest would
// be larger than a launcher reads. Its file time is later than that of the manifest in
// `served` (the folder served now), so its tag and the hooks see it change even within one
// second. False with `problem` when nothing was written.
bool signRelease(const std::string& folder, const std::string& served, const Signer& signer,
                 std::uint64_t above, std::uint64_t& serial, std::uint64_t& expires,
                 std::string& problem);

// keygen: a new key pair; the private key into a new file, the public key on standard output.
int runKeygen(const std::vector<std::string>& words);

// certify: the root key certifies a signing key into a new certificate file.
int runCertify(const std::vector<std::string>& words);

}  // namespace publisher
