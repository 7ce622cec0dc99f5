// The download's working files (working_files.h) for one kept file, under the caller's lock:
// <name>.part with the bytes so far and <name>.part.entity with the tag they came under.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cache/working_files.h"
#include "core/console_causes.h"
#include "core/string.h"
#include "platform/os.h"

class PartFile {
 public:
  // `paths` must outlive the partial.
  explicit PartFile(const working_files::WorkingPaths& paths);
  // Keeps the bytes written so far for a later run to go on from; removes both working files
  // when there are none.
  ~PartFile();
  PartFile(const PartFile&) = delete;
  PartFile& operator=(const PartFile&) = delete;

  // Goes on from the bytes that an earlier run kept under `tag`: true, with `size` set, when
  // there are some and fewer than `whole`. Nothing is changed otherwise.
  bool resume(const String& tag, std::uint64_t whole, std::uint64_t& size);
  // Removes whatever was kept.
  void clear();
  // Drops whatever is kept and starts empty under `tag`: the tag first, so the bytes are
  // never without it.
  Problem start(const String& tag);
  // The bytes written so far, kept ones included.
  std::uint64_t size() const { return size_; }

  // Remembers the present size as the end of what is known good.
  void markGood() { good_ = size_; }
  // The one place where body bytes reach the partial.
  Problem append(const char* bytes, std::size_t count);
  // Cuts the partial back to the last mark: the bytes after it cannot be trusted.
  void dropSinceMark();

  // Flushes the bytes to disk, then puts them and their tag in place of the kept file and its
  // side file. A failure before the rename leaves the previous copy and its side file as they
  // were; the partial stays for a later run. With `stampedBody` (the side text of a signed
  // file), the side file also records the installed file as the file system shows it.
  Problem install(const String* stampedBody = nullptr);

  // Replaces the side file of `paths.kept` at once with one that holds `tag`.
  static bool replaceTag(const working_files::WorkingPaths& paths, const String& tag);
  // Removes the partial of `paths.kept` when it was kept under another tag than `tag`: it can
  // never be gone on from.
  static void dropUnlessTagged(const working_files::WorkingPaths& paths, const String& tag);

 private:
  void close();

  const working_files::WorkingPaths& paths_;
  HANDLE handle_ = INVALID_HANDLE_VALUE;
  std::uint64_t size_ = 0;
  std::uint64_t good_ = 0;
  bool installed_ = false;
};
