// A set of ads of one segment as the index holds it (site/search/search_index.h). While the segment is
// built, the ads come in the order the build reads them, each number above the one before: held as
// varint gaps while few, as a bitmap once the gaps would take more bytes than it. Written with each
// number mapped to its place in the segment (the order of the index's ad numbers), as the shorter of
// the two texts, bitmap ("b...") or runs ("r...").
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kleinweb {

class AdSet {
 public:
  // `ad` is above every number added before; `ads`: the count of ads of the segment, above every one.
  void Add(std::uint32_t ad, std::uint32_t ads);
  bool Empty() const { return count_ == 0; }
  // Room for writing sets, reused from one to the next.
  struct Scratch {
    std::vector<std::uint32_t> ads;
    std::vector<std::uint64_t> bits;  // all clear between two sets
  };
  // Appends the set's text (without quotes; its characters need no escaping in JSON), ad `a` written
  // as `place[a]`. Empties the set.
  void AppendText(std::string& out, const std::vector<std::uint32_t>& place, Scratch& scratch);

 private:
  std::string gaps_;  // varints, the first from 0
  std::vector<std::uint64_t> bits_;
  std::uint32_t last_ = 0;
  std::uint32_t count_ = 0;
  bool dense_ = false;
};

// The numbers of a set's text, ascending; false when it is not such a text. For the tests and tools
// that read an index.
bool ReadAdSetText(const std::string& text, std::vector<std::uint32_t>& ads);

}  // namespace kleinweb
