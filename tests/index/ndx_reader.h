// An independent reader of index files for the tests: it parses the pages of the bytes of a closed
// file by itself (nothing of the index code), walks the leaves in order and checks the tree's shape.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace kleinweb::testing_ndx {

// Decodes an index image held in a string and offers two passes over its tree of 512-byte pages.
// The constructor takes the header fields from page 0, and Page decodes a page afresh at each
// call, using the entry size and key length found there. Walk collects the leaf entries from left
// to right and silently passes over page numbers it can't follow, while CheckStructure descends
// the same tree and returns its findings as text. Both start at root and hand their running state
// down the recursion by reference, so the image itself stays unchanged.
inline std::int32_t I32(const std::string& b, std::size_t at) {
  std::uint32_t v = 0;
  // Going from the highest byte down makes this little-endian on any host: bytes 00 02 00 00 give
  // 512. The unsigned cast keeps bytes from 0x80 up from being sign-extended.
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + static_cast<std::size_t>(i)]);
  return static_cast<std::int32_t>(v);
}
inline std::int16_t I16(const std::string& b, std::size_t at) {
  return static_cast<std::int16_t>(static_cast<unsigned char>(b[at]) | (static_cast<unsigned char>(b[at + 1]) << 8));
}

// In a sound tree a leaf entry has child 0 and a record number, a branch entry a child page and
// record 0. Equality compares all three fields.
struct NdxEntry {
  std::int32_t child = 0;
  std::int32_t record = 0;
  std::string key;
  bool operator==(const NdxEntry&) const = default;
};

struct NdxPage {
  int keys = 0;       // the entryCount field
  int reserved = 0;   // the 16 bits after it
  bool leaf = true;
  std::vector<NdxEntry> entries;  // keys entries in a leaf, keys + 1 in a branch
};

// The order of keys as a reader of such files sees it: bytes for character keys, the double's value for
// numeric keys, negative zero before positive zero.
inline int OrderKeys(const std::string& a, const std::string& b, bool numeric) {
  // std::string compares its bytes as unsigned, so 0x84 sorts after 'z'.
  if (!numeric) return a < b ? -1 : (a == b ? 0 : 1);
  std::uint64_t ua = 0, ub = 0;
  // Numeric keys must hold at least 8 bytes, since the copy doesn't look at the length.
  std::memcpy(&ua, a.data(), 8);
  std::memcpy(&ub, b.data(), 8);
  double da = std::bit_cast<double>(ua), db = std::bit_cast<double>(ub);
  if (da < db) return -1;
  if (da > db) return 1;
  // -0.0 and 0.0 compare equal as doubles, so only the sign bit can tell them apart here.
  bool na = std::signbit(da), nb = std::signbit(db);
  if (na != nb) return na ? -1 : 1;
  return 0;
}

class NdxImage {
 public:
  explicit NdxImage(std::string bytes) : bytes_(std::move(bytes)) {
    // With less than one page all header fields stay 0, and Walk then returns nothing because it
    // refuses page 0.
    if (bytes_.size() < 512) return;
    root = I32(bytes_, 0);
    nextFree = I32(bytes_, 4);
    keyLength = I16(bytes_, 12);
    keysPerPage = I16(bytes_, 14);
    numeric = I16(bytes_, 16);
    entrySize = I16(bytes_, 18);
    std::size_t end = bytes_.find('\0', 24);
    expression = bytes_.substr(24, end == std::string::npos ? std::string::npos : end - 24);
  }

  // The division drops a partial last page, so a page number below this count has all its 512
  // bytes.
  std::int64_t Pages() const { return static_cast<std::int64_t>(bytes_.size() / 512); }
  const std::string& Bytes() const { return bytes_; }

  NdxPage Page(std::int32_t n) const {
    NdxPage page;
    std::size_t base = static_cast<std::size_t>(n) * 512;
    // Going through uint16_t reads a count of 0xFFFF as 65535 instead of -1.
    page.keys = static_cast<std::uint16_t>(I16(bytes_, base));
    page.reserved = static_cast<std::uint16_t>(I16(bytes_, base + 2));
    // The child number of the first entry decides the kind of page: 0 means a leaf.
    page.leaf = I32(bytes_, base + 4) == 0;
    int used = page.leaf ? page.keys : page.keys + 1;
    // The second condition keeps entries inside the page whatever the count says. With 20-byte
    // entries the 25th ends at 504 and a 26th would end at 524, so entries can be shorter than
    // keys.
    for (int i = 0; i < used && 4 + (i + 1) * entrySize <= 512; ++i) {
      std::size_t at = base + 4 + static_cast<std::size_t>(i * entrySize);
      page.entries.push_back({I32(bytes_, at), I32(bytes_, at + 4), bytes_.substr(at + 8, static_cast<std::size_t>(keyLength))});
    }
    return page;
  }

  // The leaf entries from the first to the last.
  std::vector<NdxEntry> Walk() const {
    std::vector<NdxEntry> out;
    std::set<std::int32_t> seen;
    WalkFrom(root, out, seen, 0);
    return out;
  }

