#include "site/search/search_index.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <unordered_map>
#include <vector>

#include "platform/byte_file.h"
#include "platform/files.h"
#include "platform/status.h"
#include "platform/stop_signals.h"
#include "publish/whole_file_replacement.h"
#include "site/search/search_words.h"

namespace kleinweb {

namespace {

constexpr std::string_view HeadName = "index.json";
constexpr int SearchFormat = 2;
constexpr std::size_t KeyCharacters = 2;

const std::string Directory(SearchDirectoryName);
const std::string HeadPath = Directory + "/" + std::string(HeadName);

std::string Kept() { return "; der bisherige Suchindex bleibt."; }

Status Failed(const Status& failure) {
  return Status::Refused("Der Suchindex kann nicht geschrieben werden: " + failure.Describe() + Kept());
}

// The whole file.
Status ReadWhole(FileSystem& fs, const std::string& path, std::string& bytes) {
  if (Status read = ReadWholeFile(fs, path, bytes); !read.IsOk()) return Failed(read);
  return Status();
}

Status WriteNew(FileSystem& fs, const std::string& path, std::string_view bytes) {
  ByteFile file;
  file.ReportFailuresTo(nullptr);
  if (Status created = file.Create(fs, path, true); !created.IsOk()) {
    return Failed(created);
  }
  if (Status written = file.Write(bytes.data(), bytes.size()); !written.IsOk()) {
    return Failed(std::move(written).At(path, "Schreiben"));
  }
  if (Status synced = file.Sync(); !synced.IsOk()) {
    return Failed(std::move(synced).At(path, "Schreiben"));
  }
  if (Status closed = file.Close(); !closed.IsOk()) {
    return Failed(std::move(closed).At(path, "Schlie\u00dfen"));
  }
  return Status();
}

// Removes a build directory with its files; what cannot be removed stays for the next build.
void RemoveBuild(FileSystem& fs, const std::string& path) {
  std::vector<std::string> names;
  if (fs.ListDirectory(path, names).IsOk()) {
    for (const std::string& name : names) fs.Remove(path + "/" + name);
  }
  fs.RemoveDirectory(path);
}

// The build index.json names, empty when there is none or it cannot be read.
std::string CurrentBuild(FileSystem& fs) {
  if (fs.Stat(HeadPath).kind != FileKind::Regular) return {};
  std::string head;
  if (!ReadWhole(fs, HeadPath, head).IsOk()) return {};
  constexpr std::string_view Field = "\"build\":\"";
  const std::size_t start = head.find(Field);
  if (start == std::string::npos) return {};
  const std::size_t from = start + Field.size();
  const std::size_t end = head.find('"', from);
  if (end == std::string::npos) return {};
  const std::string build = head.substr(from, end - from);
  return build.find_first_of("/\\.") == std::string::npos ? build : std::string();
}

void RemoveStaleBuilds(FileSystem& fs, const std::string& current) {
  std::vector<std::string> names;
  if (!fs.ListDirectory(Directory, names).IsOk()) return;
  for (const std::string& name : names) {
    const std::string path = Directory + "/" + name;
    if (IsTemporaryCopyOf(name, HeadName)) {
      fs.Remove(path);
    } else if (name != current && fs.Stat(path).kind == FileKind::Directory) {
      RemoveBuild(fs, path);
    }
  }
}

void AppendJsonString(std::string& out, std::string_view text) {
  out += '"';
  for (const char c : text) {
    const unsigned char b = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (b < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", b);
      out += escaped;
    } else {
      out += c;
    }
  }
  out += '"';
}

// The first two characters of a UTF-8 word.
std::string_view KeyOf(std::string_view word) {
  std::size_t at = 0;
  for (std::size_t characters = 0; characters < KeyCharacters && at < word.size(); ++characters) {
    ++at;
    while (at < word.size() && (static_cast<unsigned char>(word[at]) & 0xC0) == 0x80) ++at;
  }
  return word.substr(0, at);
}

std::string Hex(std::string_view bytes) {
  static constexpr char Digits[] = "0123456789abcdef";
  std::string hex;
  for (const char c : bytes) {
    hex += Digits[static_cast<unsigned char>(c) >> 4];
    hex += Digits[static_cast<unsigned char>(c) & 0x0F];
  }
  return hex;
}

// The issue directories that hold a word file, newest first.
Status FindIssues(FileSystem& fs, std::vector<std::string>& issues) {
  std::vector<std::string> names;
  if (Status listed = fs.ListDirectory("", names); !listed.IsOk()) {
    return Failed(std::move(listed).At(".", "Lesen"));
  }
  std::sort(names.begin(), names.end(), std::greater<>());
  for (const std::string& name : names) {
    if (name != Directory && fs.Stat(name + "/" + std::string(IssueWordFileName)).kind == FileKind::Regular) {
      issues.push_back(name);
    }
  }
  return Status();
}

// One file of a build: its name in the build's folder and its bytes.
struct BuildFile {
  std::string name;
  std::string bytes;
};

// The build's name: a hash of its files (64-bit FNV-1a, hexadecimal), so that the same index is the
// same build and a browser's cache of it stays good.
std::string BuildName(const std::vector<BuildFile>& files) {
  std::uint64_t hash = 14695981039346656037ULL;
  auto mix = [&hash](std::string_view bytes) {
    for (const char c : bytes) {
      hash ^= static_cast<unsigned char>(c);
      hash *= 1099511628211ULL;
    }
    hash ^= 0xFF;  // the end of a piece: "ab","c" and "a","bc" differ
    hash *= 1099511628211ULL;
  };
  for (const BuildFile& file : files) {
    mix(file.name);
    mix(file.bytes);
  }
  char name[17];
  std::snprintf(name, sizeof name, "%016llx", static_cast<unsigned long long>(hash));
  return name;
}

// The index as it grows: the ad lists written out in pieces of SearchAdsPerList, the words with their
// ads. Each issue is read entry by entry, so that the words of its ads are not all held at once.
class IndexBuild {
 public:
  explicit IndexBuild(std::vector<BuildFile>& files) : files_(files) {}

