// The entry point of every test executable.
#include <gtest/gtest.h>

#include "core/console.h"

namespace {

// A test that downloads may leave its last progress line open; the next test's captured
// console must not begin with the line end that closes it.
class ProgressLineCloser : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override { consoleEndProgressLine(); }
};

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::UnitTest::GetInstance()->listeners().Append(new ProgressLineCloser);
  return RUN_ALL_TESTS();
}
