// Long random sequences of inserts, deletes, replacements, searches and moves, checked step by step
// against a plain ordered list of (key, record) pairs, and at the end against an independent reading
// of the closed file.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "index/index_file.h"
#include "ndx_reader.h"
#include "platform/files.h"
#include "platform/status.h"
#include "support/reporting_index.h"
#include "testing/memory_files.h"

namespace kleinweb {
namespace {

using testing_ndx::NdxEntry;
using testing_ndx::NdxImage;
using testing_ndx::OrderKeys;

// Drives an index with random operations and predicts the outcome of each from a sorted vector.
// Each step draws one operation, applies it to the index and to the Model, and compares record
// numbers, flags and position before the next step. The model therefore has to follow the index's
// current position as well as its entries, since a later move starts from it. After the last step
// the file is closed and its pages are read back and compared with the same vector.
struct Config {
  const char* name;
  std::int16_t keyLength;
  char keyType;
  int steps;
  int targetSize;  // the size the index swings around
};
// Names the configuration in GoogleTest's messages in place of a dump of its bytes.
void PrintTo(const Config& c, std::ostream* os) { *os << c.name; }

// The model: entries in index order, equal keys in the order they were added, and where the current
// position is.
class Model {
 public:
  Model(int keyLength, bool numeric) : keyLength_(keyLength), numeric_(numeric) {}

  // The key as it stands in a page: filled with blanks or cut to the key length, whatever
  // exactKeys says. With length 1, "AB" is stored as "A" and "" as " ".
  std::string StoredKey(const std::string& text) const {
    if (numeric_) return Numeric(text);
    std::string key = text;
    key.resize(static_cast<std::size_t>(keyLength_), ' ');
    return key;
  }
  // Without exact keys the text stays as it is, which turns a search into a search for a prefix.
  std::string SearchKey(const std::string& text, bool exact) const {
    if (numeric_) return Numeric(text);
    return exact ? StoredKey(text) : text;
  }
  // A search compares an entry over the search key's length, at most the key length.
  int CompareForSearch(const std::string& entryKey, const std::string& searchKey) const {
    if (numeric_) return OrderKeys(entryKey, searchKey, true);
    // "0001" is compared with the first four characters of "0001-005" and matches. An empty search
    // key gives n = 0 and so matches the first entry.
    std::size_t n = std::min(searchKey.size(), static_cast<std::size_t>(keyLength_));
    return OrderKeys(entryKey.substr(0, n), searchKey.substr(0, n), false);
  }

  // Behind every entry whose key is not larger. Returns the new entry's place.
  std::size_t Insert(const std::string& text, std::int32_t record) {
    std::string key = StoredKey(text);
    std::size_t at = 0;
    while (at < entries.size() && OrderKeys(entries[at].key, key, numeric_) <= 0) ++at;
    // The loop has passed the equal keys too, so the new entry goes in behind them and the order
    // of adding is kept.
    entries.insert(entries.begin() + static_cast<std::ptrdiff_t>(at), NdxEntry{0, record, key});
    return at;
  }
  // A record stands in the list at most once: adds use new numbers, and a replacement erases the
  // old entry first. The first hit is therefore the only one. Returns -1 if there is none.
  std::ptrdiff_t Find(std::int32_t record) const {
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (entries[i].record == record) return static_cast<std::ptrdiff_t>(i);
    }
    return -1;
  }

  std::vector<NdxEntry> entries;
  // None: no position, the next relative move starts at the first entry. At: on entries[at].
  // PastEnd: a search found only smaller keys.
  enum class Where { None, At, PastEnd } where = Where::None;
  // Has a meaning only while where is At; in the other states it may hold an old value.
  std::size_t at = 0;

