// Real processes at once, for the tests of what several launchers share.
#pragma once

#include <functional>

namespace test_support {

// Runs `work(i)` for i in 0..count-1, each in a child process of its own, all at once; true
// when every child returned true.
bool inChildProcesses(int count, const std::function<bool(int)>& work);

}  // namespace test_support