  // "" when the tree is sound, otherwise what is wrong.
  std::string CheckStructure() const {
    std::ostringstream problems;
    // nextFree counts the header page too: 3 pages must be 1536 bytes. The product is taken in 64
    // bits so that a wild value can't overflow.
    if (static_cast<std::int64_t>(nextFree) * 512 != static_cast<std::int64_t>(bytes_.size()))
      problems << "file holds " << bytes_.size() << " bytes for " << nextFree << " pages; ";
    // Child and record take 8 bytes, and the sum is rounded up to a multiple of 4: a 10-byte key
    // gives 21 / 4 * 4 = 20.
    if (entrySize != ((keyLength + 8 + 3) / 4) * 4) problems << "entry size " << entrySize << "; ";
    if (keysPerPage != 504 / entrySize) problems << "keys per page " << keysPerPage << "; ";
    int leafDepth = -1;
    std::set<std::int32_t> seen;
    std::string largest;
    // Null until the first leaf key has been seen, so that key is compared with nothing.
    const std::string* previous = nullptr;
    std::string previousKey;
    Check(root, 1, true, leafDepth, seen, largest, previous, previousKey, problems);
    return problems.str();
  }

  std::int32_t root = 0, nextFree = 0;
  int keyLength = 0, keysPerPage = 0, numeric = 0, entrySize = 0;
  std::string expression;

 private:
  void WalkFrom(std::int32_t n, std::vector<NdxEntry>& out, std::set<std::int32_t>& seen, int depth) const {
    // A page already in seen ends the descent, so a cycle of pages can't recurse forever.
    if (n <= 0 || n >= Pages() || !seen.insert(n).second || depth > 30) return;
    NdxPage page = Page(n);
    for (const NdxEntry& e : page.entries) {
      if (page.leaf) out.push_back(e);
      else WalkFrom(e.child, out, seen, depth + 1);
    }
  }

  // Checks the subtree of page n at `depth`; `largest` receives its largest key.
  void Check(std::int32_t n, int depth, bool isRoot, int& leafDepth, std::set<std::int32_t>& seen,
             std::string& largest, const std::string*& previous, std::string& previousKey,
             std::ostringstream& problems) const {
    if (n <= 0 || n >= nextFree || n >= Pages()) {
      problems << "page number " << n << " out of range; ";
      return;
    }
    // The set spans the whole tree, so this catches both a loop and a page with two parents.
    if (!seen.insert(n).second) {
      problems << "page " << n << " reached twice; ";
      return;
    }
    if (depth > 25) {
      problems << "deeper than 25 levels; ";
      return;
    }
    NdxPage page = Page(n);
    if (page.reserved != 0) problems << "page " << n << " reserved count bits set; ";
    if (page.leaf) {
      // The first leaf reached sets the depth that the later ones are measured against.
      if (leafDepth < 0) leafDepth = depth;
      if (leafDepth != depth) problems << "leaf " << n << " at depth " << depth << " not " << leafDepth << "; ";
      if (page.keys > keysPerPage) problems << "leaf " << n << " holds " << page.keys << "; ";
      if (page.keys == 0 && !isRoot) problems << "empty leaf " << n << " below the root; ";
      for (const NdxEntry& e : page.entries) {
        if (e.child != 0) problems << "leaf " << n << " entry with a child; ";
        // Equal keys pass, as only a descending pair is reported. previousKey lives on between
        // leaves, so the step from one leaf to the next is checked too.
        if (previous && OrderKeys(previousKey, e.key, numeric != 0) > 0) problems << "keys out of order in leaf " << n << "; ";
        previousKey = e.key;
        previous = &previousKey;
      }
      if (!page.entries.empty()) largest = page.entries.back().key;
      return;
    }
    int pointers = page.keys + 1;
    // The limit applies to pointers, not keys: with 25 per page a branch may have 24 keys.
    if (pointers > keysPerPage) problems << "branch " << n << " holds " << pointers << " pointers; ";
    for (int i = 0; i < pointers && i < static_cast<int>(page.entries.size()); ++i) {
      const NdxEntry& e = page.entries[static_cast<std::size_t>(i)];
      if (e.record != 0) problems << "branch " << n << " entry with a record number; ";
      if (e.child == 0) {
        problems << "branch " << n << " pointer " << i << " is 0; ";
        continue;
      }
      std::string below;
      Check(e.child, depth + 1, false, leafDepth, seen, below, previous, previousKey, problems);
      // The last pointer has no key to compare; its largest key goes up to the caller, which
      // compares it with its own. With leaves A..C and D..F, key 0 must be C, and F is handed up.
      if (i < page.keys && below != e.key) problems << "branch " << n << " key " << i << " is not the largest below it; ";
      if (i == page.keys) largest = below;
    }
  }

  std::string bytes_;
};

}  // namespace kleinweb::testing_ndx
