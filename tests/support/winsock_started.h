// WinSock started, and cleaned up again afterwards: for the whole test program as its
// environment, or for one test by a fixture that calls SetUp and TearDown from its own.
#pragma once

#include <gtest/gtest.h>

#include "platform/os.h"

namespace test_support {

class WinsockStarted : public ::testing::Environment {
 public:
  void SetUp() override {
    WSADATA data;
    ASSERT_EQ(WSAStartup(MAKEWORD(1, 1), &data), 0);
    started_ = true;
  }
  void TearDown() override {
    if (started_) WSACleanup();
    started_ = false;
  }

 private:
  bool started_ = false;
};

}  // namespace test_support
