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

}  // namespace

Problem holdToAcceptedRecord(const char* name, std::uint64_t value, Cause older) {
  const working_files::WorkingPaths record{String(name)};
  // The record's temporary file is a working file like a download's: a link or an empty
  // folder planted there goes.
  if (const Problem blocked = working_files::clearWay(record)) return blocked;
  TargetLock lock;
  if (!lock.acquire(record)) return working_files::writeProblem(record.lock);
  std::uint64_t held = 0;
  switch (trust::readAcceptedRecord(name, held)) {
    case trust::RecordState::Unreadable:
      return recordProblem(Cause::RecordUnreadable, name);
    case trust::RecordState::Missing:
      held = 0;
      break;
    case trust::RecordState::Held:
      break;
  }
  if (value < held) return recordProblem(older, name);
  if (value > held && !trust::storeAcceptedRecord(name, value)) {
    return recordProblem(Cause::RecordNotStored, name);
  }
  return Problem();
}