 private:
  // Uses the index's own conversion, so this test covers the order and storage of numeric keys but
  // not whether their bytes are right.
  std::string Numeric(const std::string& text) const {
    unsigned char key[8];
    DoubleFromText(text, key);
    return std::string(reinterpret_cast<char*>(key), 8);
  }
  int keyLength_;
  bool numeric_;
};

class IndexModelTest : public ::testing::TestWithParam<Config> {
 protected:
  std::string RandomText(std::mt19937& rng, const Config& c) {
    if (c.keyType == 'N') {
      // Few values, many spellings: equal keys from different texts.
      static const char* spellings[] = {"1", "1.0", " 1", "1e0", "-1", "0", "-0", "2.5", "25e-1", "100",
                                        "1E2", "-2.5", "0.1", "3", "7", "12.50", "12.5", "-100", "1e-5", "99"};
      // A quarter of the texts are whole numbers from -1000 to 1000; the others come from the list
      // above.
      if (rng() % 4 == 0) return std::to_string(static_cast<int>(rng() % 2001) - 1000);
      return spellings[rng() % std::size(spellings)];
    }
    if (c.keyLength == 1) {
      static const char letters[] = " ABCDEF";
      std::size_t length = rng() % 3;  // "", one or two letters (the second one is cut)
      std::string s;
      for (std::size_t i = 0; i < length; ++i) s += letters[rng() % 7];
      return s;
    }
    if (c.keyLength == 127) {
      // Long shared prefixes, lengths around and beyond the key length.
      std::string s(rng() % 4 == 0 ? 126 : rng() % 40, 'P');
      // With the 126 letters that a quarter of the texts start with, up to 5 more give a length of
      // 131. Texts that differ only behind place 127 become equal keys.
      std::size_t tail = rng() % 6;
      for (std::size_t i = 0; i < tail; ++i) s += static_cast<char>('A' + rng() % 3);
      return s;
    }
    // Key length 16: numbers of an ad key's shape, some short, some too long, some bytes above 0x7F.
    char text[40];
    // Six in ten are ad keys and two are short numbers. One has 17 characters, so its last digit
    // is cut and different texts can share a key. One starts with a byte above 0x7F.
    int kind = static_cast<int>(rng() % 10);
    auto r = [&](std::uint32_t n) { return static_cast<unsigned>(rng() % n); };
    if (kind < 6) std::snprintf(text, sizeof text, "%04u-%03u", r(30), r(50));
    else if (kind < 8) std::snprintf(text, sizeof text, "%u", r(300));
    else if (kind < 9) std::snprintf(text, sizeof text, "%04u-%03u-%08u", r(30), r(50), r(100));
    else std::snprintf(text, sizeof text, "\xE1%c", static_cast<char>('A' + rng() % 26));
    return text;
  }

  // The work page's current entry's record number, read from the page bytes.
  std::int32_t CurrentInWorkPage() const {
    // The entry size stands in bytes 18 and 19 of the header, low byte first.
    int entrySize = index->header[18] | (index->header[19] << 8);
    // Entries start behind the page's first 4 bytes, and the record number stands 4 bytes into an
    // entry. With entries of 24 bytes, the record of entry 2 is at 4 + 48 + 4 = 56.
    return testing_ndx::I32(std::string(reinterpret_cast<const char*>(index->page), IndexWorkPageSize),
                            static_cast<std::size_t>(4 + index->current * entrySize + 4));
  }

