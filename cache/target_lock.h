// The per-file lock that lets several launchers share one data folder.
#pragma once

#include "core/string.h"
#include "platform/os.h"

class TargetLock {
 public:
  TargetLock() = default;
  ~TargetLock();
  TargetLock(const TargetLock&) = delete;
  TargetLock& operator=(const TargetLock&) = delete;

  // Takes the lock of the kept file `name`, waiting while another launcher holds it (after
  // saying so once). False when the lock cannot be had at all, such as in a folder that
  // cannot be written: then nothing may be written for `name` either.
  bool acquire(const String& name);

 private:
  HANDLE handle_ = INVALID_HANDLE_VALUE;
};
