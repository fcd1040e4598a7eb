// kleinweb_search_scores SITE_DIR FLOOR_BYTES: writes the files of scores of every segment of the
// site's search index again, for each word whose way through the word parts loads at least
// FLOOR_BYTES (where a build takes a far larger floor), with no bound on their count or bytes, and
// the head that lists them. The browser test
// of the search compares the hits of a site through these files with those through the word parts.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/byte_file.h"
#include "platform/files.h"
#include "site/search/search_beginnings.h"
#include "site/search/search_head.h"
#include "site/search/search_index.h"

int main(int argc, char** argv) {
  using namespace kleinweb;
  if (argc != 3) {
    std::fprintf(stderr, "usage: kleinweb_search_scores SITE_DIR FLOOR_BYTES\n");
    return 2;
  }
  std::error_code error;
  std::filesystem::current_path(argv[1], error);
  if (error) {
    std::fprintf(stderr, "kleinweb_search_scores: %s: %s\n", argv[1], error.message().c_str());
    return 1;
  }
  BeginningLimits limits;
  limits.floorBytes = static_cast<std::size_t>(std::strtoull(argv[2], nullptr, 10));
  limits.mostWords = SIZE_MAX;
  limits.mostShare = 1e9;
  FileSystem& fs = HostFileSystem();
  const std::string headPath = std::string(SearchDirectoryName) + "/index.json";
  std::string text;
  std::optional<SearchHead> head;
  if (ReadWholeFile(fs, headPath, text).IsOk()) head = ReadSearchHead(text);
  if (!head) {
    std::fprintf(stderr, "kleinweb_search_scores: no search index of this format in %s\n", argv[1]);
    return 1;
  }
  for (HeadSegment& segment : head->segments) {
    const std::string path = std::string(SearchDirectoryName) + "/" + segment.dir;
    for (const std::string& word : segment.beginnings) {
      std::string name = path + "/b";
      for (const char c : word) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(c));
        name += hex;
      }
      name += ".json";
      segment.bytes -= static_cast<std::uint64_t>(fs.Stat(name).size);
      fs.Remove(name);
    }
    if (Status written = WriteBeginnings(fs, path, segment, limits); !written.IsOk()) {
      std::fprintf(stderr, "kleinweb_search_scores: %s\n", written.Describe().c_str());
      return 1;
    }
  }
  ByteFile file;
  const std::string written = WriteSearchHead(*head);
  Status status = file.Create(fs, headPath);
  if (status.IsOk()) status = file.Write(written.data(), written.size());
  if (status.IsOk()) status = file.Close();
  if (!status.IsOk()) {
    std::fprintf(stderr, "kleinweb_search_scores: %s\n", status.Describe().c_str());
    return 1;
  }
  return 0;
}
