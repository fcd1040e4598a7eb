// A file system held in memory, for tests and fuzz targets.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <set>

#include "testing/memory_files.h"

namespace kleinweb {

// Contents and mode of one file. The map and the open files share ownership, so a file that is
// removed or replaced stays usable through handles opened before.
struct MemoryFileSystem::Node {
  std::string bytes;
  std::uint32_t permissions = 0644;
};

// Keys are in the form Normalize returns, and lookups must use the same form. `directories` holds
// only those made with MakeDirectory; a directory that merely appears in a file's path is not in
// it.
struct MemoryFileSystem::State {
  std::map<std::string, std::shared_ptr<Node>> files;
  std::set<std::string> directories;
};

namespace {

// "a//b/./c" and "./a/b/../c" become "a/b/c" and "a/c"; the current directory is "".
std::string Normalize(const std::string& path) {
  std::vector<std::string> parts;
  bool absolute = !path.empty() && path[0] == '/';
  std::size_t start = 0;
  // The `<=` admits one last, empty part, which is then dropped: for "a/" the start goes 0, 2, 3.
  // An empty path passes once and gives "".
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    std::string part = path.substr(start, end - start);
    if (part == "..") {
      // At the top there is nothing to go up from, so "../a" becomes "a" and "/../a" becomes "/a".
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  std::string result = absolute ? "/" : "";
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) result += '/';
    result += parts[i];
  }
  return result;
}

// Expects a normalized path: "a/b/c" gives "a/b", "/a" gives "/", and "a" gives "", the current
// directory. "/" is its own parent.
std::string Parent(const std::string& normalized) {
  std::size_t slash = normalized.rfind('/');
  if (slash == std::string::npos) return "";
  if (slash == 0) return "/";
  return normalized.substr(0, slash);
}

// An open file knows its node, not its path, so a rename does not disturb it, and files opened on
// the same node see each other's writes at once. A null `node_` means closed, and further calls
// then return EBADF.
class MemoryFile : public RawFile {
 public:
  MemoryFile(std::shared_ptr<MemoryFileSystem::Node> node, bool writable) : node_(std::move(node)), writable_(writable) {}

  Status ReadAt(std::int64_t offset, void* buffer, std::size_t n, std::size_t& got) override {
    got = 0;
    if (!node_) return Status::System(EBADF);
    if (offset < 0) return Status::System(EINVAL);
    const std::string& bytes = node_->bytes;
    // Reading at or past the end succeeds with `got` 0, which is how a caller recognises the end
    // of the file.
    if (static_cast<std::uint64_t>(offset) >= bytes.size()) return Status();
    // Of 10 bytes, a read of 5 at offset 8 gets 2.
    got = std::min<std::size_t>(n, bytes.size() - static_cast<std::size_t>(offset));
    std::memcpy(buffer, bytes.data() + offset, got);
    return Status();
  }

  Status WriteAt(std::int64_t offset, const void* buffer, std::size_t n, std::size_t& put) override {
    put = 0;
    if (!node_ || !writable_) return Status::System(EBADF);
    if (offset < 0) return Status::System(EINVAL);
    std::string& bytes = node_->bytes;
    std::size_t end = static_cast<std::size_t>(offset) + n;
    // A write past the end fills the gap with zero bytes: 2 bytes at offset 5 of a 3-byte file
    // make it 7 long, with bytes 3 and 4 zero.
    if (bytes.size() < end) bytes.resize(end, '\0');
    if (n > 0) std::memcpy(bytes.data() + offset, buffer, n);
    put = n;
    return Status();
  }

  Status Size(std::int64_t& size) override {
    size = -1;
    if (!node_) return Status::System(EBADF);
    size = static_cast<std::int64_t>(node_->bytes.size());
    return Status();
  }

  Status Truncate(std::int64_t size) override {
    if (!node_ || !writable_) return Status::System(EBADF);
    node_->bytes.resize(static_cast<std::size_t>(size), '\0');
    return Status();
  }
  // Writes change the node directly, so there is nothing to flush.
  Status Sync() override { return node_ ? Status() : Status::System(EBADF); }
  Status Close() override {
    if (!node_) return Status::System(EBADF);
    // Gives up this handle's share; the bytes are freed here if the file has been removed and no
    // other handle holds them.
    node_.reset();
    return Status();
  }

