// The read pipeline: reads served from items hold the same bytes, counts and pending errors as plain
// reads, whatever the walk does; the reads the walk makes in the agreed order are served.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/byte_file.h"
#include "platform/io_status.h"
#include "platform/read_pipeline.h"
#include "support/temp_dir.h"

namespace kleinweb {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t RecordLength = 24;
constexpr std::size_t PieceLength = 64;
constexpr int Records = 300;

using testing_support::TempDir;

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Records whose first 8 bytes name a place in the second file as a decimal number ("-1": none); the
// second file is shorter than some of the places, so some second pieces come back short.
struct Files {
  std::string records;
  std::string pieces;
  std::vector<std::int64_t> places;
};

Files MakeFiles(std::uint32_t seed) {
  std::mt19937 random(seed);
  Files files;
  files.pieces.resize(5000);
  for (char& c : files.pieces) c = static_cast<char>(random() & 0xFF);
  for (int r = 0; r < Records; ++r) {
    std::int64_t place = static_cast<std::int64_t>(random() % 5100);  // some beyond the end
    if (r % 17 == 0) place = -1;
    std::string head = std::to_string(place);
    head.resize(8, ' ');
    std::string record = head;
    while (record.size() < RecordLength) record.push_back(static_cast<char>('a' + (r + record.size()) % 26));
    files.records += record;
    files.places.push_back(place);
  }
  return files;
}

// The files of seed `seed` written into `dir`, the run's failure record cleared.
Files WriteWalkInputs(const TempDir& dir, std::uint32_t seed) {
  Files files = MakeFiles(seed);
  WriteFile(dir / "records", files.records);
  WriteFile(dir / "pieces", files.pieces);
  ResetIoStatus();
  return files;
}

std::int64_t PlaceOf(std::string_view record) { return std::stoll(std::string(record.substr(0, 8))); }

ReadPipeline::Setup SetupFor(const TempDir& dir, std::size_t depth, int workers = 0) {
  ReadPipeline::Setup setup;
  setup.workers = workers;
  setup.firstPath = dir / "records";
  setup.firstLength = RecordLength;
  setup.secondPath = dir / "pieces";
  setup.secondLength = PieceLength;
  setup.secondPlace = PlaceOf;
  setup.depth = depth;
  return setup;
}

// One read's result: the bytes, and the pending error it left.
std::string ReadAt(ByteFile& file, std::int64_t offset, std::size_t n) {
  std::string bytes(n, '?');
  file.Seek(offset);
  bytes.resize(file.Read(bytes.data(), n));
  return bytes + "|" + std::to_string(TakePendingIoError());
}

// The walk's two files served by the pipeline, and the same two files read plainly.
struct WalkFiles {
  ByteFile records, pieces, plainRecords, plainPieces;
  // True when all four opened.
  bool Open(const TempDir& dir, ReadPipeline& pipeline) {
    const bool opened = records.Open(dir / "records", OpenMode::Read) && pieces.Open(dir / "pieces", OpenMode::Read) &&
                        plainRecords.Open(dir / "records", OpenMode::Read) &&
                        plainPieces.Open(dir / "pieces", OpenMode::Read);
    records.ServeReadsFrom(&pipeline, PipelineSide::First);
    pieces.ServeReadsFrom(&pipeline, PipelineSide::Second);
    return opened;
  }
};

// The walk of the agreed order: the first piece of item i + 1, then the second piece of item i; with
// one reading thread and with two.
class ReadPipelineWorkers : public ::testing::TestWithParam<int> {};

TEST_P(ReadPipelineWorkers, ServesAWalkInTheAgreedOrder) {
  TempDir dir;
  const Files files = WriteWalkInputs(dir, 1);

  ReadPipeline pipeline;
  ASSERT_TRUE(pipeline.Start(SetupFor(dir, 64, GetParam())));
  WalkFiles walkFiles;
  ASSERT_TRUE(walkFiles.Open(dir, pipeline));
  auto& [records, pieces, plainRecords, plainPieces] = walkFiles;

  // The walk queues batches of 40 and reads the first record of each batch itself, as the ad walk
  // does at each new leaf; then, record by record, the next record and the piece the current one names.
  const auto offsetOf = [](int record) { return static_cast<std::int64_t>(record) * RecordLength; };
  const auto complete = [&files](std::int64_t place) {
    return place >= 0 && place + static_cast<std::int64_t>(PieceLength) <= static_cast<std::int64_t>(files.pieces.size());
  };
  std::uint64_t expectedFirst = 0, expectedSecond = 0;
  for (int r = 0; r < Records; r += 40) {
    const int batchEnd = std::min(Records, r + 40);
    std::vector<std::int64_t> offsets;
    for (int q = r + 1; q < batchEnd; ++q) offsets.push_back(offsetOf(q));
    ASSERT_EQ(pipeline.Queue(offsets.data(), offsets.size()), offsets.size());
    EXPECT_EQ(ReadAt(records, offsetOf(r), RecordLength), ReadAt(plainRecords, offsetOf(r), RecordLength));
    if (r > 0) {
      // The piece of the last record of the batch before.
      const std::int64_t place = files.places[static_cast<std::size_t>(r - 1)];
      if (place >= 0) {
        EXPECT_EQ(ReadAt(pieces, place, PieceLength), ReadAt(plainPieces, place, PieceLength));
      }
      if (complete(place) && (r - 1) % 40 != 0) ++expectedSecond;
    }
    for (int q = r; q < batchEnd; ++q) {
      if (q + 1 < batchEnd) {
        EXPECT_EQ(ReadAt(records, offsetOf(q + 1), RecordLength), ReadAt(plainRecords, offsetOf(q + 1), RecordLength));
        ++expectedFirst;
      }
      if (q + 1 == batchEnd && batchEnd < Records) break;  // read after the next batch's first record
      const std::int64_t place = files.places[static_cast<std::size_t>(q)];
      if (place >= 0) {
        EXPECT_EQ(ReadAt(pieces, place, PieceLength), ReadAt(plainPieces, place, PieceLength)) << q;
      }
      if (complete(place) && q != r) ++expectedSecond;
    }
  }
  EXPECT_GT(expectedSecond, 100u);
  EXPECT_EQ(pipeline.Served(PipelineSide::First), expectedFirst);
  EXPECT_EQ(pipeline.Served(PipelineSide::Second), expectedSecond);
  EXPECT_FALSE(FirstIoFailure().has_value());
}


INSTANTIATE_TEST_SUITE_P(OneAndTwo, ReadPipelineWorkers, ::testing::Values(1, 2));

// Any walk, also one that reads other places, skips queued items, drops them or reads far behind:
// every read gives what the plain file gives. Served reads are counted so that the test shows it is
// not passing by serving nothing.
TEST(ReadPipeline, AnyWalkReadsWhatThePlainFilesHold) {
  TempDir dir;
  const Files files = MakeFiles(2);
  WriteFile(dir / "records", files.records + "tail");  // the last record's read may reach past it
  WriteFile(dir / "pieces", files.pieces);
  std::uint64_t served = 0;
  for (std::uint32_t seed = 1; seed <= 20; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    ResetIoStatus();
    std::mt19937 random(seed);
    ReadPipeline pipeline;
    ASSERT_TRUE(pipeline.Start(SetupFor(dir, 4 + seed % 8, 1 + static_cast<int>(seed % 2))));
    WalkFiles walkFiles;
    ASSERT_TRUE(walkFiles.Open(dir, pipeline));
    auto& [records, pieces, plainRecords, plainPieces] = walkFiles;
    std::vector<std::int64_t> walk;  // the records queued, in order
    std::size_t next = 0;
    for (int step = 0; step < 600; ++step) {
      const unsigned what = random() % 10;
      if (what < 2) {
        std::vector<std::int64_t> offsets;
        for (unsigned k = random() % 12; k > 0; --k) {
          // Mostly records; now and then a place past the end of the file.
          const std::int64_t record = random() % (Records + 3);
          offsets.push_back(record * static_cast<std::int64_t>(RecordLength));
        }
        // The room there is depends on how far the threads got; waiting for them makes the walk the same
        // on any machine, so that the count of reads served is too.
        pipeline.WaitUntilQueuedWorked();
        const std::size_t queued = pipeline.Queue(offsets.data(), offsets.size());
        walk.insert(walk.end(), offsets.begin(), offsets.begin() + static_cast<std::ptrdiff_t>(queued));
        if (queued < offsets.size() && random() % 2 == 0) {
          pipeline.DropQueued();  // full: what the walk skipped holds the queue up
          next = walk.size();
        }
      } else if (what < 6 && next < walk.size()) {
        const std::int64_t offset = walk[next++];
        EXPECT_EQ(ReadAt(records, offset, RecordLength), ReadAt(plainRecords, offset, RecordLength));
        const std::int64_t record = offset / static_cast<std::int64_t>(RecordLength);
        if (record < Records && random() % 4 != 0) {
          const std::int64_t place = files.places[static_cast<std::size_t>(record)];
          if (place >= 0) {
            EXPECT_EQ(ReadAt(pieces, place, PieceLength), ReadAt(plainPieces, place, PieceLength));
          }
        }
      } else if (what < 8) {
        // A read the walk did not queue, of either file, of a queued length or another.
        const std::int64_t offset = random() % 7300;
        const std::size_t n = random() % 2 ? RecordLength : PieceLength + random() % 3;
        if (random() % 2 != 0) {
          EXPECT_EQ(ReadAt(records, offset, n), ReadAt(plainRecords, offset, n));
        } else {
          EXPECT_EQ(ReadAt(pieces, offset, n), ReadAt(plainPieces, offset, n));
        }
      } else if (what == 8) {
        if (random() % 8 == 0) ++next;  // the walk skips a queued read
      } else if (random() % 4 == 0) {
        pipeline.DropQueued();
        next = walk.size();
      }
    }
    served += pipeline.Served(PipelineSide::First) + pipeline.Served(PipelineSide::Second);
    EXPECT_FALSE(FirstIoFailure().has_value());
  }
  EXPECT_GT(served, 1000u);
}

// Bytes lent out in place stay as they were while the walk queues as much as there is room for and the
// thread works through it, until the next read served.
TEST(ReadPipeline, BytesLentInPlaceStayUntilTheNextServedRead) {
  TempDir dir;
  const Files files = WriteWalkInputs(dir, 3);
  ReadPipeline pipeline;
  ASSERT_TRUE(pipeline.Start(SetupFor(dir, 4)));
  WalkFiles walkFiles;
  ASSERT_TRUE(walkFiles.Open(dir, pipeline));
  ByteFile& records = walkFiles.records;
  ByteFile& pieces = walkFiles.pieces;
  const auto complete = [&files](int record) {
    const std::int64_t place = files.places[static_cast<std::size_t>(record)];
    return place >= 0 && place + static_cast<std::int64_t>(PieceLength) <= static_cast<std::int64_t>(files.pieces.size());
  };
  int record = 1;
  while (!complete(record) || !complete(record + 1)) ++record;
  const auto offsetOf = [](int r) { return static_cast<std::int64_t>(r) * static_cast<std::int64_t>(RecordLength); };
  std::vector<std::int64_t> offsets = {offsetOf(record), offsetOf(record + 1)};
  ASSERT_EQ(pipeline.Queue(offsets.data(), offsets.size()), 2u);
  std::string bytes(RecordLength, '?');
  records.Seek(offsets[0]);
  ASSERT_EQ(records.Read(bytes.data(), RecordLength), RecordLength);
  records.Seek(offsets[1]);
  ASSERT_EQ(records.Read(bytes.data(), RecordLength), RecordLength);
  const std::int64_t place = files.places[static_cast<std::size_t>(record)];
  const std::string expected = files.pieces.substr(static_cast<std::size_t>(place), PieceLength);
  std::string buffer(PieceLength, '?');
  const unsigned char* lent = nullptr;
  pieces.Seek(place);
  ASSERT_EQ(pieces.ReadInPlace(buffer.data(), PieceLength, lent), PieceLength);
  ASSERT_NE(lent, reinterpret_cast<const unsigned char*>(buffer.data()));  // served, not read
  // Every slot the walk may take, queued and read by the thread.
  for (int round = 0; round < 3; ++round) {
    std::vector<std::int64_t> more;
    for (std::size_t k = pipeline.Room(); k > 0; --k) more.push_back(offsetOf(static_cast<int>(k)));
    pipeline.Queue(more.data(), more.size());
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(lent), PieceLength), expected);
}

