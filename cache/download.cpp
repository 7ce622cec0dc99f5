#include "cache/download.h"

#include <cstdio>
#include <vector>

#include "platform/os.h"
#include "trust/manifest.h"
#include "trust/sha256.h"

namespace {

// The data folder's volume must hold the bytes still to come, before any of them is written.
Problem roomFor(const String& name, std::uint64_t needed) {
  ULARGE_INTEGER available;
  Problem problem;
  if (GetDiskFreeSpaceExA(".", &available, nullptr, nullptr) == FALSE) return problem;
  if (available.QuadPart >= needed) return problem;
  problem.cause = Cause::NoRoom;
  problem.path = name.chars();
  problem.needed = needed;
  problem.free = available.QuadPart;
  return problem;
}

Problem about(const String& name, Cause cause) {
  Problem problem;
  problem.cause = cause;
  problem.path = name.chars();
  return problem;
}

}  // namespace

Download::Download(const working_files::WorkingPaths& paths, const String& sideText,
                   std::uint64_t size, const trust::SignedFile* signedFile)
    : paths_(paths),
      sideText_(sideText),
      size_(size),
      signedFile_(signedFile),
      // Only a signed file is hashed; without a key nothing changes.
      hash_(signedFile != nullptr ? new trust::Sha256 : nullptr),
      part_(paths) {}

Download::~Download() = default;

Problem Download::open() {
  // Bytes kept from an earlier run go on only under the very tag that they came under.
  resumed_ = part_.resume(sideText_, size_, from_);
  // Kept bytes that cannot be read back cannot be vouched for: the download starts over.
  if (resumed_ && hash_ && !hashKept()) {
    resumed_ = false;
    from_ = 0;
    hash_->reset();
  }
  if (!resumed_) part_.clear();
  start_ = from_;
  if (const Problem full = roomFor(paths_.kept, size_ - from_)) return failWith(full);
  if (!resumed_) {
    if (const Problem unwritable = part_.start(sideText_)) return failWith(unwritable);
  }
  return Problem();
}

bool Download::hashKept() {
  FILE* file = nullptr;
  if (fopen_s(&file, paths_.part.chars(), "rb") != 0 || file == nullptr) return false;
  std::vector<char> buffer(1 << 16);
  std::uint64_t count = from_;
  while (count > 0) {
    const std::size_t want =
        count < buffer.size() ? static_cast<std::size_t>(count) : buffer.size();
    const std::size_t got = std::fread(buffer.data(), 1, want, file);
    if (got == 0) break;
    hash_->update(buffer.data(), got);
    count -= got;
  }
  std::fclose(file);
  return count == 0;
}

bool Download::bodyFrom(std::uint64_t start) {
  start_ = start;
  // The whole file after all: the source ignored the range, or holds another copy.
  if (start == 0 && part_.size() > 0) {
    if (const Problem unwritable = part_.start(sideText_)) {
      failWith(unwritable);
      return false;
    }
    if (hash_) hash_->reset();
  }
  part_.markGood();
  return true;
}

bool Download::take(const char* bytes, std::size_t count) {
  // Past the file's end the answer is not the file: none of its bytes are kept, and an
  // endless body never fills the disk.
  if (part_.size() + count > size_) {
    part_.dropSinceMark();
    refuse(Cause::LongerThanAnnounced);
    return false;
  }
  if (const Problem unwritten = part_.append(bytes, count)) {
    failWith(unwritten);
    return false;
  }
  if (hash_) hash_->update(bytes, count);
  return true;
}

void Download::refuse(Cause cause) {
  if (failure_) return;
  failure_.cause = cause;
  aboutTheAnswer_ = true;
}

void Download::interrupt() { failWith(about(paths_.kept, Cause::Interrupted)); }

Problem Download::failWith(const Problem& problem) {
  if (!failure_) failure_ = problem;
  return problem;
}

Problem Download::finish(const Problem& exchange) {
  if (failure_ && aboutTheAnswer_) {
    Problem answer = exchange;
    answer.cause = failure_.cause;
    return answer;
  }
  if (failure_) return failure_;
  if (exchange) return exchange;
  // An answer without a length ends with the connection, whole or not.
  if (part_.size() != size_) {
    Problem cut = exchange;
    cut.cause = Cause::ClosedEarly;
    return cut;
  }
  // Every byte is here; with a signature, only the signed bytes are installed, and other
  // bytes are never kept for a resume.
  if (hash_) {
    const std::uint64_t hashed = hash_->count();
    trust::Digest digest;
    if (!hash_->finish(digest) || hashed != signedFile_->size || digest != signedFile_->digest) {
      part_.clear();
      return failWith(about(paths_.kept, Cause::NotTheSignedBytes));
    }
  }
  return part_.install(hash_ ? &sideText_ : nullptr);
}
