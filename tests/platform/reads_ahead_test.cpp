// Reads ahead: reads served from the batches hold the same bytes, counts and results as plain
// reads, whatever the walk does; the reads a walk makes in the agreed order are all served.
#include "platform/reads_ahead.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/byte_file.h"
#include "platform/files.h"
#include "platform/status.h"
#include "support/temp_dir.h"
#include "testing/memory_files.h"

namespace kleinweb {
namespace {

constexpr std::size_t RecordLength = 24;
constexpr std::size_t PieceLength = 64;
constexpr int Records = 300;
constexpr std::size_t BatchItems = 16;

using testing_support::TempDir;

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Records whose first 8 bytes name a place in the second file as a decimal number ("-1": none). The
// second file is shorter than some of the places, so some second pieces come back short, and the last
// record is cut short, so its first piece does too.
struct Files {
  std::string records;
  std::string pieces;
  std::vector<std::int64_t> places;
};

Files WriteInputs(const TempDir& dir, std::uint32_t seed) {
  std::mt19937 random(seed);
  Files files;
  files.pieces.resize(5000);
  for (char& c : files.pieces) c = static_cast<char>(random() & 0xFF);
  for (int r = 0; r < Records; ++r) {
    std::int64_t place = static_cast<std::int64_t>(random() % 5100);  // some beyond the end
    if (r % 17 == 0) place = -1;
    std::string record = std::to_string(place);
    record.resize(8, ' ');
    while (record.size() < RecordLength) record.push_back(static_cast<char>('a' + (r + record.size()) % 26));
    files.records += record;
    files.places.push_back(place);
  }
  files.records.resize(files.records.size() - RecordLength / 2);
  WriteFile(dir / "records", files.records);
  WriteFile(dir / "pieces", files.pieces);
  return files;
}

// Second pieces of several lengths, each read whole only for its own length.
std::size_t PieceLengthAt(std::int64_t place) { return PieceLength - static_cast<std::size_t>(place % 4) * 16; }
ReadsAhead::SecondPiece PlaceOf(std::int64_t, std::string_view record) {
  ReadsAhead::SecondPiece piece;
  piece.offset = std::stoll(std::string(record.substr(0, 8)));
  if (piece.offset >= 0) piece.length = PieceLengthAt(piece.offset);
  return piece;
}
std::int64_t OffsetOf(int record) { return static_cast<std::int64_t>(record) * RecordLength; }

// The batches read by one thread of their own, by two side by side, or by the walking thread as they
// are queued.
constexpr int Modes[] = {1, ReadsAhead::MostThreads, 0};
std::string ModeName(int threads) {
  return threads == 0 ? "walking thread" : std::to_string(threads) + " reading threads";
}

// The readers' work on a record: its place and its bytes backwards.
void WorkOf(std::int64_t offset, std::string_view bytes, std::string& result) {
  result = std::to_string(offset) + ":" + std::string(bytes.rbegin(), bytes.rend());
}

ReadsAhead::Setup SetupFor(const TempDir& dir, int threads) {
  ReadsAhead::Setup setup;
  setup.threads = threads;
  setup.waitsForAnotherThread = 1;  // the second thread starts at the walk's first wait
  setup.firstWork = WorkOf;
  setup.firstPath = dir / "records";
  setup.firstLength = RecordLength;
  setup.secondPath = dir / "pieces";
  setup.secondLength = PieceLength;
  setup.secondPlace = PlaceOf;
  setup.batchItems = BatchItems;
  return setup;
}

// One read's result: the bytes, and the kind and system code of its Status.
std::string ReadAt(ByteFile& file, std::int64_t offset, std::size_t n) {
  std::string bytes(n, '?');
  file.Seek(offset);
  std::size_t got = 0;
  const Status read = file.Read(bytes.data(), n, got);
  bytes.resize(got);
  return bytes + "|" + std::to_string(static_cast<int>(read.Kind())) + "/" +
         std::to_string(read.SystemCode());
}

// The walk's two files served from the reads ahead, and the same two files read plainly.
struct WalkFiles {
  ByteFile records, pieces, plainRecords, plainPieces;
  ReadsAhead* ahead = nullptr;
  std::uint64_t workServed = 0;
  bool Open(const TempDir& dir, ReadsAhead& readsAhead) {
    ahead = &readsAhead;
    FileSystem& fs = HostFileSystem();
    const bool opened = records.Open(fs, dir / "records", OpenMode::Read).IsOk() &&
                        pieces.Open(fs, dir / "pieces", OpenMode::Read).IsOk() &&
                        plainRecords.Open(fs, dir / "records", OpenMode::Read).IsOk() &&
                        plainPieces.Open(fs, dir / "pieces", OpenMode::Read).IsOk();
    records.ServeReadsFrom(&readsAhead.First());
    pieces.ServeReadsFrom(&readsAhead.Second());
    return opened;
  }
  // The read's bytes and result are the plain read's; the work result that comes with it, where one
  // does, is that of the record's bytes.
  void ExpectRecord(int r, std::size_t n = RecordLength) {
    const std::string read = ReadAt(records, OffsetOf(r), n);
    const std::string plain = ReadAt(plainRecords, OffsetOf(r), n);
    EXPECT_EQ(read, plain) << r;
    if (const std::string* work = ahead->ServedWork()) {
      EXPECT_EQ(n, RecordLength) << r;
      std::string expected;
      WorkOf(OffsetOf(r), std::string_view(plain).substr(0, RecordLength), expected);
      EXPECT_EQ(*work, expected) << r;
      ++workServed;
    }
  }
  void ExpectPiece(std::int64_t place) { ExpectPiece(place, PieceLengthAt(place)); }
  void ExpectPiece(std::int64_t place, std::size_t n) {
    EXPECT_EQ(ReadAt(pieces, place, n), ReadAt(plainPieces, place, n)) << place;
  }
};

// The walk in the agreed order, as the ad walk makes it: it reads record 0 itself, queues batches of
// the records behind it whenever one is free, and then, record by record, reads the next record and the
// piece of the one before. Every whole read is served, however fast or slow the thread is.
TEST(ReadsAhead, ServesEveryWholeReadOfAWalkInTheAgreedOrder) {
  for (const int threads : Modes) {
    SCOPED_TRACE(ModeName(threads));
    TempDir dir;
    const Files files = WriteInputs(dir, 1);
    ReadsAhead ahead;
    ASSERT_TRUE(ahead.Start(HostFileSystem(), SetupFor(dir, threads)));
    WalkFiles walk;
    ASSERT_TRUE(walk.Open(dir, ahead));

    int nextQueued = 1;
    const auto queueWhatFits = [&] {
      while (nextQueued < Records && ahead.CanQueue()) {
        std::vector<std::int64_t> offsets;
        for (; nextQueued < Records && offsets.size() < BatchItems; ++nextQueued)
          offsets.push_back(OffsetOf(nextQueued));
        ASSERT_TRUE(ahead.Queue(offsets.data(), offsets.size()));
      }
    };
    std::uint64_t wholeRecords = 0, wholePieces = 0;
    queueWhatFits();
    walk.ExpectRecord(0);
    for (int r = 1; r < Records; ++r) {
      queueWhatFits();
      walk.ExpectRecord(r);
      const bool whole =
          OffsetOf(r) + static_cast<std::int64_t>(RecordLength) <= static_cast<std::int64_t>(files.records.size());
      wholeRecords += whole;
      const std::int64_t place = files.places[static_cast<std::size_t>(r - 1)];
      if (place < 0) continue;
      // A read of another length than the piece's is the file's own, and leaves the piece to be served.
      if (r % 5 == 0) walk.ExpectPiece(place, PieceLength + 8);
      walk.ExpectPiece(place);
      wholePieces += r > 1 && place + static_cast<std::int64_t>(PieceLengthAt(place)) <=
                                  static_cast<std::int64_t>(files.pieces.size());
    }
    EXPECT_EQ(ahead.ServedFirst(), wholeRecords);
    EXPECT_EQ(walk.workServed, wholeRecords);
    EXPECT_EQ(ahead.ServedSecond(), wholePieces);
    ahead.Stop();
    // Stopped, the files read plainly.
    walk.ExpectRecord(5);
  }
}

// Walks that go their own way: reads out of order, of other lengths, pieces never named, drops and
// queues at random. Every read gives what the plain read gives.
TEST(ReadsAhead, AnyWalkReadsWhatThePlainFilesHold) {
  for (const int threads : Modes) {
    SCOPED_TRACE(ModeName(threads));
    for (std::uint32_t seed : {2u, 3u, 4u, 5u}) {
      SCOPED_TRACE("seed " + std::to_string(seed));
      TempDir dir;
      const Files files = WriteInputs(dir, seed);
      ReadsAhead ahead;
      ASSERT_TRUE(ahead.Start(HostFileSystem(), SetupFor(dir, threads)));
      WalkFiles walk;
      ASSERT_TRUE(walk.Open(dir, ahead));
      std::mt19937 random(seed);
      int next = 0;  // the walk's record
      for (int step = 0; step < 2000; ++step) {
        switch (random() % 10) {
          case 0: {  // queue the records behind the walk's, or random ones
            std::vector<std::int64_t> offsets;
            const bool behind = random() % 2 == 0;
            for (std::size_t i = 0, n = 1 + random() % BatchItems; i < n; ++i) {
              offsets.push_back(
                  OffsetOf(behind ? (next + 1 + static_cast<int>(i)) % Records : static_cast<int>(random() % Records)));
            }
            ahead.Queue(offsets.data(), offsets.size());
            break;
          }
          case 1:
            ahead.Drop();
            break;
          case 2:  // a record anywhere, or a read of another length
            if (random() % 2 == 0)
              walk.ExpectRecord(static_cast<int>(random() % Records));
            else
              walk.ExpectRecord(next, 7);
            break;
          case 3:  // a piece anywhere
            walk.ExpectPiece(static_cast<std::int64_t>(random() % 5100), random() % 2 ? PieceLength : 10);
            break;
          default: {  // the walk's next record, then the piece of the one before
            next = (next + 1) % Records;
            walk.ExpectRecord(next);
            const std::int64_t place = files.places[static_cast<std::size_t>((next + Records - 1) % Records)];
            if (place >= 0) walk.ExpectPiece(place);
          }
        }
      }
    }
  }
}

// Files in memory that hold none of their bytes at hand at first (cold), or all of them: a read of
// bytes not at hand waits for the device, and a read or an announcement brings them to hand. Each file
// opened counts its own waiting reads and announcements.
struct DeviceCounts {
  int waited = 0;
  int announced = 0;
};

class DeviceFile : public RawFile {
 public:
  DeviceFile(std::unique_ptr<RawFile> inner, std::size_t size, bool atHand, DeviceCounts& counts)
      : inner_(std::move(inner)), atHand_(size, atHand), counts_(counts) {}
  Status ReadAt(std::int64_t offset, void* buffer, std::size_t n, std::size_t& got) override {
    if (!AtHand(offset, n)) ++counts_.waited;
    Bring(offset, n);
    return inner_->ReadAt(offset, buffer, n, got);
  }
  Status ReadAtHand(std::int64_t offset, void* buffer, std::size_t n, std::size_t& got) override {
    if (AtHand(offset, n)) return inner_->ReadAt(offset, buffer, n, got);
    got = 0;
    return Status::System(EAGAIN);
  }
  void WillRead(std::int64_t offset, std::size_t n) override {
    ++counts_.announced;
    Bring(offset, n);
  }
  Status WriteAt(std::int64_t offset, const void* buffer, std::size_t n, std::size_t& put) override {
    return inner_->WriteAt(offset, buffer, n, put);
  }
  Status Size(std::int64_t& size) override { return inner_->Size(size); }
  Status Truncate(std::int64_t size) override { return inner_->Truncate(size); }
  Status Sync() override { return inner_->Sync(); }
  Status Close() override { return inner_->Close(); }

