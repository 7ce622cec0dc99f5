// The record of a keyed install's side file: read strictly, and trusted only while the file
// system shows the file as it did when its bytes were last found to be the signed ones.
#include "cache/side_record.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include "cache/working_files.h"
#include "scratch_folder.h"
#include "trust/manifest.h"
#include "trust/sha256.h"

namespace {

TEST(SideRecord, SplitsOnlyAWellFormedLastLine) {
  const std::string body = "tag-1\nsha256 ab";
  const struct {
    std::string text;
    bool stamped;
    std::uint64_t size;
    std::uint64_t modified;
  } cases[] = {
      {body + "\nstat 3000 134416169089574848", true, 3000, 134416169089574848ull},
      {body + "\nstat 0 0", true, 0, 0},
      {body + "\nstat 18446744073709551615 1", true, UINT64_MAX, 1},
      // The form written before there were records, and that of a launcher without a key.
      {body, false, 0, 0},
      {"tag-1", false, 0, 0},
      {body + "\nstat 18446744073709551616 1", false, 0, 0},
      {body + "\nstat 03000 1", false, 0, 0},
      {body + "\nstat 3000", false, 0, 0},
      {body + "\nstat 3000 ", false, 0, 0},
      {body + "\nstat  3000 1", false, 0, 0},
      {body + "\nstat 3000 1 2", false, 0, 0},
      {body + "\nstat 3000 1\n", false, 0, 0},
      {body + "\nstat -1 1", false, 0, 0},
      {body + "\nstat 3000 1x", false, 0, 0},
      {body + "\nSTAT 3000 1", false, 0, 0},
  };
  for (const auto& c : cases) {
    std::string read;
    side_record::Stamp stamp;
    EXPECT_EQ(side_record::split(c.text, read, stamp), c.stamped) << c.text;
    EXPECT_EQ(read, c.stamped ? body : c.text) << c.text;
    if (c.stamped) {
      EXPECT_EQ(stamp.size, c.size) << c.text;
      EXPECT_EQ(stamp.modified, c.modified) << c.text;
      EXPECT_EQ(side_record::withStamp(String(body.c_str()), stamp).chars(), c.text);
    }
  }
}

class StillSigned : public cache_test::ScratchFolder {
 protected:
  void SetUp() override {
    signed_.name = "level.pak";
    signed_.size = kBytes.size();
    ASSERT_TRUE(trust::sha256(kBytes.data(), kBytes.size(), signed_.digest));
    char hex[trust::Digest::kHexSize + 1];
    signed_.digest.toHex(hex);
    body_ = std::string("tag-1\nsha256 ") + hex;
  }
  side_record::Stamp stampNow() const {
    side_record::Stamp stamp;
    EXPECT_TRUE(side_record::stampOf("level.pak", stamp));
    return stamp;
  }
  std::string stamped(const side_record::Stamp& stamp) const {
    return side_record::withStamp(String(body_.c_str()), stamp).chars();
  }

  const std::string kBytes = std::string(70000, 'q') + "end";
  const working_files::WorkingPaths paths_{String("level.pak")};
  trust::SignedFile signed_;
  std::string body_;
};

TEST_F(StillSigned, HashesAgainWhenTheRecordIsMissingOrOtherAndRecordsWhatItFound) {
  std::string flipped = kBytes;
  flipped[40000] ^= 1;
  const auto later = [](const char* path) {
    std::filesystem::last_write_time(
        path, std::filesystem::last_write_time(path) + std::chrono::seconds(3));
  };
  struct Case {
    const char* what;
    std::string bytes;
    // The side file, made from the stamp of the file as written.
    std::function<std::string(const side_record::Stamp&)> side;
    std::function<void()> after;  // what happens to the file after its side file was written
    bool still;
    bool recordedNow;  // the side file ends with the record of the file as it is now
  };
  const Case cases[] = {
      {"the record matches", kBytes, [&](const side_record::Stamp& s) { return stamped(s); }, [] {},
       true, true},
      {"no record yet: hashed and recorded", kBytes,
       [&](const side_record::Stamp&) { return body_; }, [] {}, true, true},
      {"touched, same bytes: hashed and recorded anew", kBytes,
       [&](const side_record::Stamp& s) { return stamped(s); }, [&] { later("level.pak"); }, true,
       true},
      {"a flipped byte under another time", flipped,
       [&](const side_record::Stamp& s) { return stamped(s); }, [&] { later("level.pak"); }, false,
       false},
      {"a flipped byte without a record", flipped, [&](const side_record::Stamp&) { return body_; },
       [] {}, false, false},
      {"truncated", kBytes.substr(0, 1000), [&](const side_record::Stamp&) { return body_; }, [] {},
       false, false},
      {"a side file that names other bytes", kBytes,
       [&](const side_record::Stamp& s) {
         return "tag-1\nsha256 " + std::string(64, '0') + "\nstat " + std::to_string(s.size) + " " +
                std::to_string(s.modified);
       },
       [] {}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    put("level.pak", c.bytes);
    const std::string side = c.side(stampNow());
    put("level.pak.entity", side);
    c.after();
    EXPECT_EQ(side_record::stillSigned(paths_, signed_, nullptr, true), c.still);
    EXPECT_EQ(get("level.pak.entity"), c.recordedNow ? stamped(stampNow()) : side);
    // The body it must have, when the caller knows the tag.
    const std::string otherTag = "tag-2" + body_.substr(5);
    EXPECT_FALSE(side_record::stillSigned(paths_, signed_, &otherTag, true));
    EXPECT_EQ(side_record::stillSigned(paths_, signed_, &body_, false), c.still);
  }
}

// While the record matches, the bytes are taken as they were: this is what spares a start
// from reading every game again, and why the time must change with every write.
TEST_F(StillSigned, AMatchingRecordIsTakenWithoutReading) {
  put("level.pak", kBytes);
  // Whole seconds: wine sets a time through this call in whole seconds only.
  const auto written = std::chrono::floor<std::chrono::seconds>(
      std::filesystem::last_write_time("level.pak"));
  std::filesystem::last_write_time("level.pak", written);
  put("level.pak.entity", stamped(stampNow()));
  std::string flipped = kBytes;
  flipped[10] ^= 1;
  put("level.pak", flipped);
  // The file system's clock may not have moved on between two writes this close.
  std::filesystem::last_write_time("level.pak", written + std::chrono::seconds(2));
  EXPECT_FALSE(side_record::stillSigned(paths_, signed_, nullptr, false));
  std::filesystem::last_write_time("level.pak", written);
  EXPECT_TRUE(side_record::stillSigned(paths_, signed_, nullptr, false));
  EXPECT_FALSE(side_record::holdsSignedBytes("level.pak", signed_));
}

}  // namespace
