#include "launcher/verify_files.h"

#include <set>
#include <string>

#include "cache/side_record.h"
#include "cache/target_lock.h"
#include "cache/validate_file.h"
#include "cache/working_files.h"
#include "core/byte_size.h"
#include "core/console.h"
#include "core/console_causes.h"
#include "launcher/games_directory.h"
#include "protocol/file_name_safety.h"
#include "trust/manifest.h"

namespace {

enum class Found { Absent, Signed, Differs };

// Reads the installed copy of `name` against `signedFile`; a copy found right gets its record
// made anew when its side file names it, so the next start need not read it again.
Found readInstalled(const char* name, const trust::SignedFile& signedFile) {
  const working_files::WorkingPaths paths{String(name)};
  // Not while another launcher installs it; and only under the lock may its side file change.
  TargetLock lock;
  const bool locked = lock.acquire(paths);
  side_record::Stamp before;
  if (!working_files::isPlainFile(name) || !side_record::stampOf(name, before)) {
    return Found::Absent;
  }
  if (!side_record::holdsSignedBytes(name, signedFile)) return Found::Differs;
  if (locked) side_record::recordVerified(paths, signedFile, before);
  return Found::Signed;
}

// A cause's line may carry what the server named; like the name, it is shown made safe.
void say(const ConsoleText& name, const std::string& outcome) {
  consolePrint("[VERIFY] %s: %s\n", name.chars(), ConsoleText(outcome.c_str()).chars());
}

void verifyFile(const char* name, const trust::Manifest& manifest, const char* expiredOn) {
  const ConsoleText shown(name);
  // A name that may not be installed never was.
  if (!isSafeFileName(name) || !working_files::isPlainFile(name)) {
    say(shown, "not installed");
    return;
  }
  const trust::SignedFile* signedFile = manifest.find(name);
  if (signedFile == nullptr) {
    Problem notSigned;
    notSigned.cause = Cause::FileNotSigned;
    notSigned.path = name;
    say(shown, "not repaired: " + problemLine(notSigned));
    return;
  }
  switch (readInstalled(name, *signedFile)) {
    case Found::Absent:
      say(shown, "not installed");
      return;
    case Found::Signed:
      say(shown, "ok");
      return;
    case Found::Differs:
      break;
  }
  if (expiredOn != nullptr) {
    say(shown, std::string("differs from the signed copy, not repaired: the publisher's "
                           "signature expired on ") +
                   expiredOn);
    return;
  }
  Validation validation;
  validation.mend = true;
  if (!validateFile(name, &manifest, nullptr, &validation)) {
    say(shown, "not repaired: " + (validation.failure ? problemLine(validation.failure)
                                                      : std::string("it could not be fetched")));
    return;
  }
  const ChunkUpdate& chunks = validation.chunks;
  if (chunks.used) {
    say(shown, "repaired, " + std::to_string(chunks.chunksFetched) +
                   (chunks.chunksFetched == 1 ? " chunk, " : " chunks, ") +
                   formatBytes(chunks.bytesFetched));
  } else {
    say(shown, "repaired, downloaded whole, " + formatBytes(signedFile->size));
  }
}

}  // namespace

void verifyFiles(const GamesDirectory& games, const trust::Manifest& manifest,
                 const char* expiredOn) {
  std::set<std::string> done;
  for (const auto& entry : games.entries) {
    for (const char* name : {entry.second.data, entry.second.exe}) {
      if (done.insert(name).second) verifyFile(name, manifest, expiredOn);
    }
  }
}
