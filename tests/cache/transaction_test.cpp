// The download as a transaction, fed its bytes straight from memory: no socket, no server.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "cache/download.h"
#include "cache/side_record.h"
#include "cache/working_files.h"
#include "scratch_folder.h"
#include "trust/manifest.h"
#include "trust/sha256.h"

namespace {

const std::string kBody(
    "file\0bytes\r\n"
    "0123456789",
    22);
const std::string kTag = "new-tag";

// How the source's exchange ended, with what a cause about its answer names.
Problem exchangeEnded(Cause cause = Cause::None) {
  Problem exchange;
  exchange.cause = cause;
  exchange.path = "/launcher/level.pak";
  exchange.host = "127.0.0.1";
  exchange.port = 80;
  exchange.status = 200;
  return exchange;
}

struct TransactionCase {
  const char* what;
  std::string kept;  // the bytes an earlier run kept under the tag; empty: none
  bool isSigned;     // the body is signed, and must be kBody to be installed
  // Where the source's bytes begin: the kept bytes' end (a resume), or 0 (the whole file).
  bool fromKept;
  std::string sent;  // the bytes that the source brings
  Cause endedWith;   // how the source's exchange ended
  Cause cause;       // the outcome
  bool resumed;      // open() went on from the kept bytes
};

class Transaction : public cache_test::ScratchFolder {
 protected:
  void SetUp() override {
    signedFile_.name = "level.pak";
    signedFile_.size = kBody.size();
    ASSERT_TRUE(trust::sha256(kBody.data(), kBody.size(), signedFile_.digest));
  }

  // Runs one case with the source's bytes in two pieces, cut at `cut`.
  void run(const TransactionCase& c, std::size_t cut) {
    put("level.pak", "old copy");
    put("level.pak.entity", "old-tag");
    std::filesystem::remove("level.pak.part");
    std::filesystem::remove("level.pak.part.entity");
    if (!c.kept.empty()) {
      put("level.pak.part", c.kept);
      put("level.pak.part.entity", kTag);
    }
    Problem outcome;
    {
      Download download(paths_, String(kTag.c_str()), kBody.size(),
                        c.isSigned ? &signedFile_ : nullptr);
      ASSERT_FALSE(download.open());
      EXPECT_EQ(download.resumed(), c.resumed);
      EXPECT_EQ(download.from(), c.resumed ? c.kept.size() : 0u);
      if (download.bodyFrom(c.fromKept ? download.from() : 0)) {
        const std::vector<std::string> pieces = {c.sent.substr(0, cut), c.sent.substr(cut)};
        for (const std::string& piece : pieces) {
          if (!download.take(piece.data(), piece.size())) break;
        }
      }
      outcome = download.finish(exchangeEnded(c.endedWith));
    }
    EXPECT_EQ(outcome.cause, c.cause);
    const bool installed = c.cause == Cause::None;
    EXPECT_EQ(get("level.pak"), installed ? (c.fromKept ? c.kept : "") + c.sent : "old copy");
    // A signed install records the file as the file system shows it, for the next start.
    side_record::Stamp stamp;
    const std::string installedSide =
        c.isSigned && side_record::stampOf("level.pak", stamp)
            ? side_record::withStamp(String(kTag.c_str()), stamp).chars()
            : kTag;
    EXPECT_EQ(get("level.pak.entity"), installed ? installedSide : "old-tag");
    if (c.isSigned && installed) {
      EXPECT_EQ(stamp.size, kBody.size());
    }
    if (installed || c.cause == Cause::NotTheSignedBytes) {
      // Installed, or not the signed bytes: nothing is left to go on from.
      EXPECT_FALSE(exists("level.pak.part"));
      EXPECT_FALSE(exists("level.pak.part.entity"));
    }
    expectOnlyAResumablePart("level.pak", kBody, kTag);
    if (c.cause == Cause::LongerThanAnnounced || c.cause == Cause::ClosedEarly ||
        c.cause == Cause::OtherTag) {
      // A cause about the answer names what the exchange asked for.
      EXPECT_EQ(outcome.path, "/launcher/level.pak");
      EXPECT_EQ(outcome.host, "127.0.0.1");
    }
    if (c.cause == Cause::NotTheSignedBytes) {
      EXPECT_EQ(outcome.path, "level.pak");
    }
  }

