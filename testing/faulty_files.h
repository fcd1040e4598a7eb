// A file system that wraps another one and makes chosen operations fail, for tests and fuzz targets.
//
// Every operation is passed on to the wrapped file system unless a rule says it fails. A rule names the
// kind of operation, a path pattern ("*" any run of bytes, "?" one byte, everything else itself; the
// empty pattern matches every path), the error code, and which of the matching operations fail: from
// the `first` one on (counted from 1), `count` of them (-1: all that follow). A rule may also call a
// function when it fires (a test that sends itself a signal in the middle of a run); with error 0 it
// only calls it, and the operation goes through. A write can also fail part-way through a disk that
// holds only so many more bytes (SetWriteCapacity).
//
// The wrapper counts every operation it sees, failed or not, so that a test can find how many writes a
// run makes and then fail each of them in turn.
#pragma once

#include <cerrno>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"

namespace kleinweb {

enum class FaultOp {
  Open,
  Create,
  Read,
  Write,
  Size,
  Truncate,
  Sync,
  Close,
  Remove,
  MakeDirectory,
  Rename,  // matches the rule's pattern against both names
  SetPermissions,
  Stat,  // a failing Stat shows the entry as missing
  ListDirectory,
  Lock,
  CanWriteDirectory,  // a failing check says the directory is not writable
};
inline constexpr int FaultOpCount = static_cast<int>(FaultOp::CanWriteDirectory) + 1;

struct FaultRule {
  FaultOp op = FaultOp::Write;
  std::string pattern;    // empty: every path
  int error = EIO;           // 0: the operation goes through (only `onFire` is called)
  std::int64_t first = 1;   // the first matching operation that fails, counted from 1
  std::int64_t count = -1; // how many fail from there on; -1: every one after
  std::function<void()> onFire;  // called each time the rule fires, before the operation
  // Bookkeeping, updated by the wrapper.
  std::int64_t matched = 0;
  std::int64_t fired = 0;
};

// True when the whole of `path` matches the glob `pattern` ("*" and "?"); "" matches everything.
bool PathMatches(std::string_view pattern, std::string_view path);

class FaultyFileSystem : public FileSystem {
 public:
  explicit FaultyFileSystem(FileSystem& inner);
  ~FaultyFileSystem() override;

  // Adds a rule and returns its index (for RuleFired).
  std::size_t AddRule(FaultRule rule);
  // Shorthands for the common cases.
  std::size_t FailEvery(FaultOp op, std::string pattern, int error);
  std::size_t FailNth(FaultOp op, std::string pattern, std::int64_t n, int error);
  // From now on the disk takes `bytes` more bytes of writes to files matching `pattern`; a write that
  // does not fit takes what fits and fails with ENOSPC. Negative: no limit.
  void SetWriteCapacity(std::int64_t bytes, std::string pattern = "");
  void ClearRules();

  // How often the rule failed an operation.
  std::int64_t RuleFired(std::size_t rule) const;
  // Operations of a kind seen so far, failed ones included; with a pattern, only those on matching paths.
  std::int64_t Count(FaultOp op) const;
  std::int64_t Count(FaultOp op, std::string_view pattern) const;
  // Operations that failed because of a rule or the write capacity, and their paths in order.
  std::int64_t InjectedFailures() const;
  const std::vector<std::string>& InjectedPaths() const { return injectedPaths_; }
  // Forgets the counts (rules and their bookkeeping stay).
  void ResetCounts();

  Status Open(const std::string& path, OpenMode mode, std::unique_ptr<RawFile>& file) override;
  Status Create(const std::string& path, bool exclusive, std::uint32_t permissions,
                std::unique_ptr<RawFile>& file) override;
  Status Remove(const std::string& path) override;
  Status RemoveDirectory(const std::string& path) override;
  Status MakeDirectory(const std::string& path) override;
  Status Rename(const std::string& from, const std::string& to) override;
  Status SetPermissions(const std::string& path, std::uint32_t permissions) override;
  FileInfo Stat(const std::string& path) override;
  Status ListDirectory(const std::string& path, std::vector<std::string>& names) override;
  Status LockExclusive(const std::string& path, std::unique_ptr<FileLock>& lock) override;
  // The locks of the wrapped file system, so that a wrapped host file system locks against other
  // processes; each can be failed as a Lock, and CreateLocked also as a Create of the lock file.
  Status TryLockExclusive(const std::string& path, std::unique_ptr<FileLock>& lock) override;
  Status CreateLocked(const std::string& path, std::unique_ptr<FileLock>& lock) override;
  Status TryLockFile(const std::string& path, std::unique_ptr<FileLock>& lock) override;
  bool CanWriteDirectory(const std::string& path) override;

  // Used by the wrapped files: counts the operation and returns the error to inject, 0 for none.
  int Check(FaultOp op, const std::string& path, const std::string* otherPath = nullptr);
  // How many of `n` bytes of a write to `path` still fit (the write capacity).
  std::size_t Admit(const std::string& path, std::size_t n);

 private:
  struct Seen {
    FaultOp op;
    std::string path;
  };

  FileSystem& inner_;
  std::vector<FaultRule> rules_;
  std::vector<Seen> seen_;
  std::int64_t counts_[FaultOpCount] = {};
  std::int64_t injected_ = 0;
  std::vector<std::string> injectedPaths_;
  std::int64_t capacity_ = -1;
  std::string capacityPattern_;
};

}  // namespace kleinweb
