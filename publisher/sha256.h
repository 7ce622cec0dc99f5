// SHA-256 of bytes as they stream past (OpenSSL's libcrypto).
#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace publisher {

class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void add(const char* data, std::size_t size);
  // The digest in lower-case hex; the object then starts over.
  std::string finish();

  // The digest of a whole file; empty when it cannot be read.
  static std::string ofFile(const std::string& path);

 private:
  struct Context;
  std::unique_ptr<Context> context_;
};

}  // namespace publisher
