// With a publisher key built in: the publish's signed manifest, fetched and checked once a
// start, against which the games directory and every installed file are held.
#pragma once

#include <cstddef>

#include "trust/manifest.h"

class SignedContent {
 public:
  // Fetches the manifest (one request) and takes it only when `keyText`'s key signed it and
  // its serial is no lower than the highest this data folder accepted, which it then becomes.
  // False, after printing why, otherwise. Runs in the data folder.
  bool fetch(const char* keyText);

  // The games directory's bytes, as served, are the ones signed. Prints why when not.
  bool coversDirectory(const char* bytes, std::size_t size) const;

  const trust::Manifest& manifest() const { return manifest_; }

 private:
  trust::Manifest manifest_;
};
