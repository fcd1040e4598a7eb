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
void AddPageBytes(PageOutput& page, std::size_t bytes) {
  constexpr std::int64_t most = std::numeric_limits<std::int32_t>::max();
  std::int64_t sum = static_cast<std::int64_t>(page.pageBytes) +
                     static_cast<std::int64_t>(std::min<std::size_t>(bytes, static_cast<std::size_t>(most)));
  page.pageBytes = static_cast<std::int32_t>(std::min(sum, most));
}

}  // namespace

bool ReserveBuffers(PageOutput& page) {
  if (!page.readBuffer) page.readBuffer.reset(new (std::nothrow) unsigned char[BufferSize]);
  if (!page.writeBuffer) page.writeBuffer.reset(new (std::nothrow) unsigned char[BufferSize]);
  page.writeFill = 0;
  return page.readBuffer != nullptr && page.writeBuffer != nullptr;
}

void ReleaseBuffers(PageOutput& page) {
  page.readBuffer.reset();
  page.writeBuffer.reset();
  page.writeFill = 0;
}

Status WriteText(PageOutput& page, ByteFile& file, std::string_view text, WriteMode mode) {
  if (text.empty()) return Status();

  if ((mode & BufferedBit) == 0) {
    std::size_t written = 0;
    Status status = file.Write(text.data(), text.size(), written);
    if (mode == Counted) AddPageBytes(page, written);
    return status;
  }

  if (!page.writeBuffer) {
    // No buffer reserved: the text goes to the page at once, counted as a flush would count it.
    page.pageFile.Write(text.data(), text.size());
    AddPageBytes(page, text.size());
    return Status();
  }

  // A text that does not fit into the room left makes the held bytes go out first. A text longer than
  // the whole buffer then passes through it in full-buffer pieces; what remains of it stays held.
  if (text.size() > static_cast<std::size_t>(BufferSize - page.writeFill)) FlushWriteBuffer(page);
  while (!text.empty()) {
    std::size_t room = static_cast<std::size_t>(BufferSize - page.writeFill);
    std::size_t piece = std::min(room, text.size());
    std::memcpy(page.writeBuffer.get() + page.writeFill, text.data(), piece);
    page.writeFill = static_cast<std::uint16_t>(page.writeFill + piece);
    text.remove_prefix(piece);
    if (!text.empty()) FlushWriteBuffer(page);
  }
  return Status();
}

Status FlushWriteBuffer(PageOutput& page) {
  if (page.writeFill == 0 || !page.writeBuffer) return Status();
  Status written = WritePagePiece(page, page.writeBuffer.get(), page.writeFill);
  page.writeFill = 0;
  return written;
}

Status WritePagePiece(PageOutput& page, const unsigned char* bytes, std::size_t n) {
  if (n == 0) return Status();
  Status written = page.pageFile.Write(bytes, n);
  // The bytes handed over are counted, whatever the file layer made of them.
  AddPageBytes(page, n);
  return written;
}

Status ReadText(ByteFile& file, std::uint8_t n, ShortString& text) {
  text.assign(n, '\0');
  std::size_t got = 0;
  return n > 0 ? file.Read(text.data(), n, got) : Status();  // the rest of a short read stays NUL
}

}  // namespace kleinweb
