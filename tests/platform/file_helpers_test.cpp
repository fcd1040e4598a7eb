/*
 * Runs FileExists and DeleteFile against real files in a temporary directory, then against an
 * in-memory file system. For the disk tests the fixture makes a new directory before each test,
 * and Put fills it. Links, directories and permissions are set up directly through std::filesystem
 * and chmod, and results are mostly checked the same way, so the helpers are not judged only by
 * their own answers.
 */
#include "platform/file_helpers.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/status.h"
#include "testing/memory_files.h"

namespace kleinweb {
namespace {

namespace fs = std::filesystem;

// A fresh directory on the real file system, removed with everything in it.
class FileHelpersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X's in place, so it needs a writable string; dir is set only once the
    // directory exists.
    std::string pattern = (fs::temp_directory_path() / "kleinweb-files-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir = pattern;
  }
  void TearDown() override {
    std::error_code ignored;
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(dir, ignored);
  }
  // Subdirectories in the name must already exist, as ofstream creates none. The temporary stream
  // closes at the end of its statement, so the bytes are written out before the path is returned.
  std::string Put(const std::string& name, const std::string& bytes = "x") {
    const std::string path = dir + "/" + name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  std::string dir;
};

TEST_F(FileHelpersTest, ExistsOnlyForOrdinaryFiles) {
  const std::string plain = Put("bku.htm");
  const std::string readOnly = Put("nurlesen.htm");
  ASSERT_EQ(::chmod(readOnly.c_str(), 0444), 0);
  const std::string hidden = Put(".versteckt");
  const std::string empty = Put("leer.htm", "");
  fs::create_directory(dir + "/1997_01");
  // The link's target exists, so the false expected for it comes from the link itself and not from
  // a dangling target.
  fs::create_symlink(plain, dir + "/verweis.htm");

  struct Case {
    std::string name;
    bool exists;
  };
  const std::vector<Case> cases = {
      {plain, true},
      {readOnly, true},
      {hidden, true},
      {empty, true},
      {dir + "/1997_01", false},             // a directory
      {dir + "/fehlt.htm", false},
      {dir + "/fehlt/bku.htm", false},       // in a directory that does not exist
      {plain + "/mehr", false},              // a file used as a directory
      {dir + "/*.htm", false},               // wildcards never count, even when files match
      {dir + "/bku.ht?", false},
      {dir + "/?ku.htm", false},
      {dir + "/verweis.htm", false},         // a symbolic link is no ordinary file
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FileExists(HostFileSystem(), c.name), c.exists);
  }
}

TEST_F(FileHelpersTest, BackslashSeparatesDirectoriesAndLongNamesAreUsedWhole) {
  fs::create_directory(dir + "/1997_01");
  Put("1997_01/1.htm");
  EXPECT_TRUE(FileExists(HostFileSystem(), dir + "\\1997_01\\1.htm"));

  // A path of more than 79 characters whose first 79 name nothing.
  std::string deep = dir;
  // Each pass adds 12 characters and creates that one level, since create_directory makes no
  // parents. From a 26-character dir, eight passes give 122, and the file name brings the path to
  // 130.
  while (deep.size() < 120) {
    deep += "/verzeichnis";
    fs::create_directory(deep);
  }
  const std::string name = deep + "/bku.htm";
  std::ofstream(name) << "x";
  // Without this check, a helper that cut names at 79 characters could pass too.
  ASSERT_FALSE(FileExists(HostFileSystem(), name.substr(0, 79)));
  EXPECT_TRUE(FileExists(HostFileSystem(), name));
  EXPECT_TRUE(DeleteFile(HostFileSystem(), name).IsOk());
  EXPECT_FALSE(fs::exists(name));
}

TEST_F(FileHelpersTest, DeleteRemovesOnceThenReportsNotFound) {
  const std::string index = Put("TEMP.NDX", std::string(1024, '\0'));
  const std::string other = Put("bleibt.htm");
  EXPECT_TRUE(DeleteFile(HostFileSystem(), index).IsOk());
  EXPECT_FALSE(fs::exists(index));
  EXPECT_TRUE(DeleteFile(HostFileSystem(), index).IsSystem(ENOENT));
  EXPECT_TRUE(DeleteFile(HostFileSystem(), index).IsSystem(ENOENT));
  EXPECT_TRUE(DeleteFile(HostFileSystem(), dir + "/fehlt/TEMP.NDX").IsSystem(ENOENT));
  EXPECT_TRUE(fs::exists(other));
}

TEST_F(FileHelpersTest, DeleteRefusesDirectoriesAndProtectedEntries) {
  fs::create_directory(dir + "/1997_01");
  EXPECT_FALSE(DeleteFile(HostFileSystem(), dir + "/1997_01").IsOk());
  EXPECT_TRUE(fs::is_directory(dir + "/1997_01"));

  const std::string locked = Put("1997_01/1.htm");
  // Removing a name needs write permission on its directory, not on the file. The mode changes
  // only after Put, which needs that permission to create the file.
  ASSERT_EQ(::chmod((dir + "/1997_01").c_str(), 0555), 0);
  if (::geteuid() != 0) {  // the superuser may delete anyway
    EXPECT_TRUE(DeleteFile(HostFileSystem(), locked).IsSystem(EACCES));
    EXPECT_TRUE(fs::exists(locked));
  }
}

TEST(FileHelpersSeamTest, UseTheFileSystemTheyAreHanded) {
  MemoryFileSystem memory;
  memory.PutFile("bku.htm", "<HTML>");
  memory.PutFile("1997_01/TEMP.NDX", "");
  EXPECT_TRUE(FileExists(memory, "bku.htm"));
  EXPECT_TRUE(FileExists(memory, "1997_01\\TEMP.NDX"));
  // Only a file below this name was put, so the name itself must not count as one.
  EXPECT_FALSE(FileExists(memory, "1997_01"));
  EXPECT_TRUE(DeleteFile(memory, "1997_01\\TEMP.NDX").IsOk());
  EXPECT_FALSE(memory.HasFile("1997_01/TEMP.NDX"));
  EXPECT_FALSE(DeleteFile(memory, "1997_01\\TEMP.NDX").IsOk());
}

}  // namespace
}  // namespace kleinweb