  const working_files::WorkingPaths paths_{String("level.pak")};
  trust::SignedFile signedFile_;
};

TEST_F(Transaction, FedWholeOrSplitAtEveryByte) {
  std::string wrong = kBody;
  wrong[5] ^= 1;
  const std::string kept = kBody.substr(0, 7);
  const TransactionCase cases[] = {
      {"the whole file", "", false, false, kBody, Cause::None, Cause::None, false},
      {"the whole signed file", "", true, false, kBody, Cause::None, Cause::None, false},
      {"other bytes than the signed ones", "", true, false, wrong, Cause::None,
       Cause::NotTheSignedBytes, false},
      {"other bytes without a signature", "", false, false, wrong, Cause::None, Cause::None, false},
      {"one byte too many", "", false, false, kBody + "x", Cause::None, Cause::LongerThanAnnounced,
       false},
      {"one byte too many, signed", "", true, false, kBody + "x", Cause::None,
       Cause::LongerThanAnnounced, false},
      {"one byte short", "", false, false, kBody.substr(1), Cause::None, Cause::ClosedEarly, false},
      {"a reset before the end", "", false, false, kBody.substr(0, 9), Cause::Reset, Cause::Reset,
       false},
      {"a resume from kept bytes", kept, false, true, kBody.substr(kept.size()), Cause::None,
       Cause::None, true},
      {"a signed resume from kept bytes", kept, true, true, kBody.substr(kept.size()), Cause::None,
       Cause::None, true},
      {"a resume that the source answers whole", kept, true, false, kBody, Cause::None, Cause::None,
       true},
      {"a resume with one byte too many", kept, true, true, kBody.substr(kept.size()) + "x",
       Cause::None, Cause::LongerThanAnnounced, true},
  };
  for (const TransactionCase& c : cases) {
    for (std::size_t cut = 0; cut <= c.sent.size(); ++cut) {
      SCOPED_TRACE(std::string(c.what) + ", cut at " + std::to_string(cut));
      run(c, cut);
      if (HasFatalFailure()) return;
    }
  }
}

// Bytes planted in the partial under the right tag: the signed file's digest refuses them,
// and says that the kept part was among the bytes refused, so the caller fetches it whole.
TEST_F(Transaction, PoisonedResumeIsRefusedAndDropped) {
  for (std::size_t cut = 0; cut <= kBody.size() - 7; ++cut) {
    SCOPED_TRACE(cut);
    put("level.pak", "old copy");
    put("level.pak.entity", "old-tag");
    put("level.pak.part", std::string("FILE\0by", 7));
    put("level.pak.part.entity", kTag);
    Problem outcome;
    {
      Download download(paths_, String(kTag.c_str()), kBody.size(), &signedFile_);
      ASSERT_FALSE(download.open());
      EXPECT_TRUE(download.resumed());
      ASSERT_EQ(download.from(), 7u);
      ASSERT_TRUE(download.bodyFrom(7));
      const std::string rest = kBody.substr(7);
      EXPECT_TRUE(download.take(rest.data(), cut));
      EXPECT_TRUE(download.take(rest.data() + cut, rest.size() - cut));
      outcome = download.finish(exchangeEnded());
    }
    EXPECT_EQ(outcome.cause, Cause::NotTheSignedBytes);
    EXPECT_EQ(get("level.pak"), "old copy");
    EXPECT_EQ(get("level.pak.entity"), "old-tag");
    EXPECT_FALSE(exists("level.pak.part"));
    EXPECT_FALSE(exists("level.pak.part.entity"));
  }
}

// Kept bytes go on only under the very side text they came under.
TEST_F(Transaction, KeptBytesUnderAnotherTagStartOver) {
  put("level.pak.part", "file");
  put("level.pak.part.entity", "old-tag");
  Download download(paths_, String(kTag.c_str()), kBody.size(), nullptr);
  ASSERT_FALSE(download.open());
  EXPECT_FALSE(download.resumed());
  EXPECT_EQ(download.from(), 0u);
  EXPECT_EQ(get("level.pak.part"), "");
  EXPECT_EQ(get("level.pak.part.entity"), kTag);
}

// The first failure is the one: an answer refused stays refused whatever the exchange says
// after, and names what the exchange asked for, with its status.
TEST_F(Transaction, TheFirstFailureDecides) {
  {
    // Gone before the next one opens the same partial, as Windows shares an open file with
    // nobody.
    Download download(paths_, String(kTag.c_str()), kBody.size(), nullptr);
    ASSERT_FALSE(download.open());
    download.refuse(Cause::OtherTag);
    download.refuse(Cause::WrongLength);
    Problem ended = exchangeEnded(Cause::Reset);
    ended.status = 206;
    const Problem outcome = download.finish(ended);
    EXPECT_EQ(outcome.cause, Cause::OtherTag);
    EXPECT_EQ(outcome.path, "/launcher/level.pak");
    EXPECT_EQ(outcome.port, 80u);
    EXPECT_EQ(outcome.status, 206);
  }

  Download stopped(paths_, String(kTag.c_str()), kBody.size(), nullptr);
  ASSERT_FALSE(stopped.open());
  ASSERT_TRUE(stopped.bodyFrom(0));
  ASSERT_TRUE(stopped.take(kBody.data(), 5));
  stopped.interrupt();
  const Problem interrupted = stopped.finish(exchangeEnded());
  EXPECT_EQ(interrupted.cause, Cause::Interrupted);
  EXPECT_EQ(interrupted.path, "level.pak");
}

}  // namespace
