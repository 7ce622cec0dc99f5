/*
 * Checks logMessage. It prefixes each line with one tab per logIndent level, up to thirty. It
 * writes the line to the log file, to standard error when logToStderr is set, and to logSink,
 * which LogCapture fills with prefixes and lines.
 */
#include "core/log.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/log_capture.h"

namespace {

// Collects the log's lines for one test and restores the log's quiet state after it.
class LogTest : public ::testing::Test {
 protected:
  // Indent depth and logToStderr outlive a test, so both are put back here. Forty unindents are
  // more than any depth these tests reach.
  void TearDown() override {
    logToStderr = false;
    for (int i = 0; i < 40; ++i) logUnindent();
  }
  test_support::LogCapture sink;
};

TEST_F(LogTest, IndentPrefixesTabsUpToThirty) {
  logMessage("%s(): %s", "scope", "zero");
  logIndent();
  logMessage("%s(): %s", "scope", "one");
  for (int i = 0; i < 40; ++i) logIndent();
  logMessage("deep");
  for (int i = 0; i < 40; ++i) logUnindent();
  logUnindent();
  logMessage("back");
  // Forty-one indents give only thirty tabs, and the matching forty-one unindents bring the prefix
  // back to none.
  EXPECT_EQ(sink.prefixes, (std::vector<std::string>{"", "\t", std::string(30, '\t'), ""}));
  EXPECT_EQ(sink.lines, (std::vector<std::string>{"scope(): zero", "\tscope(): one",
                                                  std::string(30, '\t') + "deep", "back"}));
}

TEST_F(LogTest, ServesFileThenStandardErrorThenSink) {
  FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  logFile().stream = file;
  logToStderr = true;
  logIndent();
  ::testing::internal::CaptureStderr();
  logMessage("ERROR: %s(): %s", "win32::ActualRead::_openRead", "failed to open x");
  const std::string err = ::testing::internal::GetCapturedStderr();
  // Cleared before the file is closed, so no later message goes to a closed stream.
  logFile().stream = nullptr;

  const std::string line = "\tERROR: win32::ActualRead::_openRead(): failed to open x";
  EXPECT_EQ(err, line + "\n");
  std::rewind(file);
  char content[128] = {0};
  EXPECT_GT(std::fread(content, 1, sizeof(content) - 1, file), 0u);
  EXPECT_EQ(std::string(content), line + "\n");
  std::fclose(file);
  EXPECT_EQ(sink.prefixes, std::vector<std::string>{"\t"});
  EXPECT_EQ(sink.lines, std::vector<std::string>{line});
}

TEST_F(LogTest, WithEveryOutputOffNothingIsWritten) {
  logSink = nullptr;
  ::testing::internal::CaptureStderr();
  logMessage("%s", "quiet");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST_F(LogTest, LongMessagesAreCutToTheBuffer) {
  const std::string huge(70000, 'z');
  logMessage("%s", huge.c_str());
  ASSERT_EQ(sink.lines.size(), 1u);
  // 70000 characters are cut to 65535, the most the message buffer holds.
  EXPECT_EQ(sink.lines[0].size(), 65535u);
  EXPECT_EQ(sink.prefixes, std::vector<std::string>{""});
}

}  // namespace
