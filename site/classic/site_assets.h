// The files the classic pages link to and no run writes: the images and the help page, expected beside
// bku.htm. A run that is about to merge its issue into bku.htm copies every one of them that is missing there
// from the first source directory that holds it: the share directory of the installed program
// (PREFIX/share/kleinweb, or on Windows the folder "bilder" beside the program, found from the
// program's own place, and PREFIX/share/kleinweb from where it was configured to be installed), or sample/assets of the source tree the program was built from. A file that is there,
// whatever it holds (a link too), is never replaced. Each copy is written whole under a temporary name
// beside its place and renamed into it (publish/whole_file_replacement.h), under the site's lock, so
// that a run killed in the middle leaves the file missing, never cut short.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"

namespace kleinweb {

inline constexpr std::string_view ClassicAssetNames[] = {
    "back.jpg",   "backt.jpg",   "bku.gif", "butinh.jpg", "butpfl.jpg", "butpfli.jpg", "butpfr.jpg",
    "butpfri.jpg", "A.gif",      "F.gif",   "I.gif",      "B.gif",      "S.gif",       "kleinweb.htm"};

// The source directories, in the order they are looked in.
std::vector<std::string> AssetSourceDirectories();

struct AssetCopyResult {
  std::vector<std::string> notFound;  // missing in `site` and in every source
  std::string failure;                // the first copy that could not be written, and why (German, UTF-8)
};

// Copies each of ClassicAssetNames missing in the directory `site` from the first of `sources` that
// holds it, up to the first copy that fails. Sources are read through `installation`, the site is
// written through `fs`.
AssetCopyResult CopyMissingAssets(FileSystem& fs, FileSystem& installation, const std::vector<std::string>& sources,
                                  const std::string& site);

// Before a run's merge, in the current directory of `fs`: copies what is missing from `sources` and warns,
// in one message, about the files it cannot find. Refused, its message saying why, when a copy could not
// be written.
Status ProvideClassicAssets(FileSystem& fs, FileSystem& installation, const std::vector<std::string>& sources);

}  // namespace kleinweb
