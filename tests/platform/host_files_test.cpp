// The operating system's file services behind the seam, on the real disk: the same behaviour on every
// system the program is built for.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <thread>
#include <vector>

#include "platform/files.h"
#include "support/temp_dir.h"

namespace kleinweb {
namespace {

using testing_support::TempDir;

std::string ReadWhole(FileSystem& fs, const std::string& path) {
  int err = 0;
  auto file = fs.Open(path, OpenMode::Read, err);
  if (!file) return "<missing>";
  std::string bytes(static_cast<std::size_t>(file->Size(err)), '\0');
  const std::int64_t got = file->ReadAt(0, bytes.data(), bytes.size(), err);
  bytes.resize(got < 0 ? 0 : static_cast<std::size_t>(got));
  file->Close();
  return bytes;
}

void WriteWhole(FileSystem& fs, const std::string& path, const std::string& bytes) {
  int err = 0;
  auto file = fs.Create(path, false, 0666, err);
  ASSERT_TRUE(file) << path << ": " << err;
  ASSERT_EQ(file->WriteAt(0, bytes.data(), bytes.size(), err), static_cast<std::int64_t>(bytes.size()));
  ASSERT_EQ(file->Close(), 0);
}

// CR, LF, the DOS end-of-file byte 26 and NUL are bytes like any other; reads and writes go to the
// offset they name, in any order, and a read past the end finds nothing.
TEST(HostFiles, BytesGoWhereTheirOffsetSaysUnchanged) {
  TempDir dir;
  FileSystem& fs = HostFileSystem();
  const std::string path = dir / "memo.dbt";
  int err = 0;
  auto file = fs.Create(path, true, 0666, err);
  ASSERT_TRUE(file) << err;
  const std::string tail("line\r\nend\x1a\0\xff", 12);
  ASSERT_EQ(file->WriteAt(512, tail.data(), tail.size(), err), 12);
  ASSERT_EQ(file->WriteAt(0, "head\n", 5, err), 5);
  EXPECT_EQ(file->Size(err), 524);
  char back[12] = {};
  EXPECT_EQ(file->ReadAt(512, back, sizeof back, err), 12);
  EXPECT_EQ(std::string(back, sizeof back), tail);
  EXPECT_EQ(file->ReadAt(524, back, sizeof back, err), 0);
  EXPECT_EQ(file->ReadAt(4096, back, sizeof back, err), 0);
  EXPECT_EQ(file->ReadAt(520, back, sizeof back, err), 4);  // cut at the end
  ASSERT_EQ(file->Truncate(5), 0);
  EXPECT_EQ(file->Size(err), 5);
  ASSERT_EQ(file->Sync(), 0);
  ASSERT_EQ(file->Close(), 0);
  EXPECT_EQ(ReadWhole(fs, path), "head\n");
}

// An exclusive create never touches an existing entry; a plain one empties an existing file.
TEST(HostFiles, ExclusiveCreateRefusesEveryExistingName) {
  TempDir dir;
  FileSystem& fs = HostFileSystem();
  const std::string file = dir / "TEMP1.NDX";
  const std::string directory = dir / "1997_01";
  WriteWhole(fs, file, "keep");
  ASSERT_EQ(fs.MakeDirectory(directory), 0);
  EXPECT_EQ(fs.MakeDirectory(directory), EEXIST);
  for (const std::string& path : {file, directory}) {
    int err = 0;
    EXPECT_FALSE(fs.Create(path, true, 0600, err)) << path;
    EXPECT_EQ(err, EEXIST) << path;
  }
  EXPECT_EQ(ReadWhole(fs, file), "keep");
  int err = 0;
  auto emptied = fs.Create(file, false, 0666, err);
  ASSERT_TRUE(emptied);
  emptied->Close();
  EXPECT_EQ(ReadWhole(fs, file), "");
}

// The overview page is replaced by renaming its new copy over it, also when it is write-protected;
// the replaced page keeps the protection the copy was given.
TEST(HostFiles, RenameReplacesTheTargetEvenWriteProtected) {
  TempDir dir;
  FileSystem& fs = HostFileSystem();
  const std::string page = dir / "bku.htm";
  const std::string copy = dir / "bku.htm.tmp0";
  for (std::uint32_t permissions : {0644u, 0444u}) {
    WriteWhole(fs, page, "old");
    ASSERT_EQ(fs.SetPermissions(page, permissions), 0);
    WriteWhole(fs, copy, "new");
    ASSERT_EQ(fs.SetPermissions(copy, permissions), 0);
    ASSERT_EQ(fs.Rename(copy, page), 0) << std::oct << permissions;
    EXPECT_EQ(ReadWhole(fs, page), "new");
    EXPECT_EQ(fs.Stat(copy).kind, FileKind::Missing);
    EXPECT_EQ(fs.Stat(page).permissions & 0200, permissions & 0200);
    ASSERT_EQ(fs.SetPermissions(page, 0644), 0);
  }
}

TEST(HostFiles, KindsAndRefusalsOfOpenRemoveAndStat) {
  TempDir dir;
  FileSystem& fs = HostFileSystem();
  const std::string file = dir / "RUBRIK.DBF";
  const std::string directory = dir / "stamm";
  WriteWhole(fs, file, "12345");
  ASSERT_EQ(fs.MakeDirectory(directory), 0);

  EXPECT_EQ(fs.Stat(file).kind, FileKind::Regular);
  EXPECT_EQ(fs.Stat(file).size, 5);
  EXPECT_EQ(fs.Stat(directory).kind, FileKind::Directory);
  EXPECT_EQ(fs.Stat(dir / "missing").kind, FileKind::Missing);

  int err = 0;
  EXPECT_FALSE(fs.Open(dir / "missing", OpenMode::Read, err));
  EXPECT_EQ(err, ENOENT);
  err = 0;
  EXPECT_FALSE(fs.Open(directory, OpenMode::Read, err));
  EXPECT_EQ(err, EISDIR);
  EXPECT_EQ(fs.Remove(dir / "missing"), ENOENT);
  EXPECT_TRUE(fs.CanWriteDirectory(directory));

  // A write-protected file goes when it is removed, as the directory's rights decide.
  ASSERT_EQ(fs.SetPermissions(file, 0444), 0);
  EXPECT_EQ(fs.Remove(file), 0);
  EXPECT_EQ(fs.Stat(file).kind, FileKind::Missing);
}

// Names outside ASCII arrive as UTF-8 and are found again under the same bytes.
TEST(HostFiles, NonAsciiNamesRoundTripAsUtf8) {
  TempDir dir;
  FileSystem& fs = HostFileSystem();
  const std::string folder = "Bastelst\xC3\xBC" "bchen";
  const std::string file = "Gr\xC3\xB6\xC3\x9F" "e.DBF";
  const std::string base = dir.Path().string() + "/";
  ASSERT_EQ(fs.MakeDirectory(base + folder), 0);
  WriteWhole(fs, base + folder + "/" + file, "x");
  std::vector<std::string> names;
  ASSERT_EQ(fs.ListDirectory(base.substr(0, base.size() - 1), names), 0);
  EXPECT_EQ(names, std::vector<std::string>{folder});
  ASSERT_EQ(fs.ListDirectory(base + folder, names), 0);
  EXPECT_EQ(names, std::vector<std::string>{file});
  EXPECT_EQ(ReadWhole(fs, base + folder + "/" + file), "x");
}

// The merge lock on a directory leaves nothing in it, and each lock is free again once released, for
// the next holder on another thread too.
TEST(HostFiles, LocksAreTakenAndReleased) {
  TempDir dir;
  FileSystem& fs = HostFileSystem();
  const std::string lockFile = dir / "kleinweb.lck";
  for (const std::string& path : {dir.Path().string(), lockFile}) {
    int err = 0;
    auto lock = fs.LockExclusive(path, err);
    ASSERT_TRUE(lock) << path << ": " << err;
    lock.reset();
    bool taken = false;
    std::thread other([&] { taken = fs.LockExclusive(path, err) != nullptr; });
    other.join();
    EXPECT_TRUE(taken) << path << ": " << err;
  }
  std::vector<std::string> names;
  ASSERT_EQ(fs.ListDirectory(dir.Path().string(), names), 0);
  EXPECT_EQ(names, std::vector<std::string>{"kleinweb.lck"});  // the file lock's file, created when missing
}

// A lock held through one handle keeps out every other attempt, of this process too, that does not
// wait; once released, the file may be locked again. A missing name or a directory has no file to lock.
TEST(HostFiles, HeldLocksKeepOutAttemptsThatDoNotWait) {
  TempDir dir;
  FileSystem& fs = HostFileSystem();
  const std::string group = dir / "TEMP1.LCK";
  const std::string merge = dir / "bku.lck";
  int err = 0;
  auto created = fs.CreateLocked(group, err);
  ASSERT_TRUE(created) << err;
  EXPECT_FALSE(fs.CreateLocked(group, err));
  EXPECT_EQ(err, EEXIST);
  err = 0;
  EXPECT_FALSE(fs.TryLockFile(group, err));
  EXPECT_EQ(err, EWOULDBLOCK);
  created.reset();
  auto again = fs.TryLockFile(group, err);
  EXPECT_TRUE(again) << err;
  again.reset();

  auto held = fs.LockExclusive(merge, err);
  ASSERT_TRUE(held) << err;
  err = 0;
  EXPECT_FALSE(fs.TryLockExclusive(merge, err));
  EXPECT_EQ(err, EWOULDBLOCK);
  held.reset();
  EXPECT_TRUE(fs.TryLockExclusive(merge, err)) << err;

  for (const std::string& path : {dir / "missing.LCK", dir.Path().string()}) {
    err = 0;
    EXPECT_FALSE(fs.TryLockFile(path, err)) << path;
    EXPECT_EQ(err, ENOENT) << path;
  }
}

}  // namespace
}  // namespace kleinweb
