#include "publisher/release_store.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/files.h"
#include "tests/support/temp_folder.h"

namespace publisher {
namespace {

namespace fs = std::filesystem;

void write(const fs::path& path, const std::string& text) {
  ASSERT_TRUE(test_support::writeFile(path.string(), text)) << path;
}

std::string read(const fs::path& path) { return test_support::readFile(path.string()); }

class ReleaseStoreTest : public ::testing::Test {
 protected:
  // A new release holding one file, switched in.
  void publish(const std::string& text) {
    ReleaseStore store(output.string());
    std::string problem;
    ASSERT_TRUE(store.lock(false, problem)) << problem;
    std::string release;
    ASSERT_TRUE(store.newRelease(release, problem)) << problem;
    write(fs::path(release) / "game.dat", text);
    std::string warning;
    ASSERT_TRUE(store.switchTo(release, warning, problem)) << problem;
    EXPECT_EQ(warning, "");
    store.prune();
  }

  size_t releases() const {
    size_t count = 0;
    for (const auto& entry : fs::directory_iterator(folder.path() / ".launcher.releases")) {
      count += entry.is_directory() && !entry.is_symlink();
    }
    return count;
  }

  test_support::TempFolder folder;
  fs::path output = folder.path() / "launcher";
};

TEST_F(ReleaseStoreTest, EachPublishSwitchesTheLinkAndKeepsThePreviousOne) {
  publish("one");
  EXPECT_TRUE(fs::is_symlink(output));
  EXPECT_EQ(read(output / "game.dat"), "one");
  publish("two");
  publish("three");
  EXPECT_EQ(read(output / "game.dat"), "three");
  EXPECT_EQ(releases(), 2u) << "the served release and the one before it";

  ReleaseStore store(output.string());
  std::string problem;
  ASSERT_TRUE(store.lock(false, problem)) << problem;
  ASSERT_TRUE(store.rollback(problem)) << problem;
  EXPECT_EQ(read(output / "game.dat"), "two");
  ASSERT_TRUE(store.rollback(problem)) << problem;
  EXPECT_EQ(read(output / "game.dat"), "three") << "a second rollback undoes the first";
}

TEST_F(ReleaseStoreTest, NothingToRollBackToIsRefused) {
  publish("one");
  ReleaseStore store(output.string());
  std::string problem;
  ASSERT_TRUE(store.lock(false, problem)) << problem;
  EXPECT_FALSE(store.rollback(problem));
  EXPECT_NE(problem.find("keeps no previous publish"), std::string::npos) << problem;
  EXPECT_EQ(read(output / "game.dat"), "one");
}

TEST_F(ReleaseStoreTest, AKilledRunsLeftoversGoWithTheNextSwitch) {
  publish("one");
  fs::create_directories(folder.path() / ".launcher.releases" / "123-45");
  write(folder.path() / ".launcher.releases" / "123-45" / "half.dat", "half");
  publish("two");
  EXPECT_FALSE(fs::exists(folder.path() / ".launcher.releases" / "123-45"));
  EXPECT_EQ(releases(), 2u);
}

TEST_F(ReleaseStoreTest, ALinkWhoseReleaseIsGoneIsReplaced) {
  publish("one");
  fs::remove_all(fs::canonical(output));
  publish("two");
  EXPECT_EQ(read(output / "game.dat"), "two");
  ReleaseStore store(output.string());
  std::string problem;
  ASSERT_TRUE(store.lock(false, problem)) << problem;
  EXPECT_FALSE(store.rollback(problem)) << "nothing to go back to";
  EXPECT_EQ(read(output / "game.dat"), "two");
}

TEST_F(ReleaseStoreTest, AnEarlierPublishesFolderIsTakenOverInOneStep) {
  write(output / "directory.php", "#A#\n#a.sh#\n#sub/a.dat#\n");
  write(output / "versioncheck.php", "#0#\n");
  write(output / "a.sh", "old");
  write(output / "sub" / "a.dat", "old data");
  ReleaseStore store(output.string());
  std::string problem;
  ASSERT_TRUE(store.examine(false, problem)) << problem;
  EXPECT_EQ(store.state(), ReleaseStore::State::OldFolder);
  publish("new");
  EXPECT_TRUE(fs::is_symlink(output));
  ReleaseStore again(output.string());
  ASSERT_TRUE(again.lock(false, problem)) << problem;
  ASSERT_TRUE(again.rollback(problem)) << problem;
  EXPECT_EQ(read(output / "sub" / "a.dat"), "old data");
}

TEST_F(ReleaseStoreTest, RefusesWhatNoPublishMade) {
  struct Case {
    const char* name;
    void (*make)(const fs::path& output);
    const char* problem;
  };
  const Case cases[] = {
      {"a site's folder",
       [](const fs::path& o) {
         write(o / "index.html", "<html>");
         write(o / "launcher" / "x", "x");
       },
       "is not a folder that a publish made (it holds index.html, launcher/)"},
      {"a published folder with a file of its own",
       [](const fs::path& o) {
         write(o / "directory.php", "#A#\n#a#\n#b#\n");
         write(o / "versioncheck.php", "#0#\n");
         write(o / "notes.txt", "mine");
       },
       "it holds directory.php, notes.txt, versioncheck.php"},
      {"a link elsewhere", [](const fs::path& o) { fs::create_directory_symlink("/tmp", o); },
       "is a symbolic link to '/tmp', not one that zelmora-publisher made"},
      {"a file", [](const fs::path& o) { write(o, "x"); }, "exists and is not a folder"},
  };
  for (const Case& c : cases) {
    test_support::TempFolder own;
    const fs::path target = own.path() / "launcher";
    c.make(target);
    ReleaseStore store(target.string());
    std::string problem;
    EXPECT_FALSE(store.examine(false, problem)) << c.name;
    EXPECT_NE(problem.find(c.problem), std::string::npos) << c.name << ": " << problem;
    EXPECT_FALSE(fs::exists(own.path() / ".launcher.releases")) << c.name;
  }
}

TEST_F(ReleaseStoreTest, AMissingParentIsMadeOnlyWhenAskedFor) {
  const fs::path deep = folder.path() / "typo" / "www" / "launcher";
  ReleaseStore store(deep.string());
  std::string problem;
  EXPECT_FALSE(store.examine(false, problem));
  EXPECT_NE(problem.find("give --parents"), std::string::npos) << problem;
  EXPECT_FALSE(fs::exists(folder.path() / "typo"));
  EXPECT_TRUE(store.lock(true, problem)) << problem;
  EXPECT_TRUE(fs::is_directory(deep.parent_path()));
}

TEST_F(ReleaseStoreTest, OneRunAtATime) {
  ReleaseStore first(output.string());
  ReleaseStore second(output.string());
  std::string problem;
  ASSERT_TRUE(first.lock(false, problem)) << problem;
  EXPECT_FALSE(second.lock(false, problem));
  EXPECT_NE(problem.find("is running"), std::string::npos) << problem;
}

// What a kill between a switch's two renames, or an empty output written to, leaves behind.
TEST_F(ReleaseStoreTest, AKillBetweenTwoRenamesKeepsTheRollbackTarget) {
  publish("one");
  publish("two");
  const fs::path releases = folder.path() / ".launcher.releases";
  const std::string served = fs::read_symlink(output).filename().string();
  const std::string kept = fs::read_symlink(releases / "previous").string();
  // `previous` moved to the served release, the output not yet: `older` names the target.
  fs::create_directory_symlink(kept, releases / "older");
  fs::remove(releases / "previous");
  fs::create_directory_symlink(served, releases / "previous");

  ReleaseStore store(output.string());
  std::string problem;
  ASSERT_TRUE(store.lock(false, problem)) << problem;
  store.prune();
  ASSERT_TRUE(store.rollback(problem)) << problem;
  EXPECT_EQ(read(output / "game.dat"), "one");
  ASSERT_TRUE(store.rollback(problem)) << problem;
  EXPECT_EQ(read(output / "game.dat"), "two");
}

TEST_F(ReleaseStoreTest, FilesWrittenIntoAnEmptyOutputMeanwhileAreKept) {
  fs::create_directory(output);
  ReleaseStore store(output.string());
  std::string problem;
  ASSERT_TRUE(store.lock(false, problem)) << problem;
  std::string release;
  ASSERT_TRUE(store.newRelease(release, problem)) << problem;
  write(fs::path(release) / "game.dat", "new");
  write(output / "notes.txt", "written meanwhile");
  std::string warning;
  ASSERT_TRUE(store.switchTo(release, warning, problem)) << problem;
  EXPECT_NE(warning.find("are kept in"), std::string::npos) << warning;
  EXPECT_EQ(read(output / "game.dat"), "new");
  bool found = false;
  for (const auto& entry : fs::directory_iterator(folder.path())) {
    found |= fs::exists(entry.path() / "notes.txt") && !fs::is_symlink(entry.path());
  }
  EXPECT_TRUE(found) << "the file written into the empty output is somewhere beside it";
}

}  // namespace
}  // namespace publisher