  // Adds the ads of the word file `bytes` of the issue `directory`. False when it is not of this layout.
  bool AddIssue(const std::string& directory, std::string_view bytes) {
    WordFileReader reader;
    std::string shown;
    if (!reader.Start(bytes, shown)) return false;
    SearchEntry entry;
    while (reader.Next(entry)) {
      for (std::string& word : entry.words) postings_[std::move(word)].push_back(number_);
      list_ += list_.empty() ? "[[" : ",[";
      AppendJsonString(list_, directory + "/" + entry.place);
      for (const std::string* text : {&entry.title, &shown, &entry.line, &entry.excerpt}) {
        list_ += ',';
        AppendJsonString(list_, *text);
      }
      list_ += ']';
      ++number_;
      if (number_ % SearchAdsPerList == 0) EndList();
    }
    return !reader.Broken();
  }

  // Adds the parts of the words; `headTail` gets the head file's fields behind its build.
  void Finish(std::string& headTail, SearchIndexFigures& figures) {
    if (!list_.empty()) EndList();
    MakeParts(headTail, figures);
  }

 private:
  void EndList() {
    list_ += ']';
    files_.push_back({std::to_string((number_ - 1) / SearchAdsPerList) + ".json", std::move(list_)});
    list_.clear();
  }

  void MakeParts(std::string& headTail, SearchIndexFigures& figures);

