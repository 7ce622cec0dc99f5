// One download of a kept file, as a transaction: the partial that its bytes go into, the hash
// of a signed file, whether it goes on from bytes kept by an earlier run, the install, and
// the one cause of its failure. Whatever brings the bytes (a GET today) feeds them in order
// through bodyFrom() and take(), then asks finish() for the outcome.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "cache/part_file.h"
#include "cache/working_files.h"
#include "core/console_causes.h"
#include "core/string.h"

namespace protocol {
struct SignedFile;
}  // namespace protocol
namespace trust {
class Sha256;
using protocol::SignedFile;
}  // namespace trust

class Download {
 public:
  // The file at `paths` (which must outlive the download), of `size` bytes, whose bytes the
  // side file names with `sideText`. With `signedFile`, the bytes are hashed as they come (kept
  // ones of a resume included) and installed only when they are the signed ones.
  Download(const working_files::WorkingPaths& paths, const String& sideText, std::uint64_t size,
           const trust::SignedFile* signedFile);
  ~Download();
  Download(const Download&) = delete;
  Download& operator=(const Download&) = delete;

  // Decides where the bytes to ask for begin: after those that an earlier run kept under the
  // same side text, or at the start with an empty partial. Fails when the volume cannot hold
  // the bytes still to come, or the partial cannot be made.
  Problem open();
  // Where the bytes to ask for begin: 0, or the size of the kept bytes.
  std::uint64_t from() const { return from_; }
  // open() went on from kept bytes.
  bool resumed() const { return resumed_; }

  // The bytes that follow begin at `start` in the file: from(), or 0 for the whole file after
  // all, which drops the kept bytes. False when the partial cannot be started over.
  bool bodyFrom(std::uint64_t start);
  // The next bytes, in order. False when they cannot be kept: past the file's end (nothing
  // since bodyFrom() is kept then), or not written.
  bool take(const char* bytes, std::size_t count);
  // Where in the file the bytes given to take() begin.
  std::uint64_t start() const { return start_; }
  // The bytes held, kept ones included.
  std::uint64_t size() const { return part_.size(); }

  // The source's answer does not vouch for its bytes, for `cause`.
  void refuse(Cause cause);
  // The player stopped the download; what arrived is kept for the next run.
  void interrupt();

  // The outcome, decided here alone: the first failure, else `exchange`'s (how the source's
  // exchange ended, with the host, port and path that a cause about the answer names), else a
  // short file, bytes that are not the signed ones (dropped), or the install's.
  Problem finish(const Problem& exchange);

 private:
  bool hashKept();
  Problem failWith(const Problem& problem);

  const working_files::WorkingPaths& paths_;
  const String sideText_;
  const std::uint64_t size_;
  const trust::SignedFile* signedFile_;
  std::unique_ptr<trust::Sha256> hash_;
  PartFile part_;
  std::uint64_t from_ = 0;
  std::uint64_t start_ = 0;
  bool resumed_ = false;
  Problem failure_;
  // failure_ is about the source's answer: it names what the exchange names.
  bool aboutTheAnswer_ = false;
};
