#include "publish/output_writer.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

namespace kleinweb {

namespace {

constexpr WriteMode BufferedBit = 2;

// pageBytes is a signed 32-bit count. Additions saturate at its largest value instead of wrapping:
// the only reader compares it with the page limit, and a count stuck at the top still says "this page
// is full", where a wrapped one would call a huge page empty.
void AddPageBytes(RunState& run, std::size_t bytes) {
  constexpr std::int64_t most = std::numeric_limits<std::int32_t>::max();
  std::int64_t sum = static_cast<std::int64_t>(run.pageBytes) +
                     static_cast<std::int64_t>(std::min<std::size_t>(bytes, static_cast<std::size_t>(most)));
  run.pageBytes = static_cast<std::int32_t>(std::min(sum, most));
}

}  // namespace

bool ReserveBuffers(RunState& run) {
  if (!run.readBuffer) run.readBuffer.reset(new (std::nothrow) unsigned char[BufferSize]);
  if (!run.writeBuffer) run.writeBuffer.reset(new (std::nothrow) unsigned char[BufferSize]);
  run.writeFill = 0;
  return run.readBuffer != nullptr && run.writeBuffer != nullptr;
}

void ReleaseBuffers(RunState& run) {
  run.readBuffer.reset();
  run.writeBuffer.reset();
  run.writeFill = 0;
}

void WriteText(RunState& run, ByteFile& file, std::string_view text, WriteMode mode) {
  if (text.empty()) return;

  if ((mode & BufferedBit) == 0) {
    std::size_t written = file.Write(text.data(), text.size());
    if (mode == Counted) AddPageBytes(run, written);
    return;
  }

  if (!run.writeBuffer) {
    // No buffer reserved: the text goes to the page at once, counted as a flush would count it.
    run.pageFile.Write(text.data(), text.size());
    AddPageBytes(run, text.size());
    return;
  }

  // A text that does not fit into the room left makes the held bytes go out first. A text longer than
  // the whole buffer then passes through it in full-buffer pieces; what remains of it stays held.
  if (text.size() > static_cast<std::size_t>(BufferSize - run.writeFill)) FlushWriteBuffer(run);
  while (!text.empty()) {
    std::size_t room = static_cast<std::size_t>(BufferSize - run.writeFill);
    std::size_t piece = std::min(room, text.size());
    std::memcpy(run.writeBuffer.get() + run.writeFill, text.data(), piece);
    run.writeFill = static_cast<std::uint16_t>(run.writeFill + piece);
    text.remove_prefix(piece);
    if (!text.empty()) FlushWriteBuffer(run);
  }
}

void FlushWriteBuffer(RunState& run) {
  if (run.writeFill == 0 || !run.writeBuffer) return;
  WritePagePiece(run, run.writeBuffer.get(), run.writeFill);
  run.writeFill = 0;
}

void WritePagePiece(RunState& run, const unsigned char* bytes, std::size_t n) {
  if (n == 0) return;
  run.pageFile.Write(bytes, n);
  // The bytes handed over are counted, whatever the file layer made of them.
  AddPageBytes(run, n);
}

ShortString ReadText(ByteFile& file, std::uint8_t n) {
  ShortString text(n, '\0');
  if (n > 0) file.Read(text.data(), n);  // a short read leaves its error pending; the rest stays NUL
  return text;
}

}  // namespace kleinweb