 private:
  bool AtHand(std::int64_t offset, std::size_t n) const {
    for (std::size_t i = static_cast<std::size_t>(offset);
         i < static_cast<std::size_t>(offset) + n && i < atHand_.size(); ++i) {
      if (!atHand_[i]) return false;
    }
    return true;
  }
  void Bring(std::int64_t offset, std::size_t n) {
    for (std::size_t i = static_cast<std::size_t>(offset);
         i < static_cast<std::size_t>(offset) + n && i < atHand_.size(); ++i) {
      atHand_[i] = true;
    }
  }
  std::unique_ptr<RawFile> inner_;
  std::vector<bool> atHand_;
  DeviceCounts& counts_;
};

class DeviceFileSystem : public MemoryFileSystem {
 public:
  bool atHand = false;
  std::vector<std::unique_ptr<DeviceCounts>> opened;  // in the order the files were opened
  Status Open(const std::string& path, OpenMode mode, std::unique_ptr<RawFile>& file) override {
    std::unique_ptr<RawFile> inner;
    if (Status status = MemoryFileSystem::Open(path, mode, inner); !status.IsOk()) return status;
    opened.push_back(std::make_unique<DeviceCounts>());
    file = std::make_unique<DeviceFile>(std::move(inner), FileBytes(path).size(), atHand, *opened.back());
    return Status();
  }
};

// A batch whose pieces of a file are not at hand waits for the first of them only: it announces the
// others, so that the device fetches them side by side. Where everything is at hand nothing is
// announced. The bytes served are the files' either way.
TEST(ReadsAhead, ABatchThatMeetsTheDeviceAnnouncesItsOtherPieces) {
  for (const int threads : Modes) {
    SCOPED_TRACE(ModeName(threads));
    for (const bool atHand : {false, true}) {
      SCOPED_TRACE(atHand ? "at hand" : "on the device");
      TempDir dir;
      const Files files = WriteInputs(dir, 7);
      DeviceFileSystem device;
      device.atHand = atHand;
      device.PutFile("records", files.records);
      device.PutFile("pieces", files.pieces);
      ReadsAhead::Setup setup = SetupFor(dir, threads);
      setup.firstPath = "records";
      setup.secondPath = "pieces";
      ReadsAhead ahead;
      ASSERT_TRUE(ahead.Start(device, setup));
      ByteFile records, pieces;
      ASSERT_TRUE(records.Open(device, "records", OpenMode::Read).IsOk() &&
                  pieces.Open(device, "pieces", OpenMode::Read).IsOk());
      records.ServeReadsFrom(&ahead.First());
      pieces.ServeReadsFrom(&ahead.Second());

      // Every whole record from 1 on, queued a batch at a time, and the piece each one names.
      const int wholeRecords = static_cast<int>(files.records.size() / RecordLength);
      int nextQueued = 1, batches = 0;
      for (int r = 1; r < wholeRecords; ++r) {
        while (nextQueued < wholeRecords && ahead.CanQueue()) {
          std::vector<std::int64_t> offsets;
          for (; nextQueued < wholeRecords && offsets.size() < BatchItems; ++nextQueued)
            offsets.push_back(OffsetOf(nextQueued));
          ASSERT_TRUE(ahead.Queue(offsets.data(), offsets.size()));
          ++batches;
        }
        std::string record(RecordLength, '?');
        records.Seek(OffsetOf(r));
        std::size_t got = 0;
        records.Read(record.data(), RecordLength, got);
        EXPECT_EQ(record, files.records.substr(static_cast<std::size_t>(OffsetOf(r)), RecordLength)) << r;
        const std::int64_t place = files.places[static_cast<std::size_t>(r)];
        if (place < 0 ||
            place + static_cast<std::int64_t>(PieceLengthAt(place)) > static_cast<std::int64_t>(files.pieces.size()))
          continue;
        std::string piece(PieceLengthAt(place), '?');
        pieces.Seek(place);
        pieces.Read(piece.data(), piece.size(), got);
        EXPECT_EQ(piece, files.pieces.substr(static_cast<std::size_t>(place), piece.size())) << place;
      }
      EXPECT_EQ(ahead.ServedFirst(), static_cast<std::uint64_t>(wholeRecords - 1));
      ahead.Stop();

      // Each reader's two files were opened first, by Start, the records' before the pieces'.
      const std::size_t readers = static_cast<std::size_t>(std::max(threads, 1));
      ASSERT_GE(device.opened.size(), 2 * readers);
      DeviceCounts recordReads, pieceReads;
      for (std::size_t reader = 0; reader < readers; ++reader) {
        recordReads.waited += device.opened[2 * reader]->waited;
        recordReads.announced += device.opened[2 * reader]->announced;
        pieceReads.waited += device.opened[2 * reader + 1]->waited;
        pieceReads.announced += device.opened[2 * reader + 1]->announced;
      }
      if (atHand) {
        EXPECT_EQ(recordReads.announced + pieceReads.announced, 0);
        EXPECT_EQ(recordReads.waited + pieceReads.waited, 0);
      } else {
        // The records of a batch lie apart: each batch waits for its first and announces the others.
        EXPECT_EQ(recordReads.waited, batches);
        EXPECT_EQ(recordReads.announced, wholeRecords - 1 - batches);
        // Pieces may overlap ones brought to hand before; a batch waits for one of them at most.
        EXPECT_GT(pieceReads.waited, 0);
        EXPECT_LE(pieceReads.waited, batches);
        EXPECT_GT(pieceReads.announced, 0);
      }
    }
  }
}

// Stopping while batches wait to be read, or are read, ends the thread; a run that never queued has
// nothing to drop.
TEST(ReadsAhead, StopsWithBatchesQueued) {
  for (const int threads : Modes) {
    SCOPED_TRACE(ModeName(threads));
    TempDir dir;
    WriteInputs(dir, 6);
    ReadsAhead ahead;
    ASSERT_TRUE(ahead.Start(HostFileSystem(), SetupFor(dir, threads)));
    ahead.Drop();
    std::vector<std::int64_t> offsets;
    for (std::size_t i = 0; i < BatchItems; ++i) offsets.push_back(OffsetOf(static_cast<int>(i)));
    for (std::size_t b = 0; b < ReadsAhead::BatchCount; ++b) EXPECT_TRUE(ahead.Queue(offsets.data(), offsets.size()));
    EXPECT_FALSE(ahead.CanQueue());
    EXPECT_FALSE(ahead.Queue(offsets.data(), offsets.size()));
    ahead.Stop();
    EXPECT_FALSE(ahead.Running());
    EXPECT_FALSE(ahead.Start(HostFileSystem(), ReadsAhead::Setup{}));  // no first file
  }
}

}  // namespace
}  // namespace kleinweb
