// The publisher's side of signed content: the key pair, and a release signed as one whole.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace publisher {

// The SHA-256 of a file in hex, read as it streams; empty when it cannot be read.
std::string digestOfFile(const std::string& path);

// The serial of the signed manifest in `folder`; 0 when it holds none that reads.
std::uint64_t signedSerial(const std::string& folder);

// Writes folder/signed.manifest (replacing one there), signed with the private key at
// keyPath: every file under folder by name, size and SHA-256, directory.php's bytes, and a
// serial above `above` and no lower than the clock's seconds, so serials climb even where no
// earlier manifest is left to count from. Its time is later than that of the manifest in
// `served` (the folder served now), so its tag and the publish hooks see it change even
// within one second. False with `problem` when nothing was written.
bool signRelease(const std::string& folder, const std::string& served, const std::string& keyPath,
                 std::uint64_t above, std::uint64_t& serial, std::string& problem);

// keygen: a new key pair; the private key into a new file, the public key on standard output.
int runKeygen(const std::vector<std::string>& words);

}  // namespace publisher
