#include "cache/validate_file.h"

#include <cinttypes>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "cache/part_file.h"
#include "cache/remote_file.h"
#include "cache/side_record.h"
#include "cache/target_lock.h"
#include "cache/working_files.h"
#include "core/console.h"
#include "fs/file_system.h"
#include "net/http11_request.h"
#include "platform/os.h"
#include "protocol/file_name_safety.h"
#include "trust/manifest.h"

namespace {

// Says why a validation fails, keeping the first cause for its caller.
void report(const Problem& problem, Validation* validation) {
  if (validation != nullptr && !validation->failure) validation->failure = problem;
  consoleProblem(problem);
}

// The line that sums up a failed validation of `what`.
bool failed(Cause cause, const char* what, Validation* validation = nullptr) {
  Problem problem;
  problem.cause = cause;
  problem.path = what;
  report(problem, validation);
  return false;
}

// The data folder's own length counts where the platform limits whole paths.
std::size_t currentFolderLength() {
  char folder[1024];
  return _getcwd(folder, sizeof folder) != nullptr ? std::strlen(folder) : sizeof folder;
}

// The sub-folders that a safe name passes through, made inside the data folder like it; one
// that is already there (even as a link) is used as it is.
Problem makeFolders(const String& name) {
  Problem problem;
  for (const char* slash = std::strchr(name.chars(), '/'); slash != nullptr;
       slash = std::strchr(slash + 1, '/')) {
    const String folder = name.left(static_cast<int>(slash - name.chars()));
    if (CreateDirectoryA(folder.chars(), nullptr) != FALSE ||
        GetLastError() == ERROR_ALREADY_EXISTS) {
      const DWORD attributes = GetFileAttributesA(folder.chars());
      if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        continue;
      }
      problem.cause = Cause::InTheWay;
      problem.path = folder.chars();
      return problem;
    }
    return working_files::writeProblem(folder);
  }
  return problem;
}

// The copy in the data folder is the one `signedFile` signs, by the digest its side file
// recorded when it was installed and checked, and by its bytes when the file system no longer
// shows the file as it was then.
bool isInstalledAsSigned(const String& name, const trust::SignedFile& signedFile) {
  if (!working_files::isPlainFile(name.chars())) return false;
  const working_files::WorkingPaths paths(name);
  // A record is made anew only under the lock, as every other write of a side file.
  TargetLock lock;
  const bool locked = lock.acquire(paths);
  return side_record::stillSigned(paths, signedFile, nullptr, locked);
}

// A signature past its time installs and updates nothing: only a copy installed as it signs
// may be started.
bool validateUnderExpiredSignature(const String& name, const trust::Manifest& manifest,
                                   const char* expiredOn) {
  const trust::SignedFile* signedFile = manifest.find(name.chars());
  if (signedFile != nullptr && isInstalledAsSigned(name, *signedFile)) return true;
  Problem problem;
  problem.cause = signedFile != nullptr ? Cause::SignatureExpired : Cause::FileNotSigned;
  problem.path = name.chars();
  problem.when = expiredOn;
  consoleProblem(problem);
  return false;
}

}  // namespace

bool validateFile(const char* name, const trust::Manifest* manifest, const char* expiredOn,
                  Validation* validation) {
  // The name comes from the server; it must not reach outside the data folder.
  if (!isSafeFileName(name)) return failed(Cause::UnsafeFileName, name, validation);
  // A name that cannot be kept with its working files would fail, or download again, on
  // every run.
  if (!fitsNameLimits(name, currentFolderLength(), platformNameLimits())) {
    return failed(Cause::NameTooLong, name, validation);
  }
  if (manifest != nullptr && expiredOn != nullptr) {
    return validateUnderExpiredSignature(String(name), *manifest, expiredOn);
  }
  // One request for the HEAD and the GET, so cookies set by the first go out with the second.
  net::Http11Request request;
  const ConsoleText shownName(name);
  consolePrint("[NETWORK] checking %s...\n", shownName.chars());
  RemoteFile file(name);
  const Problem unanswered = file.head(request);
  if (unanswered || file.entity.length() == 0) {
    if (unanswered) report(unanswered, validation);
    return failed(Cause::EntityUnresolved, name, validation);
  }
  if (file.contentLength == 0) return failed(Cause::NoContentLength, name, validation);
  if (manifest != nullptr) {
    // A file the publisher did not sign, or one of another size, is never fetched at all.
    file.signedFile = manifest->find(name);
    if (file.signedFile == nullptr || file.signedFile->size != file.contentLength) {
      Problem notSigned;
      notSigned.cause = Cause::FileNotSigned;
      notSigned.path = name;
      report(notSigned, validation);
      return false;
    }
  }
  Problem blocked = makeFolders(file.name);
  if (!blocked) blocked = working_files::clearWay(file.paths);
  // Another launcher may be fetching this very file: the check waits for it, and then finds
  // the file current when it fetched the same copy.
  TargetLock lock;
  const bool locked = !blocked && lock.acquire(file.paths);
  if (!blocked && !locked) blocked = working_files::writeProblem(file.paths.lock);
  if ((validation == nullptr || !validation->mend) && file.isCurrent(locked)) {
    // Bytes kept under an older tag can never be gone on from, and may be what fills the disk.
    if (locked) PartFile::dropUnlessTagged(file.paths, file.sideText());
    return true;
  }

  const ConsoleText shownTag(file.entity.chars());
  consolePrint("[NETWORK] cache miss for %s...\n", shownTag.chars());
  const Problem failure = blocked ? blocked : file.download(request);
  if (failure) {
    report(failure, validation);
    return failed(Cause::DownloadFailed, file.entity.chars(), validation);
  }
  if (validation != nullptr) {
    validation->downloaded = true;
    validation->chunks = file.chunks;
  }
  consolePrint("\n[NETWORK] downloaded %s [%" PRIu64 "]...\n", shownTag.chars(),
               file.contentLength);
  return true;
}
