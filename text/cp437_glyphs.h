// The characters of code page 437 as Unicode, for showing screen cells on a UTF-8 terminal.
//
// Every byte is a visible character: the bytes below 32 are the PC's symbols (13 is a note, 10 an
// inverse circle), 127 is a house, and byte 0 shows as a blank. No byte maps to a control character.
#pragma once

#include <cstdint>
#include <string>

namespace kleinweb {

// The Unicode code point shown for a code page 437 byte.
char32_t Cp437Glyph(std::uint8_t byte);
// Appends the UTF-8 bytes (one to three) of the byte's character.
void AppendCp437Glyph(std::string& out, std::uint8_t byte);

}  // namespace kleinweb
