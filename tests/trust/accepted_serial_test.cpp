// The record of the highest serial a data folder accepted.
#include "trust/accepted_serial.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "tests/support/temp_folder.h"

namespace {

class AcceptedSerialTest : public ::testing::Test {
 protected:
  test_support::TempFolder folder{test_support::TempFolder::Current};
};

TEST_F(AcceptedSerialTest, StoredSerialsReadBackAndReplaceEachOther) {
  EXPECT_EQ(trust::readAcceptedSerial(), 0u) << "no record";
  for (std::uint64_t serial : {1ull, 41ull, 18446744073709551615ull, 2ull}) {
    ASSERT_TRUE(trust::storeAcceptedSerial(serial));
    EXPECT_EQ(trust::readAcceptedSerial(), serial);
  }
  std::ifstream record(folder.at(trust::kSerialRecordName), std::ios::binary);
  std::stringstream text;
  text << record.rdbuf();
  EXPECT_EQ(text.str(), "2\n");
  EXPECT_FALSE(std::filesystem::exists(folder.at(std::string(trust::kSerialRecordName) + ".part")));
}

TEST_F(AcceptedSerialTest, ARecordThatIsNotOneReadsAsNone) {
  for (const std::string& content :
       {std::string(), std::string("\n"), std::string("12"), std::string("12\n\n"),
        std::string("x12\n"), std::string("1 2\n"), std::string("18446744073709551616\n"),
        std::string(100, '9')}) {
    folder.write(trust::kSerialRecordName, content);
    EXPECT_EQ(trust::readAcceptedSerial(), 0u) << content;
  }
}

}  // namespace
