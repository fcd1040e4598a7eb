// The I/O floor of a conversion: what merely reading its input files and writing files of its output's
// sizes costs on this machine.
//
//   kleinweb_io_floor OUTPUT_DIR SCRATCH_DIR INPUT_FILE...
//
// reads every input file from start to end, then creates under SCRATCH_DIR (which must not exist) one file
// for each regular file under OUTPUT_DIR, at the same relative path and of the same size, and closes
// them. Reads and writes go in blocks of 1 MB. Prints one line of key=value pairs: wall (seconds for the
// whole), read and write (seconds of each part), read_bytes, write_bytes and files.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kBlockSize = 1 << 20;

struct OutputFile {
  fs::path relative;
  std::uintmax_t size;
};

bool ReadWhole(const char* path, std::vector<char>& block, std::uintmax_t& total) {
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  ssize_t got = 0;
  while ((got = ::read(fd, block.data(), block.size())) > 0) total += static_cast<std::uintmax_t>(got);
  ::close(fd);
  return got == 0;
}

bool WriteSized(const fs::path& path, std::uintmax_t size, const std::vector<char>& block) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = true;
  while (ok && size > 0) {
    const std::size_t piece = size < block.size() ? static_cast<std::size_t>(size) : block.size();
    ok = ::write(fd, block.data(), piece) == static_cast<ssize_t>(piece);
    size -= piece;
  }
  return ::close(fd) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: kleinweb_io_floor OUTPUT_DIR SCRATCH_DIR INPUT_FILE...\n");
    return 2;
  }
  const fs::path outputDir = argv[1], scratch = argv[2];
  std::vector<OutputFile> outputs;
  std::vector<fs::path> directories;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(outputDir, error); !error && it != fs::recursive_directory_iterator();
       it.increment(error)) {
    const fs::path relative = fs::relative(it->path(), outputDir);
    if (it->is_directory()) directories.push_back(relative);
    else if (it->is_regular_file()) outputs.push_back({relative, it->file_size()});
  }
  if (error) {
    std::fprintf(stderr, "kleinweb_io_floor: cannot list %s: %s\n", argv[1], error.message().c_str());
    return 1;
  }
  if (!fs::create_directory(scratch, error)) {
    std::fprintf(stderr, "kleinweb_io_floor: cannot create %s\n", argv[2]);
    return 1;
  }

  std::vector<char> block(kBlockSize, 'x');
  const auto start = std::chrono::steady_clock::now();
  std::uintmax_t readBytes = 0, writeBytes = 0;
  for (int i = 3; i < argc; ++i) {
    if (!ReadWhole(argv[i], block, readBytes)) {
      std::fprintf(stderr, "kleinweb_io_floor: cannot read %s\n", argv[i]);
      return 1;
    }
  }
  const auto readDone = std::chrono::steady_clock::now();
  std::memset(block.data(), 'x', block.size());
  for (const fs::path& directory : directories) fs::create_directories(scratch / directory, error);
  for (const OutputFile& output : outputs) {
    if (!WriteSized(scratch / output.relative, output.size, block)) {
      std::fprintf(stderr, "kleinweb_io_floor: cannot write %s\n", (scratch / output.relative).c_str());
      return 1;
    }
    writeBytes += output.size;
  }
  const auto end = std::chrono::steady_clock::now();
  const std::chrono::duration<double> wall = end - start, reading = readDone - start, writing = end - readDone;
  std::printf("wall=%.6f read=%.6f write=%.6f read_bytes=%ju write_bytes=%ju files=%zu\n", wall.count(),
              reading.count(), writing.count(), readBytes, writeBytes, outputs.size());
  return 0;
}