 private:
  std::shared_ptr<MemoryFileSystem::Node> node_;
  bool writable_;
};

class NoLock : public FileLock {};

}  // namespace

MemoryFileSystem::MemoryFileSystem() : state_(std::make_shared<State>()) {}
MemoryFileSystem::~MemoryFileSystem() = default;

Status MemoryFileSystem::Open(const std::string& path, OpenMode mode, std::unique_ptr<RawFile>& file) {
  std::string key = Normalize(path);
  // The empty key is the current directory, which is never listed in `directories`.
  if (state_->directories.count(key) || key.empty()) return Status::System(EISDIR);
  auto it = state_->files.find(key);
  if (it == state_->files.end()) return Status::System(ENOENT);
  // In any other mode the file refuses WriteAt and Truncate with EBADF. The stored permissions are
  // not consulted.
  file = std::make_unique<MemoryFile>(it->second, mode == OpenMode::ReadWrite);
  return Status();
}

Status MemoryFileSystem::Create(const std::string& path, bool exclusive, std::uint32_t permissions,
                                std::unique_ptr<RawFile>& file) {
  std::string key = Normalize(path);
  // An exclusive create fails on any existing name, so a directory gives EEXIST there; otherwise
  // the error says what is in the way.
  if (state_->directories.count(key) || key.empty()) return Status::System(exclusive ? EEXIST : EISDIR);
  std::string parent = Parent(key);
  // A missing parent is accepted; only a parent that is itself a file is refused.
  if (state_->files.count(parent)) return Status::System(ENOTDIR);
  auto it = state_->files.find(key);
  if (it != state_->files.end()) {
    if (exclusive) return Status::System(EEXIST);
    // Emptied in place: the node and its permissions stay, the `permissions` argument is ignored,
    // and handles already open see the file become empty.
    it->second->bytes.clear();
    file = std::make_unique<MemoryFile>(it->second, true);
    return Status();
  }
  // Everything the new file needs is made before it exists: memory running out leaves no file.
  auto node = std::make_shared<Node>();
  node->permissions = permissions & 0777;
  auto made = std::make_unique<MemoryFile>(node, true);
  state_->files[key] = node;
  file = std::move(made);
  return Status();
}

Status MemoryFileSystem::Remove(const std::string& path) {
  std::string key = Normalize(path);
  if (state_->directories.count(key)) return Status::System(EISDIR);
  // Only the map entry goes; `erase` returns 0 when there was none.
  return state_->files.erase(key) ? Status() : Status::System(ENOENT);
}

Status MemoryFileSystem::RemoveDirectory(const std::string& path) {
  std::string key = Normalize(path);
  if (!state_->directories.count(key)) return Status::System(state_->files.count(key) ? ENOTDIR : ENOENT);
  // The slash keeps neighbours apart: with "a/" as the prefix, "a/b" is inside "a" but "ab/c" is
  // not.
  const std::string inside = key + "/";
  for (const auto& [name, node] : state_->files) {
    if (name.compare(0, inside.size(), inside) == 0) return Status::System(ENOTEMPTY);
  }
  for (const auto& dir : state_->directories) {
    if (dir.compare(0, inside.size(), inside) == 0) return Status::System(ENOTEMPTY);
  }
  state_->directories.erase(key);
  return Status();
}

Status MemoryFileSystem::MakeDirectory(const std::string& path) {
  std::string key = Normalize(path);
  // The parent need not exist. A directory known only from the files in it is not found here, so
  // it can still be made.
  if (key.empty() || state_->directories.count(key) || state_->files.count(key))
    return Status::System(EEXIST);
  state_->directories.insert(key);
  return Status();
}

