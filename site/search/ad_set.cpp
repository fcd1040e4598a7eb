/*
 * Collects ad numbers in ascending order and turns them into a short text, and reads such a text
 * back. Add packs gaps into bytes and changes once, for good, to a bitmap when the gaps outgrow
 * it. AppendText maps each number to its place, puts the places in ascending order and keeps the
 * shorter of two encodings, leaving the set empty. ReadAdSetText undoes either encoding, so both
 * sides must agree on the digit alphabet and the number format.
 */
#include "site/search/ad_set.h"

#include <algorithm>
#include <bit>
#include <string_view>

namespace kleinweb {

namespace {

constexpr std::string_view Digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// Five bits a digit, lowest first; digits from 32 up say that more follow. 100 gives 4 + 32 and
// then 3, "kD".
void AppendNumber(std::string& out, std::uint64_t number) {
  while (number >= 32) {
    out += Digits[(number & 31) + 32];
    number >>= 5;
  }
  out += Digits[number];
}

int DigitValue(char c) {
  const std::size_t at = Digits.find(c);
  return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

template <typename Visit>
void ForEachAd(const std::vector<std::uint64_t>& bits, Visit visit) {
  for (std::size_t word = 0; word < bits.size(); ++word) {
    // `rest & (rest - 1)` clears the lowest set bit, so the ads come in ascending order.
    for (std::uint64_t rest = bits[word]; rest != 0; rest &= rest - 1) {
      visit(static_cast<std::uint32_t>(word * 64 + static_cast<std::size_t>(std::countr_zero(rest))));
    }
  }
}

// Calls `visit(ad)` for the ads of varint gaps, the first from 0.
template <typename Visit>
void ForEachListed(const std::string& gaps, Visit visit) {
  std::uint32_t ad = 0;
  for (std::size_t at = 0; at < gaps.size();) {
    std::uint32_t gap = 0;
    // Add ends each gap with a byte below 0x80, which stops this loop.
    for (int shift = 0;; shift += 7) {
      const unsigned char b = static_cast<unsigned char>(gaps[at++]);
      gap |= static_cast<std::uint32_t>(b & 0x7F) << shift;
      if ((b & 0x80) == 0) break;
    }
    ad += gap;
    visit(ad);
  }
}

}  // namespace

void AdSet::Add(std::uint32_t ad, std::uint32_t ads) {
  // count_ stands still from here on: it stays above zero for Empty, but AppendText must test
  // dense_ as well.
  if (dense_) {
    bits_[ad / 64] |= std::uint64_t{1} << (ad % 64);
    return;
  }
  std::uint32_t gap = count_ == 0 ? ad : ad - last_;
  while (gap >= 0x80) {
    gaps_ += static_cast<char>((gap & 0x7F) | 0x80);
    gap >>= 7;
  }
  gaps_ += static_cast<char>(gap);
  last_ = ad;
  ++count_;
  // With 800 ads the limit is 108 bytes, against 104 for the bitmap.
  if (gaps_.size() > ads / 8 + 8) {
    dense_ = true;
    bits_.assign((static_cast<std::size_t>(ads) + 63) / 64, 0);
    ForEachListed(gaps_,
                  [this](std::uint32_t listed) { bits_[listed / 64] |= std::uint64_t{1} << (listed % 64); });
    // The swap gives the memory back, which clear() need not do.
    std::string().swap(gaps_);
  }
}

void AdSet::AppendText(std::string& out, const std::vector<std::uint32_t>& place, Scratch& scratch) {
  std::vector<std::uint32_t>& ads = scratch.ads;
  ads.clear();
  // Many ads are put in order through a bitmap of all places, a few by sorting them.
  const bool throughBits = static_cast<std::size_t>(count_) * 16 > place.size() || dense_;
  std::vector<std::uint64_t>& bits = scratch.bits;
  // Only added words are zeroed here; the rest must have been left clear by the call before.
  if (throughBits) bits.resize((place.size() + 63) / 64, 0);
  auto take = [&](std::uint32_t ad) {
    const std::uint32_t at = place[ad];
    if (throughBits) {
      bits[at / 64] |= std::uint64_t{1} << (at % 64);
    } else {
      ads.push_back(at);
    }
  };
  if (dense_) {
    ForEachAd(bits_, take);
  } else {
    ForEachListed(gaps_, take);
  }
  *this = AdSet();
  if (throughBits) {
    ForEachAd(bits, [&ads](std::uint32_t at) { ads.push_back(at); });
    std::fill(bits.begin(), bits.end(), 0);
  } else {
    std::sort(ads.begin(), ads.end());
  }
  if (ads.empty()) return;

  // Each run is the gap behind the run before, then its length less one. Places 3, 4, 5, 9 give
  // "rDCDA"; the bitmap "b4I" is shorter and wins.
  std::string runs = "r";
  std::int64_t end = 0;  // behind the run before
  for (std::size_t at = 0; at < ads.size();) {
    std::size_t last = at;
    while (last + 1 < ads.size() && ads[last + 1] == ads[last] + 1) ++last;
    AppendNumber(runs, static_cast<std::uint64_t>(ads[at] - end));
    AppendNumber(runs, last - at);
    end = static_cast<std::int64_t>(ads[last]) + 1;
    at = last + 1;
  }
  const std::size_t bitmapLength = 1 + ads.back() / 6 + 1;
  // On a tie the runs are taken.
  if (runs.size() <= bitmapLength) {
    out += runs;
    return;
  }
  std::string bitmap(bitmapLength - 1, '\0');
  for (const std::uint32_t ad : ads) bitmap[ad / 6] = static_cast<char>(bitmap[ad / 6] | (1 << (ad % 6)));
  out += 'b';
  for (const char bits : bitmap) out += Digits[static_cast<unsigned char>(bits)];
}

bool ReadAdSetText(const std::string& text, std::vector<std::uint32_t>& ads) {
  ads.clear();
  if (text.empty()) return true;
  if (text[0] == 'b') {
    for (std::size_t at = 1; at < text.size(); ++at) {
      const int value = DigitValue(text[at]);
      if (value < 0) return false;
      for (int bit = 0; bit < 6; ++bit) {
        if (value & (1 << bit))
          ads.push_back(static_cast<std::uint32_t>((at - 1) * 6 + static_cast<std::size_t>(bit)));
      }
    }
    return !ads.empty();
  }
  if (text[0] != 'r') return false;
  std::vector<std::uint64_t> numbers;
  std::uint64_t number = 0;
  int shift = 0;
  for (std::size_t at = 1; at < text.size(); ++at) {
    const int value = DigitValue(text[at]);
    // A number has at most eight digits.
    if (value < 0 || shift > 35) return false;
    number |= static_cast<std::uint64_t>(value & 31) << shift;
    if (value >= 32) {
      shift += 5;
      continue;
    }
    numbers.push_back(number);
    number = 0;
    shift = 0;
  }
  // Refuses a number cut off midway, a gap without its length and a bare "r".
  if (shift != 0 || numbers.size() % 2 != 0 || numbers.empty()) return false;
  std::uint64_t end = 0;
  for (std::size_t at = 0; at < numbers.size(); at += 2) {
    const std::uint64_t first = end + numbers[at];
    for (std::uint64_t ad = first; ad <= first + numbers[at + 1]; ++ad)
      ads.push_back(static_cast<std::uint32_t>(ad));
    end = first + numbers[at + 1] + 1;
  }
  return true;
}

}  // namespace kleinweb
