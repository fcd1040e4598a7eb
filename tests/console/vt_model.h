// A small model of a VT terminal for tests: it plays back what the screen wrote and records what a
// user would see, so tests can check the visible result instead of the exact bytes.
//
// It knows the sequences the screen may use (ESC 7, ESC 8, CSI row;col H, CSI ... m, CSI K) and treats
// anything else, and every control byte, as an error. Characters are UTF-8; the cursor wraps like a
// terminal with automatic margins, and each such wrap is counted, because the screen must never rely on it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kleinweb::testing {

struct VtColours {
  int foreground = 39;  // SGR codes; 39 and 49 are the terminal's own colours
  int background = 49;
  bool blink = false;
  bool operator==(const VtColours&) const = default;
};

struct VtCell {
  char32_t glyph = U' ';
  VtColours colours;
};

class VtModel {
 public:
  VtModel(int columns, int rows) : columns_(columns), rows_(rows), cells_(columns * rows) {}

  // Plays back output; returns false (and notes why) at the first thing it does not understand.
  bool Play(std::string_view bytes) {
    std::size_t at = 0;
    while (at < bytes.size()) {
      const auto byte = static_cast<unsigned char>(bytes[at]);
      if (byte == 0x1B) {
        if (!Escape(bytes, at)) return false;
      } else if (byte < 0x20 || byte == 0x7F) {
        return Fail("control byte " + std::to_string(byte));
      } else {
        char32_t glyph = 0;
        if (!DecodeUtf8(bytes, at, glyph)) return Fail("bad UTF-8");
        Put(glyph);
      }
    }
    return true;
  }

  const VtCell& Cell(int column, int row) const {
    return cells_[static_cast<std::size_t>((row - 1) * columns_ + (column - 1))];
  }
  // The glyphs of columns `from` to `to` of a row, in UTF-8.
  std::string Text(int row, int from = 1, int to = -1) const {
    if (to < 0) to = columns_;
    std::string text;
    for (int column = from; column <= to; ++column) AppendUtf8(text, Cell(column, row).glyph);
    return text;
  }
  void Fill(char32_t glyph) {
    for (VtCell& cell : cells_) cell.glyph = glyph;
  }
  void MoveCursor(int column, int row) {
    column_ = column;
    row_ = row;
    pendingWrap_ = false;
  }

  int CursorColumn() const { return column_; }
  int CursorRow() const { return row_; }
  int AutomaticWraps() const { return automaticWraps_; }
  int Scrolls() const { return scrolls_; }
  const std::string& Error() const { return error_; }

  static void AppendUtf8(std::string& out, char32_t glyph) {
    if (glyph < 0x80) {
      out += static_cast<char>(glyph);
    } else if (glyph < 0x800) {
      out += static_cast<char>(0xC0 | (glyph >> 6));
      out += static_cast<char>(0x80 | (glyph & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (glyph >> 12));
      out += static_cast<char>(0x80 | ((glyph >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (glyph & 0x3F));
    }
  }

 private:
  bool Fail(std::string why) {
    error_ = std::move(why);
    return false;
  }

  bool Escape(std::string_view bytes, std::size_t& at) {
    if (at + 1 >= bytes.size()) return Fail("ESC at the end");
    const char kind = bytes[at + 1];
    if (kind == '7') {
      savedColumn_ = column_;
      savedRow_ = row_;
      savedColours_ = colours_;
      at += 2;
      return true;
    }
    if (kind == '8') {
      column_ = savedColumn_;
      row_ = savedRow_;
      colours_ = savedColours_;
      pendingWrap_ = false;
      at += 2;
      return true;
    }
    if (kind != '[') return Fail(std::string("ESC ") + kind);
    std::size_t end = at + 2;
    while (end < bytes.size() && ((bytes[end] >= '0' && bytes[end] <= '9') || bytes[end] == ';')) ++end;
    if (end >= bytes.size()) return Fail("unfinished CSI");
    std::vector<int> parameters;
    int value = -1;
    for (std::size_t i = at + 2; i < end; ++i) {
      if (bytes[i] == ';') {
        parameters.push_back(value);
        value = -1;
      } else {
        value = (value < 0 ? 0 : value * 10) + (bytes[i] - '0');
      }
    }
    parameters.push_back(value);
    const char final = bytes[end];
    at = end + 1;
    switch (final) {
      case 'H': {
        const int row = parameters.size() > 0 && parameters[0] > 0 ? parameters[0] : 1;
        const int column = parameters.size() > 1 && parameters[1] > 0 ? parameters[1] : 1;
        row_ = row > rows_ ? rows_ : row;
        column_ = column > columns_ ? columns_ : column;
        pendingWrap_ = false;
        return true;
      }
      case 'm':
        for (int p : parameters) {
          if (p <= 0) colours_ = VtColours{};
          else if (p == 5) colours_.blink = true;
          else if ((p >= 30 && p <= 37) || (p >= 90 && p <= 97)) colours_.foreground = p;
          else if (p >= 40 && p <= 47) colours_.background = p;
          else return Fail("SGR " + std::to_string(p));
        }
        return true;
      case 'K':
        if (parameters.size() != 1 || parameters[0] > 0) return Fail("EL with a parameter");
        for (int column = column_; column <= columns_; ++column) {
          cells_[static_cast<std::size_t>((row_ - 1) * columns_ + (column - 1))] = VtCell{U' ', colours_};
        }
        return true;
      default:
        return Fail(std::string("CSI ") + final);
    }
  }

  static bool DecodeUtf8(std::string_view bytes, std::size_t& at, char32_t& glyph) {
    const auto lead = static_cast<unsigned char>(bytes[at]);
    int extra = 0;
    if (lead < 0x80) {
      glyph = lead;
    } else if ((lead & 0xE0) == 0xC0) {
      glyph = lead & 0x1F;
      extra = 1;
    } else if ((lead & 0xF0) == 0xE0) {
      glyph = lead & 0x0F;
      extra = 2;
    } else {
      return false;
    }
    if (at + static_cast<std::size_t>(extra) >= bytes.size()) return false;
    for (int i = 1; i <= extra; ++i) {
      const auto next = static_cast<unsigned char>(bytes[at + i]);
      if ((next & 0xC0) != 0x80) return false;
      glyph = (glyph << 6) | (next & 0x3F);
    }
    at += static_cast<std::size_t>(extra) + 1;
    return true;
  }

  void Put(char32_t glyph) {
    if (pendingWrap_) {
      ++automaticWraps_;
      column_ = 1;
      if (row_ == rows_) {
        ++scrolls_;
      } else {
        ++row_;
      }
      pendingWrap_ = false;
    }
    cells_[static_cast<std::size_t>((row_ - 1) * columns_ + (column_ - 1))] = VtCell{glyph, colours_};
    if (column_ == columns_) {
      pendingWrap_ = true;
    } else {
      ++column_;
    }
  }

  int columns_;
  int rows_;
  std::vector<VtCell> cells_;
  int column_ = 1;
  int row_ = 1;
  bool pendingWrap_ = false;
  VtColours colours_;
  int savedColumn_ = 1;
  int savedRow_ = 1;
  VtColours savedColours_;
  int automaticWraps_ = 0;
  int scrolls_ = 0;
  std::string error_;
};

}  // namespace kleinweb::testing
