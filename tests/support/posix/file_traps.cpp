/*
 * Plants a FIFO, and offers scoped guards that lower the soft file-size limit or set the umask,
 * putting the earlier value back on destruction.
 */
#include "tests/support/posix/file_traps.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

namespace test_support {

bool makeFifo(const std::string& path) { return mkfifo(path.c_str(), 0600) == 0; }

FileSizeLimit::FileSizeLimit(unsigned long bytes) {
  // With SIGXFSZ ignored, a write past the limit fails with EFBIG instead of ending the process.
  signal(SIGXFSZ, SIG_IGN);
  rlimit limit;
  if (getrlimit(RLIMIT_FSIZE, &limit) != 0) return;
  previous_ = limit.rlim_cur;
  // Only the soft limit changes; the hard limit stays, so the destructor can raise it back.
  limit.rlim_cur = bytes;
  set_ = setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

FileSizeLimit::~FileSizeLimit() {
  if (!set_) return;
  rlimit limit;
  if (getrlimit(RLIMIT_FSIZE, &limit) != 0) return;
  limit.rlim_cur = previous_;
  setrlimit(RLIMIT_FSIZE, &limit);
}

Umask::Umask(unsigned mask) : previous_(umask(static_cast<mode_t>(mask))) {}

Umask::~Umask() { umask(static_cast<mode_t>(previous_)); }

}  // namespace test_support
