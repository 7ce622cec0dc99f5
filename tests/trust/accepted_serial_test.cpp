// The records of the highest values a data folder accepted.
#include "trust/accepted_serial.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/support/temp_folder.h"

namespace {

// Each test runs with a fresh temporary folder made the current directory, so records named by
// bare file names land inside it and no test sees another's record.
class AcceptedSerialTest : public ::testing::Test {
 protected:
  test_support::TempFolder folder{test_support::TempFolder::Current};
};

TEST_F(AcceptedSerialTest, StoredValuesReadBackAndReplaceEachOther) {
  std::uint64_t value = 7;
  // A folder with no record reads as Missing; value starts at 7 only so the reads below have
  // something to overwrite.
  EXPECT_EQ(trust::readAcceptedRecord(trust::kSerialRecordName, value), trust::RecordState::Missing);
  // The values rise to the 64-bit maximum and then fall to 2: each store replaces the record
  // whatever the stored value was, and each read returns exactly the last one stored.
  for (std::uint64_t serial : {1ull, 41ull, 18446744073709551615ull, 2ull}) {
    ASSERT_TRUE(trust::storeAcceptedRecord(trust::kSerialRecordName, serial));
    ASSERT_EQ(trust::readAcceptedRecord(trust::kSerialRecordName, value), trust::RecordState::Held);
    EXPECT_EQ(value, serial);
  }
  // The record on disk is the decimal value and one line end, here "2\n", and no file with the
  // ".part" suffix is left beside it after the stores.
  std::ifstream record(folder.at(trust::kSerialRecordName), std::ios::binary);
  std::stringstream text;
  text << record.rdbuf();
  EXPECT_EQ(text.str(), "2\n");
  EXPECT_FALSE(std::filesystem::exists(folder.at(std::string(trust::kSerialRecordName) + ".part")));
}

// Taking any of these for "nothing accepted" would let an older publish in.
TEST_F(AcceptedSerialTest, ARecordThatIsNotOneIsUnreadableNeverMissing) {
  // Empty, a bare line end, no line end, two line ends, CR LF, a leading letter, an inner blank,
  // 2^64 (one past the largest value) and a hundred nines: each is refused as Unreadable.
  for (const std::string& content :
       {std::string(), std::string("\n"), std::string("12"), std::string("12\n\n"),
        std::string("12\r\n"), std::string("x12\n"), std::string("1 2\n"),
        std::string("18446744073709551616\n"), std::string(100, '9')}) {
    folder.write(trust::kSerialRecordName, content);
    std::uint64_t value = 0;
    EXPECT_EQ(trust::readAcceptedRecord(trust::kSerialRecordName, value),
              trust::RecordState::Unreadable)
        << content;
  }
  std::filesystem::remove(folder.at(trust::kSerialRecordName));
  // A folder under the record's name must also read as Unreadable, not Missing.
  std::filesystem::create_directory(folder.at(trust::kSerialRecordName));
  std::uint64_t value = 0;
  EXPECT_EQ(trust::readAcceptedRecord(trust::kSerialRecordName, value),
            trust::RecordState::Unreadable)
      << "a folder";
}

}  // namespace
