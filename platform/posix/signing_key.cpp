#include "platform/posix/signing_key.h"

#include <fcntl.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/posix/ecdsa_signature.h"

namespace posix_signing {

namespace {

// A key file is a few hundred bytes; anything much larger is not one.
constexpr std::size_t kKeyFileLimit = 16384;

struct KeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
struct ContextFree {
  void operator()(EVP_PKEY_CTX* context) const { EVP_PKEY_CTX_free(context); }
};
using Context = std::unique_ptr<EVP_PKEY_CTX, ContextFree>;
struct BioFree {
  void operator()(BIO* bio) const { BIO_free(bio); }
};
using Bio = std::unique_ptr<BIO, BioFree>;

bool isP256(EVP_PKEY* key) {
  char group[32] = {};
  std::size_t length = 0;
  return EVP_PKEY_is_a(key, "EC") == 1 &&
         EVP_PKEY_get_utf8_string_param(key, OSSL_PKEY_PARAM_GROUP_NAME, group, sizeof group,
                                        &length) == 1 &&
         std::string(group, length) == "prime256v1";
}

bool publicKeyOf(EVP_PKEY* key, unsigned char* publicKey) {
  BIGNUM* x = nullptr;
  BIGNUM* y = nullptr;
  const bool ok = EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_EC_PUB_X, &x) == 1 &&
                  EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_EC_PUB_Y, &y) == 1 &&
                  BN_bn2binpad(x, publicKey, 32) == 32 && BN_bn2binpad(y, publicKey + 32, 32) == 32;
  BN_free(x);
  BN_free(y);
  return ok;
}

bool writeAll(int descriptor, const char* bytes, std::size_t count) {
  while (count > 0) {
    const ssize_t written = write(descriptor, bytes, count);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes += written;
    count -= static_cast<std::size_t>(written);
  }
  return true;
}

}  // namespace

KeyFile generateKeyFile(const char* path, unsigned char* publicKey) {
  Key key(EVP_EC_gen("P-256"));
  if (!key || !publicKeyOf(key.get(), publicKey)) return KeyFile::Failed;
  Bio pem(BIO_new(BIO_s_secmem()));
  if (!pem ||
      PEM_write_bio_PrivateKey(pem.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1) {
    return KeyFile::Failed;
  }
  char* text = nullptr;
  const long length = BIO_get_mem_data(pem.get(), &text);
  if (length <= 0) return KeyFile::Failed;

  const int descriptor = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (descriptor < 0) return errno == EEXIST ? KeyFile::Exists : KeyFile::Failed;
  // The mode given to open passes through the umask, which may only take bits away; set it
  // outright anyway, so the file is the owner's whatever the umask.
  const bool written = fchmod(descriptor, 0600) == 0 &&
                       writeAll(descriptor, text, static_cast<std::size_t>(length)) &&
                       fsync(descriptor) == 0;
  const int savedErrno = errno;
  if (close(descriptor) != 0 || !written) {
    unlink(path);
    errno = savedErrno;
    return KeyFile::Failed;
  }
  return KeyFile::Done;
}

KeyFile signDigest(const char* path, const unsigned char* digest, unsigned char* signature,
                   unsigned char* publicKey) {
  const int descriptor = open(path, O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) return errno == ENOENT ? KeyFile::Missing : KeyFile::Failed;
  struct stat status {};
  if (fstat(descriptor, &status) != 0) {
    close(descriptor);
    return KeyFile::Failed;
  }
  if ((status.st_mode & 077) != 0) {
    close(descriptor);
    return KeyFile::TooOpen;
  }
  std::vector<char> text(kKeyFileLimit);
  std::size_t length = 0;
  while (length < text.size()) {
    const ssize_t got = read(descriptor, text.data() + length, text.size() - length);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      OPENSSL_cleanse(text.data(), length);
      close(descriptor);
      return KeyFile::Failed;
    }
    if (got == 0) break;
    length += static_cast<std::size_t>(got);
  }
  close(descriptor);
  if (length == text.size()) {
    OPENSSL_cleanse(text.data(), length);
    return KeyFile::NotAKey;
  }

  Bio pem(BIO_new_mem_buf(text.data(), static_cast<int>(length)));
  Key key(pem ? PEM_read_bio_PrivateKey(pem.get(), nullptr, nullptr, nullptr) : nullptr);
  OPENSSL_cleanse(text.data(), length);
  if (!pem) return KeyFile::Failed;
  if (!key || !isP256(key.get()) || !publicKeyOf(key.get(), publicKey)) return KeyFile::NotAKey;

  Context context(EVP_PKEY_CTX_new(key.get(), nullptr));
  unsigned char der[80];
  std::size_t derSize = sizeof der;
  if (!context || EVP_PKEY_sign_init(context.get()) != 1 ||
      EVP_PKEY_sign(context.get(), der, &derSize, digest, kDigestSize) != 1) {
    return KeyFile::Failed;
  }
  return posix_ecdsa::derToRaw(der, derSize, signature) ? KeyFile::Done : KeyFile::Failed;
}

}  // namespace posix_signing
