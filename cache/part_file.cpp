#include "cache/part_file.h"

#include "cache/side_record.h"

namespace {

// Made new, never through a link or over a file of another launcher: the caller holds the
// lock, and anything at the path was left by a run that is over. Others may read it while it
// is written (an update copies a chunk it wrote once more from there), never write it.
HANDLE createFresh(const char* path) {
  DeleteFileA(path);
  return CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                     FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

bool writeAll(HANDLE file, const char* bytes, std::size_t count) {
  DWORD written = 0;
  return WriteFile(file, bytes, static_cast<DWORD>(count), &written, nullptr) != FALSE &&
         written == count;
}

// Writes `bytes` as the whole content of a new file at `path`.
bool writeNewFile(const char* path, const String& bytes) {
  HANDLE file = createFresh(path);
  if (file == INVALID_HANDLE_VALUE) return false;
  const bool written = (bytes.length() == 0 || writeAll(file, bytes.chars(), bytes.length())) &&
                       FlushFileBuffers(file) != FALSE;
  return CloseHandle(file) != FALSE && written;
}

}  // namespace

PartFile::PartFile(const working_files::WorkingPaths& paths) : paths_(paths) {}

PartFile::~PartFile() {
  close();
  if (installed_ || size_ > 0) return;
  DeleteFileA(paths_.part.chars());
  DeleteFileA(paths_.partSide.chars());
}

void PartFile::close() {
  if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  handle_ = INVALID_HANDLE_VALUE;
}

bool PartFile::resume(const String& tag, std::uint64_t whole, std::uint64_t& size) {
  if (!working_files::holdsExactly(paths_.partSide, tag) ||
      !working_files::isPlainFile(paths_.part.chars())) {
    return false;
  }
  // Readers may share it: a signed file's kept bytes are read back for their hash while this
  // handle is open. Windows would refuse that read under share mode 0.
  HANDLE file =
      CreateFileA(paths_.part.chars(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER length;
  LARGE_INTEGER none;
  none.QuadPart = 0;
  if (GetFileSizeEx(file, &length) == FALSE || length.QuadPart <= 0 ||
      static_cast<std::uint64_t>(length.QuadPart) >= whole ||
      SetFilePointerEx(file, none, nullptr, FILE_END) == FALSE) {
    CloseHandle(file);
    return false;
  }
  close();
  handle_ = file;
  size_ = good_ = size = static_cast<std::uint64_t>(length.QuadPart);
  return true;
}

void PartFile::clear() {
  close();
  size_ = good_ = 0;
  DeleteFileA(paths_.part.chars());
  DeleteFileA(paths_.partSide.chars());
}

Problem PartFile::start(const String& tag) {
  clear();
  if (!writeNewFile(paths_.partSide.chars(), tag)) return working_files::writeProblem(paths_.kept);
  handle_ = createFresh(paths_.part.chars());
  if (handle_ == INVALID_HANDLE_VALUE) return working_files::writeProblem(paths_.kept);
  return Problem();
}

Problem PartFile::append(const char* bytes, std::size_t count) {
  // One write a receive: each is already a large block.
  if (!writeAll(handle_, bytes, count)) {
    const Problem problem = working_files::writeProblem(paths_.kept);
    // A short write leaves bytes that nobody checked.
    dropSinceMark();
    return problem;
  }
  size_ += count;
  return Problem();
}

void PartFile::dropSinceMark() {
  if (handle_ == INVALID_HANDLE_VALUE) return;
  LARGE_INTEGER at;
  at.QuadPart = static_cast<std::int64_t>(good_);
  if (SetFilePointerEx(handle_, at, nullptr, FILE_BEGIN) != FALSE &&
      SetEndOfFile(handle_) != FALSE) {
    size_ = good_;
    return;
  }
  // Bytes that cannot be taken back must not be gone on from.
  close();
  size_ = 0;
}

Problem PartFile::install(const String* stampedBody) {
  const bool flushed = FlushFileBuffers(handle_) != FALSE;
  const Problem unflushed = working_files::writeProblem(paths_.kept);
  const bool closed = CloseHandle(handle_) != FALSE;
  handle_ = INVALID_HANDLE_VALUE;
  if (!flushed || !closed) return unflushed;
  // The old side file goes only once the new bytes can take the file's place: a side file
  // that cannot be removed would name the new bytes with an old tag.
  const String& side = paths_.side;
  if (DeleteFileA(side.chars()) == FALSE &&
      GetFileAttributesA(side.chars()) != INVALID_FILE_ATTRIBUTES) {
    return working_files::writeProblem(side);
  }
  if (MoveFileExA(paths_.part.chars(), paths_.kept.chars(), MOVEFILE_REPLACE_EXISTING) == FALSE) {
    // The old copy stays, now without its side file: it counts as stale, never as current.
    return working_files::writeProblem(paths_.kept);
  }
  installed_ = true;
  side_record::Stamp stamp;
  // The rename kept the file's time. Without its record the new copy is hashed once more at
  // the next start, never taken on trust.
  if (stampedBody != nullptr && side_record::stampOf(paths_.kept.chars(), stamp)) {
    writeNewFile(paths_.partSide.chars(), side_record::withStamp(*stampedBody, stamp));
  }
  if (MoveFileExA(paths_.partSide.chars(), side.chars(), MOVEFILE_REPLACE_EXISTING) == FALSE) {
    // Without its tag the new copy counts as stale and is fetched again.
    DeleteFileA(paths_.partSide.chars());
  }
  return Problem();
}

bool PartFile::replaceTag(const working_files::WorkingPaths& paths, const String& tag) {
  const String& partSide = paths.partSide;
  const String& side = paths.side;
  if (writeNewFile(partSide.chars(), tag) &&
      MoveFileExA(partSide.chars(), side.chars(), MOVEFILE_REPLACE_EXISTING) != FALSE) {
    return true;
  }
  DeleteFileA(partSide.chars());
  return false;
}

void PartFile::dropUnlessTagged(const working_files::WorkingPaths& paths, const String& tag) {
  const String& name = paths.part;
  const String& sideName = paths.partSide;
  if (GetFileAttributesA(name.chars()) == INVALID_FILE_ATTRIBUTES &&
      GetFileAttributesA(sideName.chars()) == INVALID_FILE_ATTRIBUTES) {
    return;
  }
  if (working_files::holdsExactly(sideName, tag)) return;
  DeleteFileA(name.chars());
  DeleteFileA(sideName.chars());
}
