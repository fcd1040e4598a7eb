/*
 * Creates the nested folders from the outside in: each Provide function first has the folder above
 * its own made and hands on that refusal unchanged, so a message names the level that failed.
 * Repeating a call is harmless, because a directory already there counts as success. All paths are
 * relative, so the file system's current directory must be the site's before a call.
 */
#include "publish/work_folder.h"

#include <cerrno>
#include <string>

#include "platform/byte_file.h"
#include "platform/paths.h"

namespace kleinweb {

namespace {

Status ProvideFolder(FileSystem& fs, const std::string& folder) {
  if (fs.Stat(folder).kind == FileKind::Directory) return Status();
  // Another run may make it at the same moment.
  Status made = fs.MakeDirectory(folder);
  // EEXIST counts like a creation of our own, but the second Stat decides: only a directory under
  // that name is accepted, whoever made it.
  if ((made.IsOk() || made.IsSystem(EEXIST)) && fs.Stat(folder).kind == FileKind::Directory) return Status();
  if (made.IsOk() || made.IsSystem(EEXIST)) {
    return Status::Refused("Unter dem Namen des Arbeitsordners " + ShownPath(folder) +
                           " steht etwas anderes als ein Verzeichnis (ein Verweis?).");
  }
  return Status::Refused("Der Arbeitsordner " + ShownPath(folder) + " kann nicht angelegt werden: " + made.Reason());
}

}  // namespace

Status ProvideWorkFolder(FileSystem& fs) { return ProvideFolder(fs, std::string(WorkFolderName)); }

Status ProvideIssueFilesFolder(FileSystem& fs) {
  if (Status provided = ProvideWorkFolder(fs); !provided.IsOk()) return provided;
  return ProvideFolder(fs, std::string(IssueFilesName));
}

std::string IssueWorkFolder(std::string_view directory) {
  return std::string(IssueFilesName) + "/" + std::string(directory);
}

Status ProvideIssueWorkFolder(FileSystem& fs, std::string_view directory) {
  if (Status provided = ProvideIssueFilesFolder(fs); !provided.IsOk()) return provided;
  return ProvideFolder(fs, IssueWorkFolder(directory));
}

void MarkLayoutCurrent(FileSystem& fs) {
  ByteFile mark;
  if (mark.Create(fs, std::string(LayoutMarkName), true).IsOk()) mark.Close();
}

}  // namespace kleinweb
