// One algorithm provider of the system's cryptography for the whole process: opening one
// costs far more than a hash of a small file.
#pragma once

#include "platform/os.h"

namespace trust {

class Provider {
 public:
  explicit Provider(LPCWSTR algorithm) {
    if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&handle, algorithm, nullptr, 0))) {
      handle = nullptr;
    }
  }
  ~Provider() {
    if (handle != nullptr) BCryptCloseAlgorithmProvider(handle, 0);
  }
  Provider(const Provider&) = delete;
  Provider& operator=(const Provider&) = delete;

  // Null when the system has no such algorithm.
  BCRYPT_ALG_HANDLE handle = nullptr;
};

}  // namespace trust
