#include "site/search/search_segment.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <map>
#include <new>
#include <thread>
#include <unordered_map>

#include "platform/background_thread.h"
#include "platform/byte_file.h"
#include "platform/whole_files_behind.h"
#include "site/search/ad_set.h"
#include "site/search/search_index.h"
#include "site/search/search_words.h"
#include "text/string_helpers.h"

namespace kleinweb {

namespace {

// A word part is closed once it holds this many bytes; a single word's part may be larger.
constexpr std::size_t PartBytes = 2 * 1024;
// An inner piece starts a stretch of at least this many characters to the key's end.
constexpr std::size_t InnerStretch = 4;

std::string HashText(std::uint64_t hash) {
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
  return text;
}

// The byte lengths of the UTF-8 characters of `key`, as offsets where each starts, and the end.
std::vector<std::size_t> CharacterStarts(std::string_view key) {
  std::vector<std::size_t> starts;
  for (std::size_t at = 0; at < key.size(); ++at) {
    if ((static_cast<unsigned char>(key[at]) & 0xC0) != 0x80) starts.push_back(at);
  }
  starts.push_back(key.size());
  return starts;
}

struct WordAds {
  std::string key;
  std::string shown;
  std::array<AdSet, 3> fields;  // title, category, memo
};

// The segment's files, written behind the build where the files are the host's: by one thread with a
// second processor, by two with three or more (the build itself keeps one busy). meta.json is written
// by the build itself once every other file is written (Finish), so that a segment holding it is whole.
int SegmentLanes(FileSystem& fs) {
  if (!fs.IsHostDisk()) return 0;
  const int processors = ProcessorsAvailable();
  return processors >= 3 ? 2 : processors - 1;
}

class SegmentWriter {
 public:
  SegmentWriter(FileSystem& fs, const std::string& path, HeadSegment& segment)
      : files_(fs, SegmentLanes(fs)), path_(path), segment_(segment) {}

  Status Write(const std::string& name, std::string bytes) {
    segment_.bytes += bytes.size();
    return files_.Write(path_ + "/" + name, std::move(bytes));
  }
  Status Finish() { return files_.Finish(); }

 private:
  WholeFilesBehind files_;
  const std::string& path_;
  HeadSegment& segment_;
};

// What of an issue's entries a pass over its word file takes: the hits (the issue's head, the
// categories and runs, the hit data files) and the words (the sets of the word parts).
enum class Sides { Hits = 1, Words = 2, Both = 3 };

bool Takes(Sides sides, Sides side) { return (static_cast<int>(sides) & static_cast<int>(side)) != 0; }

// The segment's build. Its two sides may be built at once by two threads, each reading the word files
// itself (BuildSegment): the members below are those of the hits, of the words, or shared; a side's
// members are touched only by the thread adding that side until BuildSegment has joined the other, and
// the shared ones are only read meanwhile.
class SegmentBuild {
 public:
  SegmentBuild(FileSystem& fs, const std::string& path, HeadSegment& segment)
      : files_(fs, path, segment), segment_(segment) {}

  // Adds the `sides` of the issue `issue` of `reader`, whose ads are numbered from `next` (moved on
  // behind them). `readable` false when the word file is not of its layout or does not hold the counts
  // of its end.
  Status AddIssue(std::size_t issue, WordFileReader& reader, Sides sides, std::uint32_t& next,
                  bool& readable);
  Status Finish();
  void Reserve(std::uint32_t ads) { ads_ = ads; }

 private:
  std::size_t CategoryOf(const SearchEntry& entry);
  Status FlushChunk(std::size_t issue, std::size_t type, std::uint32_t rank);
  Status WriteParts();

