#include "platform/paths.h"

#include <algorithm>
#include <vector>

#include "platform/files.h"

namespace kleinweb {

std::string HostPath(std::string_view path) {
  std::string result(path);
  std::replace(result.begin(), result.end(), '\\', '/');
  return result;
}

namespace {
bool EqualIgnoringAsciiCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}
}  // namespace

std::string FindFileIgnoringCase(FileSystem& fs, const std::string& path) {
  if (fs.Stat(path).kind != FileKind::Missing) return path;
  std::size_t slash = path.rfind('/');
  std::string directory = slash == std::string::npos ? std::string() : path.substr(0, slash);
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  std::vector<std::string> names;
  if (!fs.ListDirectory(slash == 0 ? "/" : directory, names).IsOk()) return path;
  std::sort(names.begin(), names.end());
  for (const std::string& candidate : names) {
    if (!EqualIgnoringAsciiCase(candidate, name)) continue;
    std::string found = slash == std::string::npos ? candidate : path.substr(0, slash + 1) + candidate;
    if (fs.Stat(found).kind == FileKind::Regular) return found;
  }
  return path;
}

std::string ShownPath(std::string_view path) {
  constexpr char Digits[] = "0123456789ABCDEF";
  std::string shown;
  shown.reserve(path.size());
  for (char c : path) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 32 && byte != 127) {
      shown += c;
      continue;
    }
    shown += "\\x";
    shown += Digits[byte >> 4];
    shown += Digits[byte & 15];
  }
  return shown;
}

}  // namespace kleinweb
