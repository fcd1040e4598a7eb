// The output writer: every byte of HTML goes through WriteText.
//
// Direct writes go to the given file uncounted; Counted writes go to the file and add the bytes the
// file layer took to pageBytes; Buffered texts are collected in writeBuffer (BufferSize bytes), bound for
// pageFile, and counted only when FlushWriteBuffer moves them there. Nothing else is ever written: no
// line end, no separator.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/byte_file.h"
#include "publish/page_output.h"
#include "text/short_string.h"

namespace kleinweb {

using WriteMode = std::uint8_t;
inline constexpr WriteMode Direct = 0;
inline constexpr WriteMode Counted = 1;
inline constexpr WriteMode Buffered = 3;

// Reserves readBuffer and writeBuffer (BufferSize bytes each). Returns false when memory is short.
bool ReserveBuffers(PageOutput& page);
void ReleaseBuffers(PageOutput& page);

// Bit 1 of `mode` set: buffered (the file is ignored). Otherwise written to `file`, counted when mode is 1.
// The write's Status where the text went to `file`; ok for a buffered text (a failure to pass it on is
// the page file's).
Status WriteText(PageOutput& page, ByteFile& file, std::string_view text, WriteMode mode);
// The page file's write of the held bytes; ok when none are held.
Status FlushWriteBuffer(PageOutput& page);
// Hands n bytes to the page as a flush of writeBuffer hands its bytes: written, and counted into
// pageBytes. The write's Status.
Status WritePagePiece(PageOutput& page, const unsigned char* bytes, std::size_t n);
// n bytes from the file's position into `text`, which has length n after a short read too (NUL bytes
// where nothing was read); the read's Status.
Status ReadText(ByteFile& file, std::uint8_t n, ShortString& text);

}  // namespace kleinweb