  // Shared.
  SegmentWriter files_;   // the hits' while the sides are built
  HeadSegment& segment_;  // its issues' heads: the hits'
  std::uint32_t ads_ = 0;
  // The words'.
  std::vector<WordAds> words_;  // their sets hold the ads by the order read, place_ maps it to their numbers
  std::vector<std::uint32_t> place_;
  AdSet::Scratch scratch_;
  std::unordered_map<std::string, std::uint32_t> numbers_;  // of words_, by key
  // The hits'.
  std::vector<std::string> mains_;
  std::map<std::string, std::size_t> mainNumbers_;
  std::vector<std::array<std::string, 3>> categories_;  // code, text, main
  std::map<std::array<std::string, 3>, std::size_t> categoryNumbers_;
  std::vector<std::vector<std::pair<std::uint32_t, std::size_t>>> runs_;  // per issue and type
  std::array<std::string, SearchTypes> chunks_;
  // Made once both sides are built.
  std::vector<std::string> partKeys_;
  std::vector<std::string> innerPieces_;
};

std::size_t SegmentBuild::CategoryOf(const SearchEntry& entry) {
  const auto [main, isNewMain] = mainNumbers_.try_emplace(entry.mainCategory, mains_.size());
  if (isNewMain) mains_.push_back(entry.mainCategory);
  std::array<std::string, 3> category{entry.categoryCode, entry.categoryText, entry.mainCategory};
  const auto [found, isNew] = categoryNumbers_.try_emplace(category, categories_.size());
  if (isNew) categories_.push_back(std::move(category));
  return found->second;
}

// `rank`: the count of the issue's ads of the type so far, the chunk's last one's rank + 1.
Status SegmentBuild::FlushChunk(std::size_t issue, std::size_t type, std::uint32_t rank) {
  if (chunks_[type].empty()) return Status();
  chunks_[type] += "]\n";
  const std::uint32_t chunk = (rank - 1) / SearchAdsPerChunk;
  const std::string name = Joined(
      {"a", std::to_string(issue), "-", SearchTypeLetters.substr(type, 1), std::to_string(chunk), ".json"});
  std::string bytes = std::move(chunks_[type]);
  chunks_[type].clear();
  return files_.Write(name, std::move(bytes));
}

Status SegmentBuild::AddIssue(std::size_t issue, WordFileReader& reader, Sides sides, std::uint32_t& next,
                              bool& readable) {
  readable = false;
  const bool hits = Takes(sides, Sides::Hits), words = Takes(sides, Sides::Words);
  WordFileReader::Issue shown;
  WordFileEnd end;
  if (!reader.Start(shown, end) || end.types != segment_.issues[issue].types) return reader.Failure();
  if (hits) {
    HeadIssue& head = segment_.issues[issue];
    head.shown = shown.shown;
    head.year = shown.year;
    head.month = shown.month;
  }
  std::array<std::uint32_t, SearchTypes> start{};
  for (std::size_t type = 0; type < SearchTypes; ++type) {
    start[type] = next;
    next += end.types[type];
  }
  const std::size_t firstRun = hits ? runs_.size() : 0;  // runs_ belongs to the hits
  if (hits) runs_.resize(runs_.size() + SearchTypes);
  std::array<std::uint32_t, SearchTypes> ranks{};
  std::vector<std::uint32_t> segmentNumber;  // of each word of the issue

  SearchEntry entry;
  while (reader.Next(entry)) {
    const std::size_t type = SearchTypeIndex(entry.type);
    if (ranks[type] >= end.types[type]) return Status();
    const std::uint32_t ad = start[type] + ranks[type]++;
    if (words) {
      const std::vector<SearchWord>& known = reader.Words();
      for (std::size_t at = segmentNumber.size(); at < known.size(); ++at) {
        const auto [found, isNew] =
            numbers_.try_emplace(known[at].key, static_cast<std::uint32_t>(words_.size()));
        if (isNew) words_.push_back({known[at].key, known[at].shown, {}});
        segmentNumber.push_back(found->second);
      }
      const auto read = static_cast<std::uint32_t>(place_.size());
      place_.push_back(ad);
      for (std::size_t field = 0; field < 3; ++field) {
        for (const std::uint32_t word : entry.words[field])
          words_[segmentNumber[word]].fields[field].Add(read, ads_);
      }
    }
    if (!hits) continue;
    const std::size_t category = CategoryOf(entry);
    auto& runs = runs_[firstRun + type];
    const std::size_t main = mainNumbers_[entry.mainCategory];
    if (!runs.empty() && runs.back().second == main) {
      ++runs.back().first;
    } else {
      runs.emplace_back(1, main);
    }
    std::string& chunk = chunks_[type];
    chunk += chunk.empty() ? "[[" : ",\n[";
    AppendJsonString(chunk, entry.place);
    chunk += ',';
    AppendJsonString(chunk, entry.number);
    chunk += ',';
    AppendJsonString(chunk, entry.title);
    chunk += ',';
    chunk += std::to_string(category);
    chunk += ',';
    AppendJsonString(chunk, entry.memo);
    chunk += entry.memoCut ? ",1]" : ",0]";
    if (ranks[type] % SearchAdsPerChunk == 0) {
      if (Status flushed = FlushChunk(issue, type, ranks[type]); !flushed.IsOk()) return flushed;
    }
  }
  if (reader.Broken()) return reader.Failure();
  for (std::size_t type = 0; type < SearchTypes; ++type) {
    if (ranks[type] != end.types[type]) return Status();
    if (!hits) continue;
    if (Status flushed = FlushChunk(issue, type, ranks[type]); !flushed.IsOk()) return flushed;
  }
  readable = true;
  return Status();
}

Status SegmentBuild::WriteParts() {
  std::unordered_map<std::string, std::uint32_t>().swap(numbers_);
  std::vector<std::uint32_t> order(words_.size());
  for (std::uint32_t at = 0; at < order.size(); ++at) order[at] = at;
  std::sort(order.begin(), order.end(),
            [this](std::uint32_t a, std::uint32_t b) { return words_[a].key < words_[b].key; });

  std::string part;
  for (const std::uint32_t number : order) {
    WordAds& ads = words_[number];
    const std::string& key = ads.key;
    if (part.empty()) {
      partKeys_.push_back(key);
      part += '[';  // empty here
    } else {
      part += ",\n";
    }
    part += '[';
    AppendJsonString(part, key);
    part += ',';
    AppendJsonString(part, ads.shown);
    for (AdSet& set : ads.fields) {
      part += ",\"";
      set.AppendText(part, place_, scratch_);
      part += '"';
    }
    part += ']';
    if (part.size() >= PartBytes) {
      part += "]\n";
      std::string full = std::move(part);
      part.clear();
      if (Status written =
              files_.Write(Joined({"w", std::to_string(partKeys_.size() - 1), ".json"}), std::move(full));
          !written.IsOk()) {
        return written;
      }
    }
  }
  if (!part.empty()) {
    part += "]\n";
    if (Status written =
            files_.Write(Joined({"w", std::to_string(partKeys_.size() - 1), ".json"}), std::move(part));
        !written.IsOk()) {
      return written;
    }
  }

  std::map<std::string, std::vector<const std::string*>> inner;
  for (const std::uint32_t number : order) {
    const std::string& key = words_[number].key;
    const std::vector<std::size_t> starts = CharacterStarts(key);
    const std::size_t characters = starts.size() - 1;
    for (std::size_t c = 1; c + InnerStretch <= characters; ++c) {
      std::vector<const std::string*>& list = inner[key.substr(starts[c], starts[c + 2] - starts[c])];
      if (list.empty() || list.back() != &key) list.push_back(&key);
    }
  }
  for (const auto& [piece, list] : inner) {
    std::string file = "[";
    for (std::size_t at = 0; at < list.size(); ++at) {
      if (at > 0) file += ',';
      AppendJsonString(file, *list[at]);
    }
    file += "]\n";
    if (Status written = files_.Write(Joined({"i", LowerHex(piece), ".json"}), std::move(file)); !written.IsOk())
      return written;
    innerPieces_.push_back(piece);
  }
  return Status();
}

Status SegmentBuild::Finish() {
  if (Status parts = WriteParts(); !parts.IsOk()) return parts;
  std::string meta = "{\"mains\":[";
  for (std::size_t at = 0; at < mains_.size(); ++at) {
    if (at > 0) meta += ',';
    AppendJsonString(meta, mains_[at]);
  }
  meta += "],\n\"categories\":[";
  for (std::size_t at = 0; at < categories_.size(); ++at) {
    if (at > 0) meta += ',';
    meta += '[';
    AppendJsonString(meta, categories_[at][0]);
    meta += ',';
    AppendJsonString(meta, categories_[at][1]);
    meta += ',';
    meta += std::to_string(mainNumbers_[categories_[at][2]]);
    meta += ']';
  }
  meta += "],\n\"runs\":[";
  for (std::size_t at = 0; at < runs_.size(); ++at) {
    if (at > 0) meta += ',';
    meta += '[';
    for (std::size_t run = 0; run < runs_[at].size(); ++run) {
      if (run > 0) meta += ',';
      meta += '[';
      meta += std::to_string(runs_[at][run].first);
      meta += ',';
      meta += std::to_string(runs_[at][run].second);
      meta += ']';
    }
    meta += ']';
  }
  meta += "],\n\"parts\":[";
  for (std::size_t at = 0; at < partKeys_.size(); ++at) {
    if (at > 0) meta += ',';
    AppendJsonString(meta, partKeys_[at]);
  }
  meta += "],\n\"inner\":[";
  for (std::size_t at = 0; at < innerPieces_.size(); ++at) {
    if (at > 0) meta += ',';
    AppendJsonString(meta, innerPieces_[at]);
  }
  meta += "]}\n";
  if (Status written = files_.Finish(); !written.IsOk()) return written;
  return files_.Write("meta.json", std::move(meta));
}

}  // namespace

Status ReadWordFileEndOf(FileSystem& fs, const std::string& path, WordFileEnd& end, bool& readable) {
  readable = false;
  ByteFile file;
  file.ReportFailuresTo(nullptr);
  if (Status opened = file.Open(fs, path, OpenMode::Read); !opened.IsOk()) return opened;
  std::int64_t size = 0;
  if (Status sized = file.Size(size); !sized.IsOk()) return std::move(sized).At(path, "Lesen");
  if (size < static_cast<std::int64_t>(WordFileEndBytes)) return Status();
  char bytes[WordFileEndBytes];
  std::size_t got = 0;
  if (Status sought = file.Seek(size - static_cast<std::int64_t>(WordFileEndBytes)); !sought.IsOk()) {
    return std::move(sought).At(path, "Lesen");
  }
  if (Status read = file.Read(bytes, sizeof bytes, got); !read.IsOk())
    return std::move(read).At(path, "Lesen");
  readable = got == sizeof bytes && ReadWordFileEnd(std::string_view(bytes, got), end);
  return Status();
}

Status BuildSegment(FileSystem& fs, const std::string& path, const std::vector<SegmentIssue>& issues,
                    HeadSegment& segment) {
  segment.bytes = 0;
  segment.issues.assign(issues.size(), HeadIssue());
  segment.gone.assign(issues.size(), false);
  SegmentBuild build(fs, path, segment);
  auto broken = [](const std::string& wordFile) {
    return Status::Refused("Die Wortdatei " + wordFile + " hat nicht den erwarteten Aufbau");
  };

  // The ads of the segment, from the ends of the word files, before any is read whole.
  std::uint32_t ads = 0;
  for (std::size_t at = 0; at < issues.size(); ++at) {
    segment.issues[at].dir = issues[at].dir;
    WordFileEnd end;
    bool readable = false;
    if (Status read = ReadWordFileEndOf(fs, issues[at].wordFile, end, readable); !read.IsOk()) return read;
    if (!readable) return broken(issues[at].wordFile);
    segment.issues[at].words = HashText(end.hash);
    segment.issues[at].types = end.types;
    for (const std::uint32_t count : end.types) ads += count;
  }
  build.Reserve(ads);
  // Adds the `sides` of every issue, reading each word file itself.
  auto addIssues = [&](Sides sides) {
    std::uint32_t next = 0;
    for (std::size_t at = 0; at < issues.size(); ++at) {
      ByteFile file;
      file.ReportFailuresTo(nullptr);
      const std::string& path = issues[at].wordFile;
      if (Status opened = file.Open(fs, path, OpenMode::Read); !opened.IsOk()) return opened;
      std::int64_t size = 0;
      if (Status sized = file.Size(size); !sized.IsOk()) return std::move(sized).At(path, "Lesen");
      WordFileReader reader(file, size);
      bool readable = false;
      if (Status added = build.AddIssue(at, reader, sides, next, readable); !added.IsOk()) {
        return reader.Failure().IsOk() ? added : std::move(added).At(path, "Lesen");
      }
      if (!readable) return broken(path);
    }
    return Status();
  };
  // With processors to spare beside the writing lanes, the hits are added, and their files handed
  // over, by a thread of their own while this one adds the words: each side reads the word files
  // itself. The words, the build's bulk, are kept by this thread, whose memory the walk has left.
  // Memory running out on either side is thrown here once the hits' thread is joined.
  Status hits, words;
  std::exception_ptr hitsOutOfMemory, wordsOutOfMemory;
  std::thread hitsThread;
  const bool beside = fs.IsHostDisk() && ProcessorsAvailable() >= 4 &&
                      StartWithSignalsBlocked(hitsThread, [&] {
                        try {
                          hits = addIssues(Sides::Hits);
                        } catch (const std::bad_alloc&) {
                          hitsOutOfMemory = std::current_exception();
                        }
                      });
  try {
    words = addIssues(beside ? Sides::Words : Sides::Both);
  } catch (const std::bad_alloc&) {
    wordsOutOfMemory = std::current_exception();
  }
  if (beside) hitsThread.join();
  if (wordsOutOfMemory) std::rethrow_exception(wordsOutOfMemory);
  if (hitsOutOfMemory) std::rethrow_exception(hitsOutOfMemory);
  if (!hits.IsOk()) return hits;
  if (!words.IsOk()) return words;
  return build.Finish();
}

}  // namespace kleinweb