// With two threads the work on second pieces is done ahead: TakeWorked gives its result for the item
// of that place, in place of the read, and where the work gave nothing the read is served as before.
TEST(ReadPipeline, SecondWorkIsServedInPlaceOfTheRead) {
  TempDir dir;
  const Files files = WriteWalkInputs(dir, 4);
  ReadPipeline::Setup setup = SetupFor(dir, 16);
  setup.workers = 2;
  setup.secondWorkRoom = PieceLength;
  // The work: the piece backwards, for pieces whose first byte is even.
  setup.secondWork = [](const unsigned char* bytes, std::size_t n, unsigned char* out, std::size_t room,
                        std::size_t& length) {
    if (bytes[0] % 2 != 0 || n > room) return false;
    for (std::size_t i = 0; i < n; ++i) out[i] = bytes[n - 1 - i];
    length = n;
    return true;
  };
  ReadPipeline pipeline;
  ASSERT_TRUE(pipeline.Start(setup));
  WalkFiles walkFiles;
  ASSERT_TRUE(walkFiles.Open(dir, pipeline));
  auto& [records, pieces, plainRecords, plainPieces] = walkFiles;
  const auto offsetOf = [](int r) { return static_cast<std::int64_t>(r) * static_cast<std::int64_t>(RecordLength); };
  int worked = 0, read = 0;
  for (int r = 0; r + 1 < 200; ++r) {
    if (r % 10 == 0) {
      std::vector<std::int64_t> offsets;
      for (int q = r; q < r + 10; ++q) offsets.push_back(offsetOf(q));
      ASSERT_EQ(pipeline.Queue(offsets.data(), offsets.size()), offsets.size());
    }
    EXPECT_EQ(ReadAt(records, offsetOf(r), RecordLength), ReadAt(plainRecords, offsetOf(r), RecordLength));
    const std::int64_t place = files.places[static_cast<std::size_t>(r)];
    if (place < 0 || place + static_cast<std::int64_t>(PieceLength) > static_cast<std::int64_t>(files.pieces.size())) {
      continue;
    }
    const std::string piece = files.pieces.substr(static_cast<std::size_t>(place), PieceLength);
    std::size_t length = 0;
    if (const unsigned char* result = pipeline.TakeWorked(place, length)) {
      ASSERT_EQ(static_cast<unsigned char>(piece[0]) % 2, 0);
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(result), length), std::string(piece.rbegin(), piece.rend()));
      ++worked;
    } else {
      EXPECT_EQ(ReadAt(pieces, place, PieceLength), ReadAt(plainPieces, place, PieceLength));
      ++read;
    }
  }
  EXPECT_GT(worked, 30);
  EXPECT_GT(read, 30);
  EXPECT_FALSE(FirstIoFailure().has_value());
}

TEST(ReadPipeline, DoesNotStartWithoutItsFiles) {
  TempDir dir;
  WriteFile(dir / "records", std::string(100, 'r'));
  ReadPipeline pipeline;
  EXPECT_FALSE(pipeline.Start(SetupFor(dir, 8)));  // no second file
  EXPECT_FALSE(pipeline.Running());
  const std::int64_t offset = 0;
  EXPECT_EQ(pipeline.Queue(&offset, 1), 0u);
  char byte = 0;
  EXPECT_FALSE(pipeline.Take(PipelineSide::First, 0, &byte, 1));
}

}  // namespace
}  // namespace kleinweb
