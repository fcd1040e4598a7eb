/*
 * Builds the search index from the word files in the issue directories. Each run writes a complete
 * new build directory next to the current one, then replaces index.json, which names the build in
 * use, so the switch to the new build is that single replacement. The ads of all issues are
 * numbered in one sequence, and the word parts refer to the ad lists by these numbers. Helpers
 * report failure by returning false or an empty name with `problem` filled in. The old build is
 * deleted only after the switch, and a build that fails while being written is removed again.
 */
#include "run/search_index.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <unordered_map>
#include <vector>

#include "platform/byte_file.h"
#include "platform/files.h"
#include "platform/io_status.h"
#include "platform/stop_signals.h"
#include "run/search_words.h"
#include "run/whole_file_replacement.h"

namespace kleinweb {

namespace {

constexpr std::string_view HeadName = "index.json";
constexpr int SearchFormat = 2;
// Words are grouped into part files by this many leading characters, counted as UTF-8 characters
// and not as bytes.
constexpr std::size_t KeyCharacters = 2;
constexpr int BuildNameAttempts = 100;

const std::string Directory(SearchDirectoryName);
const std::string HeadPath = Directory + "/" + std::string(HeadName);

// Ending for messages about failures before index.json is replaced; it must not be used for one
// after that point.
std::string Kept() { return "; der bisherige Suchindex bleibt."; }

std::string Failed(const std::string& path, const std::string& action, int code) {
  return "Der Suchindex kann nicht geschrieben werden: " + DescribeIoFailure(IoFailure{path, action, code}) + Kept();
}

// Prefers the pending I/O error, which tells the actual cause, and uses `fallback` only when none
// is pending.
int CodeOr(int fallback) {
  const int code = TakePendingIoError();
  return code != 0 ? code : fallback;
}

// The whole file. False with `problem`.
bool ReadWhole(const std::string& path, std::string& bytes, std::string& problem) {
  ByteFile file;
  file.SetRecordFailures(false);
  if (!file.Open(path, OpenMode::Read)) {
    problem = Failed(path, "\u00d6ffnen", CodeOr(file.OpenError()));
    return false;
  }
  const std::int64_t size = file.Size();
  // A negative size leaves the buffer empty and skips the read; the check after closing then
  // reports it as a failure. An empty file passes and gives empty bytes.
  bytes.resize(size > 0 ? static_cast<std::size_t>(size) : 0);
  const std::size_t got = bytes.empty() ? 0 : file.Read(bytes.data(), bytes.size());
  file.Close();
  const int code = TakePendingIoError();
  if (size < 0 || got != bytes.size()) {
    problem = Failed(path, "Lesen", code != 0 ? code : IoErrorShortRead);
    return false;
  }
  return true;
}

// Creates a file and returns true only once writing, syncing and closing have all succeeded. The
// build depends on this: index.json may name a build only when its files are complete.
bool WriteNew(const std::string& path, std::string_view bytes, std::string& problem) {
  ByteFile file;
  file.SetRecordFailures(false);
  if (!file.Create(path, true)) {
    problem = Failed(path, "Anlegen", CodeOr(file.OpenError()));
    return false;
  }
  if (file.Write(bytes.data(), bytes.size()) != bytes.size()) {
    problem = Failed(path, "Schreiben", CodeOr(IoErrorShortWrite));
    return false;
  }
  if (!file.Sync()) {
    problem = Failed(path, "Schreiben", CodeOr(EIO));
    return false;
  }
  if (!file.Close()) {
    problem = Failed(path, "Schlie\u00dfen", CodeOr(EIO));
    return false;
  }
  return true;
}

// Removes a build directory with its files; what cannot be removed stays for the next build.
void RemoveBuild(FileSystem& fs, const std::string& path) {
  std::vector<std::string> names;
  if (fs.ListDirectory(path, names) == 0) {
    for (const std::string& name : names) fs.Remove(path + "/" + name);
  }
  fs.RemoveDirectory(path);
  // Takes the error left by a failed removal, so that a later CodeOr call does not report it as
  // the cause of something else.
  TakePendingIoError();
}

// The build index.json names, empty when there is none or it cannot be read.
std::string CurrentBuild(FileSystem& fs) {
  if (fs.Stat(HeadPath).kind != FileKind::Regular) return {};
  std::string head;
  std::string ignored;
  if (!ReadWhole(HeadPath, head, ignored)) return {};
  constexpr std::string_view Field = "\"build\":\"";
  const std::size_t start = head.find(Field);
  if (start == std::string::npos) return {};
  const std::size_t from = start + Field.size();
  const std::size_t end = head.find('"', from);
  if (end == std::string::npos) return {};
  const std::string build = head.substr(from, end - from);
  // The name is appended to the index directory's path and that directory is later removed, so a
  // name with a separator or a dot, such as "..", counts as no build.
  return build.find_first_of("/\\.") == std::string::npos ? build : std::string();
}

// Clears what earlier runs left behind: temporary copies of index.json and build directories other
// than `current`. Plain files, index.json among them, stay.
void RemoveStaleBuilds(FileSystem& fs, const std::string& current) {
  std::vector<std::string> names;
  if (fs.ListDirectory(Directory, names) != 0) return;
  for (const std::string& name : names) {
    const std::string path = Directory + "/" + name;
    if (IsTemporaryCopyOf(name, HeadName)) {
      fs.Remove(path);
    } else if (name != current && fs.Stat(path).kind == FileKind::Directory) {
      RemoveBuild(fs, path);
    }
  }
  TakePendingIoError();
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
    // Steps over the lead byte, then over its continuation bytes (10xxxxxx). "über" gives "üb",
    // three bytes; a word of one character is its own key.
    ++at;
    while (at < word.size() && (static_cast<unsigned char>(word[at]) & 0xC0) == 0x80) ++at;
  }
  return word.substr(0, at);
}

// Turns a key into an ASCII file name: "ab" becomes "6162", "üb" becomes "c3bc62".
std::string Hex(std::string_view bytes) {
  static constexpr char Digits[] = "0123456789abcdef";
  std::string hex;
  for (const char c : bytes) {
    hex += Digits[static_cast<unsigned char>(c) >> 4];
    hex += Digits[static_cast<unsigned char>(c) & 0x0F];
  }
  return hex;
}

struct IndexedIssue {
  std::string directory;
  IssueWords words;
};

// The word files of the issue directories, newest first. False with `problem`.
bool ReadIssues(FileSystem& fs, std::vector<IndexedIssue>& issues, std::string& problem) {
  std::vector<std::string> names;
  if (int code = fs.ListDirectory("", names)) {
    problem = Failed(".", "Lesen", code);
    return false;
  }
  // This order decides the ad numbers: ads of the issue that sorts first get the lowest ones.
  std::sort(names.begin(), names.end(), std::greater<>());
  for (const std::string& name : names) {
    if (name == Directory) continue;
    const std::string path = name + "/" + std::string(IssueWordFileName);
    if (fs.Stat(path).kind != FileKind::Regular) continue;
    std::string bytes;
    if (!ReadWhole(path, bytes, problem)) return false;
    IndexedIssue issue{name, {}};
    // One malformed word file fails the whole run; the issue is not silently left out of the
    // index.
    if (!ReadWordFile(bytes, issue.words)) {
      problem = "Die Wortdatei " + path + " hat nicht den erwarteten Aufbau; die Ausgabe " + name +
                " muss neu umgewandelt werden" + Kept();
      return false;
    }
    issues.push_back(std::move(issue));
  }
  TakePendingIoError();
  return true;
}

// Creates the build directory and returns its name, the current time in nanoseconds as hex. If the
// name is taken, the next higher number is tried, up to BuildNameAttempts times; any other error
// ends the search at once. Empty means failure.
std::string NewBuildName(FileSystem& fs, std::string& problem) {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const auto stamp = static_cast<unsigned long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count());
  for (int attempt = 0; attempt < BuildNameAttempts; ++attempt) {
    char name[32];
    std::snprintf(name, sizeof name, "%llx", stamp + static_cast<unsigned long long>(attempt));
    const std::string path = Directory + "/" + name;
    const int code = fs.MakeDirectory(path);
    if (code == 0) return name;
    if (code != EEXIST || attempt + 1 == BuildNameAttempts) {
      problem = Failed(path, "Anlegen", code);
      break;
    }
  }
  TakePendingIoError();
  return {};
}

