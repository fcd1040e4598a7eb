// The head of the site's search index, suche/index.json (its layout: site/search/search_index.h): the
// segments, their issues and which of them are gone, read back by the next build to decide what
// stays.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "site/search/search_words.h"

namespace kleinweb {

struct HeadIssue {
  std::string dir;  // the issue's directory
  std::string shown, year, month;
  std::string words;  // the hash of the word file the segment was built from, 16 hexadecimal digits
  std::array<std::uint32_t, SearchTypes> types{};
  std::uint64_t Ads() const;
};

struct HeadSegment {
  std::string dir;
  std::uint64_t bytes = 0;  // of all its files
  std::vector<HeadIssue> issues;
  std::vector<bool> gone;  // per issue
  std::vector<std::string> beginnings;  // the words with a file of scores of their own, sorted
};

struct SearchHead {
  std::vector<HeadSegment> segments;  // newest first
};

inline constexpr int SearchHeadFormat = 4;

// The text of index.json; each issue's "order" is its place among the issues not gone, by falling
// directory name.
std::string WriteSearchHead(const SearchHead& head);
// The head of `text`; nothing when it is not a head of this format.
std::optional<SearchHead> ReadSearchHead(std::string_view text);

void AppendJsonString(std::string& out, std::string_view text);

}  // namespace kleinweb
