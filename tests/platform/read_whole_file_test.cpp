// A whole file read at once: its bytes, or the step that failed, named as the read of the file.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "platform/byte_file.h"
#include "platform/status.h"
#include "testing/faulty_files.h"
#include "testing/memory_files.h"

namespace kleinweb {
namespace {

TEST(ReadWholeFile, GivesTheBytesOrTheStepThatFailed) {
  struct Case {
    const char* what;
    FaultOp failing;  // with error 0 nothing fails
    int error;
    StatusKind kind;
    int code;
  };
  const Case cases[] = {
      {"whole", FaultOp::Read, 0, StatusKind::Ok, 0},
      {"refused open", FaultOp::Open, EACCES, StatusKind::System, EACCES},
      {"failed size", FaultOp::Size, EIO, StatusKind::System, EIO},
      {"failed read", FaultOp::Read, EIO, StatusKind::System, EIO},
      // Every byte is in hand: a close that fails afterwards loses nothing.
      {"failed close after a whole read", FaultOp::Close, EIO, StatusKind::Ok, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryFileSystem memory;
    memory.PutFile("site/index.html", "<!doctype html>");
    FaultyFileSystem files(memory);
    if (c.error != 0) files.FailEvery(c.failing, "", c.error);
    std::string bytes = "left over";
    const Status read = ReadWholeFile(files, "site/index.html", bytes);
    EXPECT_EQ(read.Kind(), c.kind) << read.Describe();
    EXPECT_EQ(read.SystemCode(), c.code);
    if (c.kind == StatusKind::Ok) {
      EXPECT_EQ(bytes, "<!doctype html>");
    }
    if (c.kind != StatusKind::Ok && c.failing != FaultOp::Open) {
      EXPECT_EQ(read.Path(), "site/index.html");
      EXPECT_EQ(read.Action(), "Lesen");
    }
  }
}

TEST(ReadWholeFile, AMissingFileIsTheOpensFailure) {
  MemoryFileSystem memory;
  std::string bytes;
  EXPECT_TRUE(ReadWholeFile(memory, "nowhere.html", bytes).IsSystem(ENOENT));
}

}  // namespace
}  // namespace kleinweb