  std::vector<BuildFile>& files_;
  std::unordered_map<std::string, std::vector<std::uint32_t>> postings_;
  std::uint32_t number_ = 0;
  std::string list_;
};

void IndexBuild::MakeParts(std::string& headTail, SearchIndexFigures& figures) {
  using Posting = std::pair<const std::string, std::vector<std::uint32_t>>;
  std::vector<const Posting*> sorted;
  sorted.reserve(postings_.size());
  for (const Posting& posting : postings_) sorted.push_back(&posting);
  std::sort(sorted.begin(), sorted.end(), [](const Posting* a, const Posting* b) { return a->first < b->first; });
  std::vector<std::string_view> words;
  words.reserve(sorted.size());
  for (const Posting* posting : sorted) words.push_back(posting->first);

  headTail = ",\"ads\":" + std::to_string(number_) + ",\"adsPerList\":" + std::to_string(SearchAdsPerList) +
             ",\"parts\":{";
  std::string ads;
  std::size_t parts = 0;
  for (std::size_t first = 0; first < words.size();) {
    const std::string_view key = KeyOf(words[first]);
    std::string part;
    std::size_t end = first;
    for (; end < words.size() && KeyOf(words[end]) == key; ++end) {
      const std::vector<std::uint32_t>& ids = sorted[end]->second;
      ads.clear();
      std::uint32_t previous = 0;
      for (const std::uint32_t id : ids) {
        AppendVarint(ads, id - previous);
        previous = id;
      }
      AppendVarint(part, words[end].size());
      part += words[end];
      AppendVarint(part, ids.size());
      AppendVarint(part, ads.size());
      part += ads;
    }
    std::string name = Hex(key) + ".bin";
    if (parts++ > 0) headTail += ',';
    AppendJsonString(headTail, key);
    headTail += ':';
    AppendJsonString(headTail, name);
    files_.push_back({std::move(name), std::move(part)});
    first = end;
  }
  headTail += "}}";
  figures.ads = number_;
  figures.words = words.size();
  figures.parts = parts;
}

}  // namespace

Status BuildSearchIndex(FileSystem& fs, SearchIndexFigures* figuresOut) {
  StopSignalBlock stopsWait;
  const FileInfo info = fs.Stat(Directory);
  if (info.kind == FileKind::Missing) {
    if (Status made = fs.MakeDirectory(Directory); !made.IsOk()) {
      return Failed(std::move(made).At(Directory, "Anlegen"));
    }
  } else if (info.kind != FileKind::Directory) {
    return Status::Refused("Unter dem Namen " + Directory +
                           " steht etwas anderes als ein Verzeichnis; der Suchindex wird nicht geschrieben.");
  }
  const std::string current = CurrentBuild(fs);
  RemoveStaleBuilds(fs, current);

  std::vector<std::string> issues;
  if (Status found = FindIssues(fs, issues); !found.IsOk()) return found;
  SearchIndexFigures figures;
  figures.issues = issues.size();
  std::vector<BuildFile> files;
  IndexBuild index(files);
  for (const std::string& issue : issues) {
    const std::string wordFile = issue + "/" + std::string(IssueWordFileName);
    std::string bytes;
    if (Status read = ReadWhole(fs, wordFile, bytes); !read.IsOk()) return read;
    if (!index.AddIssue(issue, bytes)) {
      return Status::Refused("Die Wortdatei " + wordFile + " hat nicht den erwarteten Aufbau; die Ausgabe " + issue +
                             " muss neu umgewandelt werden" + Kept());
    }
  }
  std::string headTail;
  index.Finish(headTail, figures);
  const std::string build = BuildName(files);
  if (figuresOut) *figuresOut = figures;
  if (build == current) return Status();

  const std::string path = Directory + "/" + build;
  if (Status made = fs.MakeDirectory(path); !made.IsOk()) {
    return Failed(std::move(made).At(path, "Anlegen"));
  }
  for (const BuildFile& file : files) {
    if (Status written = WriteNew(fs, path + "/" + file.name, file.bytes); !written.IsOk()) {
      RemoveBuild(fs, path);
      return written;
    }
  }
  std::string head = "{\"format\":" + std::to_string(SearchFormat) + ",\"build\":";
  AppendJsonString(head, build);
  head += headTail;
  const bool headExists = fs.Stat(HeadPath).kind == FileKind::Regular;
  const auto headPermissions =
      headExists ? std::optional<std::uint32_t>(fs.Stat(HeadPath).permissions) : std::nullopt;
  const Status replaced = ReplaceWholeFile(fs, HeadPath, head, headPermissions);
  if (!replaced.IsOk()) {
    RemoveBuild(fs, path);
    return Failed(replaced);
  }
  if (!current.empty()) RemoveBuild(fs, Directory + "/" + current);
  return Status();
}

}  // namespace kleinweb
