#include "platform/paths.h"

#include <algorithm>
#include <vector>

#include "platform/files.h"
#include "platform/host_system.h"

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

namespace {

// The length of the well-formed UTF-8 sequence at the start of `bytes`, 0 when none starts there
// (a lone continuation byte, a cut or overlong sequence, a surrogate, a code point past U+10FFFF).
std::size_t Utf8SequenceLength(std::string_view bytes) {
  const auto lead = static_cast<unsigned char>(bytes[0]);
  std::size_t length = 0;
  unsigned char secondLow = 0x80, secondHigh = 0xBF;  // the range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) secondLow = 0xA0;   // shorter forms are overlong
    if (lead == 0xED) secondHigh = 0x9F;  // D800 to DFFF are surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) secondLow = 0x90;   // shorter forms are overlong
    if (lead == 0xF4) secondHigh = 0x8F;  // past U+10FFFF
  } else {
    return 0;
  }
  if (bytes.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    const unsigned char low = i == 1 ? secondLow : 0x80, high = i == 1 ? secondHigh : 0xBF;
    if (byte < low || byte > high) return 0;
  }
  return length;
}

// U+0080 to U+009F in UTF-8: C2 80 to C2 9F.
bool IsUtf8C1Control(std::string_view sequence) {
  return sequence.size() == 2 && static_cast<unsigned char>(sequence[0]) == 0xC2 &&
         static_cast<unsigned char>(sequence[1]) <= 0x9F;
}

void AppendHex(std::string& shown, std::string_view bytes) {
  constexpr char Digits[] = "0123456789ABCDEF";
  for (char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    shown += "\\x";
    shown += Digits[byte >> 4];
    shown += Digits[byte & 15];
  }
}

}  // namespace

std::string ShownPath(std::string_view path) {
  const char separator = HostDirectorySeparator();
  std::string shown;
  shown.reserve(path.size());
  for (std::size_t at = 0; at < path.size();) {
    const auto byte = static_cast<unsigned char>(path[at]);
    if (byte < 0x80) {
      if (byte == '/') shown += separator;
      else if (byte >= 32 && byte != 127) shown += path[at];
      else AppendHex(shown, path.substr(at, 1));
      ++at;
      continue;
    }
    const std::size_t length = Utf8SequenceLength(path.substr(at));
    if (length == 0) {
      // A byte of no character: 0x80 to 0x9F are the C1 control bytes of an 8-bit terminal.
      if (byte <= 0x9F) AppendHex(shown, path.substr(at, 1));
      else shown += path[at];
      ++at;
      continue;
    }
    const std::string_view sequence = path.substr(at, length);
    if (IsUtf8C1Control(sequence)) AppendHex(shown, sequence);
    else shown += sequence;
    at += length;
  }
  return shown;
}

}  // namespace kleinweb
