#include "platform/writes_behind.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "platform/byte_file.h"
#include "platform/status.h"
#include "testing/faulty_files.h"
#include "testing/memory_files.h"

namespace kleinweb {
namespace {

// Bytes that tell their place: piece `piece` of file `file`, n bytes long.
std::string Piece(int file, int piece, std::size_t n) {
  std::string bytes(n, '\0');
  for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>('a' + (file * 7 + piece * 3 + i) % 26);
  return bytes;
}

// Several files written in turns on two lanes, with pieces small and large (past a write buffer's
// capacity) and a mark written back into bytes written before, land as the same files written by
// themselves would; far more bytes than the writer's buffers hold, so that handing over waits.
TEST(WritesBehind, FilesGetTheirBytesInOrder) {
  MemoryFileSystem fs;
  WritesBehind writer;
  ASSERT_TRUE(writer.Start(2));
  constexpr int Files = 5;
  std::vector<std::unique_ptr<ByteFile>> files;
  std::vector<std::string> expected(Files);
  for (int f = 0; f < Files; ++f) {
    files.push_back(std::make_unique<ByteFile>());
    ASSERT_TRUE(files.back()->Create(fs, "page" + std::to_string(f) + ".htm").IsOk());
    files.back()->WriteBehind(&writer);
  }
  const std::size_t sizes[] = {17, 4000, 70000, 300000, 1, 65528, 600000};
  for (int piece = 0; piece < 14; ++piece) {
    for (int f = 0; f < Files; ++f) {
      const std::string bytes = Piece(f, piece, sizes[(piece + f) % std::size(sizes)]);
      ASSERT_TRUE(files[f]->Write(bytes).IsOk());
      expected[f] += bytes;
      if (piece == 5) {
        // A mark written back into the file's first bytes, then on at the end.
        const std::int64_t end = files[f]->Position();
        files[f]->Seek(3);
        files[f]->Write("MARK");
        files[f]->Seek(end);
        expected[f].replace(3, 4, "MARK");
      }
    }
  }
  // A size asked for waits for the bytes written behind.
  std::int64_t size = -1;
  ASSERT_TRUE(files[2]->Size(size).IsOk());
  EXPECT_EQ(size, static_cast<std::int64_t>(expected[2].size()));
  for (auto& file : files) EXPECT_TRUE(file->Close().IsOk());
  writer.Finish();
  for (int f = 0; f < Files; ++f) {
    const std::string bytes = fs.FileBytes("page" + std::to_string(f) + ".htm");
    EXPECT_EQ(bytes.size(), expected[f].size()) << f;
    EXPECT_TRUE(bytes == expected[f]) << "file " << f << " differs";
  }
  writer.Stop();
}

// A file whose writes take only so many bytes (a full disk), or whose close fails.
class FailingFile : public RawFile {
 public:
  FailingFile(std::int64_t room, int closeError) : room_(room), closeError_(closeError) {}
  Status ReadAt(std::int64_t, void*, std::size_t, std::size_t& got) override {
    got = 0;
    return Status();
  }
  Status WriteAt(std::int64_t, const void*, std::size_t n, std::size_t& put) override {
    put = static_cast<std::size_t>(std::min<std::int64_t>(room_, static_cast<std::int64_t>(n)));
    room_ -= static_cast<std::int64_t>(put);
    return put == n ? Status() : Status::System(ENOSPC);
  }
  Status Size(std::int64_t& size) override {
    size = 0;
    return Status();
  }
  Status Truncate(std::int64_t) override { return Status(); }
  Status Sync() override { return Status(); }
  Status Close() override { return closeError_ == 0 ? Status() : Status::System(closeError_); }

