// A set of ads of one segment as the index holds it (site/search/search_index.h): gathered in any
// order, held as a list while few and as a bitmap once a list would be larger, written as the shorter
// of the two texts, bitmap ("b...") or runs ("r...").
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kleinweb {

class AdSet {
 public:
  // `ads`: the count of ads of the segment; every number added is below it.
  void Add(std::uint32_t ad, std::uint32_t ads);
  bool Empty() const { return list_.empty() && !dense_; }
  // Appends the set's text (without quotes; the characters need no escaping in JSON).
  void AppendText(std::string& out);

 private:
  std::vector<std::uint32_t> list_;
  std::vector<std::uint64_t> bits_;
  bool dense_ = false;
};

// The numbers of a set's text, ascending; false when it is not such a text. For the tests and tools
// that read an index.
bool ReadAdSetText(const std::string& text, std::vector<std::uint32_t>& ads);

}  // namespace kleinweb