  MemoryFileSystem fs;
  FailureRecord failures;
  std::unique_ptr<IndexFile> index = testing_support::ReportingIndex(failures);
};

TEST_P(IndexModelTest, RandomOperationsAgreeWithAnOrderedList) {
  const Config& c = GetParam();
  for (std::uint32_t seed : {11u, 2024u}) {
    SCOPED_TRACE(std::string(c.name) + " seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    // The second seed creates the same name again; without the exclusive flag this replaces the
    // file, so each seed starts with an empty index.
    ASSERT_TRUE(IndexCreate(fs, *index, "M.NDX", "FELD", c.keyLength, c.keyType).IsOk());
    Model model(c.keyType == 'N' ? 8 : c.keyLength, c.keyType == 'N');
    std::int32_t nextRecord = 1;
    std::uint64_t pagesRead = 0;
    int maxDepth = 0;  // of the positions seen

    for (int step = 0; step < c.steps; ++step) {
      SCOPED_TRACE("step " + std::to_string(step));
      std::size_t size = model.entries.size();
      // The size swings: it grows to the target, shrinks to nearly nothing (so that roots lose their
      // last pointers), and grows again.
      int phase = (step * 3 / c.steps);  // 0 grow, 1 shrink, 2 grow
      bool growing = phase != 1;
      // The limits add up over a roll of 0 to 99. While growing: 50 adds, 8 deletes, 5
      // replacements, 10 searches, 3 jumps to a record and 24 moves. While shrinking: 8 adds and
      // 52 deletes.
      const int addBelow = growing ? 50 : 8;
      const int deleteBelow = growing ? 58 : 60;
      const int replaceBelow = deleteBelow + 5;
      const int findBelow = replaceBelow + 10;
      const int gotoBelow = findBelow + 3;
      int roll = static_cast<int>(rng() % 100);
      // Drawn anew for each step, so searches and replacements meet both settings on the same
      // entries.
      index->exactKeys = rng() % 2 == 0;
      const bool exact = index->exactKeys;

      // At the target size the roll falls through to the delete branch, which keeps the index near
      // that size.
      if (roll < addBelow && size < static_cast<std::size_t>(c.targetSize)) {
        std::string text = RandomText(rng, c);
        std::int32_t record = nextRecord++;
        IndexAdd(*index, text, record);
        std::size_t at = model.Insert(text, record);
        if (index->level == 0) {
          model.where = Model::Where::None;  // a split leaves no position
        } else {
          model.where = Model::Where::At;
          model.at = at;
          ASSERT_EQ(index->recordNumber, record);
          ASSERT_EQ(CurrentInWorkPage(), record);
        }
      } else if (roll < deleteBelow) {
        bool existing = size > 0 && rng() % 8 != 0;
        // Numbers this far above nextRecord have not been given out, so this record is surely
        // absent.
        std::int32_t record = existing ? model.entries[rng() % size].record : nextRecord + 1000;
        // Mode -2 deletes the record's entry; the key text plays no part.
        IndexUpdate(*index, "", record, -2);
        std::ptrdiff_t where = model.Find(record);
        if (where >= 0) {
          model.entries.erase(model.entries.begin() + where);
          model.where = Model::Where::None;
          ASSERT_EQ(index->level, 0);
          ASSERT_EQ(index->recordNumber, 0);
        } else {
          ASSERT_TRUE(index->atEnd);  // the search for the record ran to the end
          // The failed search for the record leaves the position on the last entry.
          model.where = size > 0 ? Model::Where::At : Model::Where::None;
          model.at = size > 0 ? size - 1 : 0;
        }
      } else if (roll < replaceBelow) {
        std::string text = RandomText(rng, c);
        bool existing = size > 0 && rng() % 5 != 0;
        // An unused number makes the replacement a plain insert.
        std::int32_t record = existing ? model.entries[rng() % size].record : nextRecord++;
        // Both modes must have the same effect, also for a record that has no entry yet.
        std::int32_t mode = rng() % 2 ? 0 : record;
        IndexUpdate(*index, text, record, mode);
        std::ptrdiff_t where = model.Find(record);
        // Without exact keys "0001-005" is not equal to its stored form, which is padded to 16.
        // The entry is then removed and added again, and so moves behind its equal keys. Only a
        // text that matches the stored key in full leaves it in place.
        if (where >= 0 && model.SearchKey(text, exact) == model.entries[static_cast<std::size_t>(where)].key) {
          model.at = static_cast<std::size_t>(where);  // the same key: nothing changes
        } else {
          if (where >= 0) model.entries.erase(model.entries.begin() + where);
          model.at = model.Insert(text, record);
        }
        // Unlike an add, a replacement must end on its entry even if the insertion split a page.
        model.where = Model::Where::At;
        ASSERT_EQ(index->recordNumber, record);
        ASSERT_FALSE(index->atEnd);
        ASSERT_EQ(CurrentInWorkPage(), record);
      } else if (roll < findBelow) {
        // Half of the searches start from an empty text. For character keys it becomes a prefix of
        // a stored key below; for numeric keys it stays empty and searches for 0.
        std::string text = size > 0 && rng() % 2 ? "" : RandomText(rng, c);
        if (text.empty() && size > 0 && c.keyType != 'N') {
          // A prefix of a stored key, or the whole of one.
          const std::string& key = model.entries[rng() % size].key;
          text = key.substr(0, rng() % (key.size() + 1));
        }
        std::string searchKey = model.SearchKey(text, exact);
        std::size_t at = 0;
        while (at < size && model.CompareForSearch(model.entries[at].key, searchKey) < 0) ++at;
        // The loop stopped at the first entry that is not smaller. If it matches, its record is
        // the answer, otherwise 0.
        std::int32_t expected =
            at < size && model.CompareForSearch(model.entries[at].key, searchKey) == 0 ? model.entries[at].record : 0;
        ASSERT_EQ(IndexFind(*index, text), expected) << "'" << text << "'";
        ASSERT_EQ(index->recordNumber, expected);
        // A search leaves atEnd false even when all keys are smaller; only the move after it
        // reports the end.
        ASSERT_FALSE(index->atEnd);
        if (size == 0) {
          model.where = Model::Where::None;
        } else if (at == size) {
          model.where = Model::Where::PastEnd;
        } else {
          model.where = Model::Where::At;
          model.at = at;
          // After a miss too, the position is on an entry: the first one with a larger key.
          ASSERT_EQ(CurrentInWorkPage(), model.entries[at].record);
        }
      } else if (roll < gotoBelow) {
        bool existing = size > 0 && rng() % 4 != 0;
        std::int32_t record = existing ? model.entries[rng() % size].record : nextRecord + 5000;
        bool found = IndexGotoRecord(*index, record);
        ASSERT_EQ(found, existing);
        ASSERT_EQ(index->atEnd, !existing);
        if (existing) {
          model.where = Model::Where::At;
          model.at = static_cast<std::size_t>(model.Find(record));
        } else {
          model.where = size > 0 ? Model::Where::At : Model::Where::None;
          // A jump to an absent record ends like a failed delete: on the last entry, with atEnd
          // set.
          model.at = size > 0 ? size - 1 : 0;
        }
      } else {
        // Moves; runs of the same direction so that walks cross many leaves.
        int kind = static_cast<int>(rng() % 10);
        std::int8_t code = kind == 0 ? MoveFirst : kind == 1 ? MoveLast : kind < 6 ? MoveNext : MovePrevious;
        int repeat = code == MoveNext || code == MovePrevious ? 1 + static_cast<int>(rng() % 40) : 1;
        for (int r = 0; r < repeat; ++r) {
          bool atStart = false, atEnd = false;
          std::int8_t effective = code;
          // Without a position both directions start at the first entry, and even a move backwards
          // does not set atStart.
          if ((code == MoveNext || code == MovePrevious) && model.where == Model::Where::None) effective = MoveFirst;
          if (size == 0) {
            atEnd = true;
            model.where = Model::Where::None;
          } else if (effective == MoveFirst) {
            model.where = Model::Where::At;
            model.at = 0;
          } else if (effective == MoveLast) {
            model.where = Model::Where::At;
            model.at = size - 1;
          } else if (model.where == Model::Where::PastEnd) {
            model.where = Model::Where::At;
            model.at = size - 1;
            // From behind the last entry both directions arrive at the last entry, but only
            // MoveNext reports the end.
            atEnd = effective == MoveNext;
          } else if (effective == MoveNext) {
            // At the last entry the position stays and only the flag is set, so the move answers
            // the same record again.
            if (model.at + 1 < size) ++model.at;
            else atEnd = true;
          } else {
            if (model.at > 0) --model.at;
            else atStart = true;
          }
          std::int32_t expected = size == 0 ? 0 : model.entries[model.at].record;
          ASSERT_EQ(IndexMove(*index, code), expected) << "move " << int(code) << " #" << r;
          ASSERT_EQ(index->recordNumber, expected);
          // Both flags are checked after each move, so one left over from an earlier move would
          // fail here.
          ASSERT_EQ(index->atStart, atStart);
          ASSERT_EQ(index->atEnd, atEnd);
          // The index must hand out the key in its stored form, padding included.
          ASSERT_EQ(index->entryKey, size == 0 ? std::string() : model.entries[model.at].key);
        }
      }
      ASSERT_TRUE(index->lastTransfer.IsOk());
      pagesRead = index->stats.pagesRead;
      if (index->level > maxDepth) maxDepth = index->level;
    }

    // The file is read only after the close, when the pages still held in memory have been
    // written.
    IndexClose(*index);
    ASSERT_FALSE(failures.HasFailure());
    NdxImage image(fs.FileBytes("M.NDX"));
    EXPECT_EQ(image.CheckStructure(), "");
    std::vector<NdxEntry> walked = image.Walk();
    ASSERT_EQ(walked.size(), model.entries.size());
    for (std::size_t i = 0; i < walked.size(); ++i) {
      ASSERT_EQ(walked[i].record, model.entries[i].record) << "entry " << i;
      ASSERT_EQ(walked[i].key, model.entries[i].key) << "entry " << i;
    }
    // The cache had to give pages back to the file again and again.
    EXPECT_GT(pagesRead, 1000u);
    // Makes sure the run reached a tree deep enough to count; a shallow one would leave the upper
    // branches untried.
    EXPECT_GE(maxDepth, 3);
  }
}

// The length 0 of the numeric case is ignored, as its keys have eight bytes. The names become part
// of the test names, so they may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(KeyKinds, IndexModelTest,
                         ::testing::Values(Config{"length1", 1, 'C', 8000, 1800},
                                           Config{"length16", 16, 'C', 6000, 1200},
                                           Config{"length127", 127, 'C', 3000, 400},
                                           Config{"numeric", 0, 'N', 8000, 1800}),
                         [](const ::testing::TestParamInfo<Config>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kleinweb
