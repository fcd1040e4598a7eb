// A buffer of many index pages, in the place of the 32-page cache, for large indexes.
//
// The index reads and changes its pages where the buffer holds them, so that a page comes back without
// a read and a page changed again and again reaches the file once rather than at every change. A page
// the buffer gives up goes to the file first when it was changed; IndexClose writes the changed pages
// that remain, in page order. The file's bytes at the close are thus the same as with the cache alone;
// only the moments at which changed pages reach the file differ (index_file.cpp says which), and the
// file is the run's own.
//
// Pages are found by number in a table indexed by page number; a full buffer gives up a page chosen by a
// clock hand that passes over pages used since its last round. The page memory is reserved at the first
// page kept, for the whole capacity, and touched only as far as pages are kept.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace kleinweb {

class IndexPageBuffer {
 public:
  explicit IndexPageBuffer(std::size_t capacityPages);

  std::size_t Capacity() const { return capacity_; }
  // The slot holding the page, marked as used; -1 when the buffer does not hold it.
  std::int32_t Find(std::int32_t pageNumber);
  // The slot holding the page, or -1, without marking it as used.
  std::int32_t SlotOf(std::int32_t pageNumber) const {
    if (pageNumber < 0 || static_cast<std::size_t>(pageNumber) >= slotOfPage_.size()) return NoSlot;
    return slotOfPage_[static_cast<std::size_t>(pageNumber)];
  }
  // A slot for a page not held yet: a free one, or the one the clock gives up. When Changed(slot), the
  // caller writes its page (PageOf, Bytes) to the file before it calls Assign.
  std::int32_t Choose();
  void Assign(std::int32_t slot, std::int32_t pageNumber);
  std::int32_t PageOf(std::int32_t slot) const { return pageOfSlot_[static_cast<std::size_t>(slot)]; }
  unsigned char* Bytes(std::int32_t slot);
  bool Changed(std::int32_t slot) const { return changed_[static_cast<std::size_t>(slot)]; }
  void SetChanged(std::int32_t slot, bool changed) { changed_[static_cast<std::size_t>(slot)] = changed; }
  // Lets go of the page without writing it.
  void Forget(std::int32_t pageNumber);
  // The slots of changed pages, by ascending page number.
  std::vector<std::int32_t> ChangedSlotsInPageOrder() const;
  // Forgets every page and gives the memory back.
  void Clear();

 private:
  static constexpr std::int32_t NoSlot = -1;

  std::size_t capacity_;
  std::unique_ptr<unsigned char[]> pages_;  // capacity_ pages of 512 bytes
  std::vector<std::int32_t> slotOfPage_;    // by page number: its slot, or NoSlot
  std::vector<std::int32_t> pageOfSlot_;    // by slot: its page number, or NoSlot
  std::vector<bool> used_;                  // by slot: found or assigned since the hand last passed
  std::vector<bool> changed_;               // by slot: differs from the file
  std::size_t hand_ = 0;
};

}  // namespace kleinweb
