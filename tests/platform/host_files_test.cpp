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

// The size, -1 when it is not known.
std::int64_t SizeOf(RawFile& file) {
  std::int64_t size = -1;
  return file.Size(size).IsOk() ? size : -1;
}

// The bytes read, -1 when the read failed.
std::int64_t ReadAt(RawFile& file, std::int64_t offset, void* buffer, std::size_t n) {
  std::size_t got = 0;
  return file.ReadAt(offset, buffer, n, got).IsOk() ? static_cast<std::int64_t>(got) : -1;
}

// The bytes written, -1 when the write failed.
std::int64_t WriteAt(RawFile& file, std::int64_t offset, const void* buffer, std::size_t n) {
  std::size_t put = 0;
  return file.WriteAt(offset, buffer, n, put).IsOk() ? static_cast<std::int64_t>(put) : -1;
}

std::string ReadWhole(FileSystem& fs, const std::string& path) {
  std::unique_ptr<RawFile> file;
  if (!fs.Open(path, OpenMode::Read, file).IsOk()) return "<missing>";
  std::string bytes(static_cast<std::size_t>(SizeOf(*file)), '\0');
  const std::int64_t got = ReadAt(*file, 0, bytes.data(), bytes.size());
  bytes.resize(got < 0 ? 0 : static_cast<std::size_t>(got));
  file->Close();
  return bytes;
}

void WriteWhole(FileSystem& fs, const std::string& path, const std::string& bytes) {
  std::unique_ptr<RawFile> file;
  const Status created = fs.Create(path, false, 0666, file);
  ASSERT_TRUE(file) << path << ": " << created.Reason();
  ASSERT_EQ(WriteAt(*file, 0, bytes.data(), bytes.size()), static_cast<std::int64_t>(bytes.size()));
  ASSERT_TRUE(file->Close().IsOk());
}

// CR, LF, the DOS end-of-file byte 26 and NUL are bytes like any other; reads and writes go to the
// offset they name, in any order, and a read past the end finds nothing.
TEST(HostFiles, BytesGoWhereTheirOffsetSaysUnchanged) {
  TempDir dir;
  FileSystem& fs = HostFileSystem();
  const std::string path = dir / "memo.dbt";
  std::unique_ptr<RawFile> file;
  const Status created = fs.Create(path, true, 0666, file);
  ASSERT_TRUE(file) << created.Reason();
  const std::string tail("line\r\nend\x1a\0\xff", 12);
  ASSERT_EQ(WriteAt(*file, 512, tail.data(), tail.size()), 12);
  ASSERT_EQ(WriteAt(*file, 0, "head\n", 5), 5);
  EXPECT_EQ(SizeOf(*file), 524);
  char back[12] = {};
  EXPECT_EQ(ReadAt(*file, 512, back, sizeof back), 12);
  EXPECT_EQ(std::string(back, sizeof back), tail);
  EXPECT_EQ(ReadAt(*file, 524, back, sizeof back), 0);
  EXPECT_EQ(ReadAt(*file, 4096, back, sizeof back), 0);
  EXPECT_EQ(ReadAt(*file, 520, back, sizeof back), 4);  // cut at the end
  ASSERT_TRUE(file->Truncate(5).IsOk());
  EXPECT_EQ(SizeOf(*file), 5);
  ASSERT_TRUE(file->Sync().IsOk());
  ASSERT_TRUE(file->Close().IsOk());
  EXPECT_EQ(ReadWhole(fs, path), "head\n");
}

// An exclusive create never touches an existing entry; a plain one empties an existing file.
TEST(HostFiles, ExclusiveCreateRefusesEveryExistingName) {
  TempDir dir;
  FileSystem& fs = HostFileSystem();
  const std::string file = dir / "TEMP1.NDX";
  const std::string directory = dir / "1997_01";
  WriteWhole(fs, file, "keep");
  ASSERT_TRUE(fs.MakeDirectory(directory).IsOk());
  EXPECT_TRUE(fs.MakeDirectory(directory).IsSystem(EEXIST));
  for (const std::string& path : {file, directory}) {
    std::unique_ptr<RawFile> created;
    EXPECT_TRUE(fs.Create(path, true, 0600, created).IsSystem(EEXIST)) << path;
    EXPECT_FALSE(created) << path;
  }
  EXPECT_EQ(ReadWhole(fs, file), "keep");
  std::unique_ptr<RawFile> emptied;
  ASSERT_TRUE(fs.Create(file, false, 0666, emptied).IsOk());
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
    ASSERT_TRUE(fs.SetPermissions(page, permissions).IsOk());
    WriteWhole(fs, copy, "new");
    ASSERT_TRUE(fs.SetPermissions(copy, permissions).IsOk());
    ASSERT_TRUE(fs.Rename(copy, page).IsOk()) << std::oct << permissions;
    EXPECT_EQ(ReadWhole(fs, page), "new");
    EXPECT_EQ(fs.Stat(copy).kind, FileKind::Missing);
    EXPECT_EQ(fs.Stat(page).permissions & 0200, permissions & 0200);
    ASSERT_TRUE(fs.SetPermissions(page, 0644).IsOk());
  }
}

