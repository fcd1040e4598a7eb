/*
 * Wraps a file system and makes chosen operations report errors. Operations, whether on a path or
 * on an open file, first go through Check, which counts them, records the path and walks the rules
 * in order; zero lets the call go on to the wrapped object. Open and Create return a FaultyFile
 * that calls back into its file system, so path and file operations share one set of rules and
 * counters. A write that passes Check must then also pass Admit, which spends the byte capacity.
 */
#include "testing/faulty_files.h"

#include <cerrno>

namespace kleinweb {

bool PathMatches(std::string_view pattern, std::string_view path) {
  // Without this test an empty pattern would match only an empty path.
  if (pattern.empty()) return true;
  // Greedy matching with one backtrack point: the last "*" seen and where its run of bytes ends so far.
  std::size_t p = 0, s = 0;
  std::size_t star = std::string_view::npos, resume = 0;
  while (s < path.size()) {
    // A "*" in the pattern is kept out of the literal comparison, so it stays a wildcard even
    // where the path holds a "*" itself.
    if (p < pattern.size() && (pattern[p] == '?' || (pattern[p] != '*' && pattern[p] == path[s]))) {
      ++p;
      ++s;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = s;
    } else if (star != std::string_view::npos) {
      // The last star takes one more byte and the rest of the pattern is tried again behind it.
      // "a*b" on "acbb": the star first takes nothing, then "c", then "cb", and the final "b"
      // matches.
      p = star + 1;
      s = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // Pattern bytes left here found nothing to match: "ab" on "a" stops with p at 1 and fails, while
  // "a*" on "a" succeeds because the trailing star was skipped.
  return p == pattern.size();
}

namespace {

// One open file of the wrapped file system; every operation is checked first.
class FaultyFile : public RawFile {
 public:
  FaultyFile(FaultyFileSystem& owner, std::unique_ptr<RawFile> inner, std::string path)
      : owner_(owner), inner_(std::move(inner)), path_(std::move(path)) {}

  Status ReadAt(std::int64_t offset, void* buffer, std::size_t n, std::size_t& got) override {
    // Cleared before the check, so an injected error never leaves an old count with the caller.
    got = 0;
    if (int e = owner_.Check(FaultOp::Read, path_)) return Status::System(e);
    return inner_->ReadAt(offset, buffer, n, got);
  }

  Status WriteAt(std::int64_t offset, const void* buffer, std::size_t n, std::size_t& put) override {
    put = 0;
    if (int e = owner_.Check(FaultOp::Write, path_)) return Status::System(e);
    std::size_t admitted = owner_.Admit(path_, n);
    if (admitted == n) return inner_->WriteAt(offset, buffer, n, put);
    // The part that fits is really written and `put` reports it, so the caller sees a short write
    // together with ENOSPC. An error of the wrapped file takes precedence over ENOSPC.
    if (admitted > 0) {
      if (Status written = inner_->WriteAt(offset, buffer, admitted, put); !written.IsOk()) return written;
    }
    return Status::System(ENOSPC);
  }

  Status Size(std::int64_t& size) override {
    size = -1;
    if (int e = owner_.Check(FaultOp::Size, path_)) return Status::System(e);
    return inner_->Size(size);
  }

  Status Truncate(std::int64_t size) override {
    if (int e = owner_.Check(FaultOp::Truncate, path_)) return Status::System(e);
    return inner_->Truncate(size);
  }

  Status Sync() override {
    if (int e = owner_.Check(FaultOp::Sync, path_)) return Status::System(e);
    return inner_->Sync();
  }

  // A failing close still closes: the descriptor is gone either way, as with a real close.
  Status Close() override {
    // An injected error hides the result of the real close.
    int injected = owner_.Check(FaultOp::Close, path_);
    Status result = inner_->Close();
    return injected ? Status::System(injected) : result;
  }

 private:
  // Held by reference: the file system must outlive the files it hands out.
  FaultyFileSystem& owner_;
  std::unique_ptr<RawFile> inner_;
  // The name given to Open or Create. It does not follow a later Rename, so rules go on matching
  // the old name for this file.
  std::string path_;
};

}  // namespace

FaultyFileSystem::FaultyFileSystem(FileSystem& inner) : inner_(inner) {}
FaultyFileSystem::~FaultyFileSystem() = default;

std::size_t FaultyFileSystem::AddRule(FaultRule rule) {
  // A rule copied from a used one starts counting afresh.
  rule.matched = 0;
  rule.fired = 0;
  rules_.push_back(std::move(rule));
  // Rules are only ever appended, so an index stays valid until ClearRules.
  return rules_.size() - 1;
}

std::size_t FaultyFileSystem::FailEvery(FaultOp op, std::string pattern, int error) {
  // `first` and `count` keep their defaults, 1 and -1, which cover every matching operation.
  FaultRule rule;
  rule.op = op;
  rule.pattern = std::move(pattern);
  rule.error = error;
  return AddRule(std::move(rule));
}

std::size_t FaultyFileSystem::FailNth(FaultOp op, std::string pattern, std::int64_t n, int error) {
  FaultRule rule;
  rule.op = op;
  rule.pattern = std::move(pattern);
  rule.error = error;
  rule.first = n;
  rule.count = 1;
  return AddRule(std::move(rule));
}

void FaultyFileSystem::SetWriteCapacity(std::int64_t bytes, std::string pattern) {
  // One budget shared by the files that match, not one for each; a new call replaces what was
  // left.
  capacity_ = bytes;
  capacityPattern_ = std::move(pattern);
}

void FaultyFileSystem::ClearRules() {
  rules_.clear();
  // The write capacity goes too, so the wrapper injects nothing afterwards.
  capacity_ = -1;
  capacityPattern_.clear();
}

std::int64_t FaultyFileSystem::RuleFired(std::size_t rule) const {
  // An index from before ClearRules gives 0 until a new rule takes its place.
  return rule < rules_.size() ? rules_[rule].fired : 0;
}

std::int64_t FaultyFileSystem::Count(FaultOp op) const { return counts_[static_cast<int>(op)]; }

std::int64_t FaultyFileSystem::Count(FaultOp op, std::string_view pattern) const {
  std::int64_t n = 0;
  for (const Seen& seen : seen_) n += seen.op == op && PathMatches(pattern, seen.path) ? 1 : 0;
  return n;
}

std::int64_t FaultyFileSystem::InjectedFailures() const { return injected_; }

void FaultyFileSystem::ResetCounts() {
  seen_.clear();
  // Rules keep their `matched` count, so a FailNth rule set earlier goes on from where it stood.
  for (auto& count : counts_) count = 0;
  injected_ = 0;
  injectedPaths_.clear();
}

int FaultyFileSystem::Check(FaultOp op, const std::string& path, const std::string* otherPath) {
  // The enum value is the index. FaultOpCount is taken from CanWriteDirectory, so that must stay
  // the last enumerator.
  ++counts_[static_cast<int>(op)];
  // Only the first path is kept: Count with a pattern finds a rename by its old name.
  seen_.push_back(Seen{op, path});
  int error = 0;
  for (FaultRule& rule : rules_) {
    if (rule.op != op) continue;
    bool matches = PathMatches(rule.pattern, path) || (otherPath && PathMatches(rule.pattern, *otherPath));
    if (!matches) continue;
    ++rule.matched;
    // With `first` 3 and `count` 1, matches 1 and 2 pass, 3 fires since 3 < 4, and 4 passes again.
    bool inRange = rule.matched >= rule.first && (rule.count < 0 || rule.matched < rule.first + rule.count);
    // The first rule with a non-zero error decides. Later rules still count the match but do not
    // fire, so their turn can pass unused. A rule with error 0 leaves the way open for the next
    // one.
    if (inRange && error == 0) {
      ++rule.fired;
      // Runs inside the loop over `rules_`, so the function must not add or clear rules.
      if (rule.onFire) rule.onFire();
      error = rule.error;
    }
  }
  if (error) {
    ++injected_;
    injectedPaths_.push_back(path);
  }
  return error;
}

std::size_t FaultyFileSystem::Admit(const std::string& path, std::size_t n) {
  if (capacity_ < 0 || !PathMatches(capacityPattern_, path)) return n;
  // With 10 bytes left, a write of 4 is admitted whole and leaves 6; a following write of 8 gets 6
  // and leaves 0. The capacity stops at 0 and cannot slip to a negative value, which would mean no
  // limit.
  std::size_t admitted = static_cast<std::uint64_t>(capacity_) < n ? static_cast<std::size_t>(capacity_) : n;
  capacity_ -= static_cast<std::int64_t>(admitted);
  if (admitted < n) {
    ++injected_;
    injectedPaths_.push_back(path);
  }
  return admitted;
}

Status FaultyFileSystem::Open(const std::string& path, OpenMode mode, std::unique_ptr<RawFile>& file) {
  if (int e = Check(FaultOp::Open, path)) return Status::System(e);
  // Opened into a local first: `file` is left alone when the open fails.
  std::unique_ptr<RawFile> opened;
  if (Status status = inner_.Open(path, mode, opened); !status.IsOk()) return status;
  file = std::make_unique<FaultyFile>(*this, std::move(opened), path);
  return Status();
}

Status FaultyFileSystem::Create(const std::string& path, bool exclusive, std::uint32_t permissions,
                                std::unique_ptr<RawFile>& file) {
  if (int e = Check(FaultOp::Create, path)) return Status::System(e);
  std::unique_ptr<RawFile> created;
  if (Status status = inner_.Create(path, exclusive, permissions, created); !status.IsOk()) return status;
  file = std::make_unique<FaultyFile>(*this, std::move(created), path);
  return Status();
}

Status FaultyFileSystem::RemoveDirectory(const std::string& path) {
  // Counted as Remove, so a rule on Remove applies to files and directories alike.
  if (int e = Check(FaultOp::Remove, path)) return Status::System(e);
  return inner_.RemoveDirectory(path);
}

Status FaultyFileSystem::Remove(const std::string& path) {
  if (int e = Check(FaultOp::Remove, path)) return Status::System(e);
  return inner_.Remove(path);
}

Status FaultyFileSystem::MakeDirectory(const std::string& path) {
  if (int e = Check(FaultOp::MakeDirectory, path)) return Status::System(e);
  return inner_.MakeDirectory(path);
}

Status FaultyFileSystem::Rename(const std::string& from, const std::string& to) {
  // One operation with two names: a pattern that matches both still counts one match.
  if (int e = Check(FaultOp::Rename, from, &to)) return Status::System(e);
  return inner_.Rename(from, to);
}

Status FaultyFileSystem::SetPermissions(const std::string& path, std::uint32_t permissions) {
  if (int e = Check(FaultOp::SetPermissions, path)) return Status::System(e);
  return inner_.SetPermissions(path, permissions);
}

FileInfo FaultyFileSystem::Stat(const std::string& path) {
  // FileInfo has no place for the error code, so any non-zero error has the same effect.
  if (Check(FaultOp::Stat, path)) return FileInfo{};
  return inner_.Stat(path);
}

Status FaultyFileSystem::ListDirectory(const std::string& path, std::vector<std::string>& names) {
  if (int e = Check(FaultOp::ListDirectory, path)) {
    // The caller gets no names left over from an earlier listing.
    names.clear();
    return Status::System(e);
  }
  return inner_.ListDirectory(path, names);
}

Status FaultyFileSystem::LockExclusive(const std::string& path, std::unique_ptr<FileLock>& lock) {
  if (int e = Check(FaultOp::Lock, path)) return Status::System(e);
  return inner_.LockExclusive(path, lock);
}

Status FaultyFileSystem::TryLockExclusive(const std::string& path, std::unique_ptr<FileLock>& lock) {
  // Shares the Lock counter with LockExclusive and TryLockFile, so an nth-lock rule counts across
  // all of them.
  if (int e = Check(FaultOp::Lock, path)) return Status::System(e);
  return inner_.TryLockExclusive(path, lock);
}

// The lock file is created exclusively: a rule on creates fails it as it would fail the create. A rule on
// locks fails it as a host's lock fails after the create: the file is there, unlocked.
Status FaultyFileSystem::CreateLocked(const std::string& path, std::unique_ptr<FileLock>& lock) {
  if (int e = Check(FaultOp::Create, path)) return Status::System(e);
  if (Status created = inner_.CreateLocked(path, lock); !created.IsOk()) return created;
  // Reached only once the file is created and locked: a failed create is not counted as a Lock, a
  // successful call counts as one Create and one Lock.
  if (int e = Check(FaultOp::Lock, path)) {
    lock.reset();
    return Status::System(e);
  }
  return Status();
}

Status FaultyFileSystem::TryLockFile(const std::string& path, std::unique_ptr<FileLock>& lock) {
  if (int e = Check(FaultOp::Lock, path)) return Status::System(e);
  return inner_.TryLockFile(path, lock);
}

bool FaultyFileSystem::CanWriteDirectory(const std::string& path) {
  if (Check(FaultOp::CanWriteDirectory, path)) return false;
  return inner_.CanWriteDirectory(path);
}

}  // namespace kleinweb
