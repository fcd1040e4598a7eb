#include "site/classic/site_assets.h"

#include <cerrno>
#include <cstdint>
#include <memory>

#include "console/messages.h"
#include "platform/child_processes.h"
#include "platform/files.h"
#include "platform/host_system.h"
#include "platform/status.h"
#include "platform/byte_file.h"
#include "publish/whole_file_replacement.h"
#include "publish/work_folder.h"

namespace kleinweb {

namespace {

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

// Copies a run killed while it wrote them left in the site's work folder, or beside `path` in a site
// of the earlier layout.
void RemoveStaleCopies(FileSystem& fs, const std::string& site, std::string_view name) {
  for (const std::string& folder : {site, Join(site, WorkFolderName)}) {
    std::vector<std::string> names;
    if (!fs.ListDirectory(folder.empty() ? std::string(".") : folder, names).IsOk()) continue;
    for (const std::string& entry : names) {
      if (IsTemporaryCopyOf(entry, name)) fs.Remove(Join(folder, entry));
    }
  }
}

// Puts `bytes` under `path`, which is missing: they are written to a copy beside it, synced, and the
// copy is renamed into place, so that `path` is missing or whole at every moment, also when the run is
// killed (a part of a copy under the file's own name would stay for good, as it is never replaced).
// Ok, or the failure, after which nothing of the copy is left. A write that took only part of the
// bytes is a short write, whatever the system said.
Status WriteNew(FileSystem& fs, const std::string& path, const std::string& bytes) {
  auto write = [&bytes](ByteFile& copy, const std::string& copyName) {
    std::size_t put = 0;
    Status written = copy.Write(bytes.data(), bytes.size(), put);
    if (put > 0 && put != bytes.size()) written = Status::ShortWrite();
    return std::move(written).At(copyName, "Schreiben");
  };
  return ReplaceWholeFile(fs, path, write, std::nullopt);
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
    // Copies are looked for only where one is made: a stale copy beside a file that is there only
    // costs its name.
    RemoveStaleCopies(fs, site, name);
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
      // The copy's own failures name the copy; the others the file.
      result.failure = (written.Path().empty() ? std::move(written).At(target, "Anlegen") : written).Describe();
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