 private:
  std::int64_t room_;
  int closeError_;
};

// Files whose name says how they fail: "full<N>" takes N bytes, "badclose" fails its close.
class FailingFileSystem : public FileSystem {
 public:
  Status Open(const std::string&, OpenMode, std::unique_ptr<RawFile>&) override { return Status::System(ENOENT); }
  Status Create(const std::string& path, bool, std::uint32_t, std::unique_ptr<RawFile>& file) override {
    if (path.rfind("full", 0) == 0) file = std::make_unique<FailingFile>(std::stoll(path.substr(4)), 0);
    else if (path == "badclose") file = std::make_unique<FailingFile>(1 << 30, EIO);
    else file = std::make_unique<FailingFile>(1 << 30, 0);
    return Status();
  }
  Status Remove(const std::string&) override { return Status(); }
  Status MakeDirectory(const std::string&) override { return Status(); }
  Status Rename(const std::string&, const std::string&) override { return Status(); }
  Status SetPermissions(const std::string&, std::uint32_t) override { return Status(); }
  FileInfo Stat(const std::string&) override { return FileInfo{}; }
  Status ListDirectory(const std::string&, std::vector<std::string>&) override { return Status(); }
  Status LockExclusive(const std::string&, std::unique_ptr<FileLock>&) override { return Status::System(ENOSYS); }
  bool CanWriteDirectory(const std::string&) override { return true; }
};

// The failures a run's files note, with the writes behind them or without: the same first failure,
// whichever lane finished first.
TEST(WritesBehind, FailuresReachTheRecordAsWithoutThem) {
  struct Case {
    const char* name;
    std::vector<std::string> files;  // written in turns, in this order
    std::string first;               // the first failure the record holds
  };
  const std::vector<Case> cases = {
      {"a full disk, then a failed close", {"badclose", "full100000", "ok"},
       "full100000"},  // the close comes after every write
      {"two full disks: the one written first", {"ok", "full300000", "full5000"}, "full5000"},
      {"nothing fails", {"ok", "ok2"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::map<bool, std::string> described;
    for (bool behind : {false, true}) {
      FailingFileSystem fs;
      WritesBehind writer;
      if (behind) {
        ASSERT_TRUE(writer.Start(2));
      }
      FailureRecord record;
      std::vector<std::unique_ptr<ByteFile>> files;
      for (const std::string& name : c.files) {
        files.push_back(std::make_unique<ByteFile>());
        files.back()->ReportFailuresTo(&record);
        ASSERT_TRUE(files.back()->Create(fs, name).IsOk());
        files.back()->WriteBehind(&writer);
      }
      // 800 KB a file: more than a write buffer holds, so that each file writes before its close.
      for (int piece = 0; piece < 16; ++piece) {
        for (auto& file : files) file->Write(Piece(1, piece, 50000));
      }
      for (auto& file : files) file->Close();
      writer.Finish();
      described[behind] = record.HasFailure() ? record.First().Describe() : "";
    }
    EXPECT_EQ(described[true], described[false]);
    if (c.first.empty()) {
      EXPECT_EQ(described[true], "");
    } else {
      EXPECT_NE(described[true].find(c.first), std::string::npos) << described[true];
    }
  }
}

// Without a running writer a file writes for itself, and a writer stopped with writes still queued
// writes them first.
TEST(WritesBehind, StopWritesWhatWasHandedOver) {
  MemoryFileSystem fs;
  {
    WritesBehind idle;
    ByteFile file;
    ASSERT_TRUE(file.Create(fs, "plain.htm").IsOk());
    file.WriteBehind(&idle);  // not running: ignored
    file.Write(Piece(0, 0, 1000));
    EXPECT_TRUE(file.Close().IsOk());
    EXPECT_EQ(fs.FileBytes("plain.htm"), Piece(0, 0, 1000));
  }
  WritesBehind writer;
  ASSERT_TRUE(writer.Start(1));
  ByteFile file;
  ASSERT_TRUE(file.Create(fs, "queued.htm").IsOk());
  file.WriteBehind(&writer);
  std::string expected;
  for (int piece = 0; piece < 20; ++piece) {
    file.Write(Piece(2, piece, 100000));
    expected += Piece(2, piece, 100000);
  }
  file.Close();
  writer.Stop();
  EXPECT_TRUE(fs.FileBytes("queued.htm") == expected);
}

// Memory running out in a lane's work reaches the handing thread from Finish, once everything handed
// over is done: the writes of the other files go on, and a hand-over waiting for a buffer is woken.
TEST(WritesBehind, MemoryRunningOutOnALaneReachesFinish) {
  MemoryFileSystem memory;
  FaultyFileSystem fs(memory);
  FaultRule rule;
  rule.op = FaultOp::Write;
  rule.pattern = "short.htm";
  rule.error = 0;
  rule.count = 1;
  rule.onFire = [] { throw std::bad_alloc(); };
  fs.AddRule(std::move(rule));
  WritesBehind writer;
  ASSERT_TRUE(writer.Start(1));
  ByteFile first, second;
  ASSERT_TRUE(first.Create(fs, "short.htm").IsOk());
  ASSERT_TRUE(second.Create(fs, "whole.htm").IsOk());
  first.WriteBehind(&writer);
  second.WriteBehind(&writer);
  first.Write(Piece(0, 0, 1000));
  first.Close();
  std::string expected;
  for (int piece = 0; piece < 3 * static_cast<int>(WritesBehind::Buffers); ++piece) {
    second.Write(Piece(1, piece, 600000));
    expected += Piece(1, piece, 600000);
  }
  second.Close();
  EXPECT_THROW(writer.Finish(), std::bad_alloc);
  writer.Finish();  // thrown once
  EXPECT_TRUE(memory.FileBytes("whole.htm") == expected);
}

}  // namespace
}  // namespace kleinweb
