// The steps of a sync on one origin, as a POSIX shell script (origin_steps.sh) that runs there:
// through `sh` for a local folder, through ssh for a remote one, so a remote origin needs only a
// shell, coreutils, find, flock and rsync. It keeps release_store.h's layout, by the names it is
// given (release_layout.h).
#pragma once

namespace publisher {

// Run as: sh -c SCRIPT zelmora-publisher LAYOUT... STEP ORIGIN [ARGUMENT]..., where LAYOUT is
// layout::scriptArguments().
extern const char* const kOriginSteps;

}  // namespace publisher