bool WriteBuild(const std::string& path, const std::vector<IndexedIssue>& issues, std::string& head,
                SearchIndexFigures& figures, std::string& problem) {
  // The keys are views into the strings held by `issues`, which must stay unchanged until the last
  // part is written.
  std::unordered_map<std::string_view, std::vector<std::uint32_t>> postings;
  std::uint32_t number = 0;
  std::string list;
  std::size_t lists = 0;
  // Closes the JSON array and writes it as the next numbered file, 0.json first. Clearing `list`
  // makes the next ad open a new array.
  auto flushList = [&] {
    list += ']';
    const bool written = WriteNew(path + "/" + std::to_string(lists) + ".json", list, problem);
    ++lists;
    list.clear();
    return written;
  };
  for (const IndexedIssue& issue : issues) {
    for (const SearchEntry& entry : issue.words.entries) {
      // Numbers only grow here, so each word's list is already in ascending order, as the
      // difference coding below requires.
      for (const std::string& word : entry.words) postings[word].push_back(number);
      list += list.empty() ? "[[" : ",[";
      AppendJsonString(list, issue.directory + "/" + entry.place);
      for (const std::string* text : {&entry.title, &issue.words.issueShown, &entry.line, &entry.excerpt}) {
        list += ',';
        AppendJsonString(list, *text);
      }
      list += ']';
      ++number;
      // Every list but the last is full, so ad n is in file n / SearchAdsPerList at position n %
      // SearchAdsPerList.
      if (number % SearchAdsPerList == 0 && !flushList()) return false;
    }
  }
  // Writes the last, partly filled list. With no ads at all there is no list file.
  if (!list.empty() && !flushList()) return false;

  std::vector<std::string_view> words;
  words.reserve(postings.size());
  for (const auto& posting : postings) words.push_back(posting.first);
  // Sorting puts words with the same key next to each other; the loop below relies on it to write
  // each part file once.
  std::sort(words.begin(), words.end());

  head = "{\"format\":" + std::to_string(SearchFormat) + ",\"build\":";
  AppendJsonString(head, path.substr(Directory.size() + 1));
  head += ",\"ads\":" + std::to_string(number) + ",\"adsPerList\":" + std::to_string(SearchAdsPerList) + ",\"parts\":{";
  std::string part;
  std::string ads;
  std::size_t parts = 0;
  for (std::size_t first = 0; first < words.size();) {
    const std::string_view key = KeyOf(words[first]);
    std::size_t end = first;
    part.clear();
    for (; end < words.size() && KeyOf(words[end]) == key; ++end) {
      const std::vector<std::uint32_t>& ids = postings.find(words[end])->second;
      ads.clear();
      std::uint32_t previous = 0;
      for (const std::uint32_t id : ids) {
        // Stores the distance to the previous number, which keeps the values small: ads 3, 5 and
        // 12 become 3, 2 and 7.
        AppendVarint(ads, id - previous);
        previous = id;
      }
      // One record is the word's length in bytes, the word, the number of ads, the byte length of
      // the coded ads, and the ads. With that byte length a reader can skip a word without
      // decoding its ads.
      AppendVarint(part, words[end].size());
      part += words[end];
      AppendVarint(part, ids.size());
      AppendVarint(part, ads.size());
      part += ads;
    }
    const std::string name = Hex(key) + ".bin";
    if (!WriteNew(path + "/" + name, part, problem)) return false;
    if (parts++ > 0) head += ',';
    AppendJsonString(head, key);
    head += ':';
    AppendJsonString(head, name);
    first = end;
  }
  head += "}}";
  figures.ads = number;
  figures.words = words.size();
  figures.parts = parts;
  return true;
}

}  // namespace

