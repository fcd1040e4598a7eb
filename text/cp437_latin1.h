// Code page 437 as ISO-8859-1, in the two maps the pages use: the fourteen characters of memo texts,
// and the seven German letters of the ads' other fields. Every other byte stands for itself in both.
#pragma once

#include <array>

namespace kleinweb {

// Memo texts: the German umlauts and sharp s, the French accents, the section sign and the guillemets.
inline constexpr std::array<unsigned char, 256> Cp437Latin1Map = [] {
  std::array<unsigned char, 256> map{};
  for (int b = 0; b < 256; ++b) map[b] = static_cast<unsigned char>(b);
  map[0x15] = 0xA7;  // section sign
  map[0x81] = 0xFC;  // u umlaut
  map[0x82] = 0xE9;  // e acute
  map[0x84] = 0xE4;  // a umlaut
  map[0x85] = 0xE0;  // a grave
  map[0x8A] = 0xE8;  // e grave
  map[0x8E] = 0xC4;  // A umlaut
  map[0x94] = 0xF6;  // o umlaut
  map[0x99] = 0xD6;  // O umlaut
  map[0x9A] = 0xDC;  // U umlaut
  map[0xA0] = 0xE1;  // a acute
  map[0xAE] = 0xAB;  // left guillemet
  map[0xAF] = 0xBB;  // right guillemet
  map[0xE1] = 0xDF;  // sharp s
  return map;
}();

// The ads' fields other than the memo: the German umlauts and sharp s only.
inline constexpr std::array<unsigned char, 256> Cp437FieldLatin1Map = [] {
  std::array<unsigned char, 256> map{};
  for (int b = 0; b < 256; ++b) map[b] = static_cast<unsigned char>(b);
  map[0x81] = 0xFC;  // u umlaut
  map[0x84] = 0xE4;  // a umlaut
  map[0x8E] = 0xC4;  // A umlaut
  map[0x94] = 0xF6;  // o umlaut
  map[0x99] = 0xD6;  // O umlaut
  map[0x9A] = 0xDC;  // U umlaut
  map[0xE1] = 0xDF;  // sharp s
  return map;
}();
// The field map leaves ASCII alone: a field without high bytes needs no mapping.
static_assert([] {
  for (int b = 0; b < 0x80; ++b) {
    if (Cp437FieldLatin1Map[b] != b) return false;
  }
  return true;
}());

// The ISO-8859-1 form of a memo byte.
constexpr unsigned char MapMemoChar(unsigned char b) { return Cp437Latin1Map[b]; }

}  // namespace kleinweb
