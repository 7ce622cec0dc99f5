// The signed manifest as a server sends it: its reader must never crash or read out of
// bounds, and whatever it accepts must be the one text the publisher writes for what it read
// (so two different texts never read as the same manifest).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "trust/manifest.h"

namespace {

void fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

const trust::PublisherKey& someKey() {
  static trust::PublisherKey key = [] {
    trust::PublisherKey made;
    made.parse(
        "ecdsa-p256:60fed4ba255a9d31c961eb74c6356d68c049b8923b61fa6ce669622e60f29fb6"
        "7903fe1008b8bc99a41ae9e95628bc64f2f1b20c2d7e9f5177a3c294d4462299");
    return made;
  }();
  return key;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Exactly the bytes that came, with no terminator behind them.
  const std::vector<char> bytes(data, data + size);

  trust::Manifest manifest;
  if (trust::parseManifestBody(bytes.data(), bytes.size(), manifest)) {
    if (trust::manifestBody(manifest) != std::string(bytes.begin(), bytes.end())) {
      fail("an accepted body is not the text written for what was read");
    }
    if (manifest.serial == 0) fail("serial zero accepted");
    for (const trust::SignedFile& file : manifest.files) {
      if (manifest.find(file.name.chars()) != &file) fail("a file read is not found");
    }
  }

  trust::Manifest signedOne;
  signedOne.serial = 12345;
  const trust::ManifestCheck result =
      trust::readSignedManifest(bytes.data(), bytes.size(), someKey(), signedOne);
  if (result != trust::ManifestCheck::Valid && signedOne.serial != 12345) {
    fail("a refused manifest changed what the caller held");
  }
  return 0;
}