// Rebuilds the whole index from the word files. `problem` is empty on success; `figuresOut` may be
// null and is filled only on success.
bool BuildSearchIndex(std::string& problem, SearchIndexFigures* figuresOut) {
  problem.clear();
  StopSignalBlock stopsWait;
  FileSystem& fs = ActiveFileSystem();
  const FileInfo info = fs.Stat(Directory);
  if (info.kind == FileKind::Missing) {
    if (int code = fs.MakeDirectory(Directory)) {
      problem = Failed(Directory, "Anlegen", code);
      TakePendingIoError();
      return false;
    }
  } else if (info.kind != FileKind::Directory) {
    problem = "Unter dem Namen " + Directory + " steht etwas anderes als ein Verzeichnis; der Suchindex wird nicht "
              "geschrieben.";
    return false;
  }
  // Read before index.json is replaced, because afterwards the name of the old build could no
  // longer be found there.
  const std::string current = CurrentBuild(fs);
  RemoveStaleBuilds(fs, current);

  std::vector<IndexedIssue> issues;
  if (!ReadIssues(fs, issues, problem)) return false;
  const std::string build = NewBuildName(fs, problem);
  if (build.empty()) return false;
  const std::string path = Directory + "/" + build;
  SearchIndexFigures figures;
  figures.issues = issues.size();
  std::string head;
  if (!WriteBuild(path, issues, head, figures, problem)) {
    RemoveBuild(fs, path);
    return false;
  }
  const bool headExists = fs.Stat(HeadPath).kind == FileKind::Regular;
  IoFailure failure;
  // The switch to the new build. An existing index.json hands its permissions on to the
  // replacement; on failure the new build is removed, since nothing refers to it.
  if (!ReplaceWholeFile(HeadPath, head, headExists ? std::optional<std::uint32_t>(fs.Stat(HeadPath).permissions)
                                                   : std::nullopt,
                        failure)) {
    problem = "Der Suchindex kann nicht geschrieben werden: " + DescribeIoFailure(failure) + Kept();
    RemoveBuild(fs, path);
    return false;
  }
  if (!current.empty()) RemoveBuild(fs, Directory + "/" + current);
  if (figuresOut) *figuresOut = figures;
  return true;
}

}  // namespace kleinweb
