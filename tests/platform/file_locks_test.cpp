// The locks of the POSIX file system against other processes: what a process holds, another cannot
// take, and what a process held is free once it has ended, however it ended.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "platform/files.h"
#include "testing/faulty_files.h"

namespace kleinweb {
namespace {

namespace fs = std::filesystem;

class FileLocks : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "kleinweb-locks-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir = pattern;
  }
  void TearDown() override { fs::remove_all(dir); }

  // A child process that creates and locks `path`, reports through a pipe and waits to be killed.
  pid_t ChildHolding(const std::string& path) {
    int ready[2];
    EXPECT_EQ(pipe(ready), 0);
    pid_t pid = fork();
    if (pid == 0) {
      close(ready[0]);
      std::unique_ptr<FileLock> lock;
      HostFileSystem().CreateLocked(path, lock);
      char byte = lock ? 'y' : 'n';
      if (write(ready[1], &byte, 1) != 1) _exit(1);
      for (;;) pause();
    }
    close(ready[1]);
    char byte = 0;
    EXPECT_EQ(read(ready[0], &byte, 1), 1);
    close(ready[0]);
    EXPECT_EQ(byte, 'y');
    return pid;
  }

  FileSystem& files = HostFileSystem();
  fs::path dir;
};

TEST_F(FileLocks, CreatedLockIsPrivateExclusiveAndNeverFollowsALink) {
  const std::string path = (dir / "TEMP1.LCK").string();
  std::unique_ptr<FileLock> lock, other;
  const Status created = files.CreateLocked(path, lock);
  ASSERT_TRUE(lock) << created.Reason();
  struct stat st {};
  ASSERT_EQ(lstat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_TRUE(files.CreateLocked(path, other).IsSystem(EEXIST));
  EXPECT_FALSE(other);

  const std::string link = (dir / "TEMP2.LCK").string(), target = (dir / "target").string();
  fs::create_symlink(target, link);
  EXPECT_TRUE(files.CreateLocked(link, other).IsSystem(EEXIST));
  EXPECT_FALSE(other);
  EXPECT_FALSE(fs::exists(target));
  // Nor does taking a lock on an existing file follow one, or take a missing name.
  EXPECT_TRUE(files.TryLockFile(link, other).IsSystem(ENOENT));
  EXPECT_TRUE(files.TryLockFile((dir / "missing").string(), other).IsSystem(ENOENT));
  EXPECT_FALSE(other);
}

TEST_F(FileLocks, HeldByAnotherProcessUntilItIsKilled) {
  // The host's files, and the same seen through the fault-injecting wrapper without rules: a test that
  // wraps the host must lock against other processes as a real run does.
  FaultyFileSystem wrapped(HostFileSystem());
  for (FileSystem* seen : {&HostFileSystem(), static_cast<FileSystem*>(&wrapped)}) {
    SCOPED_TRACE(seen == &wrapped ? "wrapped" : "host");
    const std::string path = (dir / (seen == &wrapped ? "TEMP2.LCK" : "TEMP1.LCK")).string();
    const pid_t holder = ChildHolding(path);
    std::unique_ptr<FileLock> lock;
    const bool takenElsewhere = seen->TryLockFile(path, lock).IsSystem(EWOULDBLOCK);
    EXPECT_TRUE(takenElsewhere);
    // A file system whose locks hold nothing would make this one wait for the holder.
    if (takenElsewhere) {
      EXPECT_TRUE(seen->TryLockExclusive(path, lock).IsSystem(EWOULDBLOCK));
    }
    EXPECT_FALSE(lock);

    kill(holder, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(holder, &status, 0), holder);
    EXPECT_TRUE(seen->TryLockFile(path, lock).IsOk());
    EXPECT_TRUE(lock);
    lock.reset();
    EXPECT_TRUE(seen->TryLockExclusive(path, lock).IsOk());
    EXPECT_TRUE(lock);
  }
}

TEST_F(FileLocks, WrappedLocksFailByRule) {
  FaultyFileSystem wrapped(HostFileSystem());
  wrapped.FailEvery(FaultOp::Lock, "*.LCK", ENOLCK);
  std::unique_ptr<FileLock> lock;
  const std::string path = (dir / "TEMP1.LCK").string();
  // As a host's lock fails after the exclusive create: the file is there, and no lock is held.
  EXPECT_TRUE(wrapped.CreateLocked(path, lock).IsSystem(ENOLCK));
  EXPECT_TRUE(fs::exists(path));
  EXPECT_FALSE(lock);
  fs::remove(path);
  wrapped.ClearRules();
  wrapped.FailEvery(FaultOp::Create, "*.LCK", ENOSPC);
  EXPECT_TRUE(wrapped.CreateLocked(path, lock).IsSystem(ENOSPC));
  wrapped.ClearRules();
  ASSERT_TRUE(wrapped.CreateLocked(path, lock).IsOk());
  lock.reset();
  wrapped.FailEvery(FaultOp::Lock, "", EIO);
  EXPECT_TRUE(wrapped.TryLockFile(path, lock).IsSystem(EIO));
  EXPECT_TRUE(wrapped.TryLockExclusive(path, lock).IsSystem(EIO));
  EXPECT_FALSE(lock);
}

}  // namespace
}  // namespace kleinweb
