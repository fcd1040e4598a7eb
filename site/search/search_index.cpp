#include "site/search/search_index.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <map>
#include <set>
#include <vector>

#include "platform/byte_file.h"
#include "platform/files.h"
#include "platform/status.h"
#include "platform/stop_signals.h"
#include "publish/whole_file_replacement.h"
#include "publish/work_folder.h"
#include "site/search/search_beginnings.h"
#include "site/search/search_head.h"
#include "site/search/search_segment.h"
#include "site/search/search_words.h"

namespace kleinweb {

namespace {

constexpr std::string_view HeadName = "index.json";
constexpr std::string_view WordFileSuffix = ".dat";
// The most segments a build leaves; more ads gone than left, and it makes one segment of all issues.
constexpr std::size_t MaxSegments = 8;

const std::string Directory(SearchDirectoryName);
const std::string HeadPath = Directory + "/" + std::string(HeadName);
const std::string WorkFolder(WorkFolderName);
const std::string WordFolder = WorkFolder + "/" + std::string(SearchDirectoryName);

std::string Kept() { return "; der bisherige Suchindex bleibt."; }

Status Failed(const Status& failure) {
  return Status::Refused("Der Suchindex kann nicht geschrieben werden: " + failure.Describe() + Kept());
}

Status NotADirectory(const std::string& path) {
  return Status::Refused("Unter dem Namen " + path +
                         " steht etwas anderes als ein Verzeichnis; der Suchindex wird nicht geschrieben.");
}

// Makes the directory `path` unless it is one; refused when something else (a link too) holds the name.
Status EnsureDirectory(FileSystem& fs, const std::string& path) {
  const FileKind kind = fs.Stat(path).kind;
  if (kind == FileKind::Directory) return Status();
  if (kind != FileKind::Missing) return NotADirectory(path);
  if (Status made = fs.MakeDirectory(path); !made.IsOk()) return Failed(std::move(made).At(path, "Anlegen"));
  return Status();
}

// Removes a segment directory with its files. A link in its place is removed itself, never followed.
// What cannot be removed stays for the next build.
void RemoveSegment(FileSystem& fs, const std::string& path) {
  const FileKind kind = fs.Stat(path).kind;
  if (kind == FileKind::Missing) return;
  if (kind != FileKind::Directory) {
    fs.Remove(path);
    return;
  }
  std::vector<std::string> names;
  if (fs.ListDirectory(path, names).IsOk()) {
    for (const std::string& name : names) fs.Remove(path + "/" + name);
  }
  fs.RemoveDirectory(path);
}

// Moves the word files that runs left beside their pages into the work folder.
Status TakeOverWordFiles(FileSystem& fs) {
  std::vector<std::string> names;
  if (Status listed = fs.ListDirectory("", names); !listed.IsOk())
    return Failed(std::move(listed).At(".", "Lesen"));
  for (const std::string& name : names) {
    if (name == Directory || name == WorkFolder) continue;
    const std::string wordFile = name + "/" + std::string(IssueWordFileName);
    if (fs.Stat(name).kind != FileKind::Directory || fs.Stat(wordFile).kind != FileKind::Regular) continue;
    const std::string target = WordFolder + "/" + name + std::string(WordFileSuffix);
    if (Status moved = fs.Rename(wordFile, target); !moved.IsOk()) {
      return Failed(std::move(moved).At(wordFile, "Umbenennen"));
    }
  }
  return Status();
}

struct PresentIssue {
  std::string wordFile;
  std::string words;  // its hash
  std::uint64_t ads = 0;
};

std::string HashText(std::uint64_t hash) {
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
  return text;
}

// Whether the word file `path` starts with the first line of the earlier layout.
Status IsOfEarlierLayout(FileSystem& fs, const std::string& path, bool& earlier) {
  earlier = false;
  ByteFile file;
  file.ReportFailuresTo(nullptr);
  if (Status opened = file.Open(fs, path, OpenMode::Read); !opened.IsOk()) return opened;
  std::int64_t size = 0;
  if (Status sized = file.Size(size); !sized.IsOk()) return std::move(sized).At(path, "Lesen");
  if (size < static_cast<std::int64_t>(EarlierWordFileMagic.size())) return Status();
  char start[EarlierWordFileMagic.size()];
  std::size_t got = 0;
  if (Status read = file.Read(start, sizeof start, got); !read.IsOk()) return std::move(read).At(path, "Lesen");
  earlier = std::string_view(start, got) == EarlierWordFileMagic;
  return Status();
}

// The issues with a word file whose directory is there, by directory; those whose word files are of
// the earlier layout in `earlier` instead.
Status FindIssues(FileSystem& fs, std::map<std::string, PresentIssue, std::greater<>>& issues,
                  std::vector<std::string>& earlier) {
  std::vector<std::string> names;
  if (Status listed = fs.ListDirectory(WordFolder, names); !listed.IsOk()) {
    return Failed(std::move(listed).At(WordFolder, "Lesen"));
  }
  for (const std::string& name : names) {
    if (!name.ends_with(WordFileSuffix) || name.size() == WordFileSuffix.size()) continue;
    const std::string dir = name.substr(0, name.size() - WordFileSuffix.size());
    const std::string wordFile = WordFolder + "/" + name;
    if (fs.Stat(dir).kind != FileKind::Directory || fs.Stat(wordFile).kind != FileKind::Regular) continue;
    bool ofEarlierLayout = false;
    if (Status read = IsOfEarlierLayout(fs, wordFile, ofEarlierLayout); !read.IsOk()) return Failed(read);
    if (ofEarlierLayout) {
      earlier.push_back(dir);
      continue;
    }
    WordFileEnd end;
    bool readable = false;
    if (Status read = ReadWordFileEndOf(fs, wordFile, end, readable); !read.IsOk()) return Failed(read);
    if (!readable) {
      return Status::Refused("Die Wortdatei " + wordFile + " hat nicht den erwarteten Aufbau; die Ausgabe " +
                             dir + " muss neu umgewandelt werden" + Kept());
    }
    std::uint64_t ads = 0;
    for (const std::uint32_t count : end.types) ads += count;
    issues[dir] = {wordFile, HashText(end.hash), ads};
  }
  std::sort(earlier.begin(), earlier.end(), std::greater<>());
  return Status();
}

// The name of the segment of `issues`: a hash of what it is built from, so that the same word files
// make the same segment under the same name.
std::string SegmentName(const std::vector<std::pair<std::string, std::string>>& issues) {
  std::uint64_t hash = 14695981039346656037ULL;
  auto mix = [&hash](std::string_view bytes) {
    for (const char c : bytes) {
      hash ^= static_cast<unsigned char>(c);
      hash *= 1099511628211ULL;
    }
    hash ^= 0xFF;  // the end of a piece: "ab","c" and "a","bc" differ
    hash *= 1099511628211ULL;
  };
  mix("segment " + std::to_string(SearchHeadFormat));
  for (const auto& [dir, words] : issues) {
    mix(dir);
    mix(words);
  }
  return HashText(hash);
}

std::uint64_t LiveAds(const HeadSegment& segment, bool gone) {
  std::uint64_t ads = 0;
  for (std::size_t at = 0; at < segment.issues.size(); ++at) {
    if (segment.gone[at] == gone) ads += segment.issues[at].Ads();
  }
  return ads;
}

}  // namespace

std::string EarlierLayoutWarning(const std::vector<std::string>& directories) {
  if (directories.empty()) return std::string();
  std::string list;
  for (const std::string& dir : directories) list += (list.empty() ? "" : ", ") + dir;
  if (directories.size() == 1) {
    return "Die Ausgabe " + list +
           " fehlt in der Suche: Ihre Wortdatei stammt von einer fr\u00FCheren Version. Sie wird gefunden, "
           "sobald sie neu umgewandelt ist.";
  }
  return "Die Ausgaben " + list +
         " fehlen in der Suche: Ihre Wortdateien stammen von einer fr\u00FCheren Version. Sie werden "
         "gefunden, sobald sie neu umgewandelt sind.";
}

Status CheckSearchFolders(FileSystem& fs) {
  for (const std::string& path : {Directory, WorkFolder, WordFolder}) {
    const FileKind kind = fs.Stat(path).kind;
    if (kind != FileKind::Directory && kind != FileKind::Missing) return NotADirectory(path);
  }
  return Status();
}

Status BuildSearchIndex(FileSystem& fs, SearchIndexFigures* figuresOut) {
  StopSignalBlock stopsWait;
  for (const std::string& path : {Directory, WorkFolder, WordFolder}) {
    if (Status ensured = EnsureDirectory(fs, path); !ensured.IsOk()) return ensured;
  }
  if (Status taken = TakeOverWordFiles(fs); !taken.IsOk()) return taken;
  std::map<std::string, PresentIssue, std::greater<>> present;
  std::vector<std::string> earlier;
  if (Status found = FindIssues(fs, present, earlier); !found.IsOk()) return found;

  // The head as it is; a head of another format, or one naming a segment that is not a directory,
  // counts as none.
  std::string oldHead;
  SearchHead head;
  if (fs.Stat(HeadPath).kind == FileKind::Regular && ReadWholeFile(fs, HeadPath, oldHead).IsOk()) {
    if (std::optional<SearchHead> read = ReadSearchHead(oldHead)) {
      head = std::move(*read);
      const bool whole =
          std::all_of(head.segments.begin(), head.segments.end(), [&fs](const HeadSegment& segment) {
            return fs.Stat(Directory + "/" + segment.dir).kind == FileKind::Directory;
          });
      if (!whole) head.segments.clear();
    }
  }

  // A segment without its meta.json (cut short by a crash, say) is made anew.
  std::erase_if(head.segments, [&fs](const HeadSegment& segment) {
    const FileInfo meta = fs.Stat(Directory + "/" + segment.dir + "/meta.json");
    return meta.kind != FileKind::Regular || meta.size == 0;
  });

  // Which issues each segment still holds: the newest segment holding an issue's word file keeps it.
  std::set<std::string> held;
  std::uint64_t live = 0, gone = 0;
  for (HeadSegment& segment : head.segments) {
    for (std::size_t at = 0; at < segment.issues.size(); ++at) {
      const HeadIssue& issue = segment.issues[at];
      const auto found = present.find(issue.dir);
      if (found == present.end() || found->second.words != issue.words || held.count(issue.dir)) {
        segment.gone[at] = true;
      }
      if (!segment.gone[at]) held.insert(issue.dir);
    }
    live += LiveAds(segment, false);
    gone += LiveAds(segment, true);
  }
  std::erase_if(head.segments, [](const HeadSegment& segment) {
    return std::find(segment.gone.begin(), segment.gone.end(), false) == segment.gone.end();
  });
  std::set<std::string, std::greater<>> rebuilt;  // the issues of the segment this build makes
  for (const auto& [dir, issue] : present) {
    if (!held.count(dir)) rebuilt.insert(dir);
  }
  if (gone > live) {
    head.segments.clear();
    for (const auto& [dir, issue] : present) rebuilt.insert(dir);
  }
  // Too many segments: the smallest ones (by the ads they hold) go into the new segment, two at a
  // time, so that a merge rewrites the small segments and leaves the large ones.
  std::uint64_t rebuiltAds = 0;
  for (const std::string& dir : rebuilt) rebuiltAds += present[dir].ads;
  auto segmentsAfter = [&]() { return head.segments.size() + (rebuilt.empty() ? 0 : 1); };
  while (segmentsAfter() > MaxSegments) {
    std::vector<std::size_t> bySize(head.segments.size());
    for (std::size_t at = 0; at < bySize.size(); ++at) bySize[at] = at;
    std::sort(bySize.begin(), bySize.end(), [&head](std::size_t a, std::size_t b) {
      return LiveAds(head.segments[a], false) < LiveAds(head.segments[b], false);
    });
    // The new segment counts as one of the two when it is among the smallest.
    const std::size_t taken =
        !rebuilt.empty() && rebuiltAds <= LiveAds(head.segments[bySize[1]], false) ? 1 : 2;
    std::vector<std::size_t> merged(bySize.begin(), bySize.begin() + static_cast<std::ptrdiff_t>(taken));
    std::sort(merged.rbegin(), merged.rend());
    for (const std::size_t at : merged) {
      const HeadSegment& segment = head.segments[at];
      for (std::size_t i = 0; i < segment.issues.size(); ++i) {
        if (segment.gone[i]) continue;
        rebuilt.insert(segment.issues[i].dir);
        rebuiltAds += segment.issues[i].Ads();
      }
      head.segments.erase(head.segments.begin() + static_cast<std::ptrdiff_t>(at));
    }
  }
  std::vector<std::pair<std::string, std::string>> fresh;  // directory, word file hash
  for (const std::string& dir : rebuilt) fresh.emplace_back(dir, present[dir].words);

  std::string made;  // the directory of the segment this build made
  if (!fresh.empty()) {
    HeadSegment segment;
    segment.dir = SegmentName(fresh);
    const std::string path = Directory + "/" + segment.dir;
    RemoveSegment(fs, path);  // what a killed build left under the name
    if (Status created = fs.MakeDirectory(path); !created.IsOk())
      return Failed(std::move(created).At(path, "Anlegen"));
    made = path;
    std::vector<SegmentIssue> issues;
    for (const auto& [dir, words] : fresh) issues.push_back({dir, present[dir].wordFile});
    Status built = BuildSegment(fs, path, issues, segment);
    if (built.IsOk()) built = WriteBeginnings(fs, path, segment);
    if (!built.IsOk()) {
      RemoveSegment(fs, path);
      if (built.Describe().find("Wortdatei") != std::string::npos)
        return Status::Refused(built.Describe() + Kept());
      return Failed(built);
    }
    head.segments.insert(head.segments.begin(), std::move(segment));
  }

  const std::string text = WriteSearchHead(head);
  if (text != oldHead) {
    const FileInfo info = fs.Stat(HeadPath);
    const auto permissions =
        info.kind == FileKind::Regular ? std::optional<std::uint32_t>(info.permissions) : std::nullopt;
    if (Status replaced = ReplaceWholeFile(fs, HeadPath, text, permissions); !replaced.IsOk()) {
      if (!made.empty()) RemoveSegment(fs, made);
      return Failed(replaced);
    }
  }

  // Everything else in suche/: segments the new head does not name, what killed builds left.
  std::set<std::string> named;
  for (const HeadSegment& segment : head.segments) named.insert(segment.dir);
  std::vector<std::string> names;
  if (fs.ListDirectory(Directory, names).IsOk()) {
    for (const std::string& name : names) {
      if (name == HeadName || named.count(name)) continue;
      RemoveSegment(fs, Directory + "/" + name);
    }
  }

  if (figuresOut) {
    SearchIndexFigures figures;
    figures.segments = head.segments.size();
    figures.total = text.size();
    figures.written = text == oldHead ? 0 : text.size();
    for (const HeadSegment& segment : head.segments) {
      figures.total += segment.bytes;
      if (Directory + "/" + segment.dir == made) figures.written += segment.bytes;
      for (std::size_t at = 0; at < segment.issues.size(); ++at) {
        if (segment.gone[at]) continue;
        ++figures.issues;
        figures.ads += segment.issues[at].Ads();
      }
    }
    figures.earlierLayout = std::move(earlier);
    *figuresOut = std::move(figures);
  }
  return Status();
}

}  // namespace kleinweb
