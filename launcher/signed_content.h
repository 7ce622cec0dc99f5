// With a publisher key built in: the publish's signed manifest, fetched and checked once a
// start, against which the version answer, the games directory and every installed file are
// held.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "trust/manifest.h"

class SignedContent {
 public:
  // Fetches the manifest (one request) and takes it only when `keyText`'s key signed it, or
  // a signing key that `keyText`'s key certified, no earlier certificate than this data
  // folder accepted, and its serial is no lower than the highest this data folder accepted
  // (under a later certificate than one accepted before, its serials count afresh); both
  // records then hold those. `now` is the clock's seconds, against which
  // validity is judged. False, after printing why, otherwise. Runs in the data folder.
  bool fetch(const char* keyText, std::int64_t now);

  // The answer's bytes, as served, are the ones signed. Print why when not.
  bool coversDirectory(const char* bytes, std::size_t size) const;
  bool coversVersionAnswer(const std::string& body) const;

  // Past the time its signature (or its key's certificate) was valid until: what it signs
  // may still be started, but nothing is installed or updated by it.
  bool expired() const { return expired_; }
  // That time as the console shows it.
  std::string validUntilText() const;

  const trust::Manifest& manifest() const { return manifest_; }

 private:
  trust::Manifest manifest_;
  std::uint64_t validUntil_ = 0;
  bool expired_ = false;
};
