#include "cache/accepted_record.h"

#include "cache/target_lock.h"
#include "cache/working_files.h"
#include "core/string.h"
#include "trust/accepted_serial.h"

namespace {

Problem recordProblem(Cause cause, const char* name) {
  Problem problem;
  problem.cause = cause;
  problem.path = name;
  return problem;
}

// The record's temporary file is a working file like a download's: a link or an empty folder
// planted there goes. The lock is then held until `lock` goes.
Problem lockRecord(const working_files::WorkingPaths& record, TargetLock& lock) {
  if (const Problem blocked = working_files::clearWay(record)) return blocked;
  if (!lock.acquire(record)) return working_files::writeProblem(record.lock);
  return Problem();
}

// `present`: the record was there; `held` is 0 when it was not.
Problem readHeld(const char* name, std::uint64_t& held, bool* present = nullptr) {
  held = 0;
  const trust::RecordState state = trust::readAcceptedRecord(name, held);
  if (state == trust::RecordState::Unreadable) return recordProblem(Cause::RecordUnreadable, name);
  if (present != nullptr) *present = state == trust::RecordState::Held;
  return Problem();
}

Problem store(const char* name, std::uint64_t value) {
  if (trust::storeAcceptedRecord(name, value)) return Problem();
  return recordProblem(Cause::RecordNotStored, name);
}

}  // namespace

Problem holdToAcceptedRecord(const char* name, std::uint64_t value, Cause older) {
  TargetLock lock;
  if (const Problem locked = lockRecord(working_files::WorkingPaths{String(name)}, lock)) {
    return locked;
  }
  std::uint64_t held = 0;
  if (const Problem unreadable = readHeld(name, held)) return unreadable;
  if (value < held) return recordProblem(older, name);
  if (value > held) return store(name, value);
  return Problem();
}

Problem holdToCertifiedRecords(std::uint64_t issued, std::uint64_t serial) {
  const char* const certificateName = trust::kCertificateRecordName;
  const char* const serialName = trust::kSerialRecordName;
  // Always in this order, and the serial's lock alone for a manifest the built-in key signs:
  // no two launchers ever wait for each other.
  TargetLock certificateLock;
  TargetLock serialLock;
  if (const Problem locked =
          lockRecord(working_files::WorkingPaths{String(certificateName)}, certificateLock)) {
    return locked;
  }
  if (const Problem locked =
          lockRecord(working_files::WorkingPaths{String(serialName)}, serialLock)) {
    return locked;
  }
  std::uint64_t heldIssued = 0;
  std::uint64_t heldSerial = 0;
  bool certified = false;
  if (const Problem unreadable = readHeld(certificateName, heldIssued, &certified)) {
    return unreadable;
  }
  if (const Problem unreadable = readHeld(serialName, heldSerial)) return unreadable;
  if (issued < heldIssued) return recordProblem(Cause::OlderCertificate, certificateName);
  // A later certificate than one accepted before starts its serials afresh: a serial that the
  // retired key signed, however high, must not outlive the key. Serials the built-in key
  // signed itself, with no certificate seen yet, still bind.
  const bool laterKey = certified && issued > heldIssued;
  if (!laterKey && serial < heldSerial) return recordProblem(Cause::OlderPublish, serialName);
  // The serial goes first, so that a run cut between the two stores meets the new certificate
  // again and does the same.
  if (serial != heldSerial) {
    if (const Problem failed = store(serialName, serial)) return failed;
  }
  return issued > heldIssued || !certified ? store(certificateName, issued) : Problem();
}
