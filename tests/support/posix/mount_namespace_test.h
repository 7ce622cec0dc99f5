// Tests whose launcher runs, in a mount namespace of its own, through a script of the test's:
// for what only a mount can show, such as a read-only folder to root or a small volume.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include "tests/support/posix/launcher_run.h"
#include "tests/support/posix/process_runner.h"

namespace test_support {

class MountNamespaceTest : public ::testing::Test {
 protected:
  // Makes `sandbox_`, whose runs go through `script` (a shell script that runs "$@"), or skips
  // the test where there is no mount namespace or the launcher runs under a runner already
  // (such as wine, whose files are opened by a server outside the namespace).
  void makeSandbox(const std::string& name, const std::string& script) {
    if (std::getenv("ZELMORA_LAUNCHER_RUNNER") != nullptr) GTEST_SKIP() << "under a runner";
    ProcessOptions probe;
    probe.arguments = {"unshare", "-m", "--propagation", "private", "true"};
    const ProcessResult result = runProcess(probe);
    if (!result.started || result.exitCode != 0) GTEST_SKIP() << "no mount namespace here";

    std::random_device random;
    scratch_ = std::filesystem::temp_directory_path() /
               ("zelmora-" + name + "-" + std::to_string(random()) + std::to_string(random()));
    const std::string path = (scratch_ / (name + ".sh")).string();
    ASSERT_TRUE(writeFile(path, script));
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    // The sandbox takes its runner from the environment when it is made.
    setenv("ZELMORA_LAUNCHER_RUNNER", ("unshare -m --propagation private " + path).c_str(), 1);
    sandbox_.reset(new LauncherSandbox());
    unsetenv("ZELMORA_LAUNCHER_RUNNER");
  }

  void TearDown() override {
    sandbox_.reset();
    std::error_code ignored;
    if (!scratch_.empty()) std::filesystem::remove_all(scratch_, ignored);
  }

  std::filesystem::path scratch_;
  std::unique_ptr<LauncherSandbox> sandbox_;
};

}  // namespace test_support
