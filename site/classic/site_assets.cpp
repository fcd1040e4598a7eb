#include "site/classic/site_assets.h"

#include <cerrno>
#include <cstdint>
#include <memory>

#include "console/messages.h"
#include "platform/child_processes.h"
#include "platform/files.h"
#include "platform/host_system.h"
#include "platform/status.h"
#include "platform/stop_signals.h"

namespace kleinweb {

namespace {

constexpr std::uint32_t AssetPermissions = 0666;  // readable by all unless the file creation mask says otherwise
constexpr std::size_t CopyChunk = 64 * 1024;

std::string DirectoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

std::string Join(const std::string& directory, std::string_view name) {
  if (directory.empty() || directory == ".") return std::string(name);
  return directory + "/" + std::string(name);
}

// The whole file, or false when it cannot be read.
bool ReadWhole(FileSystem& disk, const std::string& path, std::string& bytes) {
  if (disk.Stat(path).kind != FileKind::Regular) return false;
  std::unique_ptr<RawFile> file;
  if (!disk.Open(path, OpenMode::Read, file).IsOk()) return false;
  bytes.clear();
  char chunk[CopyChunk];
  for (;;) {
    std::size_t n = 0;
    const Status read = file->ReadAt(static_cast<std::int64_t>(bytes.size()), chunk, sizeof chunk, n);
    if (!read.IsOk() && n == 0) {
      file->Close();
      return false;
    }
    if (n == 0) break;
    bytes.append(chunk, n);
  }
  file->Close();
  return true;
}

// Creates `path` exclusively with `bytes`. Ok, EEXIST when something is there already, or the failure,
// after which nothing of the copy is left. A write that took only part of the bytes is a short write,
// whatever the system said.
Status WriteNew(FileSystem& fs, const std::string& path, const std::string& bytes) {
  // A stop signal waits until the copy is whole or gone: a part of a copy would stay for good, as it
  // is never replaced.
  StopSignalBlock block;
  std::unique_ptr<RawFile> file;
  if (Status created = fs.Create(path, true, AssetPermissions, file); !created.IsOk()) return created;
  std::size_t put = 0;
  Status written = file->WriteAt(0, bytes.data(), bytes.size(), put);
  if (put > 0 && put != bytes.size()) written = Status::ShortWrite();
  Status closed = file->Close();
  if (!written.IsOk() || !closed.IsOk()) {
    fs.Remove(path);
    return !written.IsOk() ? written : closed;
  }
  return Status();
}

}  // namespace

std::vector<std::string> AssetSourceDirectories() {
  std::vector<std::string> sources;
  const std::string program = OwnProgramPath();
  if (!program.empty()) {
    for (std::string& directory : SharedFileDirectories(DirectoryOf(program))) {
      sources.push_back(std::move(directory));
    }
  }
#ifdef KLEINWEB_SHARE_DIR
  sources.push_back(KLEINWEB_SHARE_DIR);
#endif
#ifdef KLEINWEB_SOURCE_ASSETS
  sources.push_back(KLEINWEB_SOURCE_ASSETS);
#endif
  return sources;
}

AssetCopyResult CopyMissingAssets(FileSystem& fs, FileSystem& installation, const std::vector<std::string>& sources,
                                  const std::string& site) {
  AssetCopyResult result;
  for (std::string_view name : ClassicAssetNames) {
    const std::string target = Join(site, name);
    if (fs.Stat(target).kind != FileKind::Missing) continue;
    std::string bytes;
    bool found = false;
    for (const std::string& source : sources) {
      if (ReadWhole(installation, source + "/" + std::string(name), bytes)) {
        found = true;
        break;
      }
    }
    if (!found) {
      result.notFound.emplace_back(name);
      continue;
    }
    if (Status written = WriteNew(fs, target, bytes); !written.IsOk() && !written.IsSystem(EEXIST)) {
      result.failure = std::move(written).At(target, "Anlegen").Describe();
      break;
    }
  }
  return result;
}

Status ProvideClassicAssets(FileSystem& fs, FileSystem& installation, const std::vector<std::string>& sources) {
  const AssetCopyResult result = CopyMissingAssets(fs, installation, sources, ".");
  if (!result.failure.empty()) {
    return Status::Refused(result.failure + "; die Dateien, auf die die Seiten verweisen, sind nicht alle da.");
  }
  if (!result.notFound.empty()) {
    std::string names;
    for (const std::string& name : result.notFound) names += (names.empty() ? "" : ", ") + name;
    PrintWarning("Die Seiten verweisen auf Dateien neben bku.htm, die fehlen und nicht zu finden sind: " + names +
                 ". Sie liegen nach der Installation in share/kleinweb, im Quellbaum in sample/assets.");
  }
  return Status();
}

}  // namespace kleinweb
