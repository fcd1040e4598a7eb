// Code page 437 as ISO-8859-1, in the two maps the pages use: the fourteen characters of memo texts,
// and the seven German letters of the ads' other fields. Every other byte stands for itself in both.
#pragma once

#include <array>
#include <cstddef>

namespace kleinweb {

struct Cp437Latin1Character {
  unsigned char cp437;
  unsigned char latin1;
  bool inFields;  // also mapped in the fields other than the memo: the German umlauts and sharp s
};

// Memo texts map all of these: the German umlauts and sharp s, the French accents, the section sign
// and the guillemets.
inline constexpr Cp437Latin1Character Cp437Latin1Characters[] = {
    {0x15, 0xA7, false},  // section sign
    {0x81, 0xFC, true},   // u umlaut
    {0x82, 0xE9, false},  // e acute
    {0x84, 0xE4, true},   // a umlaut
    {0x85, 0xE0, false},  // a grave
    {0x8A, 0xE8, false},  // e grave
    {0x8E, 0xC4, true},   // A umlaut
    {0x94, 0xF6, true},   // o umlaut
    {0x99, 0xD6, true},   // O umlaut
    {0x9A, 0xDC, true},   // U umlaut
    {0xA0, 0xE1, false},  // a acute
    {0xAE, 0xAB, false},  // left guillemet
    {0xAF, 0xBB, false},  // right guillemet
    {0xE1, 0xDF, true},   // sharp s
};

constexpr std::array<unsigned char, 256> Cp437Latin1Table(bool fieldsOnly) {
  std::array<unsigned char, 256> map{};
  for (std::size_t b = 0; b < map.size(); ++b) map[b] = static_cast<unsigned char>(b);
  for (const Cp437Latin1Character& c : Cp437Latin1Characters) {
    if (c.inFields || !fieldsOnly) map[c.cp437] = c.latin1;
  }
  return map;
}

// Memo texts.
inline constexpr std::array<unsigned char, 256> Cp437Latin1Map = Cp437Latin1Table(false);
// The ads' fields other than the memo.
inline constexpr std::array<unsigned char, 256> Cp437FieldLatin1Map = Cp437Latin1Table(true);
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
