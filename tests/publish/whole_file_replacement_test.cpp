// Whole-file replacement: the file is the old one or the new one, whatever step fails; a failure names
// the file, the step and the reason; the copy stands in the work folder, never among the published
// files, and is noted for the stop signals only while it exists.
#include "publish/whole_file_replacement.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/status.h"
#include "platform/stop_signals.h"
#include "publish/temporary_slots.h"
#include "testing/faulty_files.h"
#include "testing/memory_files.h"

namespace kleinweb {
namespace {

class WholeFileReplacementTest : public ::testing::Test {
 protected:
  void SetUp() override { ForgetTemporaryPath(TemporarySlot::WholeFileCopy); }

  MemoryFileSystem memory;
  FaultyFileSystem faulty{memory};
};

TEST_F(WholeFileReplacementTest, TheNewBytesTakeTheFilesPlaceWithTheGivenPermissions) {
  memory.PutFile("index.html", "old");
  ASSERT_TRUE(memory.SetPermissions("index.html", 0640).IsOk());
  // A copy's name held by something else: the next number is taken, and the holder left alone.
  memory.MakeDirectory(".kleinweb");
  memory.PutFile(".kleinweb/index.html.tmp0", "not ours to touch");
  const Status replaced = ReplaceWholeFile(faulty, "index.html", "new bytes", 0640u);
  ASSERT_TRUE(replaced.IsOk()) << replaced.Describe();

  EXPECT_EQ(memory.FileBytes("index.html"), "new bytes");
  EXPECT_EQ(memory.Stat("index.html").permissions, 0640u);
  EXPECT_EQ(memory.FileBytes(".kleinweb/index.html.tmp0"), "not ours to touch");
  EXPECT_EQ(memory.FileNames(), (std::vector<std::string>{".kleinweb/index.html.tmp0", "index.html"}));
  EXPECT_TRUE(NotedTemporaryPath(TemporarySlot::WholeFileCopy).empty());

  // A file in a folder of the site has its copy in the work folder too, named after its last part.
  memory.MakeDirectory("suche");
  std::string copyOfNested;
  auto nested = [&](ByteFile& copy, const std::string& copyName) {
    copyOfNested = copyName;
    return copy.Write("{}", 2);
  };
  ASSERT_TRUE(ReplaceWholeFile(faulty, "suche/index.json", nested, std::nullopt).IsOk());
  EXPECT_EQ(copyOfNested, ".kleinweb/index.json.tmp0");
  EXPECT_EQ(memory.FileBytes("suche/index.json"), "{}");

  ASSERT_TRUE(ReplaceWholeFile(faulty, "new.css", "body{}", std::nullopt).IsOk());
  EXPECT_EQ(memory.FileBytes("new.css"), "body{}");
  EXPECT_EQ(memory.Stat("new.css").permissions, 0666u);
}

// The writer fills the open copy, which is private and noted for the stop signals while it does; what
// it writes in pieces is the file afterwards.
TEST_F(WholeFileReplacementTest, AWriterFillsTheCopyWhileItIsNotedForTheStopSignals) {
  memory.PutFile("bku.htm", "old page");
  std::string notedWhileWriting;
  auto write = [&](ByteFile& copy, const std::string& copyName) {
    notedWhileWriting = std::string(NotedTemporaryPath(TemporarySlot::WholeFileCopy));
    EXPECT_EQ(copyName, ".kleinweb/bku.htm.tmp0");
    // Private until it takes the old page's permission bits.
    EXPECT_EQ(memory.Stat(copyName).permissions, 0600u);
    for (const char* piece : {"<HTML>", "entries", "</HTML>"}) copy.Write(piece, std::string(piece).size());
    return Status();
  };

  const Status replaced = ReplaceWholeFile(faulty, "bku.htm", write, 0644u);
  ASSERT_TRUE(replaced.IsOk()) << replaced.Describe();

  EXPECT_EQ(notedWhileWriting, ".kleinweb/bku.htm.tmp0");
  EXPECT_EQ(memory.FileBytes("bku.htm"), "<HTML>entries</HTML>");
  EXPECT_EQ(memory.FileNames(), std::vector<std::string>{"bku.htm"});
  EXPECT_TRUE(NotedTemporaryPath(TemporarySlot::WholeFileCopy).empty());
}

// Each step failing in turn: the failure names the copy, the step and the code, the copy is gone and
// forgotten, the file is as it was. A writer's own failure (a source it reads from) is passed on as it
// gave it.
TEST_F(WholeFileReplacementTest, AFailureAtAnyStepLeavesTheOldFileAndNoCopy) {
  struct Case {
    const char* name;
    FaultOp op;
    int error;
    const char* path;
    const char* action;
  };
  const Case cases[] = {
      {"create", FaultOp::Create, EACCES, ".kleinweb/list.txt.tmp0", "Anlegen"},
      {"write", FaultOp::Write, ENOSPC, ".kleinweb/list.txt.tmp0", "Schreiben"},
      {"sync", FaultOp::Sync, EIO, ".kleinweb/list.txt.tmp0", "Schreiben"},
      {"close", FaultOp::Close, EIO, ".kleinweb/list.txt.tmp0", "Schlie\u00dfen"},
      {"permissions", FaultOp::SetPermissions, EPERM, ".kleinweb/list.txt.tmp0", "Setzen der Rechte"},
      {"rename", FaultOp::Rename, EXDEV, ".kleinweb/list.txt.tmp0", "Umbenennen"},
      {"the writer's source", FaultOp::Read, EIO, "source.dat", "Lesen"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    memory = MemoryFileSystem();
    memory.PutFile("list.txt", "old");
    memory.PutFile("source.dat", "new");
    faulty.ClearRules();
    faulty.FailEvery(c.op, c.op == FaultOp::Read ? "source.dat" : ".kleinweb/list.txt.tmp*", c.error);
    // Copies source.dat: half of it, then the rest.
    auto write = [this](ByteFile& copy, const std::string&) {
      ByteFile source;
      if (Status opened = source.Open(faulty, "source.dat", OpenMode::Read); !opened.IsOk()) return opened;
      char bytes[3];
      std::size_t got = 0;
      if (Status read = source.Read(bytes, 3, got); !read.IsOk()) return read;
      copy.Write(bytes, 1);
      copy.Write(bytes + 1, 2);
      return Status();
    };

    const Status failure = ReplaceWholeFile(faulty, "list.txt", write, 0644u);

    EXPECT_EQ(failure.Path(), c.path);
    EXPECT_EQ(failure.Action(), c.action);
    EXPECT_TRUE(failure.IsSystem(c.error)) << failure.Describe();
    EXPECT_EQ(memory.FileBytes("list.txt"), "old");
    EXPECT_EQ(memory.FileNames(), (std::vector<std::string>{"list.txt", "source.dat"}));
    EXPECT_TRUE(NotedTemporaryPath(TemporarySlot::WholeFileCopy).empty());
  }
}

TEST_F(WholeFileReplacementTest, WhenEveryCopyNameIsTakenTheLastOneTriedIsNamed) {
  memory.PutFile("a.txt", "old");
  memory.MakeDirectory(".kleinweb");
  for (int n = 0; n < 100; ++n) memory.PutFile(".kleinweb/a.txt.tmp" + std::to_string(n), "");
  const Status failure = ReplaceWholeFile(faulty, "a.txt", "new", std::nullopt);

  EXPECT_EQ(failure.Path(), ".kleinweb/a.txt.tmp99");
  EXPECT_EQ(failure.Action(), "Anlegen");
  EXPECT_TRUE(failure.IsSystem(EEXIST));
  EXPECT_EQ(memory.FileBytes("a.txt"), "old");
  EXPECT_EQ(memory.FileNames().size(), 101u);
}

// A copy reserved under a name of the caller's waits empty; the bytes prepared later go into it under
// that name, with the file's permissions, and it takes the file's place. Reserved and never written,
// it goes and leaves the file as it is; a write into it that fails leaves it reserved, for its owner
// to discard.
TEST_F(WholeFileReplacementTest, AReservedCopyKeepsItsNameUntilItIsPlacedOrGoes) {
  memory.MakeDirectory(".kleinweb");
  memory.PutFile("bku.htm", "old page");
  ASSERT_TRUE(memory.SetPermissions("bku.htm", 0640).IsOk());
  PreparedCopy copy;
  ASSERT_TRUE(ReserveWholeFile(faulty, "bku.htm", ".kleinweb/1997_01.bku.htm", copy).IsOk());
  EXPECT_TRUE(copy.Waiting() && copy.reserved);
  EXPECT_EQ(memory.FileBytes(".kleinweb/1997_01.bku.htm"), "");
  EXPECT_EQ(NotedTemporaryPath(TemporarySlot::WholeFileCopy), ".kleinweb/1997_01.bku.htm");
  // Taken already: refused, and the holder stays.
  PreparedCopy second;
  EXPECT_TRUE(ReserveWholeFile(faulty, "bku.htm", ".kleinweb/1997_01.bku.htm", second).IsSystem(EEXIST));
  EXPECT_FALSE(second.Waiting());

  faulty.FailEvery(FaultOp::Write, ".kleinweb/1997_01.bku.htm", ENOSPC);
  EXPECT_FALSE(PrepareWholeFile(faulty, "bku.htm", "new page", 0640u, copy).IsOk());
  EXPECT_TRUE(copy.Waiting() && copy.reserved);
  EXPECT_EQ(memory.Stat(".kleinweb/1997_01.bku.htm").kind, FileKind::Regular);
  faulty.ClearRules();

  ASSERT_TRUE(PrepareWholeFile(faulty, "bku.htm", "new page", 0640u, copy).IsOk());
  EXPECT_EQ(copy.copyName, ".kleinweb/1997_01.bku.htm");
  EXPECT_FALSE(copy.reserved);
  ASSERT_TRUE(PutCopyInPlace(faulty, copy).IsOk());
  EXPECT_EQ(memory.FileBytes("bku.htm"), "new page");
  EXPECT_EQ(memory.Stat("bku.htm").permissions, 0640u);
  EXPECT_EQ(memory.FileNames(), std::vector<std::string>{"bku.htm"});

  ASSERT_TRUE(ReserveWholeFile(faulty, "bku.htm", ".kleinweb/1997_01.bku.htm", copy).IsOk());
  ASSERT_TRUE(PutCopyInPlace(faulty, copy).IsOk());
  EXPECT_FALSE(copy.Waiting());
  EXPECT_EQ(memory.FileBytes("bku.htm"), "new page");
  EXPECT_EQ(memory.FileNames(), std::vector<std::string>{"bku.htm"});
  EXPECT_TRUE(NotedTemporaryPath(TemporarySlot::WholeFileCopy).empty());
}

// Stale copies are found by these names alone; anything else beside the file must survive.
TEST(TemporaryCopyNames, OnlyTheFilesNameTmpAndDigits) {
  struct Case {
    const char* entry;
    bool copy;
  };
  const Case cases[] = {
      {"bku.htm.tmp0", true},  {"bku.htm.tmp12", true}, {"bku.htm.tmp", false},  {"bku.htm.tmp1x", false},
      {"bku.htm.tmpx", false}, {"bku.htm", false},      {"xbku.htm.tmp0", false}, {"bku.htmxtmp0", false},
      {"bku.htm.bak", false},  {"bku.HTM.tmp0", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsTemporaryCopyOf(c.entry, "bku.htm"), c.copy) << c.entry;
  }
}

}  // namespace
}  // namespace kleinweb
