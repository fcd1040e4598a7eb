// Shared pieces of the micro benchmarks: a scratch directory, issue-like keys and memo texts.
#pragma once

#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace kleinweb::bench {

class ScratchDir {
 public:
  ScratchDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kleinweb-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~ScratchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

// A small generator of our own, so that every run sees the same keys and texts.
class Lcg {
 public:
  explicit Lcg(std::uint32_t seed) : state_(seed) {}
  std::uint32_t Next() {
    state_ = state_ * 1664525u + 1013904223u;
    return state_ >> 8;
  }

 private:
  std::uint32_t state_;
};

// `count` different ad keys as an issue has them (issue name, category code, "-", ad number), in
// ascending order: 50 categories, numbers from 001 to 999, then the next issue name.
inline std::vector<std::string> AscendingKeys(std::size_t count) {
  std::vector<std::string> keys;
  keys.reserve(count);
  char key[32];
  for (std::size_t i = 0; keys.size() < count; ++i) {
    const std::size_t number = i % 999 + 1, category = i / 999 % 50 + 1, issue = i / (999 * 50);
    std::snprintf(key, sizeof key, "%04zu-%02zu %02zu%02zu-%03zu", 1997 + issue / 12, issue % 12 + 1,
                  (category - 1) / 7 + 1, (category - 1) % 7 + 1, number);
    keys.emplace_back(key);
  }
  return keys;
}

inline std::vector<std::string> Shuffled(std::vector<std::string> keys, std::uint32_t seed) {
  Lcg random(seed);
  for (std::size_t i = keys.size(); i > 1; --i) std::swap(keys[i - 1], keys[random.Next() % i]);
  return keys;
}

// A memo text of about `length` bytes in code page 437: words, umlauts, CR LF line ends, an angle
// bracket now and then, and with `listing` a listing between the two markers.
inline std::string MemoText(std::size_t length, bool listing, std::uint32_t seed) {
  static const char* const words[] = {"Verkaufe", "R\x94hren", "gebraucht", "f\x81r", "Preis", "<100",
                                      "DM",       "Me\xE1ger\x84t", "und",  "Zubeh\x94r", "VB",  "> 5 W"};
  Lcg random(seed);
  std::string text;
  std::size_t line = 0;
  while (text.size() < length) {
    if (listing && text.size() > length / 3) {
      text += "\r#PROGEIN\r\n10 FOR I=1 TO 10\r20 IF I<5 THEN PRINT I\r30 NEXT I\r#PROGAUS\r\n";
      listing = false;
      line = text.size();
    }
    const char* word = words[random.Next() % std::size(words)];
    if (text.size() - line > 60) {
      text += "\r\n";
      line = text.size();
    } else if (!text.empty()) {
      text += ' ';
    }
    text += word;
  }
  text.resize(length);
  return text;
}

}  // namespace kleinweb::bench