TEST(HostFiles, KindsAndRefusalsOfOpenRemoveAndStat) {
  TempDir dir;
  FileSystem& fs = HostFileSystem();
  const std::string file = dir / "RUBRIK.DBF";
  const std::string directory = dir / "stamm";
  WriteWhole(fs, file, "12345");
  ASSERT_TRUE(fs.MakeDirectory(directory).IsOk());

  EXPECT_EQ(fs.Stat(file).kind, FileKind::Regular);
  EXPECT_EQ(fs.Stat(file).size, 5);
  EXPECT_EQ(fs.Stat(directory).kind, FileKind::Directory);
  EXPECT_EQ(fs.Stat(dir / "missing").kind, FileKind::Missing);

  std::unique_ptr<RawFile> opened;
  EXPECT_TRUE(fs.Open(dir / "missing", OpenMode::Read, opened).IsSystem(ENOENT));
  EXPECT_TRUE(fs.Open(directory, OpenMode::Read, opened).IsSystem(EISDIR));
  EXPECT_FALSE(opened);
  EXPECT_TRUE(fs.Remove(dir / "missing").IsSystem(ENOENT));
  EXPECT_TRUE(fs.CanWriteDirectory(directory));

  // A write-protected file goes when it is removed, as the directory's rights decide.
  ASSERT_TRUE(fs.SetPermissions(file, 0444).IsOk());
  EXPECT_TRUE(fs.Remove(file).IsOk());
  EXPECT_EQ(fs.Stat(file).kind, FileKind::Missing);
}

// Names outside ASCII arrive as UTF-8 and are found again under the same bytes.
TEST(HostFiles, NonAsciiNamesRoundTripAsUtf8) {
  TempDir dir;
  FileSystem& fs = HostFileSystem();
  const std::string folder = "Bastelst\xC3\xBC" "bchen";
  const std::string file = "Gr\xC3\xB6\xC3\x9F" "e.DBF";
  const std::string base = dir.Path().string() + "/";
  ASSERT_TRUE(fs.MakeDirectory(base + folder).IsOk());
  WriteWhole(fs, base + folder + "/" + file, "x");
  std::vector<std::string> names;
  ASSERT_TRUE(fs.ListDirectory(base.substr(0, base.size() - 1), names).IsOk());
  EXPECT_EQ(names, std::vector<std::string>{folder});
  ASSERT_TRUE(fs.ListDirectory(base + folder, names).IsOk());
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
    std::unique_ptr<FileLock> lock;
    const Status locked = fs.LockExclusive(path, lock);
    ASSERT_TRUE(lock) << path << ": " << locked.Reason();
    lock.reset();
    Status second;
    std::thread other([&] { second = fs.LockExclusive(path, lock); });
    other.join();
    EXPECT_TRUE(lock) << path << ": " << second.Reason();
  }
  std::vector<std::string> names;
  ASSERT_TRUE(fs.ListDirectory(dir.Path().string(), names).IsOk());
  EXPECT_EQ(names, std::vector<std::string>{"kleinweb.lck"});  // the file lock's file, created when missing
}

// A lock held through one handle keeps out every other attempt, of this process too, that does not
// wait; once released, the file may be locked again. A missing name or a directory has no file to lock.
TEST(HostFiles, HeldLocksKeepOutAttemptsThatDoNotWait) {
  TempDir dir;
  FileSystem& fs = HostFileSystem();
  const std::string group = dir / "TEMP1.LCK";
  const std::string merge = dir / "bku.lck";
  std::unique_ptr<FileLock> created, refused;
  ASSERT_TRUE(fs.CreateLocked(group, created).IsOk());
  ASSERT_TRUE(created);
  EXPECT_TRUE(fs.CreateLocked(group, refused).IsSystem(EEXIST));
  EXPECT_TRUE(fs.TryLockFile(group, refused).IsSystem(EWOULDBLOCK));
  EXPECT_FALSE(refused);
  created.reset();
  std::unique_ptr<FileLock> again;
  EXPECT_TRUE(fs.TryLockFile(group, again).IsOk());
  EXPECT_TRUE(again);
  again.reset();

  std::unique_ptr<FileLock> held;
  ASSERT_TRUE(fs.LockExclusive(merge, held).IsOk());
  ASSERT_TRUE(held);
  EXPECT_TRUE(fs.TryLockExclusive(merge, refused).IsSystem(EWOULDBLOCK));
  EXPECT_FALSE(refused);
  held.reset();
  std::unique_ptr<FileLock> free;
  EXPECT_TRUE(fs.TryLockExclusive(merge, free).IsOk());
  EXPECT_TRUE(free);

  for (const std::string& path : {dir / "missing.LCK", dir.Path().string()}) {
    EXPECT_TRUE(fs.TryLockFile(path, refused).IsSystem(ENOENT)) << path;
    EXPECT_FALSE(refused) << path;
  }
}

}  // namespace
}  // namespace kleinweb
