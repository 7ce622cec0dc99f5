// A signed manifest's values held against the data folder's records, under their lock.
#include "cache/accepted_record.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/cache/scratch_folder.h"
#include "trust/accepted_serial.h"
#if !defined(_WIN32)
#include "tests/support/posix/child_processes.h"
#endif

namespace {

namespace fs = std::filesystem;

// A bare name, so each call below reads and writes the record in the working folder.
const char* const kRecord = trust::kSerialRecordName;

class AcceptedRecord : public cache_test::ScratchFolder {
 protected:
  test_support::TempFolder folder{test_support::TempFolder::Current};
};

// A returned Problem tests false when the value is accepted. The first call stores 5 and a line
// feed, a repeat of 5 changes nothing, 4 is refused with the cause the caller passed and leaves 5,
// and 9 replaces it.
TEST_F(AcceptedRecord, RisesNeverFallsAndRefusesALowerValue) {
  EXPECT_FALSE(holdToAcceptedRecord(kRecord, 5, Cause::OlderPublish)) << "nothing accepted yet";
  EXPECT_EQ(get(kRecord), "5\n");
  EXPECT_FALSE(holdToAcceptedRecord(kRecord, 5, Cause::OlderPublish)) << "the same publish";
  const Problem older = holdToAcceptedRecord(kRecord, 4, Cause::OlderPublish);
  EXPECT_EQ(older.cause, Cause::OlderPublish);
  EXPECT_EQ(get(kRecord), "5\n");
  EXPECT_FALSE(holdToAcceptedRecord(kRecord, 9, Cause::OlderPublish));
  EXPECT_EQ(get(kRecord), "9\n");
}

// Each case plants something at the record's name. The call must report RecordUnreadable with that
// path and leave the thing in place, and remove_all clears it so the next case starts with no
// record.
TEST_F(AcceptedRecord, ARecordItCannotReadStopsTheRunAndStaysAsItWas) {
  struct Case {
    const char* what;
    std::function<void()> make;
  };
  std::vector<Case> cases = {
      {"a CR LF line end", [] { put(kRecord, "12\r\n"); }},
      {"a folder", [] { fs::create_directory(kRecord); }},
  };
#if !defined(_WIN32)
  // Links at working-file names are made only natively; wine's are not the system's.
  cases.push_back({"a link to a record", [] {
                     // The target holds a well-formed record, so the refusal comes from the link
                     // itself.
                     put("elsewhere", "3\n");
                     fs::create_symlink("elsewhere", kRecord);
                   }});
#endif
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.make();
    const Problem problem = holdToAcceptedRecord(kRecord, 1, Cause::OlderPublish);
    EXPECT_EQ(problem.cause, Cause::RecordUnreadable);
    EXPECT_EQ(problem.path, kRecord);
    EXPECT_TRUE(exists(kRecord));
    fs::remove_all(kRecord);
  }
}

// The record is written through a name ending in ".part". A link left there is removed, not
// written through, and an empty folder there is cleared before the value is stored.
TEST_F(AcceptedRecord, WhatIsPlantedAtTheTemporaryNameIsClearedAway) {
  const std::string part = std::string(kRecord) + ".part";
#if !defined(_WIN32)
  put("outside", "not ours\n");
  fs::create_symlink("outside", part);
  EXPECT_FALSE(holdToAcceptedRecord(kRecord, 7, Cause::OlderPublish));
  EXPECT_EQ(get(kRecord), "7\n");
  EXPECT_EQ(get("outside"), "not ours\n") << "never written through the link";
  EXPECT_FALSE(exists(part));
#endif

  fs::create_directory(part);
  EXPECT_FALSE(holdToAcceptedRecord(kRecord, 8, Cause::OlderPublish)) << "an empty folder";
  EXPECT_EQ(get(kRecord), "8\n");
}

// A folder holding an entry cannot be cleared from the temporary name, so the store fails and no
// record appears.
TEST_F(AcceptedRecord, AStoreThatFailsStopsTheRun) {
  const std::string part = std::string(kRecord) + ".part";
  fs::create_directory(part);
  put(part + "/held", "x");  // a folder that is not empty stays in the way
  const Problem problem = holdToAcceptedRecord(kRecord, 7, Cause::OlderPublish);
  EXPECT_TRUE(problem);
  EXPECT_FALSE(exists(kRecord));
}

#if !defined(_WIN32)
// Launchers that read, compare and store at the same moment: the largest value always wins.
TEST_F(AcceptedRecord, ManyLaunchersAtOnceNeverLowerIt) {
  // Launcher n offers round * 8 + n + 1, giving 1 to 320, so 39 * 8 + 7 + 1 = 320 must remain.
  // OlderPublish is expected whenever another launcher stored a higher value first; any other
  // cause fails the child.
  constexpr int kLaunchers = 8;
  constexpr int kRounds = 40;
  ASSERT_TRUE(test_support::inChildProcesses(kLaunchers, [](int launcher) {
    for (int round = 0; round < kRounds; ++round) {
      const std::uint64_t value = static_cast<std::uint64_t>(round * kLaunchers + launcher + 1);
      const Problem problem = holdToAcceptedRecord(kRecord, value, Cause::OlderPublish);
      if (problem && problem.cause != Cause::OlderPublish) return false;
    }
    return true;
  }));
  EXPECT_EQ(get(kRecord), std::to_string(kRounds * kLaunchers) + "\n");
}
#endif

}  // namespace