Status MemoryFileSystem::Rename(const std::string& from, const std::string& to) {
  std::string a = Normalize(from), b = Normalize(to);
  auto it = state_->files.find(a);
  // Only files can be renamed; a directory as the source gives ENOENT as well.
  if (it == state_->files.end()) return Status::System(ENOENT);
  if (state_->directories.count(b)) return Status::System(EISDIR);
  auto node = it->second;
  // The old entry goes before the new one is set, so renaming a file to its own name keeps it; the
  // other order would delete it. The copy in `node` keeps the contents alive in between, and a
  // file already at the target is replaced.
  state_->files.erase(it);
  state_->files[b] = node;
  return Status();
}

Status MemoryFileSystem::SetPermissions(const std::string& path, std::uint32_t permissions) {
  auto it = state_->files.find(Normalize(path));
  if (it == state_->files.end()) return Status::System(ENOENT);
  // Keeps the setuid, setgid and sticky bits too, which Create masks off. The value is only stored
  // for Stat.
  it->second->permissions = permissions & 07777;
  return Status();
}

FileInfo MemoryFileSystem::Stat(const std::string& path) {
  FileInfo info;
  std::string key = Normalize(path);
  if (key.empty() || state_->directories.count(key)) {
    info.kind = FileKind::Directory;
    info.permissions = 0755;
    return info;
  }
  // When nothing is found, the caller gets FileInfo as it is by default.
  auto it = state_->files.find(key);
  if (it != state_->files.end()) {
    info.kind = FileKind::Regular;
    info.permissions = it->second->permissions;
    info.size = static_cast<std::int64_t>(it->second->bytes.size());
  }
  return info;
}

Status MemoryFileSystem::ListDirectory(const std::string& path, std::vector<std::string>& names) {
  // Cleared first, so the list is empty on an error too.
  names.clear();
  std::string key = Normalize(path);
  if (!key.empty() && !state_->directories.count(key)) {
    if (state_->files.count(key)) return Status::System(ENOTDIR);
    // A directory that holds files counts as existing even when it was never made.
    bool any = false;
    for (const auto& [name, node] : state_->files) any = any || Parent(name) == key;
    if (!any) return Status::System(ENOENT);
  }
  auto add = [&](const std::string& full) {
    // The second test keeps "/" out of its own listing, since Parent gives "/" for it.
    if (Parent(full) == key && full != key) {
      std::size_t slash = full.rfind('/');
      names.push_back(slash == std::string::npos ? full : full.substr(slash + 1));
    }
  };
  // Files come first, then directories, each group in the order of the sorted containers, so a
  // listing is the same on every run.
  for (const auto& [name, node] : state_->files) add(name);
  for (const auto& dir : state_->directories) add(dir);
  return Status();
}

Status MemoryFileSystem::LockExclusive(const std::string&, std::unique_ptr<FileLock>& lock) {
  // Granted at once, whatever the path and however many locks are already out; the path need not
  // exist.
  lock = std::make_unique<NoLock>();
  return Status();
}

bool MemoryFileSystem::CanWriteDirectory(const std::string& path) {
  std::string key = Normalize(path);
  // True even for a directory that was never made, as Create accepts one.
  return !state_->files.count(key);
}

void MemoryFileSystem::PutFile(const std::string& path, std::string bytes) {
  // Puts a fresh node in place, unlike Create: handles already open keep the old bytes, and the
  // permissions return to the default.
  auto node = std::make_shared<Node>();
  node->bytes = std::move(bytes);
  state_->files[Normalize(path)] = node;
}

bool MemoryFileSystem::HasFile(const std::string& path) const { return state_->files.count(Normalize(path)) > 0; }

std::string MemoryFileSystem::FileBytes(const std::string& path) const {
  auto it = state_->files.find(Normalize(path));
  // An empty file gives the same result as a missing one; HasFile tells them apart.
  return it == state_->files.end() ? std::string() : it->second->bytes;
}

std::vector<std::string> MemoryFileSystem::FileNames() const {
  std::vector<std::string> names;
  // Full normalized paths in sorted order, without directories.
  for (const auto& [name, node] : state_->files) names.push_back(name);
  return names;
}

}  // namespace kleinweb
