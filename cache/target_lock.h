// The per-file lock that lets several launchers share one data folder.
#pragma once

#include "cache/working_files.h"
#include "platform/os.h"

class TargetLock {
 public:
  TargetLock() = default;
  ~TargetLock();
  TargetLock(const TargetLock&) = delete;
  TargetLock& operator=(const TargetLock&) = delete;

  // Takes the lock of the kept file `paths.kept`, waiting while another launcher holds it
  // (after saying so once). False when the lock cannot be had at all, such as in a folder that
  // cannot be written: then nothing may be written for the file either.
  bool acquire(const working_files::WorkingPaths& paths);

 private:
  HANDLE handle_ = INVALID_HANDLE_VALUE;
};
