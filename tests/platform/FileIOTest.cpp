// The creation of a file that is at its path only with its first bytes and
// its writer's flock, and the tests and deletion that respect that flock.
// Another open of the same file stands for another process here: flocks of
// two opens conflict within one process as they do between two.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "platform/FileIO.h"
#include "support/TestSupport.h"

namespace {

using platform::CreateResult;
using platform::DeleteResult;
using platform::FileHandle;
using platform::Staging;

const std::vector<uint8_t> kHead = {'R', 'I', 'F', 'F', 0, 1, 2, 3};

// directory_iterator leaves out only the dot and dot-dot entries, so a hidden temporary name left
// in the directory shows up in this set too.
std::set<std::string> Entries(const testing_support::TempDir& dir) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
    names.insert(entry.path().filename().string());
  return names;
}

class CreateWithHead : public ::testing::TestWithParam<Staging> {
 protected:
  // The callback writes through the same FileHandle that CreateWithHead is given, so that handle
  // has to be open by the time the callback runs. With head_written false the && skips the write,
  // and the callback reports a failure without touching the file.
  CreateResult Create(const std::string& path, FileHandle& file, bool head_written = true) {
    return FileHandle::CreateWithHead(
        path, file, [&] { return head_written && file.Write(kHead.data(), kHead.size()); },
        GetParam());
  }
  testing_support::TempDir dir;
};

TEST_P(CreateWithHead, TheFileIsAtItsPathWithItsHeadAndHeldUntilClosed) {
  const std::string path = dir.File("out.wav");
  FileHandle file;
  ASSERT_EQ(Create(path, file), CreateResult::Created);
  ASSERT_TRUE(file.IsOpen());
  EXPECT_EQ(testing_support::ReadFile(path), kHead);
  // The handle stands just after the head, at 8, so the next write continues the file instead of
  // overwriting its start.
  EXPECT_EQ(file.Position(), static_cast<int64_t>(kHead.size()));
  // Comparing the whole directory also catches a staging name left beside the finished file.
  EXPECT_EQ(Entries(dir), std::set<std::string>{"out.wav"});
  // The permissions of a plain exclusive creation.
  ASSERT_TRUE(FileHandle::CreateExclusive(dir.File("plain")));
  // Both files are made under the same umask, so the test needs no fixed mode.
  EXPECT_EQ(std::filesystem::status(path).permissions(),
            std::filesystem::status(dir.File("plain")).permissions());
  std::filesystem::remove(dir.File("plain"));

  EXPECT_TRUE(platform::IsBeingWritten(path));
  // OpenRead makes a second open of the file, which is what lets it run into the writer's flock.
  EXPECT_TRUE(FileHandle::OpenRead(path).HeldByWriter());
  EXPECT_EQ(platform::DeleteUnlessBeingWritten(path), DeleteResult::BeingWritten);
  EXPECT_TRUE(platform::FileExists(path));

  ASSERT_TRUE(file.Close());
  EXPECT_FALSE(platform::IsBeingWritten(path));
  EXPECT_FALSE(FileHandle::OpenRead(path).HeldByWriter());
  EXPECT_EQ(platform::DeleteUnlessBeingWritten(path), DeleteResult::Deleted);
  EXPECT_FALSE(platform::FileExists(path));
}

TEST_P(CreateWithHead, AnExistingEntryOrAFailedHeadLeavesNothingBehind) {
  const std::string taken = dir.File("taken.wav");
  testing_support::WriteFile(taken, {9, 9});
  // The link's target does not exist, so a check that follows links would take the name for free;
  // the link itself still counts as an entry.
  ASSERT_EQ(::symlink("nowhere.wav", dir.File("dangling.wav").c_str()), 0);
  // Taken after the file and the link are in place. No case may add or remove an entry, so this
  // one snapshot serves them all.
  const std::set<std::string> before = Entries(dir);
  struct Case {
    const char* what;
    std::string path;
    bool head_written;
    CreateResult expected;
  } cases[] = {
      {"a file", taken, true, CreateResult::NameTaken},
      {"a dangling link", dir.File("dangling.wav"), true, CreateResult::NameTaken},
      {"a head that can't be written", dir.File("new.wav"), false, CreateResult::HeadFailed},
      {"a missing directory", dir.File("missing/new.wav"), true, CreateResult::CannotCreate},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FileHandle file;
    EXPECT_EQ(Create(c.path, file, c.head_written), c.expected);
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(Entries(dir), before);
    EXPECT_EQ(testing_support::ReadFile(taken), (std::vector<uint8_t>{9, 9}));
  }
}

// Both ways of staging must give the same results, so each test runs once per value, with the
// value's name as the suffix of the test name.
INSTANTIATE_TEST_SUITE_P(Staging, CreateWithHead,
                         ::testing::Values(Staging::Unnamed, Staging::HiddenName),
                         [](const auto& info) {
                           return info.param == Staging::Unnamed ? "Unnamed" : "HiddenName";
                         });

// A link (to a file being written, to a regular file, dangling), a FIFO and
// a folder are never removed: only a regular file is.
TEST(DeleteUnlessBeingWritten, LeavesEverythingButARegularFile) {
  testing_support::TempDir dir;
  const std::string target = dir.File("target.wav"), link = dir.File("link.wav");
  FileHandle file;
  ASSERT_EQ(FileHandle::CreateWithHead(target, file, [&] { return file.Write(kHead.data(), 8); }),
            CreateResult::Created);
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
  EXPECT_TRUE(platform::IsBeingWritten(link));
  const std::string plain = dir.File("plain.wav"), plain_link = dir.File("plain_link.wav");
  testing_support::WriteFile(plain, kHead);
  ASSERT_EQ(::symlink(plain.c_str(), plain_link.c_str()), 0);
  const std::string dangling = dir.File("dangling.wav"), fifo = dir.File("fifo.wav");
  ASSERT_EQ(::symlink("nowhere.wav", dangling.c_str()), 0);
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  for (const std::string& path : {link, plain_link, dangling, fifo, dir.Path().string()}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(platform::DeleteUnlessBeingWritten(path), DeleteResult::NotRegularFile);
    EXPECT_TRUE(platform::FileExists(path));
  }
  EXPECT_EQ(testing_support::ReadFile(target), kHead);
  EXPECT_EQ(testing_support::ReadFile(plain), kHead);
  EXPECT_EQ(platform::DeleteUnlessBeingWritten(plain), DeleteResult::Deleted);
  EXPECT_EQ(platform::DeleteUnlessBeingWritten(dir.File("missing.wav")), DeleteResult::Failed);
}

}  // namespace
